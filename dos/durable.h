// Writing files so that a crash, a kill or a full disk never leaves a
// half-written one under the real name: a new file is written beside the
// old, synced, and renamed over it; the directory is synced after.
//
// Failures leave errno set for the caller's message.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <string>
#include <vector>

namespace dos {

// fsync of a file (by name) or of a directory ("" is the current one).
bool sync_file(const std::string& path);
bool sync_directory(const std::string& dir);

// Renames `temp` over `target` once `temp` is on disk, then syncs the
// directory, so the name holds the old file or the complete new one.
bool replace_file(const std::string& temp, const std::string& target);

// Writes `n` bytes as the new contents of `path`: a file beside it (a
// hidden name no wildcard lists), synced, renamed into place. The file
// keeps the mode of the one it replaces; a symbolic link is kept and its
// target replaced. On failure the old file is untouched and the new one
// removed.
// The new file is ".NAME.weldtmpXXXXXX"; one that a run killed while writing
// left is removed first.
bool write_replacing(const std::string& path, const void* data, std::size_t n);
// Removes what write_replacing of `path` left when it was stopped; returns
// how many files went.
int remove_replacing_leftovers(const std::string& path);

// The bare names of the regular files of `dir` ("" the current one) whose
// names start with `prefix` (hidden ones included, which Finder skips).
std::vector<std::string> hidden_files(const std::string& dir, const std::string& prefix);

// True when the path itself (not what it points at) is a symbolic link.
bool is_symlink(const std::string& path);
// Removes every entry of `dir` that is neither a regular file nor a
// directory (symbolic links themselves, never their targets; pipes, sockets,
// devices). False when one could not be removed.
bool remove_odd_entries(const std::string& dir);

// The mode bits (permissions) of an existing file, or -1.
int file_mode(const std::string& path);
bool set_file_mode(const std::string& path, int mode);

}  // namespace dos

// Files on handles: open, create, read, write, seek, truncate, close.
#pragma once

#include <cstddef>
#include <string>

namespace dos {

enum class Access { read, write, read_write };

// Opens an existing file (case-blind). Returns a handle >= 0, or -1.
int open_file(const std::string& path, Access access);
// Creates a new file for reading and writing, with `mode` (less the umask).
// An existing entry of the name (not a directory) is removed first, so a
// symbolic or hard link is never written through. Returns a handle or -1.
int create_file(const std::string& path, int mode = 0600);
// The same two by exactly the name given, with no look-up of other spellings:
// for names only the program itself creates, in a directory it emptied.
int open_exact(const std::string& path, Access access);
int create_exact(const std::string& path, int mode = 0600);
// Opens the file named exactly `path` for writing it again from its start,
// in place of removing it and creating it anew: only a regular file of one
// link, not reached through a symbolic link, with its owner's write
// permission. It gets the permissions create_exact would give a new file;
// `size` is set to its length. Returns a handle, or -1 with errno ENOENT
// (nothing there), EACCES (read-only), ELOOP (a link), EMLINK (another link)
// or EINVAL (not a regular file), or the system's reason.
int open_in_place(const std::string& path, long long& size, int mode = 0600);
// Reads up to n bytes; returns the count read (0 at end of file) or -1.
long read_file(int handle, void* buffer, std::size_t n);
// Writes n bytes (retrying short writes); returns the count written or -1.
long write_file(int handle, const void* buffer, std::size_t n);
enum class Seek { set, current, end };
// Moves the file position; returns the new position or -1.
long long seek_file(int handle, long long offset, Seek whence);
// Truncates or extends the file to `size` bytes.
bool truncate_file(int handle, long long size);
bool close_file(int handle);

}  // namespace dos

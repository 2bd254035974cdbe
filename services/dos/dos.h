// POSIX stand-in for the MS-DOS services: files on handles, find-first/next
// with DOS wildcards, directories, environment, clock ticks and child programs.
//
// Names inside a directory are looked up without regard to ASCII case (an
// exact match first); files that are created keep the spelling of an existing
// entry of the same name in another case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dos {

// ---- names and wildcards -------------------------------------------------

// DOS wildcard match, case-blind: name and pattern are split at their last dot
// into base and extension and matched separately; "*" matches any run, "?" one
// character or nothing at the end.
bool wildcard_match(const std::string& pattern, const std::string& name);

// Case-blind look-up of the last component of `path` in its directory.
// Returns the path as it exists on disk (exact spelling first), or nothing.
std::optional<std::string> resolve_case(const std::string& path);

// The listings the case-blind look-up keeps (one read of a directory serves
// every later look-up in it until someone else changes it): files the program
// makes or removes by other means than these services are told here, so the
// directory is not read again; forget_listings drops every kept listing (a
// child program ran, say). Changes made by others are noticed from the
// directory's stamps.
void note_created(const std::string& path);
void note_removed(const std::string& path);
void forget_listings();
// How many times a directory was read for a look-up so far.
std::uint64_t directory_reads();

// The path to use when creating `path`: an existing entry of the same name in
// another case keeps its spelling; otherwise `path` as given.
std::string creation_path(const std::string& path);

// Directory part (up to and including the last '/') and the bare name.
std::string dir_part(const std::string& path);
std::string name_part(const std::string& path);

// A path shortened in its middle with "..." to `width` characters, its file
// name kept whole where it fits; unchanged when it fits already.
std::string shorten_path(const std::string& path, std::size_t width);

// ---- files on handles ----------------------------------------------------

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

// ---- whole files ---------------------------------------------------------

bool delete_file(const std::string& path);  // case-blind
bool rename_file(const std::string& from, const std::string& to);
std::optional<long long> file_size(const std::string& path);  // case-blind
bool is_regular_file(const std::string& path);                // case-blind, no links followed
bool is_directory(const std::string& path);                   // case-blind, follows links
bool exists(const std::string& path);                         // case-blind
bool is_writable(const std::string& path);                    // owner may write
// True when both names (case-blind, links followed) are one existing file.
bool same_file(const std::string& a, const std::string& b);

// DOS packed date and time of a file's modification stamp.
struct FileStamp {
    std::uint16_t date = 0;  // (year-1980)<<9 | month<<5 | day
    std::uint16_t time = 0;  // hour<<11 | minute<<5 | second/2
};
std::optional<FileStamp> file_stamp(const std::string& path);
// Modification time in seconds since the epoch, kept exactly (for copying).
bool copy_file_times(const std::string& from, const std::string& to);

// ---- find-first / find-next over normal files ----------------------------

// A normal file: a regular file, not reached through a symbolic link, whose
// name does not start with '.'.
struct FindEntry {
    std::string name;  // bare name as on disk
    long long size = 0;
    FileStamp stamp;
    bool directory = false;
};

// Finds the entries of dir_part(pattern) matching name_part(pattern).
// With `with_directories`, sub-directories (not "." or "..") match too.
// Entries come in directory order sorted by name, so results are stable.
class Finder {
  public:
    bool first(const std::string& pattern, bool with_directories = false);
    bool next();
    const FindEntry& entry() const { return entries_[index_]; }
    // Directory part of the pattern, ending in '/' (or empty for the cwd).
    const std::string& directory() const { return dir_; }

  private:
    std::vector<FindEntry> entries_;
    std::size_t index_ = 0;
    std::string dir_;
};

// All matching normal files (bare names, sorted).
std::vector<std::string> find_all(const std::string& pattern);
// True when at least one normal file matches.
bool find_first_file(const std::string& pattern, std::string* found_name = nullptr);

// ---- directories ---------------------------------------------------------

bool make_directory(const std::string& path, int mode = 0777);
bool remove_directory(const std::string& path);  // empty directories only
std::string current_directory();                 // absolute, no trailing '/' except root
bool change_directory(const std::string& path);

// ---- environment ---------------------------------------------------------

std::optional<std::string> get_env(const std::string& name);

// ---- clock ---------------------------------------------------------------

// Clock ticks of 1/18.2 s since the program started. Tests may install a
// manual clock; `wait_ticks` then advances it instead of sleeping.
std::uint32_t ticks();
void wait_ticks(std::uint32_t n);
void use_manual_clock(bool manual);
void advance_manual_clock(std::uint32_t n);
// The current local date as "MM-DD-YY" (tests may override it).
std::string today_mm_dd_yy();
void set_today_override(std::optional<std::string> date);

// ---- child programs ------------------------------------------------------

// Starts `program` with `args` (args[0] is the program name shown to the
// child) and waits. A program without '/' is looked for in the current
// directory, then along PATH, then in the directory of the running program.
// With an `output` file the child's standard output and error go there (the
// file created or emptied) and its standard input is /dev/null; without one
// it shares the program's. Returns the exit code, 128 + signal when the
// child was killed, or -1 when it could not be started (child_error() then
// says why).
int run_child(const std::string& program, const std::vector<std::string>& args,
              const std::string& output = "");
// Why the last run_child gave -1: "not found", or the system's text.
const std::string& child_error();
// Where run_child would find `program`, or nothing.
std::optional<std::string> find_program(const std::string& program);

}  // namespace dos

// Find-first/find-next over the normal files of a directory, with DOS
// wildcards.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dos/whole_files.h"

namespace dos {

// A normal file: a regular file, not reached through a symbolic link, whose
// name does not start with '.'.
struct FindEntry {
    std::string name;  // bare name as on disk
    long long size = 0;
    FileStamp stamp;
    bool directory = false;
    bool writable = true;  // the owner's write permission is set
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
// The same names as find_all, from the directory's own entry types: no
// file is looked at one by one unless the file system leaves its type open.
std::vector<std::string> file_names(const std::string& pattern);
// True when at least one normal file matches: the directory is read only up
// to the first.
bool any_file(const std::string& pattern);
// True when at least one normal file matches.
bool find_first_file(const std::string& pattern, std::string* found_name = nullptr);

}  // namespace dos

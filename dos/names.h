// The rules for names that every layer shares: names compared and folded
// without regard to the case of ASCII letters, as DOS compares file names
// (other bytes, code-page letters among them, stand as they are), DOS
// wildcards, the directories of a search list such as PATH, directory names
// with or without their trailing "/", and the parts of a path. None of these
// touches the system.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dos {

// The letter small when it is an ASCII capital; any other byte as it is.
char fold_case(char c);
// The name with every ASCII capital made small.
std::string fold_case(std::string name);
// Whether two names are the same but for the case of ASCII letters.
bool equal_nocase(const std::string& a, const std::string& b);

// The directories of a colon-separated search list such as PATH, in order,
// as the shell reads it: an empty entry (and so an empty list) stands for the
// current directory, ".".
std::vector<std::string> search_path(const std::string& list);

// Adds "/" to a non-empty path that does not end with one; an empty path
// stays empty (so a bare name joined to it stays bare).
std::string with_slash(std::string path);
// The path without its trailing "/"s, as the system calls want a directory;
// the root "/" stays as it is, and an empty path stays empty.
std::string without_slash(std::string path);
// The name inside the directory: the directory, a "/" unless it ends with
// one, and the name; with an empty directory, the bare name.
std::string join(const std::string& dir, const std::string& name);

// DOS wildcard match, case-blind: name and pattern are split at their last dot
// into base and extension and matched separately; "*" matches any run, "?" one
// character or nothing at the end.
bool wildcard_match(const std::string& pattern, const std::string& name);

// Directory part (up to and including the last '/') and the bare name.
std::string dir_part(const std::string& path);
std::string name_part(const std::string& path);

// A path shortened in its middle with "..." to `width` characters, its file
// name kept whole where it fits; unchanged when it fits already.
std::string shorten_path(const std::string& path, std::size_t width);

}  // namespace dos

// The rules for names that every layer shares: names compared and folded
// without regard to the case of ASCII letters, as DOS compares file names
// (other bytes, code-page letters among them, stand as they are), and the
// directories of a search list such as PATH.
#pragma once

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

}  // namespace dos

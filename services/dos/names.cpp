/*
 * Folds, compares, splits and joins names as plain strings, without touching the disk.
 */
#include "services/dos/names.h"

namespace dos {

char fold_case(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string fold_case(std::string name) {
    for (char& c : name)
        c = fold_case(c);
    return name;
}

bool equal_nocase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold_case(a[i]) != fold_case(b[i]))
            return false;
    }
    return true;
}

std::vector<std::string> search_path(const std::string& list) {
    std::vector<std::string> dirs;
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = list.find(':', start);
        if (colon == std::string::npos)
            colon = list.size();
        // "a::b" gives "a", "." and "b". A colon at the end counts too: for "a:" the start moves
        // to the list's size, so one more "." follows.
        dirs.push_back(colon > start ? list.substr(start, colon - start) : ".");
        if (colon == list.size())
            return dirs;
        start = colon + 1;
    }
}

std::string with_slash(std::string path) {
    // An empty path stays empty, so join("", "x") is "x" and not "/x" in the root.
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

std::string without_slash(std::string path) {
    // The last character is kept, so "/" and "//" both end as "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string join(const std::string& dir, const std::string& name) {
    return with_slash(dir) + name;
}

}  // namespace dos

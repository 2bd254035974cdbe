/*
 * Compares, matches and takes apart file names and paths as plain text, without touching the disk.
 * Matching splits pattern and name at their last dots and compares base with base and extension
 * with extension, through the same ASCII-only case folding that the equality test uses.
 */
#include "dos/names.h"

#include <cstddef>

namespace dos {

namespace {

// Matches one part (base or extension) against its pattern part.
bool match_part(const char* p, const char* pe, const char* n, const char* ne) {
    while (p < pe) {
        if (*p == '*') {
            ++p;
            if (p == pe)
                return true;
            // Tries each tail of the name, the empty one at ne included, so '*' can stand for
            // nothing or for everything left.
            for (const char* k = n; k <= ne; ++k) {
                if (match_part(p, pe, k, ne))
                    return true;
            }
            return false;
        }
        if (*p == '?') {
            ++p;
            if (n < ne)
                ++n;  // '?' also matches nothing at the end
            continue;
        }
        if (n == ne || fold_case(*p) != fold_case(*n))
            return false;
        ++p;
        ++n;
    }
    return n == ne;
}

// The base and extension of a name, split at its last dot (none: an empty
// extension), as ranges of the name itself.
struct Parts {
    const char* base;
    const char* base_end;
    const char* ext;
    const char* ext_end;
};

// The ranges point into `s`, which must outlive them. "a.tar.gz" gives "a.tar" and "gz".
Parts split_ext(const std::string& s) {
    const char* begin = s.data();
    const char* end = begin + s.size();
    auto dot = s.rfind('.');
    if (dot == std::string::npos)
        return {begin, end, end, end};
    return {begin, begin + dot, begin + dot + 1, end};
}

}  // namespace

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

// An empty item means the current directory: ":/bin" gives "." and "/bin", "a:" gives "a" and ".",
// and an empty list gives just ".".
std::vector<std::string> search_path(const std::string& list) {
    std::vector<std::string> dirs;
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = list.find(':', start);
        if (colon == std::string::npos)
            colon = list.size();
        dirs.push_back(colon > start ? list.substr(start, colon - start) : ".");
        if (colon == list.size())
            return dirs;
        start = colon + 1;
    }
}

// An empty path stays empty, so that join("", "x") is "x" and not "/x" in the root.
std::string with_slash(std::string path) {
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

std::string without_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string join(const std::string& dir, const std::string& name) {
    return with_slash(dir) + name;
}

// "*.*" matches "README", whose empty extension satisfies the second '*', while "*" alone does not
// match "a.txt".
bool wildcard_match(const std::string& pattern, const std::string& name) {
    Parts p = split_ext(pattern);
    Parts n = split_ext(name);
    return match_part(p.base, p.base_end, n.base, n.base_end) &&
           match_part(p.ext, p.ext_end, n.ext, n.ext_end);
}

// The slash stays on the directory, so dir_part followed by name_part gives the path back.
std::string dir_part(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string name_part(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string shorten_path(const std::string& path, std::size_t width) {
    const std::string dots = "...";
    if (path.size() <= width)
        return path;
    // No room for dots and text; returning here also keeps the unsigned subtractions below from
    // wrapping.
    if (width <= dots.size())
        return path.substr(path.size() - width);
    // A directory's own name is its last component, whose "/" ends the path.
    const std::size_t slash = path.size() > 1 ? path.rfind('/', path.size() - 2) : path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash);
    if (name.size() + dots.size() > width)  // not even the name fits: its end
        return dots + path.substr(path.size() - (width - dots.size()));
    // For "/home/user/docs/file.txt" and width 20, the name "/file.txt" takes 9 and the dots 3,
    // leaving 8: "/home/us.../file.txt".
    return path.substr(0, width - dots.size() - name.size()) + dots + name;
}

}  // namespace dos

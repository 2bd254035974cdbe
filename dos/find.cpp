#include "dos/env.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "dos/names.h"

namespace dos {

namespace {

// The entries of dir_part(pattern) matching name_part(pattern), hidden ones
// left out, handed to `take` with the open directory's descriptor until it
// answers false. The reason the
// directory could not be opened or read to its end, or 0; errno is left set
// to it on failure, as it was on success.
template <class Take>
int list_matching(const std::string& pattern, Take take) {
    const int errno_before = errno;
    const std::string dir = dir_part(pattern);
    const std::string mask = name_part(pattern);
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return errno;
    int failure = 0;
    for (;;) {
        errno = 0;
        dirent* e = readdir(d);
        if (!e) {
            failure = errno;
            break;
        }
        const char* n = e->d_name;
        if (n[0] == '\0' || n[0] == '.' || !wildcard_match(mask, n))
            continue;
        if (!take(dirfd(d), e))
            break;
    }
    closedir(d);
    errno = failure != 0 ? failure : errno_before;
    return failure;
}

// Hands the outcome of a listing to the caller that asked for it.
void tell(int* error, int failure) {
    if (error)
        *error = failure;
}

// Whether the entry `e` of the directory open as `dir` is a regular file,
// not a link: from its type where the directory gives one.
bool regular_entry(int dir, const dirent* e) {
    if (e->d_type != DT_UNKNOWN)
        return e->d_type == DT_REG;
    struct stat st {};
    return fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::vector<FindEntry> PosixEnv::find(const std::string& pattern, bool with_directories,
                                      int* error) {
    std::vector<FindEntry> entries;
    const int failure = list_matching(pattern, [&](int dir, const dirent* e) {
        // Looked up in the open directory, not by its whole path again.
        struct stat st {};
        if (fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return true;  // gone since the directory was read
        bool is_dir = S_ISDIR(st.st_mode);
        if (!(S_ISREG(st.st_mode) || (with_directories && is_dir)))
            return true;
        FindEntry fe;
        fe.name = e->d_name;
        fe.size = (long long)st.st_size;
        fe.stamp = stamp_from_time(st.st_mtime);
        fe.directory = is_dir;
        fe.writable = (st.st_mode & S_IWUSR) != 0;
        entries.push_back(std::move(fe));
        return true;
    });
    if (failure != 0)
        entries.clear();
    std::sort(entries.begin(), entries.end(),
              [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
    tell(error, failure);
    return entries;
}

std::vector<std::string> PosixEnv::find_names(const std::string& pattern, int* error) {
    std::vector<std::string> names;
    const int failure = list_matching(pattern, [&](int dir, const dirent* e) {
        if (regular_entry(dir, e))
            names.emplace_back(e->d_name);
        return true;
    });
    if (failure != 0)
        names.clear();
    std::sort(names.begin(), names.end());
    tell(error, failure);
    return names;
}

bool PosixEnv::any_file(const std::string& pattern, int* error) {
    bool found = false;
    const int failure = list_matching(pattern, [&](int dir, const dirent* e) {
        found = regular_entry(dir, e);
        return !found;
    });
    tell(error, failure);
    return found && failure == 0;
}

}  // namespace dos

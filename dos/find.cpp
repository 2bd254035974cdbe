#include "dos/env.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "dos/names.h"

namespace dos {

namespace {

std::string dir_for_listing(const std::string& dir) {
    return dir.empty() ? "." : dir;
}

}  // namespace

std::vector<FindEntry> PosixEnv::find(const std::string& pattern, bool with_directories) {
    std::vector<FindEntry> entries;
    std::string dir = dir_part(pattern);
    std::string mask = name_part(pattern);
    DIR* d = opendir(dir_for_listing(dir).c_str());
    if (!d)
        return entries;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.empty() || n[0] == '.')
            continue;
        if (!wildcard_match(mask, n))
            continue;
        struct stat st {};
        std::string full = dir + n;
        if (lstat(full.c_str(), &st) != 0)
            continue;
        bool is_dir = S_ISDIR(st.st_mode);
        if (!(S_ISREG(st.st_mode) || (with_directories && is_dir)))
            continue;
        FindEntry fe;
        fe.name = n;
        fe.size = (long long)st.st_size;
        fe.stamp = stamp_from_time(st.st_mtime);
        fe.directory = is_dir;
        fe.writable = (st.st_mode & S_IWUSR) != 0;
        entries.push_back(std::move(fe));
    }
    closedir(d);
    std::sort(entries.begin(), entries.end(),
              [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
    return entries;
}

namespace {

// Whether the entry `e` of `dir` is a regular file, not a link: from its
// type where the directory gives one.
bool regular_entry(const std::string& dir, const dirent* e) {
    if (e->d_type != DT_UNKNOWN)
        return e->d_type == DT_REG;
    struct stat st {};
    return lstat((dir + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::vector<std::string> PosixEnv::find_names(const std::string& pattern) {
    std::vector<std::string> names;
    std::string dir = dir_part(pattern);
    std::string mask = name_part(pattern);
    DIR* d = opendir(dir_for_listing(dir).c_str());
    if (!d)
        return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (!n.empty() && n[0] != '.' && wildcard_match(mask, n) && regular_entry(dir, e))
            names.push_back(std::move(n));
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

bool PosixEnv::any_file(const std::string& pattern) {
    std::string dir = dir_part(pattern);
    std::string mask = name_part(pattern);
    DIR* d = opendir(dir_for_listing(dir).c_str());
    if (!d)
        return false;
    bool found = false;
    while (!found) {
        dirent* e = readdir(d);
        if (!e)
            break;
        std::string n = e->d_name;
        if (n.empty() || n[0] == '.' || !wildcard_match(mask, n))
            continue;
        found = regular_entry(dir, e);
    }
    closedir(d);
    return found;
}

}  // namespace dos

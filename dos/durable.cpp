/*
 * Replaces files durably: new contents go to a hidden file beside the target, which is synced,
 * renamed into place and followed by a sync of the directory. The rename is atomic only within one
 * file system, which is why the temporary file shares the target's directory. The remaining calls
 * find or remove stray entries, such as the files an interrupted write left, and read or set
 * permission bits.
 */
#include "dos/env.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "dos/names.h"

namespace dos {

namespace {

bool sync_path(const std::string& path, int flags) {
    int fd;
    do {
        fd = ::open(path.empty() ? "." : path.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    // The result and errno are kept before close, which could overwrite the reason fsync failed.
    bool ok = ::fsync(fd) == 0;
    int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

// The real file behind a path that may be a symbolic link.
std::string link_target(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    // Given nullptr, realpath allocates the result itself, so it is freed once copied.
    char* real = realpath(path.c_str(), nullptr);
    if (!real)
        return path;
    std::string out = real;
    std::free(real);
    return out;
}

// Shared by the writer and the clean-up, which must agree on it: for REPORT.TXT both use
// ".REPORT.TXT.weldtmp".
std::string replacing_prefix(const std::string& target) {
    return "." + name_part(target) + ".weldtmp";
}

}  // namespace

bool PosixEnv::sync_file(const std::string& path) {
    return sync_path(path, O_RDONLY);
}

bool PosixEnv::sync_directory(const std::string& dir) {
    return sync_path(dir, O_RDONLY | O_DIRECTORY);
}

bool PosixEnv::replace_file(const std::string& temp, const std::string& target) {
    if (!sync_file(temp))
        return false;
    if (::rename(temp.c_str(), target.c_str()) != 0)
        return false;
    // Noted before the directory sync, because the names have already changed on disk even if that
    // sync fails.
    note_removed(temp);
    note_created(target);
    return sync_directory(dir_part(target));
}

int PosixEnv::remove_replacing_leftovers(const std::string& path) {
    std::string target = link_target(creation_path(path));
    int removed = 0;
    for (const std::string& name : hidden_files(dir_part(target), replacing_prefix(target)))
        removed += ::unlink((dir_part(target) + name).c_str()) == 0;
    return removed;
}

bool PosixEnv::write_replacing(const std::string& path, const void* data, std::size_t n,
                               int new_mode) {
    std::string target = link_target(creation_path(path));
    // Must come before mkstemp: the new file's name starts with the same prefix and would be
    // removed too.
    remove_replacing_leftovers(target);
    std::string tmpl = dir_part(target) + replacing_prefix(target) + "XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable buffer ending in a null.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        return false;
    std::string temp = name.data();
    int mode = file_mode(target);
    // No file to take the mode from, so new_mode less the umask is used: 0666 with umask 022 gives
    // 0644. The umask can only be read by setting it, hence the two calls.
    if (mode < 0) {
        mode_t mask = umask(0);
        umask(mask);
        mode = new_mode & ~int(mask);
    }
    // mkstemp's file is the owner's alone while it is written.
    bool ok = (n == 0 || write_file(fd, data, n) == long(n)) && ::fchmod(fd, mode_t(mode)) == 0 &&
              ::fsync(fd) == 0;
    int saved = errno;
    // close stands first so that the descriptor is released even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) {
        note_created(target);
        return sync_directory(dir_part(target));
    }
    // If ok is still true, it was the rename that failed, and its errno must be taken before
    // unlink can change it.
    saved = ok ? errno : saved;
    ::unlink(temp.c_str());
    errno = saved;
    return false;
}

// `dir` is joined to each name as it stands, so it must be empty or end in '/'. A directory that
// cannot be opened gives an empty list.
std::vector<std::string> PosixEnv::hidden_files(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        struct stat st {};
        if (n.compare(0, prefix.size(), prefix) == 0 && lstat((dir + n).c_str(), &st) == 0 &&
            S_ISREG(st.st_mode))
            names.push_back(n);
    }
    closedir(d);
    return names;
}

bool PosixEnv::is_symlink(const std::string& path) {
    std::string p = without_slash(path);
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool PosixEnv::remove_odd_entries(const std::string& dir) {
    std::string d = with_slash(dir);
    DIR* listing = opendir(d.empty() ? "." : d.c_str());
    if (!listing)
        return false;
    // Names are gathered first and unlinked after closedir, so the directory does not change while
    // it is being read.
    std::vector<std::string> odd;
    while (dirent* e = readdir(listing)) {
        std::string n = e->d_name;
        struct stat st {};
        if (n != "." && n != ".." && lstat((d + n).c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
            !S_ISDIR(st.st_mode))
            odd.push_back(n);
    }
    closedir(listing);
    bool ok = true;
    for (const std::string& n : odd) {
        bool gone = ::unlink((d + n).c_str()) == 0;
        if (gone)
            note_removed(d + n);
        // One failure makes the result false for good, but the remaining entries are still tried.
        ok = gone && ok;
    }
    return ok;
}

int PosixEnv::file_mode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    // Drops the file type bits and keeps the permissions with set-uid, set-gid and sticky: 0100644
    // becomes 0644.
    return int(st.st_mode & 07777);
}

bool PosixEnv::set_file_mode(const std::string& path, int mode) {
    return ::chmod(path.c_str(), mode_t(mode)) == 0;
}

}  // namespace dos

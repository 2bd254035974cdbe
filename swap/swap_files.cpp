#include "swap/swap_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/names.h"

namespace swap {

namespace {

int open_no_follow(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Whether the regular file at `path` is held by a live run.
bool held_by_a_run(const std::string& path) {
    int fd = open_no_follow(path);
    if (fd < 0)
        return false;
    struct stat st {};
    bool held = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) != 0 &&
                errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

bool is_swap_file_name(const char* name) {
    if (std::strncmp(name, "WSWP", 4) != 0 || std::strlen(name) != 8)
        return false;
    for (int i = 4; i < 8; ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

}  // namespace

HeldSwapFile::~HeldSwapFile() {
    if (lock_fd >= 0)
        ::close(lock_fd);
}

int create_swap_file(const std::string& path, int mode, std::shared_ptr<HeldSwapFile>& held) {
    if (held_by_a_run(path)) {
        errno = EBUSY;
        return -1;
    }
    // A link planted under the name is removed, never written through.
    (void)::unlink(path.c_str());
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    auto lock = std::make_shared<HeldSwapFile>();
    lock->path = path;
    lock->lock_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // Taken before anything is written: an empty swap file may be one just
    // created, which no other run removes.
    while (lock->lock_fd >= 0 && flock(lock->lock_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    held = std::move(lock);
    return fd;
}

int remove_stale_swap_files(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d)
        return 0;
    int removed = 0;
    while (dirent* e = readdir(d)) {
        if (!is_swap_file_name(e->d_name))
            continue;
        std::string path = dos::join(dir, e->d_name);
        int fd = open_no_follow(path);
        if (fd < 0)
            continue;
        struct stat st {
        }, named{};
        // Removed under its lock, and only while the name is still this file.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &named) == 0 &&
            named.st_dev == st.st_dev && named.st_ino == st.st_ino && ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    closedir(d);
    return removed;
}

}  // namespace swap

#include "dos/locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "dos/env.h"

namespace dos {

namespace {

// The whole file, for writing.
struct flock whole_file(short type) {
    struct flock f {};
    f.l_type = type;
    f.l_whence = SEEK_SET;
    f.l_start = 0;
    f.l_len = 0;
    return f;
}

bool same_inode(int fd, const std::string& path) {
    struct stat open {
    }, named{};
    return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

std::string contents(int fd) {
    char buffer[256];
    ssize_t got = pread(fd, buffer, sizeof buffer, 0);
    std::string text = got > 0 ? std::string(buffer, std::size_t(got)) : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

}  // namespace

int PosixEnv::lock_file(const std::string& path, const std::string& note, LockHolder* holder) {
    // A run that ends removes its lock file: the name may have gone, or
    // name a new file, between the open and the lock. Then again.
    for (int tries = 0; tries < 16; ++tries) {
        int fd;
        do {
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return -1;
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            errno = EINVAL;
            return -1;
        }
        struct flock want = whole_file(F_WRLCK);
        if (fcntl(fd, F_SETLK, &want) != 0) {
            const int err = errno;
            if (err != EACCES && err != EAGAIN) {
                ::close(fd);
                errno = err;
                return -1;
            }
            struct flock other = whole_file(F_WRLCK);
            if (fcntl(fd, F_GETLK, &other) == 0 && other.l_type == F_UNLCK) {
                ::close(fd);  // released meanwhile
                continue;
            }
            if (holder) {
                holder->pid = other.l_type == F_UNLCK ? 0 : long(other.l_pid);
                holder->note = contents(fd);
                // The holder writes who it is just after it takes the lock: a
                // run that looks in between finds the file still empty, and
                // looks again, for a moment at most.
                for (int waits = 0; holder->note.empty() && waits < 100; ++waits) {
                    usleep(10000);
                    holder->note = contents(fd);
                }
            }
            ::close(fd);
            errno = EWOULDBLOCK;
            return -1;
        }
        if (!same_inode(fd, path)) {
            ::close(fd);
            continue;
        }
        // Who holds it, for the run that finds it held; the lock itself
        // does not depend on it.
        if (ftruncate(fd, 0) == 0 && !note.empty()) {
            std::string line = note + "\n";
            ssize_t wrote = pwrite(fd, line.data(), line.size(), 0);
            (void)wrote;
        }
        return fd;
    }
    errno = EWOULDBLOCK;
    return -1;
}

void PosixEnv::unlock_file(int handle, const std::string& path) {
    if (handle < 0)
        return;
    if (same_inode(handle, path))
        ::unlink(path.c_str());
    ::close(handle);
}

HeldLock& HeldLock::operator=(HeldLock&& other) noexcept {
    if (this != &other) {
        release();
        env_ = std::exchange(other.env_, nullptr);
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

void HeldLock::release() {
    if (handle_ >= 0 && env_)
        env_->unlock_file(handle_, path_);
    handle_ = -1;
    env_ = nullptr;
}

}  // namespace dos

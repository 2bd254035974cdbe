#include "dos/env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace dos {

namespace {

int open_flags(Access access) {
    switch (access) {
        case Access::read:
            return O_RDONLY;
        case Access::write:
            return O_WRONLY;
        case Access::read_write:
            return O_RDWR;
        case Access::append:
            return O_WRONLY | O_APPEND;
    }
    return O_RDONLY;
}

}  // namespace

// A new file at `path`, which must not exist.
int PosixEnv::create_new(const std::string& path, int mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0)
        note_created(path);
    return fd;
}

int PosixEnv::open_file(const std::string& path, Access access) {
    // The name as spelled is tried first, which is what the look-up would
    // find first anyway; only a missing name is looked up case-blind.
    int fd = open_exact(path, access);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    auto real = resolve_case(path);
    if (!real) {
        errno = ENOENT;
        return -1;
    }
    return *real == path ? -1 : open_exact(*real, access);
}

int PosixEnv::create_file(const std::string& path, int mode) {
    bool absent = false;
    std::string target = creation_path(path, absent);
    if (absent) {
        // Nothing held the name just now: there is nothing to remove first,
        // unless something took the name since, which the exclusive create
        // finds.
        int fd = create_new(target, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return create_exact(target, mode);
}

int PosixEnv::open_exact(const std::string& path, Access access) {
    // A file appended to is a log: a FIFO or a device under its name must
    // not keep the open waiting for a reader, and is refused.
    const bool append = access == Access::append;
    int fd;
    do {
        fd = ::open(path.c_str(), open_flags(access) | (append ? O_NONBLOCK : 0) | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        struct stat st {};
        int refused = fstat(fd, &st) != 0              ? errno
                      : S_ISDIR(st.st_mode)            ? EISDIR
                      : append && !S_ISREG(st.st_mode) ? EINVAL
                                                       : 0;
        if (refused == 0 && append && fcntl(fd, F_SETFL, O_APPEND) != 0)
            refused = errno;  // writes wait for room again
        if (refused != 0) {
            ::close(fd);
            errno = refused;
            return -1;
        }
    }
    return fd;
}

int PosixEnv::create_exact(const std::string& path, int mode) {
    // Whatever held the name goes first (a link itself, never its target; a
    // second hard link of another file), so the new file is ours alone.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        ::unlink(path.c_str());
    return create_new(path, mode);
}

namespace {

// Opens a file that is the name's own: a regular file of one link, not a
// link itself (ELOOP), nor a FIFO or device (EINVAL), nor another name of a
// file (EMLINK). `st` is what fstat said of it. -1 with errno when refused.
int open_single_name(const std::string& path, int flags, struct stat& st) {
    int fd;
    do {
        // O_NONBLOCK: a FIFO under the name does not keep the open waiting.
        fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    int refused = fstat(fd, &st) != 0    ? errno
                  : !S_ISREG(st.st_mode) ? EINVAL
                  : st.st_nlink != 1     ? EMLINK
                                         : 0;
    if (refused) {
        ::close(fd);
        errno = refused;
        return -1;
    }
    return fd;
}

// Closes `fd` and returns -1 with errno `refused`.
int refuse(int fd, int refused) {
    ::close(fd);
    errno = refused;
    return -1;
}

}  // namespace

int PosixEnv::open_in_place(const std::string& path, long long& size, int mode) {
    struct stat st {};
    int fd = open_single_name(path, O_WRONLY, st);
    if (fd < 0)
        return -1;
    if (!(st.st_mode & S_IWUSR))
        return refuse(fd, EACCES);
    mode_t wanted = mode_t(mode) & ~mode_t(creation_mask_) & 07777;
    if ((st.st_mode & 07777) != wanted && fchmod(fd, wanted) != 0)
        return refuse(fd, errno);
    size = (long long)st.st_size;
    return fd;
}

int PosixEnv::open_own(const std::string& path) {
    struct stat st {};
    int fd = open_single_name(path, O_RDONLY, st);
    if (fd < 0)
        return -1;
    if (fcntl(fd, F_SETFL, 0) != 0)  // reads wait for their bytes again
        return refuse(fd, errno);
    return fd;
}

long PosixEnv::read_file(int handle, void* buffer, std::size_t n) {
    std::size_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < n) {
        ssize_t r = ::read(handle, p + done, n - done);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return done > 0 ? long(done) : -1;
        }
        if (r == 0)
            break;
        done += std::size_t(r);
    }
    return long(done);
}

long PosixEnv::write_file(int handle, const void* buffer, std::size_t n) {
    std::size_t done = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (done < n) {
        ssize_t w = ::write(handle, p + done, n - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return done > 0 ? long(done) : -1;
        }
        if (w == 0)
            break;
        done += std::size_t(w);
    }
    return long(done);
}

long long PosixEnv::seek_file(int handle, long long offset, Seek whence) {
    int w = whence == Seek::set ? SEEK_SET : whence == Seek::current ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(handle, off_t(offset), w);
    return r < 0 ? -1 : (long long)r;
}

bool PosixEnv::truncate_file(int handle, long long size) {
    return ::ftruncate(handle, off_t(size)) == 0;
}

bool PosixEnv::close_file(int handle) {
    return ::close(handle) == 0;
}

}  // namespace dos

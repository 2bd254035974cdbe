/*
 * Each operation follows one pattern: answer EBADF when no file is held (close() succeeds
 * instead), clear errno, call the Env, then turn errno into the result or put the earlier value
 * back. A handle_ of -1 means no file; closing and moving away both set it, so two objects never
 * close one handle.
 */
#include "dos/file.h"

#include <cerrno>
#include <utility>

#include "dos/env.h"

namespace dos {

namespace {

// An error of 0 reads as success, so a failure that left errno at 0 becomes -1.
int reason() {
    return errno != 0 ? errno : -1;
}

// errno as it was before a call, put back when the call succeeds, so that a
// reason taken before it (a read that failed, then the close) is kept.
class KeptErrno {
  public:
    KeptErrno() : saved_(errno) { errno = 0; }
    void restore() const { errno = saved_; }

  private:
    int saved_;
};

}  // namespace

// errno is read here, so nothing may change it between the failed open and this constructor.
File::File(Env& env, int handle, std::string path)
    : env_(&env),
      handle_(handle < 0 ? -1 : handle),
      path_(std::move(path)),
      open_error_(handle < 0 ? reason() : 0) {}

File::~File() {
    if (is_open())
        (void)env_->close_file(handle_);  // a failure here is already being reported
}

File::File(File&& other) noexcept
    : env_(other.env_),
      handle_(std::exchange(other.handle_, -1)),
      path_(std::move(other.path_)),
      open_error_(other.open_error_) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (is_open())
            (void)env_->close_file(handle_);
        env_ = other.env_;
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
        open_error_ = other.open_error_;
    }
    return *this;
}

IoCount File::read(void* buffer, std::size_t n) {
    if (!is_open())
        return {0, EBADF};
    KeptErrno kept;
    long got = env_->read_file(handle_, buffer, n);
    if (got < 0)
        return {0, reason()};
    kept.restore();
    return {got, 0};
}

IoStatus File::write(const void* buffer, std::size_t n) {
    if (!is_open())
        return IoStatus::failed(EBADF);
    KeptErrno kept;
    long put = env_->write_file(handle_, buffer, n);
    if (put < 0)
        return IoStatus::failed(reason());
    // If 60 of 100 bytes go out before an EIO, PosixEnv returns 60 and EIO is reported; a short
    // count with errno still 0 becomes ENOSPC.
    if (std::size_t(put) != n)
        return IoStatus::failed(errno != 0 ? errno : ENOSPC);
    kept.restore();
    return {};
}

IoCount File::seek(long long offset, Seek whence) {
    if (!is_open())
        return {0, EBADF};
    KeptErrno kept;
    long long at = env_->seek_file(handle_, offset, whence);
    if (at < 0)
        return {0, reason()};
    kept.restore();
    return {at, 0};
}

IoStatus File::truncate(long long size) {
    if (!is_open())
        return IoStatus::failed(EBADF);
    KeptErrno kept;
    if (!env_->truncate_file(handle_, size))
        return IoStatus::failed(reason());
    kept.restore();
    return {};
}

IoStatus File::sync() {
    if (!is_open())
        return IoStatus::failed(EBADF);
    KeptErrno kept;
    if (!env_->sync_handle(handle_))
        return IoStatus::failed(reason());
    kept.restore();
    return {};
}

IoStatus File::close() {
    if (!is_open())
        return {};
    KeptErrno kept;
    // The handle is forgotten before the outcome is known, so the destructor does not repeat a
    // failed close on a number that may have been reused.
    if (!env_->close_file(std::exchange(handle_, -1)))
        return IoStatus::failed(reason());
    kept.restore();
    return {};
}

}  // namespace dos

// A file open on an Env, as an object: it is closed when it goes, and each
// call answers with a small result holding the system's reason (errno) when
// it failed (a call that succeeds leaves errno as it was). A file that was
// written must be closed with close(), whose result the caller has to look
// at; the destructor closes what is still open without a word, for the paths
// that already report a failure.
//
// Every call goes through the Env the file was opened on, so a test's Env
// sees and fails them as it does the calls on handles.
#pragma once

#include <cstddef>
#include <string>

#include "dos/file_handles.h"

namespace dos {

class Env;

// The outcome of one call: success, or errno of the failure.
class [[nodiscard]] IoStatus {
  public:
    IoStatus() = default;
    static IoStatus failed(int error) {
        IoStatus s;
        s.error_ = error != 0 ? error : -1;
        return s;
    }
    bool ok() const { return error_ == 0; }
    // errno of the failing call (-1 when the system gave none).
    int error() const { return error_; }

  private:
    int error_ = 0;
};

// A count (bytes read, a file position) or the errno of the failure.
struct [[nodiscard]] IoCount {
    long long value = 0;
    int error = 0;
    bool ok() const { return error == 0; }
};

class File {
  public:
    File() = default;  // no file
    // Takes over `handle` opened on `env`; `path` is what messages name. A
    // handle < 0 gives no file, with errno at the time as its error().
    File(Env& env, int handle, std::string path);
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool is_open() const { return handle_ >= 0; }
    explicit operator bool() const { return is_open(); }
    const std::string& path() const { return path_; }
    // Why the file could not be opened (errno); 0 for an open file.
    int error() const { return open_error_; }

    // Up to n bytes (fewer only at the end of the file).
    IoCount read(void* buffer, std::size_t n);
    // All n bytes, or a failure (ENOSPC when the system took fewer).
    IoStatus write(const void* buffer, std::size_t n);
    // The new position.
    IoCount seek(long long offset, Seek whence);
    IoStatus truncate(long long size);
    IoStatus sync();
    // Closes the file; a second close, or one of no file, is a success.
    IoStatus close();

  private:
    Env* env_ = nullptr;
    int handle_ = -1;
    std::string path_;
    int open_error_ = 0;
};

}  // namespace dos

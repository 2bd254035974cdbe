// Exclusive locks that keep two runs off the same files: a lock file, locked
// with the system's record lock for as long as a run holds it. The system
// releases a lock when its process ends, however it ends, so a lock a
// killed run left never blocks; the file it leaves is taken over by the next
// run.
//
// The lock belongs to the process: only the lock calls may open a lock file
// (closing any other handle of it would release the lock).
#pragma once

#include <string>
#include <utility>

namespace dos {

class Env;

// Who holds a lock that another process has.
struct LockHolder {
    long pid = 0;      // 0 when the system did not tell
    std::string note;  // what the holder wrote into the lock file
};

// Env::lock_file(path, note, holder) takes the exclusive lock of the lock
// file `path` without waiting: the file is created (0600) when missing,
// never through a symbolic link, and `note` is written into it once the lock
// is held. It returns a handle >= 0 holding the lock; -1 with errno
// EWOULDBLOCK when another process holds it (`holder` then says who), or
// with the system's reason when the file cannot be used.
// Env::unlock_file(handle, path) removes the lock file while the lock is
// still held (when `path` still names it), then releases the lock.

// A lock taken through an Env, released when it goes.
class HeldLock {
  public:
    HeldLock() = default;
    HeldLock(Env& env, int handle, std::string path)
        : env_(&env), handle_(handle), path_(std::move(path)) {}
    HeldLock(HeldLock&& other) noexcept { *this = std::move(other); }
    HeldLock& operator=(HeldLock&& other) noexcept;
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock() { release(); }

    bool held() const { return handle_ >= 0; }
    const std::string& path() const { return path_; }
    void release();

  private:
    Env* env_ = nullptr;
    int handle_ = -1;
    std::string path_;
};

}  // namespace dos

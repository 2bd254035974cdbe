/*
 * Names lock files and takes locks through the Env, turning a refused lock into a sentence for the
 * user. A caller gets the path from one of the two naming functions and passes it to take_lock,
 * whose returned HeldLock carries the handle.
 */
#include "services/run_locks.h"

#include <cerrno>
#include <cstring>

#include "dos/names.h"

namespace weld {

std::string lock_beside(const std::string& file) {
    return dos::dir_part(file) + "." + dos::fold_case(dos::name_part(file)) + ".weldlock";
}

std::string lock_inside(const std::string& dir) {
    return dos::join(dir, ".weldlock");
}

dos::HeldLock take_lock(dos::Env& env, const std::string& lock_path, const std::string& what,
                        const std::string& who, std::string& why) {
    dos::LockHolder holder;
    int handle = env.lock_file(lock_path, who, &holder);
    if (handle >= 0) {
        why.clear();
        return dos::HeldLock(env, handle, lock_path);
    }
    // Saved at once, since building the message may change errno; it is put back before returning
    // so the caller can tell the two failures apart.
    const int err = errno;
    if (err != EWOULDBLOCK) {
        why = "Unable to lock " + what + " (" + lock_path + "): " + std::strerror(err) + ".";
        errno = err;
        return {};
    }
    std::string other = holder.note;
    // With a note "weldpack" and pid 42 this gives "weldpack, process 42"; with neither, the
    // brackets are left out below.
    if (holder.pid > 0)
        other += (other.empty() ? "" : ", ") + std::string("process ") + std::to_string(holder.pid);
    why = what + " is in use by another run" + (other.empty() ? "" : " (" + other + ")") + ".";
    errno = err;
    return {};
}

}  // namespace weld

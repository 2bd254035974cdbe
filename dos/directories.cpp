/*
 * Makes, removes and changes directories for PosixEnv and reads environment variables. Removing
 * and changing first find the spelling on disk through resolve_case, while making uses the name as
 * given. A successful make or remove is also noted in the kept listings, so later look-ups agree
 * with the disk.
 */
#include "dos/env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "dos/names.h"

namespace dos {

bool PosixEnv::make_directory(const std::string& path, int mode) {
    std::string p = without_slash(path);
    if (::mkdir(p.c_str(), mode_t(mode)) != 0)
        return false;
    note_created(p);
    return true;
}

bool PosixEnv::remove_directory(const std::string& path) {
    std::string p = without_slash(path);
    auto real = resolve_case(p);
    // The device and inode must be read before rmdir, since forget_listing needs them once the
    // directory is gone.
    struct stat st {};
    if (!real || stat(real->c_str(), &st) != 0 || ::rmdir(real->c_str()) != 0)
        return false;
    forget_listing(st.st_dev, st.st_ino);
    note_removed(*real);
    return true;
}

std::string PosixEnv::current_directory() {
    std::vector<char> buf(4096);
    // ERANGE means the buffer is too small: it doubles, 4096 to 8192 and on. Other errors give an
    // empty string.
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE)
            return std::string();
        buf.resize(buf.size() * 2);
    }
    return std::string(buf.data());
}

bool PosixEnv::change_directory(const std::string& path) {
    std::string p = without_slash(path);
    auto real = resolve_case(p);
    return real && ::chdir(real->c_str()) == 0;
}

std::optional<std::string> PosixEnv::get_env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v)
        return std::nullopt;
    return std::string(v);
}

}  // namespace dos

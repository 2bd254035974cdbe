#include "dos/env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dos/listings.h"

namespace dos {

bool PosixEnv::sync_handle(int handle) {
    return ::fsync(handle) == 0;
}

PosixEnv::PosixEnv()
    : listings_(std::make_unique<Listings>()), clock_start_(std::chrono::steady_clock::now()) {
    // The process's umask, read once (setting it back at once).
    mode_t mask = ::umask(022);
    ::umask(mask);
    creation_mask_ = unsigned(mask);
}

PosixEnv::~PosixEnv() = default;

std::optional<std::string> read_whole(Env& env, const std::string& path) {
    int h = env.open_file(path, Access::read);
    if (h < 0)
        return std::nullopt;
    std::string text;
    char buffer[65536];
    long got;
    while ((got = env.read_file(h, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(got));
    int err = errno;
    env.close_file(h);  // only read
    errno = err;
    if (got < 0)
        return std::nullopt;
    return text;
}

PosixEnv& system_env() {
    static PosixEnv env;
    return env;
}

}  // namespace dos

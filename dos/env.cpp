/*
 * Sets up PosixEnv with its listings, start time and umask, and holds helpers built on other Env
 * calls, so they work with whichever Env is passed.
 */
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

// A refusal does not stop the loop; `refused` runs straight after the failed delete_file, while
// errno still holds its reason.
void Env::delete_listed(const std::string& directory, const std::vector<std::string>& names,
                        const std::function<void(const std::string& path)>& refused) {
    for (const std::string& name : names)
        if (!delete_file(directory + name))
            refused(directory + name);
}

// Reads 64 KiB at a time until a read gives 0 bytes. A failed read drops the text gathered so far,
// so a partial file is never returned.
std::optional<std::string> read_whole(Env& env, const std::string& path) {
    File file = env.open(path, Access::read);
    if (!file) {
        errno = file.error();
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        IoCount got = file.read(buffer, sizeof buffer);
        if (!got.ok()) {
            errno = got.error;
            return std::nullopt;
        }
        if (got.value == 0)
            return text;
        text.append(buffer, std::size_t(got.value));
    }
}

}  // namespace dos

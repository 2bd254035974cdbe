/*
 * Finds program and help files, checks a configured directory, and guards the heap with a block of
 * known bytes. The lookups build on each other: the help search tries the program search, which
 * starts with search_file, and each candidate path must pass regular(). The first hit wins, so the
 * order of the steps decides which of several copies is used. HeapGuard needs prepare() before
 * check() can detect anything.
 */
#include "services/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "dos/command_line.h"
#include "dos/names.h"
#include "services/files.h"
#include "services/text.h"

namespace weld {

namespace {

constexpr std::size_t kGuardSize = 4096;
constexpr std::uint8_t kGuardFill = 0x5A;

std::string absolute(dos::Env& env, const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    return join(env.current_directory(), path);
}

std::vector<std::string> path_directories(dos::Env& env) {
    auto path = env.get_env("PATH");
    return path ? dos::search_path(*path) : std::vector<std::string>{};
}

// The file as found on disk (case-blind), if it is a regular file.
std::optional<std::string> regular(dos::Env& env, const std::string& path) {
    // The type is tested first, so a directory of the wanted name is passed over and the search
    // goes on.
    if (!env.is_regular_file(path))
        return std::nullopt;
    return env.resolve_case(path);
}

}  // namespace

// A second call replaces the handler but keeps the block already filled, so earlier damage still
// shows in check().
void HeapGuard::prepare(std::new_handler out_of_memory) {
    std::set_new_handler(out_of_memory);
    if (!block_) {
        block_.reset(static_cast<std::uint8_t*>(std::malloc(kGuardSize)));
        if (!block_) {
            // malloc does not call the new-handler, so it is called here by hand.
            out_of_memory();
            return;
        }
        std::memset(block_.get(), kGuardFill, kGuardSize);
    }
}

Status HeapGuard::check(const std::string& label) const {
    if (!block_)
        return {};
    for (std::size_t i = 0; i < kGuardSize; ++i) {
        if (block_.get()[i] != kGuardFill)
            return Status::failure(Failure::damaged, "Memory corrupted! " + label);
    }
    return {};
}

std::optional<std::string> search_file(dos::Env& env, const std::string& name) {
    // A name with a directory part is tried once, as given; PATH is not consulted.
    if (name.find('/') != std::string::npos) {
        if (auto found = regular(env, name))
            return absolute(env, *found);
        return std::nullopt;
    }
    if (auto found = regular(env, name))
        return absolute(env, *found);
    for (const auto& dir : path_directories(env)) {
        if (auto found = regular(env, join(dir, name)))
            return absolute(env, *found);
    }
    return std::nullopt;
}

std::optional<std::string> find_program_file(dos::Env& env, const std::string& name,
                                             const std::string& variable) {
    if (auto found = search_file(env, name))
        return found;
    // Hits from here on are returned as found, not passed through absolute(), so a relative
    // directory in the variable or in PATH can give a relative result.
    if (auto dir = env.get_env(variable)) {
        if (auto found = regular(env, join(*dir, name)))
            return *found;
    }
    // This pass matters for a name holding '/', which search_file did not try under the PATH
    // directories.
    for (const auto& dir : path_directories(env)) {
        if (auto found = regular(env, join(dir, name)))
            return *found;
    }
    return std::nullopt;
}

std::optional<std::string> find_help_file(dos::Env& env, const std::string& name) {
    return find_help_file(env, name, running_program_directory());
}

std::optional<std::string> find_help_file(dos::Env& env, const std::string& name,
                                          const std::string& program_dir) {
    if (auto found = find_program_file(env, name, "WELDDIR"))
        return found;
    if (program_dir.empty())
        return std::nullopt;
    // Plain concatenation: "/opt/bin/" gives "/opt/bin/NAME", then
    // "/opt/bin/../share/weldpack/NAME".
    for (const char* under : {"", "../share/weldpack/"}) {
        if (auto found = regular(env, program_dir + under + name))
            return *found;
    }
    return std::nullopt;
}

std::string check_directory(dos::Env& env, const std::string& path) {
    // No floppy drives on this platform.
    if (equal_nocase(path, "A:\\") || equal_nocase(path, "A:/"))
        return "No floppy drives installed!\n";
    if (equal_nocase(path, "B:\\") || equal_nocase(path, "B:/"))
        return "Second foppy drive not installed!\n";
    std::string p = dos::without_slash(path);
    // Existence is tested before type, so a missing path and a path that is a file get different
    // messages.
    if (!env.exists(p))
        return "\nDirectory " + p + " not found!\n";
    if (!env.is_directory(p))
        return "\n" + p + " is not a valid directory!\n";
    return {};
}

std::uint16_t today_day_number(dos::Env& env) {
    // The system date always reads as a date, so `today` is never needed.
    return day_number(env.today_mm_dd_yy(), 0);
}

bool can_open_windows(const char* program, const char* instead, const std::string& unusable) {
    if (unusable.empty())
        return true;
    // `instead` is dereferenced, so pass "" and not null for nothing; "a packet" gives "NAME:
    // needs a terminal or a packet (REASON)."
    std::fprintf(stderr, "%s: needs a terminal%s%s (%s).\n", program, *instead ? " or " : "",
                 instead, unusable.c_str());
    return false;
}

}  // namespace weld

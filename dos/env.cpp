#include "dos/env.h"

#include <unistd.h>

#include <cerrno>

#include "dos/durable.h"

namespace dos {

int PosixEnv::open_file(const std::string& path, Access access) {
    return dos::open_file(path, access);
}
int PosixEnv::create_file(const std::string& path, int mode) {
    return dos::create_file(path, mode);
}
int PosixEnv::open_exact(const std::string& path, Access access) {
    return dos::open_exact(path, access);
}
int PosixEnv::create_exact(const std::string& path, int mode) {
    return dos::create_exact(path, mode);
}
int PosixEnv::open_in_place(const std::string& path, long long& size, int mode) {
    return dos::open_in_place(path, size, mode);
}
long PosixEnv::read_file(int handle, void* buffer, std::size_t n) {
    return dos::read_file(handle, buffer, n);
}
long PosixEnv::write_file(int handle, const void* buffer, std::size_t n) {
    return dos::write_file(handle, buffer, n);
}
long long PosixEnv::seek_file(int handle, long long offset, Seek whence) {
    return dos::seek_file(handle, offset, whence);
}
bool PosixEnv::truncate_file(int handle, long long size) {
    return dos::truncate_file(handle, size);
}
bool PosixEnv::close_file(int handle) {
    return dos::close_file(handle);
}
bool PosixEnv::sync_handle(int handle) {
    return ::fsync(handle) == 0;
}

bool PosixEnv::delete_file(const std::string& path) {
    return dos::delete_file(path);
}
bool PosixEnv::rename_file(const std::string& from, const std::string& to) {
    return dos::rename_file(from, to);
}
std::optional<long long> PosixEnv::file_size(const std::string& path) {
    return dos::file_size(path);
}
bool PosixEnv::is_regular_file(const std::string& path) {
    return dos::is_regular_file(path);
}
bool PosixEnv::is_directory(const std::string& path) {
    return dos::is_directory(path);
}
bool PosixEnv::exists(const std::string& path) {
    return dos::exists(path);
}
bool PosixEnv::is_writable(const std::string& path) {
    return dos::is_writable(path);
}
bool PosixEnv::same_file(const std::string& a, const std::string& b) {
    return dos::same_file(a, b);
}
std::optional<FileStamp> PosixEnv::file_stamp(const std::string& path) {
    return dos::file_stamp(path);
}
bool PosixEnv::copy_file_times(const std::string& from, const std::string& to) {
    return dos::copy_file_times(from, to);
}
std::optional<std::string> PosixEnv::resolve_case(const std::string& path) {
    return dos::resolve_case(path);
}
std::string PosixEnv::creation_path(const std::string& path) {
    return dos::creation_path(path);
}

bool PosixEnv::sync_file(const std::string& path) {
    return dos::sync_file(path);
}
bool PosixEnv::sync_directory(const std::string& dir) {
    return dos::sync_directory(dir);
}
bool PosixEnv::replace_file(const std::string& temp, const std::string& target) {
    return dos::replace_file(temp, target);
}
bool PosixEnv::write_replacing(const std::string& path, const void* data, std::size_t n) {
    return dos::write_replacing(path, data, n);
}
int PosixEnv::file_mode(const std::string& path) {
    return dos::file_mode(path);
}
bool PosixEnv::set_file_mode(const std::string& path, int mode) {
    return dos::set_file_mode(path, mode);
}
int PosixEnv::remove_replacing_leftovers(const std::string& path) {
    return dos::remove_replacing_leftovers(path);
}
std::vector<std::string> PosixEnv::hidden_files(const std::string& dir, const std::string& prefix) {
    return dos::hidden_files(dir, prefix);
}
bool PosixEnv::is_symlink(const std::string& path) {
    return dos::is_symlink(path);
}
bool PosixEnv::remove_odd_entries(const std::string& dir) {
    return dos::remove_odd_entries(dir);
}

bool PosixEnv::any_file(const std::string& pattern) {
    return dos::any_file(pattern);
}
std::vector<std::string> PosixEnv::find_names(const std::string& pattern) {
    return dos::file_names(pattern);
}

std::vector<FindEntry> PosixEnv::find(const std::string& pattern, bool with_directories) {
    std::vector<FindEntry> found;
    Finder finder;
    for (bool more = finder.first(pattern, with_directories); more; more = finder.next())
        found.push_back(finder.entry());
    return found;
}

bool PosixEnv::make_directory(const std::string& path, int mode) {
    return dos::make_directory(path, mode);
}
bool PosixEnv::remove_directory(const std::string& path) {
    return dos::remove_directory(path);
}
std::string PosixEnv::current_directory() {
    return dos::current_directory();
}
bool PosixEnv::change_directory(const std::string& path) {
    return dos::change_directory(path);
}

std::optional<std::string> PosixEnv::get_env(const std::string& name) {
    return dos::get_env(name);
}
std::uint32_t PosixEnv::ticks() {
    return dos::ticks();
}
void PosixEnv::wait_ticks(std::uint32_t n) {
    dos::wait_ticks(n);
}
std::string PosixEnv::today_mm_dd_yy() {
    return dos::today_mm_dd_yy();
}

int PosixEnv::run_child(const std::string& program, const std::vector<std::string>& args,
                        const std::string& output) {
    return dos::run_child(program, args, output);
}
std::string PosixEnv::child_error() {
    return dos::child_error();
}
std::optional<std::string> PosixEnv::find_program(const std::string& program) {
    return dos::find_program(program);
}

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

Env& system_env() {
    static PosixEnv env;
    return env;
}

}  // namespace dos

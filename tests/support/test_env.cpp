/*
 * Puts a rule check in front of the file, directory and child-process calls of an Env. Each such
 * override first asks fails(), which logs the call and counts it against the rules; only when no
 * rule strikes does the call go on to EnvWrapper. Calls on a handle have no path of their own, so
 * opened() notes one for each handle and handle_path() looks it up until close_file drops it. The
 * clock and the date bypass the rules and are simply replaced when a test has set them.
 */
#include "tests/support/test_env.h"

#include "dos/names.h"

namespace testsupport {

namespace {

bool ends_with_nocase(const std::string& path, const std::string& end) {
    // The size test must come first, or the subtraction would wrap. For "a/FOO.DAT" and "foo.dat"
    // it compares from 9 - 7 = 2, which matches. The end need not start at a '/', so "o.dat"
    // matches too.
    return end.size() <= path.size() &&
           dos::equal_nocase(path.substr(path.size() - end.size()), end);
}

}  // namespace

void TestEnv::fail(Op op, const std::string& path_end, int nth, int err, bool and_after) {
    // A rule's own count starts at 0 here, so `nth` counts from the moment the rule is added,
    // while calls() counts over the whole life of the object.
    rules_.push_back(Rule{op, path_end, nth, err, and_after});
}

int TestEnv::calls(Op op, const std::string& path_end) const {
    int n = 0;
    for (const Call& c : calls_)
        n += c.op == op && ends_with_nocase(c.path, path_end);
    return n;
}

bool TestEnv::fails(Op op, const std::string& path) {
    // Logged before the rules are looked at, so calls() also sees calls that no rule matches.
    calls_.push_back(Call{op, path});
    bool failing = false;
    int err = 0;
    // The loop doesn't stop at the first rule that strikes: every matching rule must count the
    // call, or its `nth` would drift. When several strike at once, the one added last gives the
    // error, and failures_ still goes up by one.
    for (Rule& r : rules_) {
        if (r.op != op || !ends_with_nocase(path, r.path_end))
            continue;
        ++r.seen;
        // With nth 2, the first match passes and the second fails; the third passes again unless
        // and_after is set.
        if (r.seen == r.nth || (r.and_after && r.seen > r.nth)) {
            failing = true;
            err = r.err;
        }
    }
    if (failing) {
        ++failures_;
        errno = err;
    }
    return failing;
}

std::string TestEnv::handle_path(int handle) const {
    auto it = handles_.find(handle);
    // An unknown handle gives "", which only a rule with an empty path_end matches.
    return it == handles_.end() ? std::string() : it->second;
}

int TestEnv::opened(int handle, const std::string& path) {
    // A failed open is not noted. A handle number the system hands out again simply takes the new
    // path.
    if (handle >= 0)
        handles_[handle] = path;
    return handle;
}

int TestEnv::open_file(const std::string& path, dos::Access access) {
    if (fails(Op::open, path))
        return -1;
    return opened(EnvWrapper::open_file(path, access), path);
}
int TestEnv::create_file(const std::string& path, int mode) {
    // Checked before the real call, so a struck create leaves no new file behind.
    if (fails(Op::create, path))
        return -1;
    return opened(EnvWrapper::create_file(path, mode), path);
}
int TestEnv::open_exact(const std::string& path, dos::Access access) {
    if (fails(Op::open, path))
        return -1;
    return opened(EnvWrapper::open_exact(path, access), path);
}
int TestEnv::create_exact(const std::string& path, int mode) {
    if (fails(Op::create, path))
        return -1;
    return opened(EnvWrapper::create_exact(path, mode), path);
}
int TestEnv::open_in_place(const std::string& path, long long& size, int mode) {
    // When a rule strikes, `size` keeps whatever value the caller had in it.
    if (fails(Op::open, path))
        return -1;
    return opened(EnvWrapper::open_in_place(path, size, mode), path);
}
int TestEnv::open_own(const std::string& path) {
    if (fails(Op::open, path))
        return -1;
    return opened(EnvWrapper::open_own(path), path);
}
long TestEnv::read_file(int handle, void* buffer, std::size_t n) {
    if (fails(Op::read, handle_path(handle)))
        return -1;
    return EnvWrapper::read_file(handle, buffer, n);
}
long TestEnv::write_file(int handle, const void* buffer, std::size_t n) {
    // A struck write puts down none of its bytes; short writes are not imitated.
    if (fails(Op::write, handle_path(handle)))
        return -1;
    return EnvWrapper::write_file(handle, buffer, n);
}
long long TestEnv::seek_file(int handle, long long offset, dos::Seek whence) {
    if (fails(Op::seek, handle_path(handle)))
        return -1;
    return EnvWrapper::seek_file(handle, offset, whence);
}
bool TestEnv::truncate_file(int handle, long long size) {
    if (fails(Op::truncate, handle_path(handle)))
        return false;
    return EnvWrapper::truncate_file(handle, size);
}
bool TestEnv::close_file(int handle) {
    // The path is fetched before the entry is erased, because the rule check below still needs it.
    std::string path = handle_path(handle);
    handles_.erase(handle);
    if (fails(Op::close, path)) {
        // The real close may change errno, so the rule's error is kept and put back for the
        // caller.
        int err = errno;
        EnvWrapper::close_file(handle);  // the handle is gone either way
        errno = err;
        return false;
    }
    return EnvWrapper::close_file(handle);
}
bool TestEnv::sync_handle(int handle) {
    // Handle, file and directory syncs share one operation, so a rule with an empty path_end
    // counts them together: after one sync_handle, a sync_directory is the second call.
    if (fails(Op::sync, handle_path(handle)))
        return false;
    return EnvWrapper::sync_handle(handle);
}
bool TestEnv::sync_file(const std::string& path) {
    if (fails(Op::sync, path))
        return false;
    return EnvWrapper::sync_file(path);
}
bool TestEnv::sync_directory(const std::string& dir) {
    if (fails(Op::sync, dir))
        return false;
    return EnvWrapper::sync_directory(dir);
}
bool TestEnv::delete_file(const std::string& path) {
    if (fails(Op::remove, path))
        return false;
    return EnvWrapper::delete_file(path);
}
bool TestEnv::rename_file(const std::string& from, const std::string& to) {
    if (fails(Op::rename, from))
        return false;
    return EnvWrapper::rename_file(from, to);
}
bool TestEnv::link_file(const std::string& from, const std::string& to) {
    if (fails(Op::link, to))
        return false;
    return EnvWrapper::link_file(from, to);
}
bool TestEnv::replace_file(const std::string& temp, const std::string& target) {
    // Nothing is forwarded when a rule strikes, so both the temporary file and the target stay as
    // they were.
    if (fails(Op::replace, target))
        return false;
    return EnvWrapper::replace_file(temp, target);
}
bool TestEnv::write_replacing(const std::string& path, const void* data, std::size_t n,
                              int new_mode) {
    if (fails(Op::replace, path))
        return false;
    return EnvWrapper::write_replacing(path, data, n, new_mode);
}
bool TestEnv::make_directory(const std::string& path, int mode) {
    if (fails(Op::make_directory, path))
        return false;
    return EnvWrapper::make_directory(path, mode);
}
bool TestEnv::remove_directory(const std::string& path) {
    if (fails(Op::remove_directory, path))
        return false;
    return EnvWrapper::remove_directory(path);
}
int TestEnv::run_child(const std::string& program, const std::vector<std::string>& args,
                       const std::string& output) {
    // On a strike no child is started and `output` is not touched.
    if (fails(Op::run_child, program))
        return -1;
    return EnvWrapper::run_child(program, args, output);
}

bool TestEnv::exists(const std::string& path) {
    // fails() stands on the left so that the call is counted first and a strike skips the real
    // question. The caller then gets a plain false, with only errno to tell it from a true "no".
    return !fails(Op::stat, path) && EnvWrapper::exists(path);
}
bool TestEnv::is_regular_file(const std::string& path) {
    return !fails(Op::stat, path) && EnvWrapper::is_regular_file(path);
}
bool TestEnv::is_directory(const std::string& path) {
    return !fails(Op::stat, path) && EnvWrapper::is_directory(path);
}
bool TestEnv::is_writable(const std::string& path) {
    return !fails(Op::stat, path) && EnvWrapper::is_writable(path);
}
std::optional<dos::FileStamp> TestEnv::file_stamp(const std::string& path) {
    if (fails(Op::stat, path))
        return std::nullopt;
    return EnvWrapper::file_stamp(path);
}
std::optional<long long> TestEnv::file_size(const std::string& path) {
    if (fails(Op::size, path))
        return std::nullopt;
    return EnvWrapper::file_size(path);
}
namespace {

// A listing failed by a rule: its error handed out as the real call's is.
bool listing_failed(int* error) {
    // errno still holds the rule's error, since fails() set it just before. Callers may pass null
    // when they don't want it.
    if (error)
        *error = errno;
    // Constantly true, so that it can follow fails() in one condition and run only after a strike.
    return true;
}

}  // namespace

std::vector<dos::FindEntry> TestEnv::find(const std::string& pattern, bool with_directories,
                                          int* error) {
    // Without a strike `error` is left for the real listing to fill in.
    if (fails(Op::find, pattern) && listing_failed(error))
        return {};
    return EnvWrapper::find(pattern, with_directories, error);
}
bool TestEnv::any_file(const std::string& pattern, int* error) {
    if (fails(Op::find, pattern) && listing_failed(error))
        return false;
    return EnvWrapper::any_file(pattern, error);
}
std::vector<std::string> TestEnv::find_names(const std::string& pattern, int* error) {
    if (fails(Op::find, pattern) && listing_failed(error))
        return {};
    return EnvWrapper::find_names(pattern, error);
}

std::uint32_t TestEnv::ticks() {
    // Once a manual clock is set, the real one is no longer asked.
    return manual_ticks_ ? *manual_ticks_ : EnvWrapper::ticks();
}
void TestEnv::wait_ticks(std::uint32_t n) {
    // Returns at once on a manual clock: from 0, wait_ticks(18) makes ticks() give 18. The sum
    // wraps past 32 bits, as unsigned arithmetic does.
    if (manual_ticks_)
        *manual_ticks_ += n;
    else
        EnvWrapper::wait_ticks(n);
}
std::string TestEnv::today_mm_dd_yy() {
    // Independent of the manual clock: advancing the ticks never changes the date.
    return today_ ? *today_ : EnvWrapper::today_mm_dd_yy();
}

}  // namespace testsupport

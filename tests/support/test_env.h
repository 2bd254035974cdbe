// An Env for tests: the real system underneath, with chosen calls made to
// fail, a manual clock and a fixed "today".
//
// A rule names an operation, the end of a path (compared without regard to
// ASCII case; "" matches every path) and which matching call fails: the
// nth, or the nth and every one after it. Calls on a handle are matched by
// the path the handle was opened or created with. A failing call sets errno
// to the rule's error and returns what the real call returns on failure,
// without reaching the system (a failed listing hands its error out as an
// unreadable directory's does).
#pragma once

#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dos/env.h"
#include "tests/support/system_env.h"

namespace testsupport {

class TestEnv : public dos::EnvWrapper {
  public:
    enum class Op {
        open,    // open_file, open_exact, open_in_place, open_own
        create,  // create_file, create_exact
        read,
        write,
        seek,
        truncate,
        close,
        sync,  // sync_handle, sync_file, sync_directory
        remove,
        rename,   // matched by the name renamed from
        link,     // link_file, matched by the new name
        replace,  // replace_file (by the target) and write_replacing
        make_directory,
        remove_directory,
        run_child,  // matched by the program's name
        stat,       // exists, is_regular_file, is_directory, is_writable, file_stamp
        size,       // file_size
        find,       // find, any_file, find_names (matched by the pattern)
    };

    explicit TestEnv(dos::Env& target = testsupport::system_env()) : EnvWrapper(target) {}

    // The `nth` call (from 1) of `op` on a path ending in `path_end` fails
    // with `err`; with `and_after`, every later matching call fails too.
    void fail(Op op, const std::string& path_end, int nth = 1, int err = EIO,
              bool and_after = false);
    // How many calls of `op` on paths ending in `path_end` were made so far
    // (failed ones included).
    int calls(Op op, const std::string& path_end = "") const;
    // How many calls failed by a rule so far.
    int failures() const { return failures_; }

    // The clock stands still until advanced; wait_ticks advances it.
    void use_manual_clock(std::uint32_t start = 0) { manual_ticks_ = start; }
    void advance_clock(std::uint32_t n) { *manual_ticks_ += n; }
    // "MM-DD-YY" from now on (nothing: the system's date again).
    void set_today(std::optional<std::string> date) { today_ = std::move(date); }

  protected:
    int open_file(const std::string& path, dos::Access access) override;
    int create_file(const std::string& path, int mode = 0600) override;
    int open_exact(const std::string& path, dos::Access access) override;
    int create_exact(const std::string& path, int mode = 0600) override;
    int open_in_place(const std::string& path, long long& size, int mode = 0600) override;
    int open_own(const std::string& path) override;
    long read_file(int handle, void* buffer, std::size_t n) override;
    long write_file(int handle, const void* buffer, std::size_t n) override;
    long long seek_file(int handle, long long offset, dos::Seek whence) override;
    bool truncate_file(int handle, long long size) override;
    bool close_file(int handle) override;
    bool sync_handle(int handle) override;

  public:
    bool sync_file(const std::string& path) override;
    bool sync_directory(const std::string& dir) override;
    bool delete_file(const std::string& path) override;
    bool rename_file(const std::string& from, const std::string& to) override;
    bool link_file(const std::string& from, const std::string& to) override;
    bool replace_file(const std::string& temp, const std::string& target) override;
    bool write_replacing(const std::string& path, const void* data, std::size_t n,
                         int new_mode = 0666) override;
    bool make_directory(const std::string& path, int mode = 0777) override;
    bool remove_directory(const std::string& path) override;
    int run_child(const std::string& program, const std::vector<std::string>& args,
                  const std::string& output = "") override;
    bool exists(const std::string& path) override;
    bool is_regular_file(const std::string& path) override;
    bool is_directory(const std::string& path) override;
    bool is_writable(const std::string& path) override;
    std::optional<dos::FileStamp> file_stamp(const std::string& path) override;
    std::optional<long long> file_size(const std::string& path) override;
    std::vector<dos::FindEntry> find(const std::string& pattern, bool with_directories = false,
                                     int* error = nullptr) override;
    bool any_file(const std::string& pattern, int* error = nullptr) override;
    std::vector<std::string> find_names(const std::string& pattern, int* error = nullptr) override;
    std::uint32_t ticks() override;
    void wait_ticks(std::uint32_t n) override;
    std::string today_mm_dd_yy() override;

  private:
    struct Rule {
        Op op;
        std::string path_end;
        int nth;
        int err;
        bool and_after;
        int seen = 0;
    };
    struct Call {
        Op op;
        std::string path;
    };
    // Counts the call and says whether a rule fails it (errno then set).
    bool fails(Op op, const std::string& path);
    std::string handle_path(int handle) const;
    int opened(int handle, const std::string& path);

    std::vector<Rule> rules_;
    std::vector<Call> calls_;
    std::map<int, std::string> handles_;
    int failures_ = 0;
    std::optional<std::uint32_t> manual_ticks_;
    std::optional<std::string> today_;
};

}  // namespace testsupport

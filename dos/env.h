// The operating system as one object: files on handles, whole files,
// directories, find, the clock and "today", child programs, and the durable
// replacement of files. Everything above dos that touches the system
// is handed an Env by its caller; the programs make a PosixEnv in main() and
// pass it down. Tests hand in an Env of their own (tests/support/test_env.h)
// that fails chosen calls, keeps a manual clock or fixes today's date.
//
// A call that fails returns what the free function of dos.h returns on
// failure (-1, false, nothing) with errno set to the reason, so callers
// report the system's text the same way whichever Env they run on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos.h"

namespace dos {

class Env {
  public:
    Env() = default;
    virtual ~Env() = default;
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;

    // ---- files on handles (see dos.h for each call's meaning) -----------
    [[nodiscard]] virtual int open_file(const std::string& path, Access access) = 0;
    [[nodiscard]] virtual int create_file(const std::string& path, int mode = 0600) = 0;
    [[nodiscard]] virtual int open_exact(const std::string& path, Access access) = 0;
    [[nodiscard]] virtual int create_exact(const std::string& path, int mode = 0600) = 0;
    [[nodiscard]] virtual int open_in_place(const std::string& path, long long& size,
                                            int mode = 0600) = 0;
    [[nodiscard]] virtual long read_file(int handle, void* buffer, std::size_t n) = 0;
    [[nodiscard]] virtual long write_file(int handle, const void* buffer, std::size_t n) = 0;
    [[nodiscard]] virtual long long seek_file(int handle, long long offset, Seek whence) = 0;
    [[nodiscard]] virtual bool truncate_file(int handle, long long size) = 0;
    // A handle that was written must have its close checked; closing one
    // only read may ignore the result.
    virtual bool close_file(int handle) = 0;
    // fsync of an open handle.
    [[nodiscard]] virtual bool sync_handle(int handle) = 0;

    // ---- whole files ------------------------------------------------------
    [[nodiscard]] virtual bool delete_file(const std::string& path) = 0;
    [[nodiscard]] virtual bool rename_file(const std::string& from, const std::string& to) = 0;
    virtual std::optional<long long> file_size(const std::string& path) = 0;
    virtual bool is_regular_file(const std::string& path) = 0;
    virtual bool is_directory(const std::string& path) = 0;
    virtual bool exists(const std::string& path) = 0;
    virtual bool is_writable(const std::string& path) = 0;
    virtual bool same_file(const std::string& a, const std::string& b) = 0;
    virtual std::optional<FileStamp> file_stamp(const std::string& path) = 0;
    [[nodiscard]] virtual bool copy_file_times(const std::string& from, const std::string& to) = 0;
    virtual std::optional<std::string> resolve_case(const std::string& path) = 0;
    virtual std::string creation_path(const std::string& path) = 0;

    // ---- durable replacement (see durable.h) -------------------------------
    [[nodiscard]] virtual bool sync_file(const std::string& path) = 0;
    [[nodiscard]] virtual bool sync_directory(const std::string& dir) = 0;
    [[nodiscard]] virtual bool replace_file(const std::string& temp, const std::string& target) = 0;
    [[nodiscard]] virtual bool write_replacing(const std::string& path, const void* data,
                                               std::size_t n) = 0;
    virtual int file_mode(const std::string& path) = 0;
    [[nodiscard]] virtual bool set_file_mode(const std::string& path, int mode) = 0;
    // What write_replacing of `path` left when it was stopped, removed; how
    // many files went.
    virtual int remove_replacing_leftovers(const std::string& path) = 0;
    // The bare names of the regular files of `dir` starting with `prefix`,
    // hidden ones included.
    virtual std::vector<std::string> hidden_files(const std::string& dir,
                                                  const std::string& prefix) = 0;
    virtual bool is_symlink(const std::string& path) = 0;
    // Removes the entries of `dir` that are neither regular files nor
    // directories; false when one could not be removed.
    [[nodiscard]] virtual bool remove_odd_entries(const std::string& dir) = 0;

    // ---- find ---------------------------------------------------------------
    // The entries dos::Finder would give for `pattern`, in its order.
    virtual std::vector<FindEntry> find(const std::string& pattern,
                                        bool with_directories = false) = 0;
    // Whether find(pattern) would give anything; an Env may answer it without
    // looking at every entry.
    virtual bool any_file(const std::string& pattern) { return !find(pattern).empty(); }
    // The names find(pattern) would give, in its order; an Env may read them
    // without looking at each file's size and stamp.
    virtual std::vector<std::string> find_names(const std::string& pattern) {
        std::vector<std::string> names;
        for (const FindEntry& e : find(pattern))
            names.push_back(e.name);
        return names;
    }

    // ---- directories ----------------------------------------------------------
    [[nodiscard]] virtual bool make_directory(const std::string& path, int mode = 0777) = 0;
    [[nodiscard]] virtual bool remove_directory(const std::string& path) = 0;
    virtual std::string current_directory() = 0;
    [[nodiscard]] virtual bool change_directory(const std::string& path) = 0;

    // ---- environment, clock, today ------------------------------------------
    virtual std::optional<std::string> get_env(const std::string& name) = 0;
    // Clock ticks of 1/18.2 s since the program started.
    virtual std::uint32_t ticks() = 0;
    virtual void wait_ticks(std::uint32_t n) = 0;
    // The current local date as "MM-DD-YY".
    virtual std::string today_mm_dd_yy() = 0;

    // ---- child programs -------------------------------------------------------
    [[nodiscard]] virtual int run_child(const std::string& program,
                                        const std::vector<std::string>& args,
                                        const std::string& output = "") = 0;
    virtual std::string child_error() = 0;
    virtual std::optional<std::string> find_program(const std::string& program) = 0;
};

// The real system.
class PosixEnv : public Env {
  public:
    int open_file(const std::string& path, Access access) override;
    int create_file(const std::string& path, int mode = 0600) override;
    int open_exact(const std::string& path, Access access) override;
    int create_exact(const std::string& path, int mode = 0600) override;
    int open_in_place(const std::string& path, long long& size, int mode = 0600) override;
    long read_file(int handle, void* buffer, std::size_t n) override;
    long write_file(int handle, const void* buffer, std::size_t n) override;
    long long seek_file(int handle, long long offset, Seek whence) override;
    bool truncate_file(int handle, long long size) override;
    bool close_file(int handle) override;
    bool sync_handle(int handle) override;

    bool delete_file(const std::string& path) override;
    bool rename_file(const std::string& from, const std::string& to) override;
    std::optional<long long> file_size(const std::string& path) override;
    bool is_regular_file(const std::string& path) override;
    bool is_directory(const std::string& path) override;
    bool exists(const std::string& path) override;
    bool is_writable(const std::string& path) override;
    bool same_file(const std::string& a, const std::string& b) override;
    std::optional<FileStamp> file_stamp(const std::string& path) override;
    bool copy_file_times(const std::string& from, const std::string& to) override;
    std::optional<std::string> resolve_case(const std::string& path) override;
    std::string creation_path(const std::string& path) override;

    bool sync_file(const std::string& path) override;
    bool sync_directory(const std::string& dir) override;
    bool replace_file(const std::string& temp, const std::string& target) override;
    bool write_replacing(const std::string& path, const void* data, std::size_t n) override;
    int file_mode(const std::string& path) override;
    bool set_file_mode(const std::string& path, int mode) override;
    int remove_replacing_leftovers(const std::string& path) override;
    std::vector<std::string> hidden_files(const std::string& dir,
                                          const std::string& prefix) override;
    bool is_symlink(const std::string& path) override;
    bool remove_odd_entries(const std::string& dir) override;

    std::vector<FindEntry> find(const std::string& pattern, bool with_directories = false) override;
    bool any_file(const std::string& pattern) override;
    std::vector<std::string> find_names(const std::string& pattern) override;

    bool make_directory(const std::string& path, int mode = 0777) override;
    bool remove_directory(const std::string& path) override;
    std::string current_directory() override;
    bool change_directory(const std::string& path) override;

    std::optional<std::string> get_env(const std::string& name) override;
    std::uint32_t ticks() override;
    void wait_ticks(std::uint32_t n) override;
    std::string today_mm_dd_yy() override;

    int run_child(const std::string& program, const std::vector<std::string>& args,
                  const std::string& output = "") override;
    std::string child_error() override;
    std::optional<std::string> find_program(const std::string& program) override;
};

// The process's PosixEnv, for main() functions, the archiver commands and
// tests that want the real system. Layers below the programs never call it:
// they take the Env their caller hands them.
Env& system_env();

// The whole contents of `path` (case-blind look-up) read through `env`;
// nothing when it cannot be opened or a read fails, errno then saying why.
std::optional<std::string> read_whole(Env& env, const std::string& path);

// An Env that hands every call to another one: the base of Envs that change
// only a few calls (tests: failing calls, a manual clock, a fixed today).
class EnvWrapper : public Env {
  public:
    explicit EnvWrapper(Env& target) : target_(target) {}
    Env& target() const { return target_; }

    int open_file(const std::string& path, Access access) override {
        return target_.open_file(path, access);
    }
    int create_file(const std::string& path, int mode = 0600) override {
        return target_.create_file(path, mode);
    }
    int open_exact(const std::string& path, Access access) override {
        return target_.open_exact(path, access);
    }
    int create_exact(const std::string& path, int mode = 0600) override {
        return target_.create_exact(path, mode);
    }
    int open_in_place(const std::string& path, long long& size, int mode = 0600) override {
        return target_.open_in_place(path, size, mode);
    }
    long read_file(int handle, void* buffer, std::size_t n) override {
        return target_.read_file(handle, buffer, n);
    }
    long write_file(int handle, const void* buffer, std::size_t n) override {
        return target_.write_file(handle, buffer, n);
    }
    long long seek_file(int handle, long long offset, Seek whence) override {
        return target_.seek_file(handle, offset, whence);
    }
    bool truncate_file(int handle, long long size) override {
        return target_.truncate_file(handle, size);
    }
    bool close_file(int handle) override { return target_.close_file(handle); }
    bool sync_handle(int handle) override { return target_.sync_handle(handle); }

    bool delete_file(const std::string& path) override { return target_.delete_file(path); }
    bool rename_file(const std::string& from, const std::string& to) override {
        return target_.rename_file(from, to);
    }
    std::optional<long long> file_size(const std::string& path) override {
        return target_.file_size(path);
    }
    bool is_regular_file(const std::string& path) override { return target_.is_regular_file(path); }
    bool is_directory(const std::string& path) override { return target_.is_directory(path); }
    bool exists(const std::string& path) override { return target_.exists(path); }
    bool is_writable(const std::string& path) override { return target_.is_writable(path); }
    bool same_file(const std::string& a, const std::string& b) override {
        return target_.same_file(a, b);
    }
    std::optional<FileStamp> file_stamp(const std::string& path) override {
        return target_.file_stamp(path);
    }
    bool copy_file_times(const std::string& from, const std::string& to) override {
        return target_.copy_file_times(from, to);
    }
    std::optional<std::string> resolve_case(const std::string& path) override {
        return target_.resolve_case(path);
    }
    std::string creation_path(const std::string& path) override {
        return target_.creation_path(path);
    }

    bool sync_file(const std::string& path) override { return target_.sync_file(path); }
    bool sync_directory(const std::string& dir) override { return target_.sync_directory(dir); }
    bool replace_file(const std::string& temp, const std::string& target) override {
        return target_.replace_file(temp, target);
    }
    bool write_replacing(const std::string& path, const void* data, std::size_t n) override {
        return target_.write_replacing(path, data, n);
    }
    int file_mode(const std::string& path) override { return target_.file_mode(path); }
    bool set_file_mode(const std::string& path, int mode) override {
        return target_.set_file_mode(path, mode);
    }
    int remove_replacing_leftovers(const std::string& path) override {
        return target_.remove_replacing_leftovers(path);
    }
    std::vector<std::string> hidden_files(const std::string& dir,
                                          const std::string& prefix) override {
        return target_.hidden_files(dir, prefix);
    }
    bool is_symlink(const std::string& path) override { return target_.is_symlink(path); }
    bool remove_odd_entries(const std::string& dir) override {
        return target_.remove_odd_entries(dir);
    }

    std::vector<FindEntry> find(const std::string& pattern,
                                bool with_directories = false) override {
        return target_.find(pattern, with_directories);
    }

    bool make_directory(const std::string& path, int mode = 0777) override {
        return target_.make_directory(path, mode);
    }
    bool remove_directory(const std::string& path) override {
        return target_.remove_directory(path);
    }
    std::string current_directory() override { return target_.current_directory(); }
    bool change_directory(const std::string& path) override {
        return target_.change_directory(path);
    }

    std::optional<std::string> get_env(const std::string& name) override {
        return target_.get_env(name);
    }
    std::uint32_t ticks() override { return target_.ticks(); }
    void wait_ticks(std::uint32_t n) override { target_.wait_ticks(n); }
    std::string today_mm_dd_yy() override { return target_.today_mm_dd_yy(); }

    int run_child(const std::string& program, const std::vector<std::string>& args,
                  const std::string& output = "") override {
        return target_.run_child(program, args, output);
    }
    std::string child_error() override { return target_.child_error(); }
    std::optional<std::string> find_program(const std::string& program) override {
        return target_.find_program(program);
    }

  private:
    Env& target_;
};

}  // namespace dos

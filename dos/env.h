// The operating system as one object: files on handles, whole files,
// directories, find, the clock and "today", child programs, and the durable
// replacement of files. It is the only way to the system: everything above
// dos that touches one is handed an Env by its caller; the programs make a
// PosixEnv in main() and pass it down. Tests hand in an Env of their own
// (tests/support/test_env.h) that fails chosen calls, keeps a manual clock or
// fixes today's date.
//
// Names inside a directory are looked up without regard to ASCII case (an
// exact match first); files that are created keep the spelling of an
// existing entry of the same name in another case.
//
// A call that fails returns -1, false or nothing with errno set to the
// reason, so callers report the system's text the same way whichever Env
// they run on.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/file.h"
#include "dos/locks.h"

namespace dos {

struct Listings;

class Env {
  public:
    Env() = default;
    virtual ~Env() = default;
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;

  protected:
    // ---- files on handles -------------------------------------------------
    // Only a File (and an EnvWrapper handing them on) makes these calls: the
    // open calls below hand out a File on the handle they return.
    friend class File;
    friend class EnvWrapper;

    // Opens an existing file (case-blind). Returns a handle >= 0, or -1.
    [[nodiscard]] virtual int open_file(const std::string& path, Access access) = 0;
    // Creates a new file for reading and writing, with `mode` (less the
    // umask). An existing entry of the name (not a directory) is removed
    // first, so a symbolic or hard link is never written through. Returns a
    // handle or -1.
    [[nodiscard]] virtual int create_file(const std::string& path, int mode = 0600) = 0;
    // The same two by exactly the name given, with no look-up of other
    // spellings: for names only the program itself creates, in a directory
    // it emptied.
    [[nodiscard]] virtual int open_exact(const std::string& path, Access access) = 0;
    [[nodiscard]] virtual int create_exact(const std::string& path, int mode = 0600) = 0;
    // Opens the file named exactly `path` for writing it again from its
    // start, in place of removing it and creating it anew: only a regular
    // file of one link, not reached through a symbolic link, with its owner's
    // write permission. It gets the permissions create_exact would give a new
    // file; `size` is set to its length. Returns a handle, or -1 with errno
    // ENOENT (nothing there), EACCES (read-only), ELOOP (a link), EMLINK
    // (another link) or EINVAL (not a regular file), or the system's reason.
    [[nodiscard]] virtual int open_in_place(const std::string& path, long long& size,
                                            int mode = 0600) = 0;
    // Opens for reading the file named exactly `path` only when it is a file
    // of its own: a regular file of one link, not reached through a symbolic
    // link. Returns a handle, or -1 with errno ENOENT, ELOOP (a link), EMLINK
    // (another link) or EINVAL (not a regular file), or the system's reason.
    [[nodiscard]] virtual int open_own(const std::string& path) = 0;
    // Reads up to n bytes; returns the count read (0 at end of file) or -1.
    [[nodiscard]] virtual long read_file(int handle, void* buffer, std::size_t n) = 0;
    // Writes n bytes (retrying short writes); returns the count written or -1.
    [[nodiscard]] virtual long write_file(int handle, const void* buffer, std::size_t n) = 0;
    // Moves the file position; returns the new position or -1.
    [[nodiscard]] virtual long long seek_file(int handle, long long offset, Seek whence) = 0;
    // Truncates or extends the file to `size` bytes.
    [[nodiscard]] virtual bool truncate_file(int handle, long long size) = 0;
    // A handle that was written must have its close checked; closing one
    // only read may ignore the result.
    virtual bool close_file(int handle) = 0;
    // fsync of an open handle.
    [[nodiscard]] virtual bool sync_handle(int handle) = 0;

  public:
    // ---- files as objects, on the calls above --------------------------------
    // open_file, create_file, open_exact and create_exact handing out a File
    // (one not open when the call failed, its error() saying why).
    File open(const std::string& path, Access access) {
        return File(*this, open_file(path, access), path);
    }
    File create(const std::string& path, int mode = 0600) {
        return File(*this, create_file(path, mode), path);
    }
    File open_named(const std::string& path, Access access) {
        return File(*this, open_exact(path, access), path);
    }
    File create_named(const std::string& path, int mode = 0600) {
        return File(*this, create_exact(path, mode), path);
    }
    // open_in_place and open_own handing out a File.
    File open_rewriting(const std::string& path, long long& size, int mode = 0600) {
        return File(*this, open_in_place(path, size, mode), path);
    }
    File open_if_own(const std::string& path) { return File(*this, open_own(path), path); }

    // ---- whole files (names looked up case-blind) ---------------------------
    [[nodiscard]] virtual bool delete_file(const std::string& path) = 0;
    // Deletes the files `names` of `directory` (with its trailing '/'), which
    // a find has just listed there as normal files, each as delete_file
    // would. Hands `refused` each path the system would not delete, errno
    // then saying why; the others are gone.
    virtual void delete_listed(const std::string& directory, const std::vector<std::string>& names,
                               const std::function<void(const std::string& path)>& refused);
    [[nodiscard]] virtual bool rename_file(const std::string& from, const std::string& to) = 0;
    // A second name `to` (exactly as given) for the file `from`: a hard
    // link, no bytes copied. Fails when `to` exists.
    [[nodiscard]] virtual bool link_file(const std::string& from, const std::string& to) = 0;
    virtual std::optional<long long> file_size(const std::string& path) = 0;
    virtual bool is_regular_file(const std::string& path) = 0;  // no links followed
    virtual bool is_directory(const std::string& path) = 0;     // follows links
    virtual bool exists(const std::string& path) = 0;
    virtual bool is_writable(const std::string& path) = 0;  // the owner may write
    // True when both names (links followed) are one existing file.
    virtual bool same_file(const std::string& a, const std::string& b) = 0;
    virtual std::optional<FileStamp> file_stamp(const std::string& path) = 0;
    // The identity of the file (case-blind, links followed), or nothing.
    virtual std::optional<FileIdentity> file_identity(const std::string& path) = 0;
    // Sets the access and modification times of `to` to those of `from`.
    [[nodiscard]] virtual bool copy_file_times(const std::string& from, const std::string& to) = 0;
    // The path as it exists on disk (exact spelling first), or nothing.
    virtual std::optional<std::string> resolve_case(const std::string& path) = 0;
    // The path to use when creating `path`: an existing entry of the same
    // name in another case keeps its spelling; otherwise `path` as given.
    virtual std::string creation_path(const std::string& path) = 0;

    // ---- durable replacement -------------------------------------------------
    // Writing files so that a crash, a kill or a full disk never leaves a
    // half-written one under the real name: a new file is written beside the
    // old, synced, and renamed over it; the directory is synced after.
    //
    // fsync of a file (by name) or of a directory ("" is the current one).
    [[nodiscard]] virtual bool sync_file(const std::string& path) = 0;
    [[nodiscard]] virtual bool sync_directory(const std::string& dir) = 0;
    // Renames `temp` over `target` once `temp` is on disk, then syncs the
    // directory, so the name holds the old file or the complete new one.
    [[nodiscard]] virtual bool replace_file(const std::string& temp, const std::string& target) = 0;
    // Writes `n` bytes as the new contents of `path`: a file beside it (the
    // hidden name ".NAME.weldtmpXXXXXX", which no wildcard lists), synced,
    // renamed into place. The file keeps the mode of the one it replaces (a
    // new one gets `new_mode` less the umask, the file beside it the owner's
    // alone until then); a symbolic link is kept and its target replaced. On
    // failure the old file is untouched and the new one removed. One that a
    // run killed while writing left is removed first.
    [[nodiscard]] virtual bool write_replacing(const std::string& path, const void* data,
                                               std::size_t n, int new_mode = 0666) = 0;
    // The mode bits (permissions) of an existing file, or -1.
    virtual int file_mode(const std::string& path) = 0;
    [[nodiscard]] virtual bool set_file_mode(const std::string& path, int mode) = 0;
    // What write_replacing of `path` left when it was stopped, removed; how
    // many files went.
    virtual int remove_replacing_leftovers(const std::string& path) = 0;
    // The bare names of the regular files of `dir` ("" the current one)
    // starting with `prefix`, hidden ones included (which find skips).
    virtual std::vector<std::string> hidden_files(const std::string& dir,
                                                  const std::string& prefix) = 0;
    // True when the path itself (not what it points at) is a symbolic link.
    virtual bool is_symlink(const std::string& path) = 0;
    // Removes the entries of `dir` that are neither regular files nor
    // directories (symbolic links themselves, never their targets; pipes,
    // sockets, devices); false when one could not be removed.
    [[nodiscard]] virtual bool remove_odd_entries(const std::string& dir) = 0;

    // ---- locks (see locks.h) --------------------------------------------------
    [[nodiscard]] virtual int lock_file(const std::string& path, const std::string& note,
                                        LockHolder* holder) = 0;
    virtual void unlock_file(int handle, const std::string& path) = 0;

    // ---- find ---------------------------------------------------------------
    // The normal files (see FindEntry) of dir_part(pattern) matching
    // name_part(pattern) with DOS wildcards, sorted by name; with
    // `with_directories`, sub-directories (not "." or "..") too.
    //
    // A directory that cannot be listed (missing, not searchable, a device
    // failing while it is read) gives nothing, with errno set to the reason
    // and, when `error` is given, *error too; a listing that worked sets
    // *error to 0. A caller that must tell an unreadable directory from one
    // with no match passes `error`.
    virtual std::vector<FindEntry> find(const std::string& pattern, bool with_directories = false,
                                        int* error = nullptr) = 0;
    // Whether find(pattern) would give anything; an Env may answer it without
    // looking at every entry.
    virtual bool any_file(const std::string& pattern, int* error = nullptr) {
        return !find(pattern, false, error).empty();
    }
    // The names find(pattern) would give, in its order; an Env may read them
    // without looking at each file's size and stamp.
    virtual std::vector<std::string> find_names(const std::string& pattern, int* error = nullptr) {
        std::vector<std::string> names;
        for (const FindEntry& e : find(pattern, false, error))
            names.push_back(e.name);
        return names;
    }

    // ---- directories ----------------------------------------------------------
    [[nodiscard]] virtual bool make_directory(const std::string& path, int mode = 0777) = 0;
    // Empty directories only.
    [[nodiscard]] virtual bool remove_directory(const std::string& path) = 0;
    // Absolute, no trailing '/' except the root.
    virtual std::string current_directory() = 0;
    [[nodiscard]] virtual bool change_directory(const std::string& path) = 0;

    // ---- environment, clock, today ------------------------------------------
    // The value of an environment variable, or nothing when it is not set.
    virtual std::optional<std::string> get_env(const std::string& name) = 0;
    // Clock ticks of 1/18.2 s since the Env was made.
    virtual std::uint32_t ticks() = 0;
    virtual void wait_ticks(std::uint32_t n) = 0;
    // The current local date as "MM-DD-YY".
    virtual std::string today_mm_dd_yy() = 0;

    // ---- child programs -------------------------------------------------------
    // Starts `program` with `args` (args[0] is the program name shown to the
    // child) and waits. A program without '/' is looked for in the current
    // directory, then along PATH, then in the directory of the running
    // program. With an `output` file the child's standard output and error go
    // there (the file created or emptied, 0600) and its standard input is
    // /dev/null; without one it shares the program's. A child with an output
    // file is an archiver: what it creates (the new packet, the unpacked
    // files) is the owner's alone, 077 added to its umask. Returns the exit code,
    // 128 + signal when the child was killed, or -1 when it could not be
    // started (child_error() then says why: "not found", or the system's
    // text).
    [[nodiscard]] virtual int run_child(const std::string& program,
                                        const std::vector<std::string>& args,
                                        const std::string& output = "") = 0;
    virtual std::string child_error() = 0;
    // Where run_child would find `program`, or nothing.
    virtual std::optional<std::string> find_program(const std::string& program) = 0;
};

// The real system. The case-blind look-ups of one PosixEnv share its cache
// of directory listings.
class PosixEnv : public Env {
  public:
    PosixEnv();
    ~PosixEnv() override;

  protected:
    int open_file(const std::string& path, Access access) override;
    int create_file(const std::string& path, int mode = 0600) override;
    int open_exact(const std::string& path, Access access) override;
    int create_exact(const std::string& path, int mode = 0600) override;
    int open_in_place(const std::string& path, long long& size, int mode = 0600) override;
    int open_own(const std::string& path) override;
    long read_file(int handle, void* buffer, std::size_t n) override;
    long write_file(int handle, const void* buffer, std::size_t n) override;
    long long seek_file(int handle, long long offset, Seek whence) override;
    bool truncate_file(int handle, long long size) override;
    bool close_file(int handle) override;
    bool sync_handle(int handle) override;

  public:
    bool delete_file(const std::string& path) override;
    void delete_listed(const std::string& directory, const std::vector<std::string>& names,
                       const std::function<void(const std::string& path)>& refused) override;
    bool rename_file(const std::string& from, const std::string& to) override;
    bool link_file(const std::string& from, const std::string& to) override;
    std::optional<long long> file_size(const std::string& path) override;
    bool is_regular_file(const std::string& path) override;
    bool is_directory(const std::string& path) override;
    bool exists(const std::string& path) override;
    bool is_writable(const std::string& path) override;
    bool same_file(const std::string& a, const std::string& b) override;
    std::optional<FileStamp> file_stamp(const std::string& path) override;
    std::optional<FileIdentity> file_identity(const std::string& path) override;
    bool copy_file_times(const std::string& from, const std::string& to) override;
    std::optional<std::string> resolve_case(const std::string& path) override;
    std::string creation_path(const std::string& path) override;

    bool sync_file(const std::string& path) override;
    bool sync_directory(const std::string& dir) override;
    bool replace_file(const std::string& temp, const std::string& target) override;
    bool write_replacing(const std::string& path, const void* data, std::size_t n,
                         int new_mode = 0666) override;
    int file_mode(const std::string& path) override;
    bool set_file_mode(const std::string& path, int mode) override;
    int remove_replacing_leftovers(const std::string& path) override;
    std::vector<std::string> hidden_files(const std::string& dir,
                                          const std::string& prefix) override;
    bool is_symlink(const std::string& path) override;
    bool remove_odd_entries(const std::string& dir) override;

    int lock_file(const std::string& path, const std::string& note, LockHolder* holder) override;
    void unlock_file(int handle, const std::string& path) override;

    std::vector<FindEntry> find(const std::string& pattern, bool with_directories = false,
                                int* error = nullptr) override;
    // Reads the directory only up to the first match.
    bool any_file(const std::string& pattern, int* error = nullptr) override;
    // From the directory's own entry types: no file is looked at one by one
    // unless the file system leaves its type open.
    std::vector<std::string> find_names(const std::string& pattern, int* error = nullptr) override;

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

    // ---- the listings the case-blind look-up keeps ------------------------
    // One read of a directory serves every later look-up in it until someone
    // else changes it: files this Env makes or removes are noted here, so
    // the directory is not read again; forget_listings drops every kept
    // listing (a child program ran, say). Changes made by others are noticed
    // from the directory's stamps.
    void forget_listings();
    // How many times a directory was read for a look-up so far.
    std::uint64_t directory_reads() const;

  private:
    // creation_path, and whether no entry held the name in any case when it
    // was looked up.
    std::string creation_path(const std::string& path, bool& absent);
    std::optional<std::string> resolve(const std::string& path, bool& as_spelled);
    int create_new(const std::string& path, int mode);
    void note_created(const std::string& path);
    void note_removed(const std::string& path);
    // The names of `directory` this Env has just removed, noted at once.
    void note_removed_from(const std::string& directory, const std::vector<std::string>& names);
    // The kept listing of a directory that is gone (by its device and inode,
    // taken before it went).
    void forget_listing(unsigned long long device, unsigned long long inode);

    std::unique_ptr<Listings> listings_;
    std::chrono::steady_clock::time_point clock_start_;
    unsigned creation_mask_ = 0;  // the process's umask when the Env was made
    std::string child_error_;
};

// The whole contents of `path` (case-blind look-up) read through `env`;
// nothing when it cannot be opened or a read fails, errno then saying why.
std::optional<std::string> read_whole(Env& env, const std::string& path);

// An Env that hands every call to another one: the base of Envs that change
// only a few calls (tests: failing calls, a manual clock, a fixed today).
class EnvWrapper : public Env {
  public:
    explicit EnvWrapper(Env& target) : target_(target) {}
    Env& target() const { return target_; }

  protected:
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
    int open_own(const std::string& path) override { return target_.open_own(path); }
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

  public:
    bool delete_file(const std::string& path) override { return target_.delete_file(path); }
    bool rename_file(const std::string& from, const std::string& to) override {
        return target_.rename_file(from, to);
    }
    bool link_file(const std::string& from, const std::string& to) override {
        return target_.link_file(from, to);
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
    std::optional<FileIdentity> file_identity(const std::string& path) override {
        return target_.file_identity(path);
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
    bool write_replacing(const std::string& path, const void* data, std::size_t n,
                         int new_mode = 0666) override {
        return target_.write_replacing(path, data, n, new_mode);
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

    int lock_file(const std::string& path, const std::string& note, LockHolder* holder) override {
        return target_.lock_file(path, note, holder);
    }
    void unlock_file(int handle, const std::string& path) override {
        target_.unlock_file(handle, path);
    }

    std::vector<FindEntry> find(const std::string& pattern, bool with_directories = false,
                                int* error = nullptr) override {
        return target_.find(pattern, with_directories, error);
    }
    bool any_file(const std::string& pattern, int* error = nullptr) override {
        return target_.any_file(pattern, error);
    }
    std::vector<std::string> find_names(const std::string& pattern, int* error = nullptr) override {
        return target_.find_names(pattern, error);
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

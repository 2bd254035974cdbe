// An Env that works on the real files and keeps, beside them, what a power
// cut would leave of the files below one folder: a file's data as of its last
// sync, a directory's names as of its last sync. Everything not made durable
// so is dropped: data written since the file's last sync, and creations,
// deletions and renames since its directory's last sync (a file never synced
// comes back empty). Directories themselves are taken as made and removed at
// once.
//
// At every sync point (a sync of a file or a directory, each of the syncs
// inside replace_file and write_replacing) it writes what a cut just after
// it would leave, as a folder numbered from 1 in `images`; a test puts each
// one back under the real folder's name and checks that a run recovers.
//
// The files below the folder keep their inodes while the Env lives (it
// holds each one open), so an inode is never reused for another file; files
// the children make are seen after each child ends, as files never synced.
#pragma once

#include <map>
#include <set>
#include <string>

#include "dos/env.h"
#include "tests/support/system_env.h"

namespace testsupport {

class PowerCutEnv : public dos::EnvWrapper {
  public:
    // `root` and `images` are absolute folders; `images` outside `root`.
    PowerCutEnv(const std::string& root, const std::string& images,
                dos::Env& target = testsupport::system_env());
    ~PowerCutEnv() override;

    // How many cut points (images) there were so far.
    int cuts() const { return cuts_; }

  protected:
    int create_file(const std::string& path, int mode = 0600) override;
    int create_exact(const std::string& path, int mode = 0600) override;
    int open_file(const std::string& path, dos::Access access) override;
    int open_exact(const std::string& path, dos::Access access) override;
    int open_in_place(const std::string& path, long long& size, int mode = 0600) override;
    bool close_file(int handle) override;
    bool sync_handle(int handle) override;

  public:
    bool sync_file(const std::string& path) override;
    bool sync_directory(const std::string& dir) override;
    bool delete_file(const std::string& path) override;
    bool rename_file(const std::string& from, const std::string& to) override;
    bool replace_file(const std::string& temp, const std::string& target) override;
    bool write_replacing(const std::string& path, const void* data, std::size_t n,
                         int new_mode = 0666) override;
    int remove_replacing_leftovers(const std::string& path) override;
    bool make_directory(const std::string& path, int mode = 0777) override;
    bool remove_directory(const std::string& path) override;
    int run_child(const std::string& program, const std::vector<std::string>& args,
                  const std::string& output = "") override;

  private:
    using Names = std::map<std::string, unsigned long long>;  // name -> inode
    // The path below root_ ("" for root_ itself), or nothing outside it.
    bool inside(const std::string& path, std::string& rel);
    std::string real_path(const std::string& path);
    Names listing(const std::string& rel) const;
    // Holds every file below root_ open; one not held before is new, with
    // no data on disk yet.
    void hold_all();
    void hold(const std::string& path, bool is_new);
    void synced_data(const std::string& path);
    void synced_names(const std::string& dir);
    void cut();

    std::string root_, images_;
    std::set<std::string> dirs_;                      // below root_, "" the root
    std::map<std::string, Names> durable_names_;      // by directory
    std::map<unsigned long long, std::string> data_;  // durable data by inode
    std::map<unsigned long long, int> held_;          // inode -> open descriptor
    std::map<int, std::string> handles_;              // handle -> path
    int cuts_ = 0;
};

}  // namespace testsupport

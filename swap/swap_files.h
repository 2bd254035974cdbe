// Swap files on disk: one is created new and held locked from its creation
// to its deletion, so that a run starting meanwhile knows it is in use; a
// swap file no live run holds is what a killed run left.
#pragma once

#include <memory>
#include <string>

namespace swap {

// A swap file this process created and holds locked; the lock goes with the
// last copy of the handle (or with the process).
struct HeldSwapFile {
    int lock_fd = -1;
    std::string path;
    HeldSwapFile() = default;
    HeldSwapFile(const HeldSwapFile&) = delete;
    HeldSwapFile& operator=(const HeldSwapFile&) = delete;
    ~HeldSwapFile();
};

// Creates the file at `path` for reading and writing with `mode`, new: a name
// there (a link, a file of another mode) is removed first and the new file is
// created exclusively, never through a link. A file of that name that a live
// run holds is left alone (EBUSY). Returns the handle, or -1 with errno; on
// success `held` holds the lock.
int create_swap_file(const std::string& path, int mode, std::shared_ptr<HeldSwapFile>& held);

// Removes from `dir` the swap files ("WSWP" and four digits) that no live run
// holds: regular files, not empty, whose lock is free. Returns how many.
int remove_stale_swap_files(const std::string& dir);

}  // namespace swap

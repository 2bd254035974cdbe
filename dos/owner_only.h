// What the archivers make works on the user's mail: while an OwnerOnlyFiles
// lives, the files and directories this process creates, and those of the
// children it starts meanwhile, are readable by their owner alone (077 is
// added to the umask). The umask is set back when it ends. The programs start
// no threads, so nothing else is created under the narrower mask by chance.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace dos {

// The mode of a new file of a child's output: the owner's alone.
inline constexpr int kChildOutputMode = 0600;

class OwnerOnlyFiles {
  public:
    explicit OwnerOnlyFiles(bool active = true) : active_(active) {
        if (active_) {
            before_ = ::umask(077);
            ::umask(before_ | 077);
        }
    }
    ~OwnerOnlyFiles() {
        if (active_)
            ::umask(before_);
    }
    OwnerOnlyFiles(const OwnerOnlyFiles&) = delete;
    OwnerOnlyFiles& operator=(const OwnerOnlyFiles&) = delete;

  private:
    bool active_;
    mode_t before_ = 0;
};

}  // namespace dos

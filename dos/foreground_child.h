// A child program in the foreground, run as system(3) runs one: while it
// runs the program ignores SIGINT and SIGQUIT, so Ctrl-C and Ctrl-\ reach
// the child alone, and the child starts with both at their defaults and no
// signal blocked, whatever the program had set.
#pragma once

#include <signal.h>
#include <spawn.h>

namespace dos {

class ForegroundChild {
  public:
    ForegroundChild();
    // The program's own dispositions again.
    ~ForegroundChild();
    ForegroundChild(const ForegroundChild&) = delete;
    ForegroundChild& operator=(const ForegroundChild&) = delete;

    // For posix_spawn: the child's dispositions and signal mask.
    const posix_spawnattr_t* attributes() const { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
    struct sigaction old_int_ {};
    struct sigaction old_quit_ {};
};

// Whether a child's result (its exit code, or 128 + the signal that ended
// it) says the user interrupted it from the terminal.
bool interrupted_by_user(int result);

}  // namespace dos

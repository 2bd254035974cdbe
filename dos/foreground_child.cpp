/*
 * Construction prepares the spawn attributes and saves the program's own signal actions, which
 * destruction puts back, so the object has to outlive the child's run.
 */
#include "dos/foreground_child.h"

namespace dos {

ForegroundChild::ForegroundChild() {
    posix_spawnattr_init(&attributes_);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigemptyset(&none);
    // Ignored signals stay ignored across an exec, so the child needs them reset explicitly.
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int_);
    sigaction(SIGQUIT, &ignore, &old_quit_);
}

ForegroundChild::~ForegroundChild() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGQUIT, &old_quit_, nullptr);
    posix_spawnattr_destroy(&attributes_);
}

// With SIGINT 2 and SIGQUIT 3, these are 130 and 131.
bool interrupted_by_user(int result) {
    return result == 128 + SIGINT || result == 128 + SIGQUIT;
}

}  // namespace dos

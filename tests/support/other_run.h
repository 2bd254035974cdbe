// Another process holding a lock file, as another run of the programs does,
// for tests of what a run does when it finds a lock held.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "dos/env.h"

namespace testsupport {

// Takes the lock in a child process, which holds it until killed (as a run
// is killed: its lock file stays behind).
class OtherRun {
  public:
    OtherRun(const std::string& lock, const std::string& note) {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dos::PosixEnv env;
            char c = env.lock_file(lock, note, nullptr) >= 0;
            (void)!write(ready[1], &c, 1);
            pause();
            _exit(0);
        }
        char c = 0;
        held_ = read(ready[0], &c, 1) == 1 && c;
        close(ready[0]);
        close(ready[1]);
    }
    ~OtherRun() { kill_it(); }
    void kill_it() {
        if (pid_ > 0 && kill(pid_, SIGKILL) == 0)
            waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    bool held() const { return held_; }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    bool held_ = false;
};

}  // namespace testsupport

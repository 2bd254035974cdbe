// The locks that keep two runs of the programs off the same work directory,
// destination packet or control file for as long as one of them uses it. A
// second run waits for nothing: it is told who holds the lock and stops.
#pragma once

#include <string>

#include "dos/env.h"

namespace weld {

// The lock file of a file (a packet, WELDPACK.CTL): ".name.weldlock" beside
// it, the name in small letters, so every spelling of a case-blind name is
// one lock.
std::string lock_beside(const std::string& file);
// The lock file of a work directory: ".weldlock" inside it.
std::string lock_inside(const std::string& dir);

// Takes the lock of `what` (the path the user knows) through its lock file;
// `who` (the program and what it runs) is left there for a run that finds
// it held. When it is not taken, `why` is the sentence that says so:
// "WHAT is in use by another run (WHO, process N)." or
// "Unable to lock WHAT (LOCK FILE): the system's reason.", and errno is
// EWOULDBLOCK (held by another run) or the system's reason.
dos::HeldLock take_lock(dos::Env& env, const std::string& lock_path, const std::string& what,
                        const std::string& who, std::string& why);

}  // namespace weld

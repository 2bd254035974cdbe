// The real system, for tests and their helpers that need no Env of their own.
#pragma once

#include "dos/env.h"

namespace testsupport {

// One PosixEnv for the whole test process: its listing cache is shared by
// every test that takes it.
dos::PosixEnv& system_env();

}  // namespace testsupport

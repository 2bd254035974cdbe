/*
 * Builds one shared PosixEnv on first use and returns it.
 */
#include "tests/support/system_env.h"

namespace testsupport {

dos::PosixEnv& system_env() {
    static dos::PosixEnv env;
    return env;
}

}  // namespace testsupport

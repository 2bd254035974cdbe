// An Env for the one failure TestEnv cannot make: a rename that goes through
// followed by a failed sync.
#pragma once

#include <cerrno>
#include <string>

#include "dos/env.h"
#include "tests/support/system_env.h"

namespace mergetest {

// Renames the new packet over the old, then reports the sync of the
// directory after it as failed (EIO): the new packet is in place, not known
// to be on disk.
class UnsyncedReplace : public dos::EnvWrapper {
  public:
    UnsyncedReplace() : EnvWrapper(testsupport::system_env()) {}
    bool replace_file(const std::string& temp, const std::string& target) override {
        if (!EnvWrapper::replace_file(temp, target))
            return false;
        errno = EIO;
        return false;
    }
};

}  // namespace mergetest

// How a child program's run ended, as a value both the programs' runs and
// the swapper's hand back.
#pragma once

#include <optional>
#include <string>

#include "services/ending.h"

namespace weld {

// Its exit code, 128 + the signal that killed it, or -1 when it could not be
// started, and then `failure` says why ("Unable to run <program>: <reason>";
// empty when it ran). `ending`, when set, is how the program must end
// instead of going on: a swapped run whose memory could not be given back
// (Ending::error) or whose copy of the program could not be read back
// (Ending::program_lost).
struct ChildResult {
    int code = -1;
    std::string failure;
    std::optional<Ending> ending;
};

}  // namespace weld

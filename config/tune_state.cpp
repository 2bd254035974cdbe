/*
 * Holds the one shared state, built on the first call.
 */
#include "config/tune_state.h"

namespace weld {

TuneState& tune() {
    static TuneState state;
    return state;
}

}  // namespace weld

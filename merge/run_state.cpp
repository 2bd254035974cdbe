/*
 * Holds the run's single state, built on the first call and shared by reference.
 */
#include "merge/run_state.h"

namespace weld {

RunState& run_state() {
    static RunState state;
    return state;
}

}  // namespace weld

/*
 * Carries an Ending out first, then ends the process with the exit code that gave.
 */
#include "merge/ending.h"

#include <cstdlib>

namespace weld {

void end_weldpack(const Ending& ending) {
    const int exit_code = ending.carry_out();
    // _Exit skips atexit handlers and static destructors; exit() below runs both.
    if (ending.at_once())
        std::_Exit(exit_code);
    std::exit(exit_code);
}

void fatal_error(const std::string& text) {
    end_weldpack(Ending::error(text));
}

void end_program(int exit_code) {
    end_weldpack(Ending::normal(exit_code));
}

void weldpack_out_of_memory() {
    end_weldpack(Ending::out_of_memory());
}

}  // namespace weld

// How weldtune ends: the one place its process ends, whatever the way (the
// layers below hand up an Ending instead of ending it themselves).
#pragma once

#include <string>

#include "services/ending.h"

namespace weld {

// Carries the ending out (its window, its line, the end hook, the terminal
// given back) and ends the process with its exit code.
[[noreturn]] void end_weldtune(const Ending& ending);

// end_weldtune(Ending::error(text)): the error window, exit code 1.
[[noreturn]] void fatal_error(const std::string& text);
// end_weldtune(Ending::normal(exit_code)).
[[noreturn]] void end_program(int exit_code = 0);
// The new-handler weldtune runs on: end_weldtune(Ending::out_of_memory()).
[[noreturn]] void weldtune_out_of_memory();

}  // namespace weld

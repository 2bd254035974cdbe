// How weldpack ends: the one place its process ends, whatever the way (the
// layers below hand up an Ending instead of ending it themselves).
#pragma once

#include <string>

#include "services/ending.h"

namespace weld {

// Carries the ending out (its window, its line, the end hook, the terminal
// given back) and ends the process with its exit code.
[[noreturn]] void end_weldpack(const Ending& ending);

// end_weldpack(Ending::error(text)): the error window, exit code 1.
[[noreturn]] void fatal_error(const std::string& text);
// end_weldpack(Ending::normal(exit_code)).
[[noreturn]] void end_program(int exit_code = 0);
// The new-handler weldpack runs on: end_weldpack(Ending::out_of_memory()).
[[noreturn]] void weldpack_out_of_memory();

}  // namespace weld

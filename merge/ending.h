// How weldpack ends: the one place its process ends, whatever the way (the
// layers below hand up an Ending instead of ending it themselves).
#pragma once

#include <string>

#include "services/ending.h"

namespace weld {

struct ProgramScreen;

// Carries the ending out on the program's screen (its window, its line,
// the end hook, the terminal given back) and ends the process with its exit
// code.
[[noreturn]] void end_weldpack(ProgramScreen& screen, const Ending& ending);

// end_weldpack(screen, Ending::error(text)): the error window, exit code 1.
[[noreturn]] void fatal_error(ProgramScreen& screen, const std::string& text);
// end_weldpack(screen, Ending::normal(exit_code)).
[[noreturn]] void end_program(ProgramScreen& screen, int exit_code = 0);
// The new-handler weldpack runs on: Ending::out_of_memory(), which draws
// nothing.
[[noreturn]] void weldpack_out_of_memory();

}  // namespace weld

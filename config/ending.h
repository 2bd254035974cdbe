// How weldtune ends: the one place its process ends, whatever the way (the
// layers below hand up an Ending instead of ending it themselves).
#pragma once

#include <string>

#include "services/ending.h"

namespace weld {

struct ProgramScreen;

// Carries the ending out on the program's screen (its window, its line,
// the end hook, the terminal given back) and ends the process with its exit
// code.
[[noreturn]] void end_weldtune(ProgramScreen& screen, const Ending& ending);

// end_weldtune(screen, Ending::error(text)): the error window, exit code 1.
[[noreturn]] void fatal_error(ProgramScreen& screen, const std::string& text);
// end_weldtune(screen, Ending::normal(exit_code)).
[[noreturn]] void end_program(ProgramScreen& screen, int exit_code = 0);
// The new-handler weldtune runs on: Ending::out_of_memory(), which draws
// nothing.
[[noreturn]] void weldtune_out_of_memory();

}  // namespace weld

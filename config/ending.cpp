#include "config/ending.h"

#include <cstdlib>

#include "services/windows.h"

namespace weld {

void end_weldtune(ProgramScreen& screen, const Ending& ending) {
    const int exit_code = ending.carry_out(screen);
    if (ending.at_once())
        std::_Exit(exit_code);
    std::exit(exit_code);
}

void fatal_error(ProgramScreen& screen, const std::string& text) {
    end_weldtune(screen, Ending::error(text));
}

void end_program(ProgramScreen& screen, int exit_code) {
    end_weldtune(screen, Ending::normal(exit_code));
}

void weldtune_out_of_memory() {
    // Nothing is drawn or given back: the process ends at once.
    ProgramScreen no_screen;
    end_weldtune(no_screen, Ending::out_of_memory());
}

}  // namespace weld

#include "config/ending.h"

#include <cstdlib>

namespace weld {

void end_weldtune(const Ending& ending) {
    const int exit_code = ending.carry_out();
    if (ending.at_once())
        std::_Exit(exit_code);
    std::exit(exit_code);
}

void fatal_error(const std::string& text) {
    end_weldtune(Ending::error(text));
}

void end_program(int exit_code) {
    end_weldtune(Ending::normal(exit_code));
}

void weldtune_out_of_memory() {
    end_weldtune(Ending::out_of_memory());
}

}  // namespace weld

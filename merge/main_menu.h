#pragma once

namespace weld {

struct RunState;

// The main menu loop, its actions on the run's state; returns on Quit or Esc.
void run_main_menu(RunState& state);

}  // namespace weld

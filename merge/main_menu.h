#pragma once

namespace weld {

// The main menu loop; returns on Quit or Esc.
void run_main_menu();

}  // namespace weld

// Weldtune's start-up, main menu and end.
#pragma once

#include "services/dos/env.h"

namespace weld {

// The whole program on `env`: start-up, title screen, desktop, main menu,
// the save question when the record changed, end_program.
[[noreturn]] void run_weldtune(dos::Env& env);

// The main menu loop alone; returns on Quit or Esc.
void run_tune_menu();

// Asks " Save Weldpack configuration? " when the record differs from the file
// and saves on yes.
void offer_to_save_control();

}  // namespace weld

// Weldtune's start-up, main menu and end.
#pragma once

#include "dos/env.h"
#include "kit/kit.h"

namespace swap {
class Machine;
}

namespace weld {

struct ProgramScreen;
struct TuneState;

// The whole program on `env` with the screen, state and model machine its main owns (the
// machine handed on with the settings to what runs a child swapped), drawn on the back end
// `terminal` makes (see kit::Kit::start): start-up, title screen, desktop, main menu, the save
// question when the record changed, end_program.
[[noreturn]] void run_weldtune(dos::Env& env, ProgramScreen& screen, TuneState& state,
                               swap::Machine& machine, kit::TerminalMaker terminal);

// Opens WELDPACK.CTL where it is found (the current directory, PATH, the
// directory named by WELDDIR, PATH again), else makes it where WELDDIR
// points, else here; hands its settings to the shared services. A failure is
// printed on standard output (a damaged file also on standard error) and
// ends the program on the state's program screen with exit code 1.
void open_control_file(dos::Env& env, TuneState& state);

// The main menu loop alone; returns on Quit or Esc.
void run_tune_menu(TuneState& state);

// Asks " Save Weldpack configuration? " when the record differs from the file
// and saves on yes.
void offer_to_save_control(TuneState& state);

}  // namespace weld

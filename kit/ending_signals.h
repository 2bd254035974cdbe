// What a signal that ends the program does first (the kit's own and its
// terminal back end's part): the terminal given back, a file removed, the
// note of the work in hand written; then the signal ends the program as it
// would have. Everything the handler needs is prepared beforehand: it only
// writes, sets the terminal's modes and removes a file, which is safe inside
// a signal handler.
#pragma once

#include <limits.h>
#include <signal.h>
#include <termios.h>

#include <cstddef>

namespace kit::detail {

struct SignalRestore {
    volatile sig_atomic_t armed = 0;  // the terminal's part below is ready
    struct termios user_modes {};
    bool have_modes = false;
    char leave[256] = {};  // attributes off, mouse off, keypad off, cursor shown, screen left
    std::size_t leave_size = 0;
    char file[PATH_MAX] = {};  // removed as well (the start screen's copy)
    char note[1024] = {};      // written on standard error once the terminal is back
    std::size_t note_size = 0;
};
extern SignalRestore signal_restore;

// Catches every signal that ends the program, faults included (the
// terminal back end, before it starts).
void catch_ending_signals();

}  // namespace kit::detail

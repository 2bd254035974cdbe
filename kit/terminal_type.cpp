// Whether this process can draw on its terminal; apart from the back end
// because ncurses' term.h defines names the kit uses (clear_screen), so
// kit/terminal.h comes before it.
#include "kit/terminal.h"

#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace kit {

namespace {

// Whether the system's terminal database describes the terminal type.
bool terminal_type_known(const char* term) {
    int result = 0;
    if (setupterm(term, STDOUT_FILENO, &result) != OK)
        return false;
    del_curterm(cur_term);
    return true;
}

}  // namespace

std::string terminal_unusable_reason() {
    if (!isatty(STDIN_FILENO))
        return "standard input is not a terminal";
    if (!isatty(STDOUT_FILENO))
        return "standard output is not a terminal";
    const char* term = std::getenv("TERM");
    if (!term || !*term)
        return "TERM is not set";
    if (std::strcmp(term, "dumb") == 0)
        return "TERM is \"dumb\"";
    if (!terminal_type_known(term))
        return std::string("TERM \"") + term + "\" is not known to this system";
    return "";
}

}  // namespace kit

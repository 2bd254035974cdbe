#include "services/shell.h"

#include <cstdio>
#include <vector>

#include "services/dos/dos.h"
#include "services/kit/kit.h"
#include "services/settings.h"
#include "services/text.h"

namespace weld {

std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

int run_in_interpreter(const std::string& command) {
    auto comspec = dos::get_env("COMSPEC");
    if ((comspec && equal_nocase(command, *comspec)) || equal_nocase(command, "COMMAND.COM")) {
        std::fputs("Type EXIT to return to the program.\n\n", stdout);
        std::fflush(stdout);
    }
    std::string interpreter = comspec && !comspec->empty() ? *comspec : "/bin/sh";
    // Swapping the program out is not available here; a swapped run is the
    // same run.
    return dos::run_child(interpreter, {interpreter, "-c", command});
}

int run_shell(const std::string& command) {
    kit::help_push_current();
    kit::push_cursor(1, -1, -1, -1);
    kit::hide_mouse();
    const std::string screen = "WELDSAVX.SCN";
    bool saved = kit::screen_file(1, screen) == 0;
    kit::clear_screen(7);
    kit::suspend();
    int result = run_in_interpreter(command);
    kit::resume();
    const std::string& home = service_settings().start_dir;
    if (!home.empty())
        dos::change_directory(home);
    // The start directory holds the saved screen again.
    if (saved) {
        kit::screen_file(0, screen);
        dos::delete_file(screen);
    }
    kit::pop_cursor();
    kit::show_mouse();
    kit::help_pop();
    return result;
}

}  // namespace weld

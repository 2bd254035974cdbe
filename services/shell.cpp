#include "services/shell.h"

#include <cstdio>
#include <vector>

#include "services/dos/dos.h"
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

}  // namespace weld

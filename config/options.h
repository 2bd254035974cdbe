// weldtune's command line: the screens, or one of the set-ups that need no
// terminal (--init, --configure).
#pragma once

#include <string>
#include <vector>

namespace weld {

struct TuneCommand {
    enum class Kind { screens, init, configure };
    Kind kind = Kind::screens;
    std::string operand;     // --init's DIR ("" for where weldtune makes it), --configure's PACKET
    int max_messages = 200;  // --max: every conference's maximum of messages
    int max_days = 30;       // --days: every conference's maximum age
    bool force = false;      // an existing file may be replaced

    // Why the command line cannot be used ("" when it can) and the exit
    // code it ends with then: 2 for a wrong shape, 1 for a bad number.
    std::string error;
    int error_code = 0;
};

// The arguments after the program's name, as handle_options left them (a
// "--" taken out: those from `operands_from` on are operands whatever they
// look like). Without --init or --configure every argument is ignored, as
// the screens always did.
TuneCommand parse_tune_command(const std::vector<std::string>& args, std::size_t operands_from);

}  // namespace weld

#include "config/weldtune.h"
#include "dos/command_line.h"
#include "dos/env.h"
#include "kit/terminal.h"
#include "services/startup.h"

namespace {

const weld::ProgramText kText = {
    "weldtune", "",
    "Writes the control file WELDPACK.CTL that weldpack reads (directories,\n"
    "archiver commands, text editor, colours, options) and, from a packet of a\n"
    "BBS, that BBS's configuration (.CFG) and names file (.NMS). Other arguments\n"
    "are ignored. It needs a terminal; started without one it says so and\n"
    "exits with code 2, touching no file.\n"
    "  -h, --help     show this text\n"
    "  -V, --version  show the version\n"
    "  --             ends the options\n"
    "See weldtune(1).\n"};

}  // namespace

int main(int argc, char** argv) {
    if (auto code = weld::handle_options(argc, argv, kText))
        return *code;
    if (!weld::can_open_windows("weldtune", "", kit::terminal_unusable_reason()))
        return 2;
    // The one system the whole run works on.
    dos::PosixEnv env;
    weld::run_weldtune(env, kit::make_terminal_backend);
}

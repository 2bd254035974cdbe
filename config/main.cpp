#include "config/weldtune.h"
#include "dos/command_line.h"
#include "dos/env.h"
#include "kit/terminal.h"

namespace {

const weld::ProgramText kText = {
    "weldtune", "",
    "Writes the control file WELDPACK.CTL that weldpack reads (directories,\n"
    "archiver commands, text editor, colours, options) and, from a packet of a\n"
    "BBS, that BBS's configuration (.CFG) and names file (.NMS). Other arguments\n"
    "are ignored.\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "See weldtune(1).\n"};

}  // namespace

int main(int argc, char** argv) {
    if (auto code = weld::handle_options(argc, argv, kText))
        return *code;
    // The one system the whole run works on.
    dos::PosixEnv env;
    weld::run_weldtune(env, kit::make_terminal_backend);
}

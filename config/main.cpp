#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "config/ending.h"
#include "config/options.h"
#include "config/tune_state.h"
#include "config/unattended.h"
#include "config/weldtune.h"
#include "dos/command_line.h"
#include "dos/env.h"
#include "kit/terminal.h"
#include "services/startup.h"
#include "services/windows.h"
#include "swap/program_image.h"

namespace {

const char* const kOptions[] = {"--init", "--configure", "--max", "--days", "--force", nullptr};

const weld::ProgramText kText = {
    "weldtune", "[--init [DIR] | --configure PACKET [--max N] [--days N]] [--force]",
    "Writes the control file WELDPACK.CTL that weldpack reads (directories,\n"
    "archiver commands, text editor, colours, options) and, from a packet of a\n"
    "BBS, that BBS's configuration (.CFG) and names file (.NMS). Without\n"
    "options it runs on the terminal (other arguments are ignored); started\n"
    "without one it says so and exits with code 2, touching no file.\n"
    "  --init [DIR]   write WELDPACK.CTL with the defaults into DIR (else where\n"
    "                 weldtune makes it: WELDDIR, or here) and make its\n"
    "                 DEST/, SOURCE/ and CFG/ directories beside it\n"
    "  --configure PACKET\n"
    "                 write the .CFG of the packet's BBS into the CFG directory,\n"
    "                 every conference keeping 200 messages of at most 30 days\n"
    "  --max N        with --configure: N messages per conference (0 to 9999)\n"
    "  --days N       with --configure: messages of at most N days (0 to 9999)\n"
    "  --force        replace a file that is there already\n"
    "  -h, --help     show this text\n"
    "  -V, --version  show the version\n"
    "  --             ends the options\n"
    "--init and --configure need no terminal. Directories of WELDPACK.CTL hold\n"
    "at most 45 bytes; a longer one is written relative to the control file's\n"
    "own directory.\n"
    "Exit codes: 0 done, 1 a failure or a refusal (said on standard error),\n"
    "2 a wrong command line or no terminal, 255 the terminal failed.\n"
    "See weldtune(1).\n",
    "", kOptions};

}  // namespace

int main(int argc, char** argv) {
    int operands_from = argc;
    if (auto code = weld::handle_options(argc, argv, kText, &operands_from))
        return *code;
    const std::vector<std::string> args(argv + 1, argv + argc);
    weld::TuneCommand command =
        weld::parse_tune_command(args, std::size_t(std::max(operands_from - 1, 0)));
    if (!command.error.empty()) {
        std::fprintf(stderr, "weldtune: %s; usage: weldtune %s\n", command.error.c_str(),
                     kText.usage);
        return command.error_code;
    }
    // The one system the whole run works on.
    dos::PosixEnv env;
    // The heap check's guard block, written before the work and checked when
    // the windows start; of static duration as the screen that holds it.
    static weld::HeapGuard heap_guard;
    if (command.kind != weld::TuneCommand::Kind::screens) {
        heap_guard.prepare(weld::weldtune_out_of_memory);
        // The machine whose image a swapped de-archiver moves out of memory
        // and back.
        const std::unique_ptr<swap::Machine> machine = swap::make_program_machine("WELDTUNE");
        return command.kind == weld::TuneCommand::Kind::init
                   ? weld::init_control(env, command)
                   : weld::configure_packet(env, *machine, command);
    }
    if (!weld::can_open_windows("weldtune", "", kit::terminal_unusable_reason()))
        return 2;
    // Weldtune's state, handed to everything that works on it. Of static
    // duration: the program ends through exit() wherever it stops, and what
    // it holds goes with it then.
    static weld::TuneState state;
    // The program's screen: the kit its windows are drawn on and what its end needs.
    static weld::ProgramScreen screen;
    heap_guard.prepare(weld::weldtune_out_of_memory);
    screen.heap_guard = &heap_guard;
    // The machine whose image a swapped child moves out of memory and back.
    static const std::unique_ptr<swap::Machine> machine = swap::make_program_machine("WELDTUNE");
    weld::run_weldtune(env, screen, state, *machine, kit::make_terminal_backend);
}

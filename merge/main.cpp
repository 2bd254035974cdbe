// weldpack: merges a source QWK packet into a destination packet of the same
// BBS, from a bar menu or unattended from an agenda file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "dos/command_line.h"
#include "dos/env.h"
#include "kit/terminal.h"
#include "merge/actions.h"
#include "merge/agenda.h"
#include "merge/ending.h"
#include "merge/main_menu.h"
#include "merge/run_state.h"
#include "services/control_file.h"
#include "services/desktop.h"
#include "services/settings.h"
#include "services/startup.h"
#include "services/windows.h"
#include "swap/program_image.h"
#include "swap/swap_files.h"
#include "tools/archive_names.h"

namespace {

const char* const kOptions[] = {"--dry-run", "--summary", nullptr};

const weld::ProgramText kText = {
    "weldpack", "[--dry-run | --summary] [AGENDA]",
    "Merges a source QWK packet into a destination packet of the same BBS.\n"
    "Without an argument it runs interactively from a bar menu; with one, it\n"
    "runs the jobs of the agenda file AGENDA unattended, logging each agenda\n"
    "line to WELDPACK.LOG. It reads WELDPACK.CTL (written by weldtune) from the\n"
    "current directory, along PATH or from the directory named by WELDDIR.\n"
    "Interactively it needs a terminal; started without one and without an\n"
    "agenda it says so and exits with code 2.\n"
    "  --dry-run      run every job of AGENDA up to the replacement of its\n"
    "                 packet, print and log each job's table; no packet\n"
    "                 replaced, no source deleted\n"
    "  --summary      print each job's table on standard output, also without\n"
    "                 a terminal\n"
    "  -h, --help     show this text\n"
    "  -V, --version  show the version\n"
    "  --             ends the options: an agenda file named like an option\n"
    "                 follows it (or is given as ./-name)\n"
    "Exit codes: 0 every job ran, 1 a failure (the log says which), 2 a wrong\n"
    "command line, 255 the terminal failed.\n"
    "See weldpack(1).\n",
    "", kOptions};

// The local date and time now, as ISO 8601 with the offset from UTC
// ("2027-01-02T01:15:31+01:00").
std::string local_time_now() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[40] = "";
    if (!localtime_r(&now, &local) ||
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0)
        return "unknown time";
    std::string iso = text;
    if (iso.size() > 5 && (iso[iso.size() - 5] == '+' || iso[iso.size() - 5] == '-'))
        iso.insert(iso.size() - 2, ":");
    return iso;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace weld;
    int operands_from = argc;
    if (auto code = handle_options(argc, argv, kText, &operands_from))
        return *code;
    // The new packet is read back entry by entry before it replaces the old.
    name_local_zone();
    // The options of an agenda run; the other arguments are operands.
    bool dry_run = false, print_summary = false;
    std::vector<const char*> operands;
    for (int i = 1; i < argc; ++i) {
        if (i < operands_from && std::strcmp(argv[i], "--dry-run") == 0)
            dry_run = true;
        else if (i < operands_from && std::strcmp(argv[i], "--summary") == 0)
            print_summary = true;
        else
            operands.push_back(argv[i]);
    }
    if ((dry_run || print_summary) && operands.size() != 1) {
        std::fputs(
            "weldpack: --dry-run and --summary need one AGENDA; usage: weldpack "
            "[--dry-run | --summary] [AGENDA]\n",
            stderr);
        return 2;
    }
    // The heap check's guard block, written now and checked when the windows
    // start; of static duration as the screen that holds it.
    static HeapGuard heap_guard;
    heap_guard.prepare(weldpack_out_of_memory);
    // The machine whose image a swapped child moves out of memory and back,
    // handed down with the settings.
    static const std::unique_ptr<swap::Machine> machine = swap::make_program_machine("WELDPACK");
    // The one system the whole run works on; made before the run's state,
    // whose log and locks it closes, so it goes after them.
    static dos::PosixEnv env;
    // The program's screen: the kit its windows are drawn on and what its
    // end needs. Of static duration as the run's state: the program ends
    // through exit() wherever it stops.
    static ProgramScreen screen;
    screen.heap_guard = &heap_guard;
    // The run's state, handed to everything that works on it. Of static
    // duration: the program ends through exit() wherever it stops (a fatal
    // error deep in a job too), and its locks go with it then.
    static RunState state;
    state.env = &env;
    state.program = &screen;
    if (Status loaded = load_control_file(env, state.ctl); !loaded.ok())
        end_weldpack(screen, Ending::at_start(loaded));
    state.settings = service_settings_from(state.ctl);
    state.settings.machine = machine.get();
    if (operands.size() != 1 &&
        !can_open_windows("weldpack", "an agenda file", kit::terminal_unusable_reason()))
        return 2;

    if (operands.size() == 1) {
        state.log = open_run_log(env);
        auto agenda = read_agenda_file(env, operands[0]);
        if (!agenda) {
            std::printf("Unable to access %s!\n", operands[0]);
            return 1;
        }
        state.agenda_text = std::move(*agenda);
        state.agenda_mode = true;
        state.run_name = std::string("weldpack ") + operands[0];
        state.dry_run = dry_run;
        state.print_summary = print_summary;
        state.agenda_name = operands[0];
        if (state.agenda_name.empty() || state.agenda_name.front() != '/')
            state.agenda_name = dos::join(env.current_directory(), state.agenda_name);
        state.started_at = local_time_now();
    }

    auto help = find_help_file(env, "WELDPACK.HLP");
    // An agenda needs no screen: on a terminal too small for one it runs as
    // without a terminal.
    auto end = [](const Ending& ending) { end_weldpack(screen, ending); };
    if (auto ending =
            start_windows(screen, env, help.value_or(""),
                          {"weldpack", state.agenda_mode, kit::make_terminal_backend, end}))
        end_weldpack(screen, *ending);
    state.screen().set_look(window_look(state.ctl));
    // The whole directory is kept: a POSIX path may be longer than 79 characters.
    state.start_dir = env.current_directory();
    state.settings.start_dir = state.start_dir;
    // What swapped children of killed runs left here.
    swap::remove_stale_swap_files(state.start_dir);
    state.today = today_day_number(env);
    state.cfg_loaded = false;
    show_title_screen(state.screen(), "Weldpack");
    paint_desktop(state.screen());

    if (state.agenda_mode)
        end_program(screen, run_agenda(state));
    run_main_menu(state);
    end_program(screen);
}

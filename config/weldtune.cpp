/*
 * Runs the interactive session from start to end. run_weldtune fills the shared TuneState, opens
 * the control file, starts the windows and loops in the main menu until the user leaves it. The
 * forms change the record held in that state in memory, and the question after the menu decides
 * whether the changes are saved.
 */
#include "config/weldtune.h"

#include <string>

#include "config/colours.h"
#include "config/directories.h"
#include "config/ending.h"
#include "config/kit_glue.h"
#include "config/message_packets.h"
#include "config/record_forms.h"
#include "config/tune_state.h"
#include "dos/dos.h"
#include "dos/env.h"
#include "dos/names.h"
#include "kit/kit.h"
#include "services/control_file.h"
#include "services/desktop.h"
#include "services/settings.h"
#include "services/startup.h"
#include "services/windows.h"
#include "swap/swap_files.h"

namespace weld {

namespace {

struct MenuEntry {
    const char* text;
    char hot;
    int col;
};

// An entry's position sets its tag: Help is 1 and Quit is 7. The cases of run_action and the range
// test in run_tune_menu rely on this order, and the count 7 is written out in the menu loop.
const MenuEntry kMainMenu[] = {
    {"Help", 'H', 1},
    {"Paths", 'P', 9},
    {"Utilities", 'U', 18},
    {"Colors", 'C', 31},
    {"Message Packets", 'M', 41},
    {"Options", 'O', 60},
    {"Quit", 'Q', 71},
};

void run_action(TuneState& state, int tag) {
    kit::Kit& k = state.screen();
    switch (tag) {
        case 1:
            kit::help_show(k);
            break;
        case 2:
            paths_form(state);
            break;
        case 3:
            utilities_form(k, state.control.record());
            break;
        case 4:
            colours_menu(k, state.control.record());
            break;
        case 5:
            message_packets(state);
            break;
        case 6:
            options_form(k, state.control.record());
            break;
    }
}

}  // namespace

void run_tune_menu(TuneState& state) {
    kit::Kit& k = state.screen();
    int last = 1;
    for (;;) {
        // The menu is built anew in each round from the record's bytes, so a colour changed by an
        // action shows on return.
        const CtlRecord& r = state.control.record();
        int failed = kit::menu_begin(
            k, 0, 1, 2, 78, r.byte(CtlRecord::kLineStyle), r.byte(CtlRecord::kFrameColor),
            r.byte(CtlRecord::kTextColor),
            [&k, &r] {
                kit::set_window_title(k, "[ Weldtune Main Menu ]", 2,
                                      r.byte(CtlRecord::kTitleColor));
            },
            7);
        // The first failure stops the building, and its code goes on to run_built_menu.
        for (int i = 0; i < 7 && !failed; ++i) {
            failed = kit::menu_item(k, 0, kMainMenu[i].col, kMainMenu[i].text, kMainMenu[i].hot,
                                    i + 1, 0, nullptr, 0, i + 1);
        }
        if (!failed) {
            failed =
                kit::menu_end(k, last, 1, 0, 0, r.byte(CtlRecord::kTextColor),
                              r.byte(CtlRecord::kSelectCharColor), 0, r.byte(CtlRecord::kBarColor));
        }
        int tag = run_built_menu(k, failed);
        if (tag == -1)
            return;
        // Quit's 7 has no action and leaves here, as does a 0.
        if (tag < 1 || tag > 6)
            return;
        // Handed to menu_end in the next round, so the menu comes back at the entry just used.
        last = tag;
        run_action(state, tag);
    }
}

void open_control_file(dos::Env& env, TuneState& state) {
    std::string path;
    if (auto found = find_program_file(env, "WELDPACK.CTL", "WELDDIR")) {
        path = *found;
    } else if (auto dir = env.get_env("WELDDIR"); dir && !dir->empty()) {
        path = dos::with_slash(*dir) + "WELDPACK.CTL";
    } else {
        // Never beside the programs: they live in shared, often read-only
        // directories.
        path = "WELDPACK.CTL";
    }
    if (Status opened = state.control.open(env, path, state.start_dir); !opened.ok())
        end_weldtune(state.program_screen(), Ending::at_start(opened));
    // Has to precede the next line, which takes the settings from the adjusted record.
    take_directories_from(env, path, state.control.record());
    state.settings = service_settings_from(state.control.record());
}

void offer_to_save_control(TuneState& state) {
    if (!state.control.record_changed())
        return;
    kit::Kit& k = state.screen();
    std::string prompt = make_question(k, " Save Weldpack configuration?");
    // An answer other than Y drops the changes without writing.
    if (ask_yes_no(k, prompt, 'Y', 104) == 'Y')
        save_control(state);
}

void run_weldtune(dos::Env& env, ProgramScreen& screen, TuneState& state, swap::Machine& machine,
                  kit::TerminalMaker terminal) {
    // These two come first, since os() and screen() dereference them.
    state.env = &env;
    state.program = &screen;
    state.packet_path.clear();
    state.cfg_path.clear();
    state.names_path.clear();
    state.names_work_copy.clear();
    state.start_dir = env.current_directory();
    open_control_file(env, state);
    // Set after open_control_file, which replaces the whole of `settings` and would wipe both
    // members. `start_dir` itself is needed earlier, as the control file is opened with it.
    state.settings.start_dir = state.start_dir;
    state.settings.machine = &machine;
    // What swapped children of killed runs left here.
    swap::remove_stale_swap_files(state.start_dir);
    auto end = [&screen](const Ending& ending) { end_weldtune(screen, ending); };
    if (auto ending = start_windows(screen, env, find_help_file(env, "WELDTUNE.HLP").value_or(""),
                                    {"weldtune", false, terminal, end}))
        end_weldtune(screen, *ending);
    // The kit is there once start_windows has succeeded, so it is not fetched sooner. The look is
    // set before the title screen so that the first window already has the record's colours.
    kit::Kit& k = state.screen();
    k.set_look(window_look(state.control.record()));
    show_title_screen(k, "Weldtune");
    paint_desktop(k);
    run_tune_menu(state);
    offer_to_save_control(state);
    end_program(screen);
}

}  // namespace weld

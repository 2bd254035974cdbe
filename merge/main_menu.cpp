/*
 * Builds the menu from one table and acts on the chosen entry's tag. Each pass of the loop defines
 * the menu anew, runs it and hands the same run state to the chosen action, so what one choice
 * stores there is still there for the next.
 */
#include "merge/main_menu.h"

#include "kit/kit.h"
#include "merge/actions.h"
#include "merge/run_state.h"
#include "services/settings.h"

namespace weld {

namespace {

struct MenuEntry {
    int tag;
    const char* text;
    char hot;
    int col;
    int help;
};

// Each tag needs its case in run_main_menu: one without falls to the default and leaves the menu,
// as 6 does. A longer text must end before the next column: "BBS Cfg" fills 10 to 16, and the next
// starts at 22.
const MenuEntry kItems[] = {
    {1, "Help", 'H', 1, 1},        {2, "BBS Cfg", 'C', 10, 2}, {3, "Destination QWK", 'D', 22, 3},
    {4, "Source QWK", 'S', 42, 4}, {5, "Begin", 'B', 57, 5},   {6, "Quit", 'Q', 67, 6},
};

}  // namespace

void run_main_menu(RunState& state) {
    kit::Kit& k = state.screen();
    const kit::Look& s = kit::look(k);
    int last = 1;
    for (;;) {
        auto open_callback = [&k, &s] {
            kit::set_window_title(k, "[ Weldpack Main Menu ]", 2, s.title_color);
        };
        if (kit::menu_begin(k, 0, 3, 2, 76, s.line_style, s.frame_color, s.text_color,
                            open_callback, 6) != 0) {
            kit::kit_fatal(k);
        }
        for (const auto& item : kItems) {
            if (kit::menu_item(k, 0, item.col, item.text, item.hot, item.tag, 0, nullptr, 0,
                               item.help) != 0) {
                kit::kit_fatal(k);
            }
        }
        if (kit::menu_end(k, last, 1, 0, 0, s.text_color, s.select_char_color, 0, s.bar_color) !=
            0) {
            kit::kit_fatal(k);
        }
        int tag = kit::menu_run(k);
        // -1 comes back for a failure as well as for Esc; only a status above 1 tells them apart.
        if (tag == -1) {
            if (kit::status(k) > 1)
                kit::kit_fatal(k);
            return;  // Esc
        }
        // Carried into the next pass's menu_end: 4 after "Source QWK", where the first pass gives
        // 1.
        last = tag;
        switch (tag) {
            case 1:
                kit::help_push(k, 1);
                kit::help_show(k);
                kit::help_pop(k);
                break;
            case 2:
                choose_configuration(state);
                break;
            case 3:
                choose_destination_packet(state);
                break;
            case 4:
                choose_source_packet(state);
                break;
            case 5:
                begin_merge(state);
                break;
            default:
                return;  // Quit
        }
    }
}

}  // namespace weld

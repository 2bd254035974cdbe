// The kit's menus inside: what menu_begin / menu_item / menu_end build and
// the loop that menu_run runs. For the kit's own widgets (vertical menus,
// submenus, lists); callers use kit.h.
//
// One loop serves every menu type: the type only says which arrow keys move
// the bar (bar menus Left/Right, vertical menus Up/Down) and how wide the bar
// is drawn (see bar_span). An item may carry a submenu, run when the item is
// chosen; its tag, when one is chosen there, ends the whole menu, and Esc
// there comes back to this menu.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/kit.h"

namespace kit::detail {

struct MenuDef;

struct MenuItem {
    int row = 0, col = 0;  // inside the menu window's border
    std::string text;
    char hot_char = 0;
    int tag = 0;
    int flags = 0;
    MenuCallback select;  // runs when chosen; the menu goes on
    int hot_key = 0;
    int help_category = 0;
    std::unique_ptr<MenuDef> submenu;

    bool selectable() const { return !(flags & menu_unselectable); }
};

struct MenuDef {
    int srow = 0, scol = 0, erow = 0, ecol = 0;
    int border = 0, border_attr = 0, window_attr = 0;
    MenuCallback open_callback;
    int item_count = 0;  // room given to menu_begin
    std::vector<MenuItem> items;
    // menu_end's values.
    int first_tag = 0;
    int type = 1;
    int bar_width = 0;
    int text_offset = 0;
    int text_attr = 0, hot_attr = 0, unselectable_attr = 0, bar_attr = 0;
};

constexpr int menu_bar = 1;
constexpr int menu_vertical = 2;

// Columns of an item's bar inside the window: [first, first + width).
struct Span {
    int first;
    int width;
};
Span bar_span(const MenuDef& m, const MenuItem& item, int window_cols);

// Draws one item, with or without the bar.
void draw_menu_item(Kit& k, const MenuDef& m, const MenuItem& item, bool highlighted);
// The index of the selectable item after (step 1) or before (step -1) index
// i, wrapping around; i itself when it is the only one; -1 when none is.
int step_item(const MenuDef& m, int i, int step);
// Opens the menu's window, runs the menu, closes the window: the chosen tag,
// or -1 (status 1 for Esc, above 1 for a failure).
int run_menu(Kit& k, MenuDef& m);

}  // namespace kit::detail

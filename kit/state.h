// The kit's inner state, shared by its source files (not for callers): one
// State per kit::Kit, reached through the kit it belongs to.
#pragma once

#include <chrono>
#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/menu.h"
#include "kit/widgets.h"

namespace kit::detail {

struct Window {
    int handle = 0;
    WindowInfo info{};
    std::vector<Cell> covered;  // the rectangle's cells before it opened
    int cur_row = 0;            // text cursor inside the border
    int cur_col = 0;
};

struct HelpState {
    bool defined = false;
    bool file_found = false;
    std::string file;
    int hot_key = 0;
    int text_attr = 0x07, border_attr = 0x07, title_attr = 0x07, highlight_attr = 0x0F,
        bar_attr = 0x70;
    int border = 0;
    int current = 0;
    std::vector<int> stack;
    std::vector<std::pair<int, std::vector<std::string>>> sections;
    bool showing = false;
};

// What one position of a form field accepts.
struct FieldPosition {
    char kind = '*';     // 'F', '*', '#', 'U' or '<' for a list
    std::string listed;  // the characters of a list
};

struct FormField {
    int row = 0, col = 0;
    char* buffer = nullptr;
    std::vector<FieldPosition> positions;
    int mode = 0;
    int tag = 0;
    FieldValidator validator;
    FieldFull on_full;
    int help_category = 0;

    int width() const { return int(positions.size()); }
};

// The form form_begin started and form_field fills.
struct FormDef {
    bool begun = false;
    int field_attr = 0, active_attr = 0;
    int capacity = 0;
    std::vector<FormField> fields;
};

// A pick list that is running, with its highlight callback.
struct RunningList {
    HighlightCallback on_highlight;
    int current = 0;
};

struct State {
    std::unique_ptr<Backend> backend;
    int rows = default_screen_rows;  // the back end's
    std::vector<Cell> cells = std::vector<Cell>(std::size_t(rows) * screen_cols);
    std::vector<Window> windows;
    int next_handle = 1;
    CursorShape cursor;
    std::vector<CursorShape> cursor_stack;
    int status = 0;
    std::string status_text;
    int mouse_hidden = 0;
    std::vector<int> mouse_modes;
    HotKeyList hot_keys;
    bool in_hot_key = false;
    HelpState help;
    FormDef form;
    // Menus being built (a submenu above its parent) and the last one finished.
    std::vector<std::unique_ptr<MenuDef>> menus_building;
    std::unique_ptr<MenuDef> menu_finished;
    std::vector<RunningList*> pick_lists;  // innermost last
    bool dirty = true;
    std::chrono::steady_clock::time_point last_flush{};
};

inline Cell& cell(Kit& k, int row, int col) {
    return k.state().cells[std::size_t(row * screen_cols + col)];
}
inline bool on_screen(Kit& k, int row, int col) {
    return row >= 0 && row < k.state().rows && col >= 0 && col < screen_cols;
}

// Whether the 30 ms since the last flush are over.
bool flush_interval_over(const State& s);
// Marks the screen changed; shows it when the last showing is 30 ms old.
void touch(Kit& k);
// Shows the screen now when it changed.
void flush_now(Kit& k);
// A printf format and its arguments as text.
std::string format_text(const char* format, va_list ap);

// Box characters of a line style: top-left, top, top-right, side-left,
// side-right, bottom-left, bottom, bottom-right.
struct BoxChars {
    std::uint8_t tl, top, tr, left, right, bl, bottom, br;
};
BoxChars box_chars(int style);

}  // namespace kit::detail

// The kit's inner state, shared by its source files (not for callers).
#pragma once

#include <chrono>
#include <vector>

#include "services/kit/kit.h"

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

struct State {
    std::unique_ptr<Backend> backend;
    std::vector<Cell> cells = std::vector<Cell>(screen_rows * screen_cols);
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
    bool dirty = true;
    std::chrono::steady_clock::time_point last_flush{};
};

State& state();

inline Cell& cell(int row, int col) {
    return state().cells[row * screen_cols + col];
}
inline bool on_screen(int row, int col) {
    return row >= 0 && row < screen_rows && col >= 0 && col < screen_cols;
}

// Marks the screen changed; shows it when the last showing is 30 ms old.
// Whether the 30 ms since the last flush are over.
bool flush_interval_over(const State& s);
void touch();
// Shows the screen now when it changed.
void flush_now();

// Box characters of a line style: top-left, top, top-right, side-left,
// side-right, bottom-left, bottom, bottom-right.
struct BoxChars {
    std::uint8_t tl, top, tr, left, right, bl, bottom, br;
};
BoxChars box_chars(int style);

}  // namespace kit::detail

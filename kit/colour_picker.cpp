// The colour picker: every text attribute in a grid, one chosen with the
// cursor keys or the mouse.
#include <algorithm>

#include "kit/widget_loop.h"
#include "kit/widgets.h"

namespace kit {

namespace {

constexpr int grid_cols = 16;  // foregrounds across
constexpr int grid_rows = 8;   // backgrounds shown at a time, of 16
constexpr int cell_width = 3;
constexpr std::uint8_t sample = 0xFE;                        // a small square
constexpr std::uint8_t mark_left = 0x10, mark_right = 0x11;  // the highlight

}  // namespace

// Returns background << 4 | foreground, or -1 if the window does not open or the user leaves
// without choosing; leaving also sets status 1.
int colour_picker(Kit& k, int row, int col, int border, int current, int /*flags*/,
                  MenuCallback open_callback) {
    const int frame = border == border_none ? 0 : 1;
    const int attr0 = current & 0xFF;
    if (!open_window(k, row, col, row + grid_rows - 1 + 2 * frame,
                     col + grid_cols * cell_width - 1 + 2 * frame, border, attr0, attr0))
        return -1;
    // The window has just been opened, so the optional holds a value; the copy gives the mouse
    // code its origin.
    const WindowInfo w = *active_window(k);

    int fg = attr0 & 0x0F;
    int bg = attr0 >> 4;
    // Puts the current background near the middle: 6 gives top 2, while 1 and 15 are clamped to 0
    // and 8.
    int top = std::clamp(bg - grid_rows / 2, 0, 16 - grid_rows);

    auto draw = [&]() {
        for (int r = 0; r < grid_rows; ++r) {
            for (int c = 0; c < grid_cols; ++c) {
                const int b = top + r;
                const int attr = b << 4 | c;
                const bool on = b == bg && c == fg;
                std::string text = {char(on ? mark_left : ' '), char(sample),
                                    char(on ? mark_right : ' ')};
                print_text_at(k, r, c * cell_width, attr, text);
            }
        }
    };
    auto move_to = [&](int new_bg, int new_fg) {
        // Adding 16 first keeps the remainder from going negative: a step left from 0 gives 15, a
        // step right from 15 gives 0.
        bg = (new_bg + 16) % 16;
        fg = (new_fg + 16) % 16;
        // Scrolls just far enough to show the chosen row: with top 0, background 8 makes top 1.
        if (bg < top)
            top = bg;
        if (bg >= top + grid_rows)
            top = bg - grid_rows + 1;
        draw();
    };

    draw();
    // The ways out of the loop below are all breaks, so end_widget follows this call.
    detail::begin_widget(k, open_callback);
    int result = -1;
    for (;;) {
        Event e = wait_event(k);
        if (e.kind == Event::Kind::mouse) {
            if (detail::click_leaves(k, e, w)) {
                set_status(k, 1);
                break;
            }
            const int r = e.row - w.top(), c = (e.col - w.left()) / cell_width;
            // The column is checked against the left edge by itself, because division rounds
            // towards zero: one column left of the window gives -1 / 3 = 0, which would pass for
            // the first cell.
            if (e.button == 1 && r >= 0 && r < grid_rows && e.col >= w.left() && c < grid_cols) {
                move_to(top + r, c);
                result = bg << 4 | fg;
                break;
            }
            continue;
        }
        if (e.kind != Event::Kind::key)
            continue;
        const int code = e.code;
        if (code == key::Esc) {
            set_status(k, 1);
            break;
        }
        if (code == key::Enter) {
            result = bg << 4 | fg;
            break;
        }
        // Arrow keys wrap round at the edges through move_to; the page keys stop at backgrounds 0
        // and 15.
        if (code == key::Left)
            move_to(bg, fg - 1);
        else if (code == key::Right)
            move_to(bg, fg + 1);
        else if (code == key::Up)
            move_to(bg - 1, fg);
        else if (code == key::Down)
            move_to(bg + 1, fg);
        else if (code == key::Home)
            move_to(bg, 0);
        else if (code == key::End)
            move_to(bg, grid_cols - 1);
        else if (code == key::PgUp)
            move_to(std::max(bg - grid_rows, 0), fg);
        else if (code == key::PgDn)
            move_to(std::min(bg + grid_rows, 15), fg);
    }
    return detail::end_widget(k, result);
}

}  // namespace kit

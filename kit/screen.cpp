// The virtual screen, windows and text output.
#include <cstdio>

#include "dos/env.h"
#include "kit/state.h"

namespace kit {

namespace detail {

// Each row of values follows the member order of BoxChars: the top line, the two sides, then the
// bottom line. A style outside 0 to 4 gives spaces.
BoxChars box_chars(int style) {
    switch (style) {
        case 0:
            return {0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9};
        case 1:
            return {0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC};
        case 2:
            return {0xD6, 0xC4, 0xB7, 0xBA, 0xBA, 0xD3, 0xC4, 0xBD};
        case 3:
            return {0xD5, 0xCD, 0xB8, 0xB3, 0xB3, 0xD4, 0xCD, 0xBE};
        case 4:
            return {0xDB, 0xDF, 0xDB, 0xDB, 0xDB, 0xDB, 0xDC, 0xDB};
        default:
            return {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    }
}

}  // namespace detail

namespace {

// The pointer leads into the windows vector, so it is valid only until a window is opened or
// closed.
detail::Window* top_window(Kit& k) {
    auto& w = k.state().windows;
    return w.empty() ? nullptr : &w.back();
}

// The text area: the active window's inside, or the whole screen.
WindowInfo text_area(Kit& k) {
    if (auto* w = top_window(k))
        return w->info;
    // With no window open the whole screen acts as a borderless window, so the text functions need
    // no second path.
    return WindowInfo{0, 0, k.state().rows - 1, screen_cols - 1, border_none, 0x07, 0x07};
}

// Cells off the screen are dropped silently, so callers may draw past the edges. It does not mark
// the screen changed; callers do that once, after their last cell.
void put_cell(Kit& k, int row, int col, std::uint8_t ch, int attr) {
    if (!detail::on_screen(k, row, col))
        return;
    detail::cell(k, row, col) = Cell{ch, std::uint8_t(attr)};
}

// The loops leave out the corners, which are set on their own at the end. The frame lies on the
// window's outermost cells.
void draw_box(Kit& k, const WindowInfo& w) {
    auto b = detail::box_chars(w.border);
    std::uint8_t a = std::uint8_t(w.border_attr);
    for (int c = w.scol + 1; c < w.ecol; ++c) {
        put_cell(k, w.srow, c, b.top, a);
        put_cell(k, w.erow, c, b.bottom, a);
    }
    for (int r = w.srow + 1; r < w.erow; ++r) {
        put_cell(k, r, w.scol, b.left, a);
        put_cell(k, r, w.ecol, b.right, a);
    }
    put_cell(k, w.srow, w.scol, b.tl, a);
    put_cell(k, w.srow, w.ecol, b.tr, a);
    put_cell(k, w.erow, w.scol, b.bl, a);
    put_cell(k, w.erow, w.ecol, b.br, a);
}

// Writes text from (row, col) of the text area, cut at its right edge.
// Returns the column after the last character written (or meant).
void write_in_area(Kit& k, const WindowInfo& area, int row, int col, int attr,
                   const std::string& text) {
    if (row < 0 || row >= area.rows())
        return;
    int screen_row = area.top() + row;
    if (screen_row < 0 || screen_row >= k.state().rows)
        return;
    // One look-up of the row: status lines are rewritten for every message.
    Cell* cells = &detail::cell(k, screen_row, 0);
    // Clips on both sides while keeping each character in its column: "hello" at column -2 starts
    // at column 0 with text[2], and at column 78 of an 80-column area it stops after two
    // characters.
    int first = std::max(col, 0);
    int last = std::min(col + int(text.size()), area.cols());  // one past
    for (int c = first; c < last; ++c) {
        int x = area.left() + c;
        // Guards the direct access to the row: an x outside it would land in a neighbouring row's
        // cells or beyond the vector.
        if (x >= 0 && x < screen_cols)
            cells[x] = Cell{std::uint8_t(text[std::size_t(c - col)]), std::uint8_t(attr)};
    }
}

// The window keeps its cursor relative to the text area, while the State's cursor is in screen
// coordinates; call this after either the window or its cursor changes.
void place_screen_cursor(Kit& k, const detail::Window& w) {
    k.state().cursor.row = w.info.top() + w.cur_row;
    k.state().cursor.col = w.info.left() + w.cur_col;
}

}  // namespace

// ---- windows ----------------------------------------------------------------

int open_window(Kit& k, int srow, int scol, int erow, int ecol, int border, int border_attr,
                int text_attr) {
    bool framed = border != border_none;
    // Both corners are inclusive, so erow equal to srow is a one-row window; a framed one needs at
    // least two rows and two columns. Nothing is clipped to fit: a bad rectangle fails with 0,
    // which is no handle, as they count from 1.
    if (srow < 0 || scol < 0 || erow >= k.state().rows || ecol >= screen_cols || erow < srow ||
        ecol < scol || (framed && (erow - srow < 1 || ecol - scol < 1)) || border < 0 ||
        border > border_none) {
        set_status(k, 2, "Invalid window coordinates");
        return 0;
    }
    detail::Window w;
    w.handle = k.state().next_handle++;
    w.info = WindowInfo{srow, scol, erow, ecol, border, border_attr & 0xFF, text_attr & 0xFF};
    // Saves what lies beneath before the blanking below destroys it. The order, row by row from
    // the left, is the one close_window relies on.
    for (int r = srow; r <= erow; ++r)
        for (int c = scol; c <= ecol; ++c)
            w.covered.push_back(detail::cell(k, r, c));
    for (int r = srow; r <= erow; ++r)
        for (int c = scol; c <= ecol; ++c)
            put_cell(k, r, c, ' ', text_attr);
    if (framed)
        draw_box(k, w.info);
    // w is moved away here, so everything after this reads the window from the back of the vector.
    k.state().windows.push_back(std::move(w));
    place_screen_cursor(k, k.state().windows.back());
    set_status(k, 0);
    // Comes last because touch may show the screen straight away, and a half-drawn window would be
    // seen.
    detail::touch(k);
    return k.state().windows.back().handle;
}

int open_centred_window(Kit& k, int flags, int srow, int scol, int erow, int ecol, int border,
                        int border_attr, int text_attr) {
    // Bit 2 centres the rows and bit 1 the columns, keeping the size. On 25 rows, rows 5 to 14
    // give top (25 + 5 - 14 - 1) / 2 = 7 and bottom 16, with the odd row left below.
    if (flags & 2) {
        int top = (k.state().rows + srow - erow - 1) / 2;
        erow = top + (erow - srow);
        srow = top;
    }
    if (flags & 1) {
        int left = (screen_cols + scol - ecol - 1) / 2;
        ecol = left + (ecol - scol);
        scol = left;
    }
    return open_window(k, srow, scol, erow, ecol, border, border_attr, text_attr);
}

// Closes the newest window only, so overlapping windows give back their saved cells in the reverse
// of the order they took them. Anything drawn inside the rectangle since it opened is lost.
int close_window(Kit& k) {
    auto* w = top_window(k);
    if (!w) {
        set_status(k, 2, "No active window");
        return 1;
    }
    std::size_t i = 0;
    for (int r = w->info.srow; r <= w->info.erow; ++r)
        for (int c = w->info.scol; c <= w->info.ecol; ++c)
            detail::cell(k, r, c) = w->covered[i++];
    // w dangles from here on, so the window beneath is looked up anew to take the cursor back.
    k.state().windows.pop_back();
    if (auto* under = top_window(k))
        place_screen_cursor(k, *under);
    set_status(k, 0);
    detail::touch(k);
    return 0;
}

namespace {

// Text in the top or bottom border of the active window.
int border_text(Kit& k, bool bottom, const std::string& text, int position, int attr) {
    auto* w = top_window(k);
    if (!w || w->info.border == border_none) {
        set_status(k, 2, "No window border for the title");
        return 1;
    }
    // The room leaves out both corners. With columns 10 to 29 it is 18 and the width 20; a text of
    // 6 then starts at column 11 on the left, 17 when centred (position 2), and 23 on the right
    // (position 3), ending just before the corner.
    int room = w->info.ecol - w->info.scol - 1;
    std::string t = text.substr(0, std::size_t(std::max(room, 0)));
    int width = w->info.ecol - w->info.scol + 1;
    int col;
    if (position == 2)
        col = w->info.scol + (width - int(t.size())) / 2;
    else if (position == 3)
        col = w->info.ecol - int(t.size());
    else
        col = w->info.scol + 1;
    const int row = bottom ? w->info.erow : w->info.srow;
    for (std::size_t i = 0; i < t.size(); ++i)
        put_cell(k, row, col + int(i), std::uint8_t(t[i]), attr);
    detail::touch(k);
    return 0;
}

}  // namespace

int set_window_title(Kit& k, const std::string& text, int position, int attr) {
    return border_text(k, false, text, position, attr);
}

int set_window_footer(Kit& k, const std::string& text, int position, int attr) {
    return border_text(k, true, text, position, attr);
}

std::optional<WindowInfo> active_window(Kit& k) {
    if (auto* w = top_window(k))
        return w->info;
    return std::nullopt;
}

int window_count(Kit& k) {
    return int(k.state().windows.size());
}

// ---- text -------------------------------------------------------------------

int print_text_at(Kit& k, int row, int col, int attr, const std::string& text) {
    // Each byte becomes a cell as it is, control codes included; put_text is the one that
    // interprets them. The cursor stays put, and text cut off or wholly outside still returns 0.
    write_in_area(k, text_area(k), row, col, attr, text);
    detail::touch(k);
    return 0;
}

int print_at(Kit& k, int row, int col, int attr, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = detail::format_text(format, ap);
    va_end(ap);
    return print_text_at(k, row, col, attr, text);
}

// Without a window the position is in screen coordinates, and a bad one returns 1 but leaves the
// status alone. Inside a window it is relative to the text area, and a bad one also sets status 2.
int move_cursor(Kit& k, int row, int col) {
    auto* w = top_window(k);
    if (!w) {
        if (!detail::on_screen(k, row, col))
            return 1;
        k.state().cursor.row = row;
        k.state().cursor.col = col;
        detail::touch(k);
        return 0;
    }
    if (row < 0 || col < 0 || row >= w->info.rows() || col >= w->info.cols()) {
        set_status(k, 2, "Cursor outside the window");
        return 1;
    }
    w->cur_row = row;
    w->cur_col = col;
    place_screen_cursor(k, *w);
    detail::touch(k);
    return 0;
}

// Writes from the cursor on and leaves the cursor after the text. Long lines neither wrap nor
// scroll: what passes the right edge or the bottom row is dropped.
int put_text(Kit& k, const std::string& text) {
    auto* w = top_window(k);
    WindowInfo area = text_area(k);
    int row = w ? w->cur_row : k.state().cursor.row;
    int col = w ? w->cur_col : k.state().cursor.col;
    int attr = area.text_attr;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = std::uint8_t(text[i]);
        // An escape byte, the letter A and one more byte change the attribute for the rest of this
        // call and take no column. The length test makes sure the third byte exists; an incomplete
        // sequence is written as ordinary characters.
        if (c == 0x1B && i + 2 < text.size() && text[i + 1] == 'A') {
            attr = std::uint8_t(text[i + 2]);
            i += 2;
        } else if (c == '\b') {
            if (col > 0)
                --col;
        } else if (c == '\n') {
            ++row;
            col = 0;
        } else if (c == '\r') {
            col = 0;
        } else {
            // col may reach cols() but goes no further, so the rest of an overlong line is skipped
            // until a line feed or carriage return brings it back.
            if (row >= 0 && row < area.rows() && col >= 0 && col < area.cols())
                put_cell(k, area.top() + row, area.left() + col, c, attr);
            if (col < area.cols())
                ++col;
        }
    }
    // The cursor stays inside the area (on its last column after a full row).
    col = std::min(col, area.cols() - 1);
    // Line feeds can carry row below the area; the cursor is brought back to the last row, where
    // the next call starts writing.
    row = std::min(row, area.rows() - 1);
    if (w) {
        w->cur_row = row;
        w->cur_col = col;
        place_screen_cursor(k, *w);
    } else {
        k.state().cursor.row = row;
        k.state().cursor.col = col;
    }
    detail::touch(k);
    return 0;
}

// Uses screen coordinates and ignores windows. Text placed over an open window vanishes when that
// window closes, as its saved cells are put back.
void print_on_screen(Kit& k, int row, int col, int attr, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        put_cell(k, row, col + int(i), std::uint8_t(text[i]), attr);
    detail::touch(k);
}

// Both corners are included, and a reversed pair fills nothing. Parts off the screen are skipped
// by put_cell.
void fill_screen_area(Kit& k, int row0, int col0, int row1, int col1, std::uint8_t ch, int attr) {
    for (int r = row0; r <= row1; ++r)
        for (int c = col0; c <= col1; ++c)
            put_cell(k, r, c, ch, attr);
    detail::touch(k);
}

void clear_screen(Kit& k, int attr) {
    fill_screen_area(k, 0, 0, k.state().rows - 1, screen_cols - 1, ' ', attr);
}

// ---- reading back --------------------------------------------------------------

std::string screen_row(Kit& k, int row) {
    std::string s;
    if (row < 0 || row >= k.state().rows)
        return s;
    for (int c = 0; c < screen_cols; ++c)
        s += cp437_glyph(detail::cell(k, row, c).ch);
    return s;
}

// Gives 0 off the screen, which a cell can also hold, so 0 alone does not tell the two apart.
std::uint8_t char_at(Kit& k, int row, int col) {
    return detail::on_screen(k, row, col) ? detail::cell(k, row, col).ch : 0;
}
std::uint8_t attr_at(Kit& k, int row, int col) {
    return detail::on_screen(k, row, col) ? detail::cell(k, row, col).attr : 0;
}

std::vector<std::string> screen_rect(Kit& k, int row0, int col0, int row1, int col1) {
    std::vector<std::string> rows;
    for (int r = row0; r <= row1; ++r) {
        std::string s;
        for (int c = col0; c <= col1; ++c)
            s += cp437_glyph(char_at(k, r, c));
        rows.push_back(s);
    }
    return rows;
}

// This is the live vector, not a snapshot: later drawing shows through the reference.
const std::vector<Cell>& screen_cells(Kit& k) {
    return k.state().cells;
}

// ---- saving and restoring ---------------------------------------------------------

int screen_file(Kit& k, int save, const std::string& path) {
    // The screen's own size: a copy made on a screen of other rows is short.
    const std::size_t size = k.state().cells.size() * 2;
    // Two bytes for each cell, character then attribute, so cell 3 sits in bytes 6 and 7.
    std::vector<std::uint8_t> bytes(size);
    if (save) {
        for (std::size_t i = 0; i < k.state().cells.size(); ++i) {
            bytes[2 * i] = k.state().cells[i].ch;
            bytes[2 * i + 1] = k.state().cells[i].attr;
        }
        dos::File file = k.env().create(path);
        if (!file)
            return 1;
        bool written = file.write(bytes.data(), size).ok();
        // close stands first so that it runs even after a failed write; both must succeed for 0.
        return file.close().ok() && written ? 0 : 2;
    }
    dos::File file = k.env().open(path, dos::Access::read);
    if (!file)
        return 1;
    dos::IoCount n = file.read(bytes.data(), size);
    // The whole file is read before any cell changes, so a short or failed read leaves the screen
    // as it was.
    if (!n.ok() || n.value != (long long)size)
        return 2;
    for (std::size_t i = 0; i < k.state().cells.size(); ++i)
        k.state().cells[i] = Cell{bytes[2 * i], bytes[2 * i + 1]};
    detail::touch(k);
    return 0;
}

// Saves or restores the cells alone, not the windows or the cursor. A missing copy, or one of
// another screen size, is ignored; a restore uses the copy up and returns null.
std::unique_ptr<ScreenCopy> screen_memory(Kit& k, int save, std::unique_ptr<ScreenCopy> copy) {
    if (save)
        return std::make_unique<ScreenCopy>(k.state().cells);
    if (copy && copy->size() == k.state().cells.size()) {
        k.state().cells = *copy;
        detail::touch(k);
    }
    return nullptr;
}

}  // namespace kit

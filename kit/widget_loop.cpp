/*
 * Brackets a widget's modal loop: begin_widget pushes a cursor state that end_widget pops, so the
 * two must be called in pairs.
 */
#include "kit/widget_loop.h"

namespace kit::detail {

void begin_widget(Kit& k, const MenuCallback& open_callback) {
    push_cursor(k, 0, -1, -1, -1);
    if (open_callback)
        open_callback();
    set_status(k, 0);
}

bool inside_window(const Event& e, const WindowInfo& w) {
    return e.row >= w.srow && e.row <= w.erow && e.col >= w.scol && e.col <= w.ecol;
}

bool click_leaves(Kit& k, const Event& e, const WindowInfo& w) {
    // Button 2 is the right one; the terminal back end maps curses' button 3 to it.
    return e.kind == Event::Kind::mouse && e.button == 2 &&
           (mouse_mode(k) == 1 || !inside_window(e, w));
}

int end_widget(Kit& k, int result) {
    pop_cursor(k);
    // Read before the window closes, so that a result of -1 keeps the loop's status.
    const int left_with = status(k);
    close_window(k);  // resets the status
    set_status(k, result >= 0 ? 0 : left_with);
    return result;
}

}  // namespace kit::detail

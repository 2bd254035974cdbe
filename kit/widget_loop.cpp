#include "kit/widget_loop.h"

namespace kit::detail {

void begin_widget(const MenuCallback& open_callback) {
    push_cursor(0, -1, -1, -1);
    if (open_callback)
        open_callback();
    set_status(0);
}

bool inside_window(const Event& e, const WindowInfo& w) {
    return e.row >= w.srow && e.row <= w.erow && e.col >= w.scol && e.col <= w.ecol;
}

bool click_leaves(const Event& e, const WindowInfo& w) {
    return e.kind == Event::Kind::mouse && e.button == 2 &&
           (mouse_mode() == 1 || !inside_window(e, w));
}

int end_widget(int result) {
    pop_cursor();
    const int left_with = status();
    close_window();  // resets the status
    set_status(result >= 0 ? 0 : left_with);
    return result;
}

}  // namespace kit::detail

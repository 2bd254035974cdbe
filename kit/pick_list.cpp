// Pick lists: entries in a scrolling window, one chosen with the bar.
#include <algorithm>

#include "dos/names.h"
#include "kit/state.h"
#include "kit/widget_loop.h"
#include "kit/widgets.h"

namespace kit {

namespace {

using detail::RunningList;

// A stack, as a callback may run another list inside this one: back() is the innermost. The
// pointers lead to locals of running pick_list calls.
std::vector<RunningList*>& running(Kit& k) {
    return k.state().pick_lists;
}

// Leading spaces are skipped, so an indented entry is found by its letter; a blank or empty entry
// gives 0, which same_letter never matches.
char first_char(const std::string& s) {
    std::size_t at = s.find_first_not_of(' ');
    return at == std::string::npos ? 0 : s[at];
}

bool same_letter(char a, int key_c) {
    return a && key_c && dos::fold_case(a) == dos::fold_case(char(key_c));
}

}  // namespace

// Works on the innermost running list, and does nothing when none runs. The callback is called at
// once with the current index, so its display is right before the bar first moves.
void set_pick_highlight_callback(Kit& k, HighlightCallback callback) {
    if (running(k).empty())
        return;
    RunningList& list = *running(k).back();
    list.on_highlight = std::move(callback);
    if (list.on_highlight)
        list.on_highlight(list.current);
}

int pick_list(Kit& k, int srow, int scol, int erow, int ecol, int border, int border_attr,
              int text_attr, int bar_attr, const std::vector<std::string>& entries, int initial,
              MenuCallback open_callback) {
    if (!open_window(k, srow, scol, erow, ecol, border, border_attr, text_attr))
        return -1;
    const WindowInfo w = *active_window(k);
    const int rows = w.rows();
    const int cols = w.cols();
    if (rows <= 0 || cols <= 0) {
        // Closed before the status is set, because a successful close_window resets the status to
        // 0 and would wipe out the failure.
        close_window(k);
        set_status(k, 2, "Pick list window too small");
        return -1;
    }
    const int n = int(entries.size());

    RunningList list;
    // An empty list needs its own case: clamp with an upper limit of -1 below the lower limit 0 is
    // undefined.
    list.current = n == 0 ? 0 : std::clamp(initial, 0, n - 1);
    // Registered before begin_widget gets open_callback, so that callback can already set the
    // highlight callback.
    running(k).push_back(&list);
    int& current = list.current;
    // Puts the bar near the middle without scrolling past the end: with 10 rows and 30 entries,
    // current 15 gives top 10, and 28 gives 20. A list shorter than the window starts at 0.
    int top = std::max(0, std::min(current - rows / 2, n - rows));

    auto draw = [&]() {
        for (int r = 0; r < rows; ++r) {
            int i = top + r;
            std::string line = i < n ? entries[std::size_t(i)] : std::string();
            // Pads with spaces to wipe what stood there before, and cuts entries wider than the
            // window.
            line.resize(std::size_t(cols), ' ');
            print_text_at(k, r, 0, i == current && i < n ? bar_attr : text_attr, line);
        }
    };
    auto move_to = [&](int index) {
        if (n == 0)
            return;
        index = std::clamp(index, 0, n - 1);
        if (index < top)
            top = index;
        if (index >= top + rows)
            top = index - rows + 1;
        bool moved = index != current;
        current = index;
        draw();
        if (moved && list.on_highlight)
            list.on_highlight(current);
    };

    draw();
    detail::begin_widget(k, open_callback);
    int result = -1;
    for (;;) {
        Event e = wait_event(k);
        if (e.kind == Event::Kind::mouse) {
            if (detail::click_leaves(k, e, w)) {
                set_status(k, 1);
                break;
            }
            const bool inside = detail::inside_window(e, w);
            if (e.button != 1)
                continue;
            const int r = e.row - w.top();
            if (e.col >= w.left() && e.col < w.left() + cols && r >= 0 && r < rows && top + r < n) {
                move_to(top + r);
                result = current;
                break;
            }
            if (inside && r < 0)  // the top border scrolls up, the bottom down
                move_to(current - 1);
            else if (inside && r >= rows)
                move_to(current + 1);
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
            if (n == 0)
                continue;
            result = current;
            break;
        }
        if (code == key::Up)
            move_to(current - 1);
        else if (code == key::Down)
            move_to(current + 1);
        else if (code == key::PgUp)
            move_to(current - rows);
        else if (code == key::PgDn)
            move_to(current + rows);
        else if (code == key::Home || code == key::CtrlPgUp || code == key::CtrlHome)
            move_to(0);
        else if (code == key::End || code == key::CtrlPgDn || code == key::CtrlEnd)
            move_to(n - 1);
        else if (key_char(code) > 0x20) {
            // Starts after the current entry and wraps, so repeating a letter goes through its
            // matches: with 4 entries and current 3, it tries 0, 1, 2, 3.
            for (int step = 1; step <= n; ++step) {
                int i = (current + step) % n;
                if (same_letter(first_char(entries[std::size_t(i)]), key_char(code))) {
                    move_to(i);
                    break;
                }
            }
        }
    }
    // The pointer must go before list does; lists run from callbacks have popped theirs by now, so
    // the last one is ours.
    running(k).pop_back();
    return detail::end_widget(k, result);
}

}  // namespace kit

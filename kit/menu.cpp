// Building and running menus.
#include "kit/menu.h"

#include "dos/names.h"
#include "kit/state.h"

namespace kit {

namespace detail {

namespace {

// A stack of the menus begun but not yet ended. Its back is the innermost one, which takes the
// items and is the one menu_end closes.
std::vector<std::unique_ptr<MenuDef>>& building(Kit& k) {
    return k.state().menus_building;
}
// Holds the last outermost menu that menu_end completed, until menu_run takes it out.
std::unique_ptr<MenuDef>& finished(Kit& k) {
    return k.state().menu_finished;
}

// A zero `a` matches nothing, so an item without a hot letter cannot be chosen by a character.
bool same_letter(char a, char b) {
    return a && dos::fold_case(a) == dos::fold_case(b);
}

int fail(Kit& k, const std::string& reason) {
    set_status(k, 2, reason);
    return 2;
}

// Falls back to the first selectable item when no selectable one has the tag: stepping on from the
// last index wraps to 0. Gives -1 when nothing can be selected.
int index_of_tag(const MenuDef& m, int tag) {
    for (std::size_t i = 0; i < m.items.size(); ++i) {
        if (m.items[i].tag == tag && m.items[i].selectable())
            return int(i);
    }
    return step_item(m, int(m.items.size()) - 1, 1);
}

}  // namespace

// The span is in window columns, not screen columns. Drawing and mouse hits both use it, so the
// area that answers a click is the bar as drawn. With width 0, a vertical item at column 2 of a
// 20-column window gets 18 columns.
Span bar_span(const MenuDef& m, const MenuItem& item, int window_cols) {
    int width = m.bar_width;
    if (width <= 0) {
        if (m.type == menu_vertical)
            width = window_cols - item.col;  // the bar spans the window
        else
            width = int(item.text.size()) + m.text_offset;
    }
    return Span{item.col, width};
}

void draw_menu_item(Kit& k, const MenuDef& m, const MenuItem& item, bool highlighted) {
    auto w = active_window(k);
    if (!w)
        return;
    Span span = bar_span(m, item, w->cols());
    int base = !item.selectable() ? m.unselectable_attr : m.text_attr;
    if (highlighted)
        base = m.bar_attr;
    // An item placed beyond the window's right edge gives a negative width, which would turn into
    // a huge size without the max.
    std::string line(std::size_t(std::max(span.width, 0)), ' ');
    for (std::size_t i = 0; i < item.text.size(); ++i) {
        std::size_t at = std::size_t(m.text_offset) + i;
        if (at < line.size())
            line[at] = item.text[i];
    }
    print_text_at(k, item.row, span.first, base, line);
    if (highlighted || !item.selectable())
        return;
    // Only the first occurrence of the hot letter is overprinted in its own colour, whatever its
    // case in the text.
    for (std::size_t i = 0; i < item.text.size(); ++i) {
        if (same_letter(item.hot_char, item.text[i])) {
            print_text_at(k, item.row, span.first + m.text_offset + int(i), m.hot_attr,
                          std::string(1, item.text[i]));
            break;
        }
    }
}

// Tries n places, so the last one tried is `i` itself: a sole selectable item steps to itself. `i`
// may be -1, from which a step of 1 starts at item 0. An empty menu gives -1.
int step_item(const MenuDef& m, int i, int step) {
    int n = int(m.items.size());
    for (int k = 1; k <= n; ++k) {
        // The remainder of a negative number is negative in C++, hence the added n: from item 0 of
        // 5 back by one, -1 becomes 4.
        int j = ((i + step * k) % n + n) % n;
        if (m.items[std::size_t(j)].selectable())
            return j;
    }
    return -1;
}

// Calls itself for submenus, each level with its own window, help and cursor entries. Once those
// are pushed, the loop is left only by break, so that the pops at the end always match.
int run_menu(Kit& k, MenuDef& m) {
    if (!open_window(k, m.srow, m.scol, m.erow, m.ecol, m.border, m.border_attr, m.window_attr))
        return -1;
    // Runs with the menu's window active and before the items are drawn, so items cover whatever
    // it prints in their places.
    if (m.open_callback)
        m.open_callback();
    int current = index_of_tag(m, m.first_tag);
    if (current < 0) {
        close_window(k);
        set_status(k, 2, "Menu has no selectable item");
        return -1;
    }
    help_push_current(k);
    push_cursor(k, 0, -1, -1, -1);
    int next_key = m.type == menu_vertical ? key::Down : key::Right;
    int prev_key = m.type == menu_vertical ? key::Up : key::Left;
    int result = -1;
    for (std::size_t i = 0; i < m.items.size(); ++i)
        draw_menu_item(k, m, m.items[i], false);
    for (;;) {
        draw_menu_item(k, m, m.items[std::size_t(current)], true);
        help_set(k, m.items[std::size_t(current)].help_category);
        Event e = wait_event(k);
        int chosen = -1;
        int moved = current;
        if (e.kind == Event::Kind::mouse) {
            auto w = active_window(k);
            bool inside =
                e.row >= w->srow && e.row <= w->erow && e.col >= w->scol && e.col <= w->ecol;
            // Right click cancels outside the window; inside it, only in mouse mode 1.
            if (e.button == 2 && (!inside || mouse_mode(k) == 1)) {
                set_status(k, 1);
                break;
            }
            // There is no early exit, so where bars overlap the later item gets the click.
            for (std::size_t i = 0; i < m.items.size() && e.button == 1; ++i) {
                const auto& it = m.items[i];
                Span s = bar_span(m, it, w->cols());
                if (it.selectable() && e.row == w->top() + it.row && e.col >= w->left() + s.first &&
                    e.col < w->left() + s.first + s.width)
                    chosen = int(i);
            }
        } else if (e.kind == Event::Kind::key) {
            int code = e.code;
            if (code == key::Esc) {
                set_status(k, 1);
                break;
            }
            if (code == key::Enter) {
                chosen = current;
            } else if (code == next_key) {
                moved = step_item(m, current, 1);
            } else if (code == prev_key) {
                moved = step_item(m, current, -1);
            } else if (code == key::Home) {
                moved = step_item(m, -1, 1);
            } else if (code == key::End) {
                moved = step_item(m, 0, -1);
            } else {
                // The first matching item wins. Esc, Enter, Home, End and the menu's two arrow
                // keys are handled before this, so an item's hot key with one of those codes is
                // not reached.
                for (std::size_t i = 0; i < m.items.size() && chosen < 0; ++i) {
                    const auto& it = m.items[i];
                    if (!it.selectable())
                        continue;
                    if ((it.hot_key && it.hot_key == code) ||
                        (key_char(code) && same_letter(it.hot_char, char(key_char(code)))))
                        chosen = int(i);
                }
            }
        }
        if (moved != current) {
            draw_menu_item(k, m, m.items[std::size_t(current)], false);
            current = moved;
            continue;
        }
        if (chosen < 0)
            continue;
        // A click or hot key can choose an item away from the bar, so the bar moves there before
        // anything runs.
        draw_menu_item(k, m, m.items[std::size_t(current)], false);
        current = chosen;
        draw_menu_item(k, m, m.items[std::size_t(current)], true);
        help_set(k, m.items[std::size_t(current)].help_category);
        MenuItem& it = m.items[std::size_t(current)];
        if (it.submenu) {
            int tag = run_menu(k, *it.submenu);
            // A chosen tag or a failure ends this level too, and so passes up through every open
            // menu.
            if (tag >= 0 || status(k) > 1) {
                result = tag;
                break;
            }
            continue;  // Esc in the submenu comes back here
        }
        if (it.select) {
            it.select();
            continue;
        }
        result = it.tag;
        set_status(k, 0);
        break;
    }
    // Read before the clean-up calls, so that nothing they do to the status hides whether Esc or a
    // failure ended the menu.
    int outcome = status(k);
    pop_cursor(k);
    help_pop(k);
    close_window(k);
    set_status(k, result >= 0 ? 0 : outcome);
    return result;
}

}  // namespace detail

using detail::building;
using detail::finished;

int menu_begin(Kit& k, int srow, int scol, int erow, int ecol, int border, int border_attr,
               int text_attr, MenuCallback open_callback, int item_count) {
    // menu_end hangs a submenu on the last item of the enclosing menu, so that item must already
    // exist.
    if (!building(k).empty() && building(k).back()->items.empty())
        return detail::fail(k, "Submenu without an item to carry it");
    if (item_count <= 0)
        return detail::fail(k, "Menu without items");
    auto m = std::make_unique<detail::MenuDef>();
    m->srow = srow;
    m->scol = scol;
    m->erow = erow;
    m->ecol = ecol;
    m->border = border;
    m->border_attr = border_attr;
    m->window_attr = text_attr;
    m->open_callback = std::move(open_callback);
    m->item_count = item_count;
    building(k).push_back(std::move(m));
    set_status(k, 0);
    return 0;
}

int menu_item(Kit& k, int row, int col, const std::string& text, char hot_char, int tag, int flags,
              MenuCallback select, int hot_key, int help_category) {
    if (building(k).empty())
        return detail::fail(k, "Menu item outside a menu");
    auto& m = *building(k).back();
    // The count given to menu_begin is an upper limit; menu_end accepts fewer items.
    if (int(m.items.size()) >= m.item_count)
        return detail::fail(k, "Too many menu items");
    detail::MenuItem it;
    it.row = row;
    it.col = col;
    it.text = text;
    it.hot_char = hot_char;
    it.tag = tag;
    it.flags = flags;
    it.select = std::move(select);
    it.hot_key = hot_key;
    it.help_category = help_category;
    m.items.push_back(std::move(it));
    return 0;
}

int menu_end(Kit& k, int first_tag, int type, int bar_width, int text_offset, int text_attr,
             int hot_attr, int unselectable_attr, int bar_attr) {
    if (building(k).empty())
        return detail::fail(k, "Menu end without a menu");
    if (type != detail::menu_bar && type != detail::menu_vertical)
        return detail::fail(k, "Unknown menu type");
    auto m = std::move(building(k).back());
    building(k).pop_back();
    if (m->items.empty())
        return detail::fail(k, "Menu without items");
    m->first_tag = first_tag;
    m->type = type;
    m->bar_width = bar_width;
    m->text_offset = text_offset;
    m->text_attr = text_attr;
    m->hot_attr = hot_attr;
    m->unselectable_attr = unselectable_attr;
    m->bar_attr = bar_attr;
    // With an outer menu still being built, this one becomes its latest item's submenu; otherwise
    // it is ready to run and replaces any finished menu not yet run.
    if (!building(k).empty())
        building(k).back()->items.back().submenu = std::move(m);
    else
        finished(k) = std::move(m);
    set_status(k, 0);
    return 0;
}

int menu_run(Kit& k) {
    if (!finished(k)) {
        detail::fail(k, "No menu to run");
        return -1;
    }
    // Taking the menu out means it runs once and must be built again for another run. A callback
    // can also build and run a menu of its own without destroying this one.
    auto m = std::move(finished(k));
    return detail::run_menu(k, *m);
}

}  // namespace kit

// Entry forms: fields edited in place in their callers' buffers.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "kit/state.h"
#include "kit/widget_loop.h"
#include "kit/widgets.h"

namespace kit {

namespace {

using Position = detail::FieldPosition;
using Field = detail::FormField;
using Form = detail::FormDef;

// Holds the form being built. form_begin, form_field and form_field_when_full fill it, and
// form_run takes it away.
Form& form(Kit& k) {
    return k.state().form;
}

// Records the reason with status 2 and returns that 2, so a caller can report and leave in one
// statement.
int fail(Kit& k, const std::string& reason) {
    set_status(k, 2, reason);
    return 2;
}

// Gives one position per "F", "*", "#", "U" or "<...>" group, so the number of positions is the
// width of the field. For example "<YN>##" gives three: a list of "YN" and two digits. An empty
// format, an unknown character, an empty list "<>" and a list without ">" give nothing.
std::optional<std::vector<Position>> parse_format(const std::string& format) {
    std::vector<Position> out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c == '<') {
            std::size_t end = format.find('>', i + 1);
            if (end == std::string::npos || end == i + 1)
                return std::nullopt;
            out.push_back({'<', format.substr(i + 1, end - i - 1)});
            // Jumps to the ">"; the loop's own increment then steps past it.
            i = end;
        } else if (c == 'F' || c == '*' || c == '#' || c == 'U') {
            out.push_back({c, {}});
        } else {
            return std::nullopt;
        }
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

// Judges a character exactly as given; upper-casing is the work of take. Bytes from 0x80 up pass
// "F" and "*" but not "#" or "U".
bool accepts(const Position& p, std::uint8_t c) {
    switch (p.kind) {
        case 'F':
            // "\" takes the place of DOS's "/": here "/" separates directories.
            return c > 0x20 && c != 0x7F && !std::strchr("\"*? ;,=+<>|[]\\", c);
        case '#':
            return c >= '0' && c <= '9';
        case 'U':
            // The 0x80 limit keeps "U" to ASCII letters even where the locale counts more bytes as
            // letters.
            return std::isalpha(c) && c < 0x80;
        case '<':
            return p.listed.find(char(c)) != std::string::npos;
        default:
            return c >= 0x20 && c != 0x7F;
    }
}

// The character to store for a typed one, or nothing when the position
// refuses it. In upper-case mode a listed lower-case letter is taken in
// upper case, and an upper-case letter answers a list of lower ones.
std::optional<std::uint8_t> take(const Field& f, int pos, std::uint8_t c) {
    const Position& p = f.positions[std::size_t(pos)];
    // The upper-case form is tried first, so with a list "Yy" a typed "y" is stored as "Y".
    if (f.mode & field_upper) {
        std::uint8_t up = c < 0x80 ? std::uint8_t(std::toupper(c)) : c;
        if (accepts(p, up))
            return up;
    }
    if (accepts(p, c))
        return c;
    return std::nullopt;
}

// The editing copy of a field: its width, blank-filled.
std::string load_text(const Field& f) {
    // strnlen stops at the width, so the text is read correctly even if no terminator lies within
    // it. A shorter value is then padded, because the editing code relies on one character per
    // position.
    std::string text(f.buffer, strnlen(f.buffer, std::size_t(f.width())));
    text.resize(std::size_t(f.width()), ' ');
    return text;
}

// Writes at most width characters and a terminator, so the buffer needs width + 1 bytes. With
// field_trim "AB  " is stored as "AB" and a blank field as an empty string; otherwise the padding
// is stored too.
void store_text(const Field& f, const std::string& text) {
    std::string value = text;
    if (f.mode & field_trim) {
        std::size_t end = value.find_last_not_of(' ');
        value.resize(end == std::string::npos ? 0 : end + 1);
    }
    std::memcpy(f.buffer, value.data(), value.size());
    f.buffer[value.size()] = '\0';
}

void draw_field(Kit& k, const Field& f, const std::string& text, int attr) {
    print_text_at(k, f.row, f.col, attr, text);
}

// The index just after the last character that is not a blank: 2 for "AB  ", 0 for a blank text.
int last_non_blank_end(const std::string& text) {
    std::size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? 0 : int(end) + 1;
}

}  // namespace

// Starts a form, dropping one that was begun but not run. The calls go form_begin, then form_field
// for the fields, then form_run. A bad count is refused before the pending form is touched.
int form_begin(Kit& k, int field_attr, int active_attr, int field_count) {
    if (field_count <= 0)
        return fail(k, "Form without fields");
    Form& f = form(k);
    f = Form{};
    f.begun = true;
    f.field_attr = field_attr;
    f.active_attr = active_attr;
    f.capacity = field_count;
    set_status(k, 0);
    return 0;
}

// Adds a field at a row and column of the window that is active when form_run is called. The
// buffer is kept by pointer, so it must stay alive until form_run returns. A refused field leaves
// the form as it was, without that field.
int form_field(Kit& k, int row, int col, char* buffer, const std::string& format, int mode, int tag,
               int /*flags*/, FieldValidator validator, int help_category) {
    Form& f = form(k);
    if (!f.begun)
        return fail(k, "Form field outside a form");
    if (int(f.fields.size()) >= f.capacity)
        return fail(k, "Too many form fields");
    if (!buffer)
        return fail(k, "Form field without a buffer");
    auto positions = parse_format(format);
    if (!positions)
        return fail(k, "Bad form field format");
    Field field;
    field.row = row;
    field.col = col;
    field.buffer = buffer;
    field.positions = std::move(*positions);
    field.mode = mode;
    field.tag = tag;
    field.validator = std::move(validator);
    field.help_category = help_category;
    f.fields.push_back(std::move(field));
    return 0;
}

// Applies to the field added last, so it must follow that field's form_field call.
int form_field_when_full(Kit& k, FieldFull on_full) {
    Form& f = form(k);
    if (!f.begun || f.fields.empty())
        return fail(k, "No form field to watch");
    f.fields.back().on_full = std::move(on_full);
    return 0;
}

// Runs the form until it is accepted (status 0) or left with Esc (status 1); a form that can't run
// gives status 2. Changes go to the callers' buffers as they are typed, and Esc puts the old bytes
// back.
int form_run(Kit& k, int first_tag) {
    // The form is moved out and the shared one reset first, so a validator or hot key handler can
    // build and run a form of its own meanwhile. A failed run uses the form up as well.
    Form f = std::move(form(k));
    form(k) = Form{};
    if (!f.begun || f.fields.empty()) {
        fail(k, "No form to run");
        return status(k);
    }
    auto w = active_window(k);
    if (!w) {
        fail(k, "Form without a window");
        return status(k);
    }
    const int n = int(f.fields.size());

    // Every buffer as it was, byte for byte, for Esc.
    std::vector<std::vector<char>> saved;
    std::vector<std::string> texts;
    for (const auto& field : f.fields) {
        // The extra byte is the terminator's place, which store_text may write.
        saved.emplace_back(field.buffer, field.buffer + field.width() + 1);
        texts.push_back(load_text(field));
    }
    for (int i = 0; i < n; ++i)
        draw_field(k, f.fields[std::size_t(i)], texts[std::size_t(i)], f.field_attr);

    // The first field is the start when no tag matches; among equal tags the earliest field wins.
    int current = 0;
    for (int i = 0; i < n; ++i) {
        if (f.fields[std::size_t(i)].tag == first_tag) {
            current = i;
            break;
        }
    }
    bool insert = false;
    int pos = 0;
    bool fresh = true;  // nothing typed since the field was entered
    // Saves the caller's help category, since help_set below replaces the current one for the
    // field being edited. help_pop at the end brings it back.
    help_push_current(k);
    push_cursor(k, 1, 1, -1, -1);
    set_status(k, 0);

    // Draws the field being left in the normal colour before current changes; the main loop draws
    // the new one as active.
    auto enter_field = [&](int index) {
        draw_field(k, f.fields[std::size_t(current)], texts[std::size_t(current)], f.field_attr);
        current = index;
        pos = 0;
        fresh = true;
    };
    // The validator gets the blank-filled text at full width, not the trimmed value in the buffer.
    // A field without a validator passes.
    auto valid = [&]() {
        const Field& field = f.fields[std::size_t(current)];
        return !field.validator || field.validator(texts[std::size_t(current)]);
    };

    for (;;) {
        Field& field = f.fields[std::size_t(current)];
        std::string& text = texts[std::size_t(current)];
        const int width = field.width();
        // Just typed into the last position: the next character has no room.
        const bool past_end = pos >= width;
        pos = std::clamp(pos, 0, width - 1);
        draw_field(k, field, text, f.active_attr);
        help_set(k, field.help_category);
        // Field positions count from the window's corner and the cursor from the screen's, hence
        // the sums. The larger cursor shows insert mode.
        push_cursor(k, 1, insert ? 8 : 1, w->top() + field.row, w->left() + field.col + pos);
        Event e = wait_event(k);
        // Popped right after the wait, so the many continue paths below can't leave an entry on
        // the cursor stack.
        pop_cursor(k);

        bool changed = false;
        if (e.kind == Event::Kind::mouse) {
            if (detail::click_leaves(k, e, *w)) {
                // Turned into a key so that it takes the restoring path of Esc below.
                e = Event::key_event(key::Esc);
            } else {
                for (int i = 0; i < n && e.button == 1; ++i) {
                    const Field& g = f.fields[std::size_t(i)];
                    int r = w->top() + g.row, c = w->left() + g.col;
                    // With the window's left at 5, a field at column 10 of width 4 answers columns
                    // 15 to 18.
                    if (e.row != r || e.col < c || e.col >= c + g.width())
                        continue;
                    // A click can't leave a field whose content is refused; a click inside the
                    // current field just moves the cursor.
                    if (i != current && !valid())
                        break;
                    if (i != current)
                        enter_field(i);
                    pos = e.col - c;
                    // After a click the next digit edits a numeric field at that spot instead of
                    // replacing the whole value.
                    fresh = false;
                    break;
                }
                continue;
            }
        }
        const int code = e.code;
        const int ch = key_char(code);
        if (code == key::Esc) {
            for (int i = 0; i < n; ++i) {
                const Field& g = f.fields[std::size_t(i)];
                // Goes over the whole form, since fields left earlier have already been stored.
                std::memcpy(g.buffer, saved[std::size_t(i)].data(), saved[std::size_t(i)].size());
                draw_field(k, g, load_text(g), f.field_attr);
            }
            set_status(k, 1);
            break;
        }
        // Enter accepts the form in the last field; in the others it moves on like Tab.
        if (code == key::Enter && current == n - 1) {
            if (!valid())
                continue;
            draw_field(k, field, text, f.field_attr);
            set_status(k, 0);
            break;
        }
        if (code == key::Enter || code == key::Tab || code == key::Down) {
            // Wraps round: with three fields, field 2 is followed by field 0.
            if (valid())
                enter_field((current + 1) % n);
            continue;
        }
        if (code == key::ShiftTab || code == key::Up) {
            // Going back asks no validator, so a half-filled field can be left this way. Adding n
            // keeps the remainder from going negative: with three fields, 0 goes to 2.
            enter_field((current + n - 1) % n);
            continue;
        }
        if (code == key::Left) {
            pos = std::max(pos - 1, 0);
        } else if (code == key::Right) {
            pos = std::min(pos + 1, width - 1);
        } else if (code == key::Home) {
            pos = 0;
        } else if (code == key::End) {
            // In a full field the end lies outside, so the cursor stays on the last character:
            // "ABCD" gives 3, "AB  " gives 2.
            pos = std::min(last_non_blank_end(text), width - 1);
        } else if (code == key::Ins) {
            insert = !insert;
        } else if (code == key::Backspace) {
            if (pos > 0) {
                --pos;
                text.erase(std::size_t(pos), 1);
                // Refills the end so that the text keeps its full width.
                text.push_back(' ');
                changed = true;
            }
        } else if (code == key::Del) {
            text.erase(std::size_t(pos), 1);
            text.push_back(' ');
            changed = true;
        } else if (ch >= 0x20 && ch != 0x7F) {
            // The first character typed into a numeric field replaces it.
            std::string next = text;
            int at = pos;
            if (fresh && (field.mode & field_numeric)) {
                next.assign(std::size_t(width), ' ');
                at = 0;
            }
            auto c = take(field, at, std::uint8_t(ch));
            if (!c)
                continue;
            // Called for a character that the position would take but that has no room: in insert
            // mode when the last position is filled, otherwise when the previous one went into the
            // last position. The character itself is dropped.
            if (field.on_full && (insert ? next.back() != ' ' : past_end)) {
                field.on_full();
                if (past_end)
                    pos = width;  // still past the end for the next one
                continue;
            }
            if (insert) {
                if (next.back() != ' ')
                    continue;  // no room
                next.insert(std::size_t(at), 1, char(*c));
                // Drops the blank at the end to restore the width: "AB  " with "X" inserted at 1
                // becomes "AXB ".
                next.pop_back();
                // What moved right must still suit its new position.
                bool fits = true;
                for (int i = at + 1; i < width && fits; ++i) {
                    std::uint8_t m = std::uint8_t(next[std::size_t(i)]);
                    // Blanks suit every position. In a field "F#" holding "A ", inserting "B" in
                    // front would push "A" onto the digit position, so it is refused.
                    fits = m == ' ' || accepts(field.positions[std::size_t(i)], m);
                }
                if (!fits)
                    continue;
            } else {
                next[std::size_t(at)] = char(*c);
            }
            text = next;
            pos = at + 1;
            changed = true;
        }
        // Moving the cursor also ends the fresh state, so the value is then edited rather than
        // replaced. Ins leaves it alone, as it touches neither text nor position.
        if (code != key::Ins)
            fresh = false;
        if (changed)
            store_text(field, text);
    }
    pop_cursor(k);
    help_pop(k);
    return status(k);
}

}  // namespace kit

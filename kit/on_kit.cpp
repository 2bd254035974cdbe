// The kit's functions on the kit given: each makes that kit the current one
// for the call.
#include <cstdarg>
#include <cstdio>

#include "kit/state.h"

namespace kit {

using detail::UseKit;

// The named local keeps k current until the closing brace; an unnamed temporary would be gone
// before the next statement. The call without k picks the overload that has no Kit parameter, so
// the function does not call itself.
int screen_rows(Kit& k) {
    UseKit use(k);
    return screen_rows();
}

const Look& look(Kit& k) {
    UseKit use(k);
    return look();
}

// Takes the keys by value and moves them on, so a caller that passes a temporary or a moved vector
// pays for no copy here.
HeadlessBackend& use_headless(Kit& k, std::vector<int> keys) {
    UseKit use(k);
    return use_headless(std::move(keys));
}

HeadlessBackend& use_headless_events(Kit& k, std::vector<Event> script) {
    UseKit use(k);
    return use_headless_events(std::move(script));
}

Backend* backend(Kit& k) {
    UseKit use(k);
    return backend();
}

HeadlessBackend* headless(Kit& k) {
    UseKit use(k);
    return headless();
}

void flush(Kit& k) {
    UseKit use(k);
    flush();
}

// The return expression is evaluated before the local use is destroyed, so the question is still
// answered for k and not for the kit that was current before.
bool flush_due(Kit& k) {
    UseKit use(k);
    return flush_due();
}

void shutdown(Kit& k) {
    UseKit use(k);
    shutdown();
}

void suspend(Kit& k) {
    UseKit use(k);
    suspend();
}

void resume(Kit& k) {
    UseKit use(k);
    resume();
}

void remove_on_signal(Kit& k, const std::string& path) {
    UseKit use(k);
    remove_on_signal(path);
}

int status(Kit& k) {
    UseKit use(k);
    return status();
}

void set_status(Kit& k, int status, const std::string& reason) {
    UseKit use(k);
    set_status(status, reason);
}

// Hands on a reference, not a copy; a caller that wants to keep the text across later kit calls
// should copy it.
const std::string& status_text(Kit& k) {
    UseKit use(k);
    return status_text();
}

void kit_fatal(Kit& k) {
    UseKit use(k);
    kit_fatal();
}

void kit_fatal(Kit& k, const std::string& reason) {
    UseKit use(k);
    kit_fatal(reason);
}

// The coordinates, border and attributes are all plain ints in a row, so a swapped pair compiles
// without a word; keep this order equal to the inner call's.
int open_window(Kit& k, int srow, int scol, int erow, int ecol, int border, int border_attr,
                int text_attr) {
    UseKit use(k);
    return open_window(srow, scol, erow, ecol, border, border_attr, text_attr);
}

int open_centred_window(Kit& k, int flags, int srow, int scol, int erow, int ecol, int border,
                        int border_attr, int text_attr) {
    UseKit use(k);
    return open_centred_window(flags, srow, scol, erow, ecol, border, border_attr, text_attr);
}

int close_window(Kit& k) {
    UseKit use(k);
    return close_window();
}

int set_window_title(Kit& k, const std::string& text, int position, int attr) {
    UseKit use(k);
    return set_window_title(text, position, attr);
}

int set_window_footer(Kit& k, const std::string& text, int position, int attr) {
    UseKit use(k);
    return set_window_footer(text, position, attr);
}

// An empty optional means that k has no window open; test it before reading the coordinates.
std::optional<WindowInfo> active_window(Kit& k) {
    UseKit use(k);
    return active_window();
}

int window_count(Kit& k) {
    UseKit use(k);
    return window_count();
}

int print_text_at(Kit& k, int row, int col, int attr, const std::string& text) {
    UseKit use(k);
    return print_text_at(row, col, attr, text);
}

int move_cursor(Kit& k, int row, int col) {
    UseKit use(k);
    return move_cursor(row, col);
}

int put_text(Kit& k, const std::string& text) {
    UseKit use(k);
    return put_text(text);
}

void print_on_screen(Kit& k, int row, int col, int attr, const std::string& text) {
    UseKit use(k);
    print_on_screen(row, col, attr, text);
}

void fill_screen_area(Kit& k, int row0, int col0, int row1, int col1, std::uint8_t ch, int attr) {
    UseKit use(k);
    fill_screen_area(row0, col0, row1, col1, ch, attr);
}

void clear_screen(Kit& k, int attr) {
    UseKit use(k);
    clear_screen(attr);
}

std::string screen_row(Kit& k, int row) {
    UseKit use(k);
    return screen_row(row);
}

std::uint8_t char_at(Kit& k, int row, int col) {
    UseKit use(k);
    return char_at(row, col);
}

std::uint8_t attr_at(Kit& k, int row, int col) {
    UseKit use(k);
    return attr_at(row, col);
}

std::vector<std::string> screen_rect(Kit& k, int row0, int col0, int row1, int col1) {
    UseKit use(k);
    return screen_rect(row0, col0, row1, col1);
}

const std::vector<Cell>& screen_cells(Kit& k) {
    UseKit use(k);
    return screen_cells();
}

// A non-zero save writes the screen to path, zero reads it back. The result is a code to check: 0
// for success, non-zero for a failure.
int screen_file(Kit& k, int save, const std::string& path) {
    UseKit use(k);
    return screen_file(save, path);
}

// The copy is owned by this call once passed in, so the caller's pointer is empty afterwards,
// whatever save says. The result belongs to the caller.
std::unique_ptr<ScreenCopy> screen_memory(Kit& k, int save, std::unique_ptr<ScreenCopy> copy) {
    UseKit use(k);
    return screen_memory(save, std::move(copy));
}

// The stack of saved cursors is part of each kit's State, so a push on one kit must be matched by
// a pop on the same kit.
void push_cursor(Kit& k, int visible, int size, int row, int col) {
    UseKit use(k);
    push_cursor(visible, size, row, col);
}

void pop_cursor(Kit& k) {
    UseKit use(k);
    pop_cursor();
}

CursorShape cursor(Kit& k) {
    UseKit use(k);
    return cursor();
}

int wait_key(Kit& k) {
    UseKit use(k);
    return wait_key();
}

// k stays current for the whole wait, not just at its start, so code that runs inside the wait and
// uses the functions without a Kit works on k.
Event wait_event(Kit& k) {
    UseKit use(k);
    return wait_event();
}

int read_raw_key(Kit& k) {
    UseKit use(k);
    return read_raw_key();
}

void flush_input(Kit& k) {
    UseKit use(k);
    flush_input();
}

char get_yes_no_key(Kit& k, char default_answer) {
    UseKit use(k);
    return get_yes_no_key(default_answer);
}

void delay_ticks(Kit& k, std::uint32_t n) {
    UseKit use(k);
    delay_ticks(n);
}

void hide_mouse(Kit& k) {
    UseKit use(k);
    hide_mouse();
}

void show_mouse(Kit& k) {
    UseKit use(k);
    show_mouse();
}

bool mouse_shown(Kit& k) {
    UseKit use(k);
    return mouse_shown();
}

void home_mouse(Kit& k) {
    UseKit use(k);
    home_mouse();
}

// Modes are stacked in the kit's own State; pair this with pop_mouse_mode on the same kit.
void push_mouse_mode(Kit& k, int mode) {
    UseKit use(k);
    push_mouse_mode(mode);
}

void pop_mouse_mode(Kit& k) {
    UseKit use(k);
    pop_mouse_mode();
}

int mouse_mode(Kit& k) {
    UseKit use(k);
    return mouse_mode();
}

// The handler is moved on, and the current kit set here lasts only for this call. A handler that
// must work on a certain kit should name it in its own calls.
void set_hot_key(Kit& k, int code, std::function<void()> handler) {
    UseKit use(k);
    set_hot_key(code, std::move(handler));
}

void clear_hot_key(Kit& k, int code) {
    UseKit use(k);
    clear_hot_key(code);
}

// Both lists travel by value: the one given is moved in, and the one returned is the caller's to
// keep and hand back later.
HotKeyList swap_key_handlers(Kit& k, HotKeyList list) {
    UseKit use(k);
    return swap_key_handlers(std::move(list));
}

// Starts a definition kept in k's State until it is finished, so menu_begin, the menu_item calls,
// menu_end and menu_run must all name the same kit. A submenu is built on top of its parent in the
// same place.
int menu_begin(Kit& k, int srow, int scol, int erow, int ecol, int border, int border_attr,
               int text_attr, MenuCallback open_callback, int item_count) {
    UseKit use(k);
    return menu_begin(srow, scol, erow, ecol, border, border_attr, text_attr,
                      std::move(open_callback), item_count);
}

// select is moved on, so the callback and whatever it captured must stay valid until the menu has
// run, not just until this returns.
int menu_item(Kit& k, int row, int col, const std::string& text, char hot_char, int tag, int flags,
              MenuCallback select, int hot_key, int help_category) {
    UseKit use(k);
    return menu_item(row, col, text, hot_char, tag, flags, std::move(select), hot_key,
                     help_category);
}

int menu_end(Kit& k, int first_tag, int type, int bar_width, int text_offset, int text_attr,
             int hot_attr, int unselectable_attr, int bar_attr) {
    UseKit use(k);
    return menu_end(first_tag, type, bar_width, text_offset, text_attr, hot_attr, unselectable_attr,
                    bar_attr);
}

// Returns only when the menu has ended, so k is current while the menu's callbacks run.
int menu_run(Kit& k) {
    UseKit use(k);
    return menu_run();
}

int help_define(Kit& k, const std::string& file, int hot_key, int window_attr, int border_attr,
                int text_attr, int highlight_attr, int bar_attr, int border) {
    UseKit use(k);
    return help_define(file, hot_key, window_attr, border_attr, text_attr, highlight_attr, bar_attr,
                       border);
}

// The categories are stacked per kit; each push needs its help_pop on the same kit.
void help_push(Kit& k, int category) {
    UseKit use(k);
    help_push(category);
}

void help_push_current(Kit& k) {
    UseKit use(k);
    help_push_current();
}

void help_pop(Kit& k) {
    UseKit use(k);
    help_pop();
}

void help_set(Kit& k, int category) {
    UseKit use(k);
    help_set(category);
}

int help_current(Kit& k) {
    UseKit use(k);
    return help_current();
}

void help_show(Kit& k) {
    UseKit use(k);
    help_show();
}

HotKeyList help_hot_key_only(Kit& k) {
    UseKit use(k);
    return help_hot_key_only();
}

std::vector<std::string> help_section(Kit& k, int category) {
    UseKit use(k);
    return help_section(category);
}

int form_begin(Kit& k, int field_attr, int active_attr, int field_count) {
    UseKit use(k);
    return form_begin(field_attr, active_attr, field_count);
}

// The field keeps the raw buffer pointer, not a copy of the text, so the buffer has to outlive the
// form_run that edits it. The form being filled is k's, the one form_begin started.
int form_field(Kit& k, int row, int col, char* buffer, const std::string& format, int mode, int tag,
               int flags, FieldValidator validator, int help_category) {
    UseKit use(k);
    return form_field(row, col, buffer, format, mode, tag, flags, std::move(validator),
                      help_category);
}

int form_field_when_full(Kit& k, FieldFull on_full) {
    UseKit use(k);
    return form_field_when_full(std::move(on_full));
}

int form_run(Kit& k, int first_tag) {
    UseKit use(k);
    return form_run(first_tag);
}

// The entries are passed by reference all the way and read while the list runs; a callback must
// not change that vector meanwhile.
int pick_list(Kit& k, int srow, int scol, int erow, int ecol, int border, int border_attr,
              int text_attr, int bar_attr, const std::vector<std::string>& entries, int initial,
              MenuCallback open_callback) {
    UseKit use(k);
    return pick_list(srow, scol, erow, ecol, border, border_attr, text_attr, bar_attr, entries,
                     initial, std::move(open_callback));
}

void set_pick_highlight_callback(Kit& k, HighlightCallback callback) {
    UseKit use(k);
    set_pick_highlight_callback(std::move(callback));
}

// The attributes come here as bar, text, border, the reverse of pick_list's border, text, bar;
// since all are ints, mixing them up shows only on the screen.
std::optional<std::string> file_picker(Kit& k, const std::string& pattern, int bar_attr,
                                       int text_attr, int border_attr, int border, int srow,
                                       int scol, int erow, int ecol, int flags,
                                       MenuCallback open_callback) {
    UseKit use(k);
    return file_picker(pattern, bar_attr, text_attr, border_attr, border, srow, scol, erow, ecol,
                       flags, std::move(open_callback));
}

int colour_picker(Kit& k, int row, int col, int border, int current, int flags,
                  MenuCallback open_callback) {
    UseKit use(k);
    return colour_picker(row, col, border, current, flags, std::move(open_callback));
}

// Formats the text first and then goes through print_text_at with k, which is why no UseKit is
// needed here. The format must match its arguments as with printf.
int print_at(Kit& k, int row, int col, int attr, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    // The arguments are read twice, once to measure and once to write. A va_list is used up by
    // vsnprintf, so the first pass works on a copy and ap stays fresh for the second.
    va_list copy;
    va_copy(copy, ap);
    // With no buffer and size 0, vsnprintf only returns the length it needs, without the
    // terminator: "%d rows" with 25 gives 7. A negative result means a failure and leads to an
    // empty text below.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(std::size_t(n > 0 ? n : 0), '\0');
    // The size passed is one more than the text's, for the terminator, which lands on the string's
    // own closing null; with size() alone the last character would be cut.
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, ap);
    va_end(ap);
    return print_text_at(k, row, col, attr, text);
}

}  // namespace kit

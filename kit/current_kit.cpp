// The kit's functions on the current kit: each hands the current kit to its
// form that takes the kit. They go once every caller hands its kit.
#include <cstdarg>

#include "kit/state.h"
#include "kit/widgets.h"

namespace kit {

// The forms that test current() for null can be called with no kit at all; this one then answers
// with the default height. The call inside passes a Kit, so overload resolution picks the other
// form and this one does not call itself.
int screen_rows() {
    Kit* k = current();
    return k ? screen_rows(*k) : default_screen_rows;
}

const Look& look() {
    // A reference is returned, so the fallback has to outlive the call: it is built on the first
    // call and kept until the program ends.
    static const Look defaults;
    Kit* k = current();
    return k ? look(*k) : defaults;
}

// Formats the text here and goes on to print_text_at, since a variable argument list cannot be
// passed on as it came. The list is closed only after format_text has read it.
int print_at(int row, int col, int attr, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = detail::format_text(format, ap);
    va_end(ap);
    return print_text_at(detail::current_kit(), row, col, attr, text);
}

HeadlessBackend& use_headless(std::vector<int> keys) {
    std::vector<Event> script;
    for (int code : keys)
        script.push_back(Event::key_event(code));
    return use_headless_events(std::move(script));
}

Backend* backend() {
    Kit* k = current();
    return k ? backend(*k) : nullptr;
}

HeadlessBackend* headless() {
    Kit* k = current();
    return k ? headless(*k) : nullptr;
}

void flush() {
    if (Kit* k = current())
        flush(*k);
}

bool flush_due() {
    Kit* k = current();
    return k && flush_due(*k);
}

// Does nothing without a current kit, so a path that cleans up can call it whether or not there is
// one.
void shutdown() {
    if (Kit* k = current())
        shutdown(*k);
}

// This and resume each look the current kit up for themselves, so the pair reaches the same kit
// only if the current one has not changed in between.
void suspend() {
    if (Kit* k = current())
        suspend(*k);
}

void resume() {
    if (Kit* k = current())
        resume(*k);
}

void remove_on_signal(const std::string& path) {
    if (Kit* k = current())
        remove_on_signal(*k, path);
}

// From here on most forms go through detail::current_kit, which gives a kit and not a pointer: no
// null test stands here, and there is no fallback value as in screen_rows.
int status() {
    return status(detail::current_kit());
}

void set_status(int status, const std::string& reason) {
    set_status(detail::current_kit(), status, reason);
}

// Nothing is copied on the way: the caller gets the reference that the kit's form returns, and
// should copy the text to keep it past later calls.
const std::string& status_text() {
    return status_text(detail::current_kit());
}

// The attribute is a promise to the compiler that holds only as long as the kit's form does not
// return either; coming back from here would be undefined behaviour.
[[noreturn]] void kit_fatal() {
    kit_fatal(detail::current_kit());
}

[[noreturn]] void kit_fatal(const std::string& reason) {
    kit_fatal(detail::current_kit(), reason);
}

// Zero means that no window was opened; colour_picker gives up on it. The border style comes
// before the two attributes, and as all are plain ints the compiler does not catch a swap.
int open_window(int srow, int scol, int erow, int ecol, int border, int border_attr,
                int text_attr) {
    return open_window(detail::current_kit(), srow, scol, erow, ecol, border, border_attr,
                       text_attr);
}

// Here flags comes first, ahead of the four edges, unlike in open_window, so changing a call from
// one to the other shifts every argument.
int open_centred_window(int flags, int srow, int scol, int erow, int ecol, int border,
                        int border_attr, int text_attr) {
    return open_centred_window(detail::current_kit(), flags, srow, scol, erow, ecol, border,
                               border_attr, text_attr);
}

int close_window() {
    return close_window(detail::current_kit());
}

int set_window_title(const std::string& text, int position, int attr) {
    return set_window_title(detail::current_kit(), text, position, attr);
}

int set_window_footer(const std::string& text, int position, int attr) {
    return set_window_footer(detail::current_kit(), text, position, attr);
}

std::optional<WindowInfo> active_window() {
    return active_window(detail::current_kit());
}

int window_count() {
    return window_count(detail::current_kit());
}

int print_text_at(int row, int col, int attr, const std::string& text) {
    return print_text_at(detail::current_kit(), row, col, attr, text);
}

int move_cursor(int row, int col) {
    return move_cursor(detail::current_kit(), row, col);
}

int put_text(const std::string& text) {
    return put_text(detail::current_kit(), text);
}

void print_on_screen(int row, int col, int attr, const std::string& text) {
    print_on_screen(detail::current_kit(), row, col, attr, text);
}

void fill_screen_area(int row0, int col0, int row1, int col1, std::uint8_t ch, int attr) {
    fill_screen_area(detail::current_kit(), row0, col0, row1, col1, ch, attr);
}

void clear_screen(int attr) {
    clear_screen(detail::current_kit(), attr);
}

std::string screen_row(int row) {
    return screen_row(detail::current_kit(), row);
}

std::uint8_t char_at(int row, int col) {
    return char_at(detail::current_kit(), row, col);
}

std::uint8_t attr_at(int row, int col) {
    return attr_at(detail::current_kit(), row, col);
}

std::vector<std::string> screen_rect(int row0, int col0, int row1, int col1) {
    return screen_rect(detail::current_kit(), row0, col0, row1, col1);
}

const std::vector<Cell>& screen_cells() {
    return screen_cells(detail::current_kit());
}

int screen_file(int save, const std::string& path) {
    return screen_file(detail::current_kit(), save, path);
}

// Ownership goes both ways: the caller's copy is moved into the kit's form, and the caller owns
// whatever comes back, which is freed at once if the result is dropped.
std::unique_ptr<ScreenCopy> screen_memory(int save, std::unique_ptr<ScreenCopy> copy) {
    return screen_memory(detail::current_kit(), save, std::move(copy));
}

// Push and pop each act on the kit that is current at that moment, so both must run under the same
// one; the mouse mode pair below works the same way.
void push_cursor(int visible, int size, int row, int col) {
    push_cursor(detail::current_kit(), visible, size, row, col);
}

void pop_cursor() {
    pop_cursor(detail::current_kit());
}

CursorShape cursor() {
    return cursor(detail::current_kit());
}

int wait_key() {
    return wait_key(detail::current_kit());
}

Event wait_event() {
    return wait_event(detail::current_kit());
}

int read_raw_key() {
    return read_raw_key(detail::current_kit());
}

// Unlike the reading calls around it, this one does nothing without a current kit, as flush does.
void flush_input() {
    if (Kit* k = current())
        flush_input(*k);
}

char get_yes_no_key(char default_answer) {
    return get_yes_no_key(detail::current_kit(), default_answer);
}

void delay_ticks(std::uint32_t n) {
    delay_ticks(detail::current_kit(), n);
}

void hide_mouse() {
    hide_mouse(detail::current_kit());
}

void show_mouse() {
    show_mouse(detail::current_kit());
}

bool mouse_shown() {
    return mouse_shown(detail::current_kit());
}

void home_mouse() {
    home_mouse(detail::current_kit());
}

void push_mouse_mode(int mode) {
    push_mouse_mode(detail::current_kit(), mode);
}

void pop_mouse_mode() {
    pop_mouse_mode(detail::current_kit());
}

int mouse_mode() {
    return mouse_mode(detail::current_kit());
}

void set_hot_key(int code, std::function<void()> handler) {
    set_hot_key(detail::current_kit(), code, std::move(handler));
}

void clear_hot_key(int code) {
    clear_hot_key(detail::current_kit(), code);
}

HotKeyList swap_key_handlers(HotKeyList list) {
    return swap_key_handlers(detail::current_kit(), std::move(list));
}

// A menu takes several calls, down to menu_run, and each looks the current kit up anew: the
// current kit must stay the same until the last one, or the parts would go to different kits.
int menu_begin(int srow, int scol, int erow, int ecol, int border, int border_attr, int text_attr,
               MenuCallback open_callback, int item_count) {
    return menu_begin(detail::current_kit(), srow, scol, erow, ecol, border, border_attr, text_attr,
                      std::move(open_callback), item_count);
}

int menu_item(int row, int col, const std::string& text, char hot_char, int tag, int flags,
              MenuCallback select, int hot_key, int help_category) {
    return menu_item(detail::current_kit(), row, col, text, hot_char, tag, flags, std::move(select),
                     hot_key, help_category);
}

int menu_end(int first_tag, int type, int bar_width, int text_offset, int text_attr, int hot_attr,
             int unselectable_attr, int bar_attr) {
    return menu_end(detail::current_kit(), first_tag, type, bar_width, text_offset, text_attr,
                    hot_attr, unselectable_attr, bar_attr);
}

int menu_run() {
    return menu_run(detail::current_kit());
}

int help_define(const std::string& file, int hot_key, int window_attr, int border_attr,
                int text_attr, int highlight_attr, int bar_attr, int border) {
    return help_define(detail::current_kit(), file, hot_key, window_attr, border_attr, text_attr,
                       highlight_attr, bar_attr, border);
}

void help_push(int category) {
    help_push(detail::current_kit(), category);
}

void help_push_current() {
    help_push_current(detail::current_kit());
}

void help_pop() {
    help_pop(detail::current_kit());
}

void help_set(int category) {
    help_set(detail::current_kit(), category);
}

int help_current() {
    return help_current(detail::current_kit());
}

void help_show() {
    help_show(detail::current_kit());
}

HotKeyList help_hot_key_only() {
    return help_hot_key_only(detail::current_kit());
}

std::vector<std::string> help_section(int category) {
    return help_section(detail::current_kit(), category);
}

int form_begin(int field_attr, int active_attr, int field_count) {
    return form_begin(detail::current_kit(), field_attr, active_attr, field_count);
}

// Only the pointer to the buffer is handed on, so the buffer stays the caller's and has to live
// for as long as the form can use it.
int form_field(int row, int col, char* buffer, const std::string& format, int mode, int tag,
               int flags, FieldValidator validator, int help_category) {
    return form_field(detail::current_kit(), row, col, buffer, format, mode, tag, flags,
                      std::move(validator), help_category);
}

int form_field_when_full(FieldFull on_full) {
    return form_field_when_full(detail::current_kit(), std::move(on_full));
}

int form_run(int first_tag) {
    return form_run(detail::current_kit(), first_tag);
}

// file_picker reads the result as an index into entries, and a negative one as no choice.
int pick_list(int srow, int scol, int erow, int ecol, int border, int border_attr, int text_attr,
              int bar_attr, const std::vector<std::string>& entries, int initial,
              MenuCallback open_callback) {
    return pick_list(detail::current_kit(), srow, scol, erow, ecol, border, border_attr, text_attr,
                     bar_attr, entries, initial, std::move(open_callback));
}

void set_pick_highlight_callback(HighlightCallback callback) {
    set_pick_highlight_callback(detail::current_kit(), std::move(callback));
}

// Gives the absolute path of the chosen file, or nothing if the user leaves or the pattern has no
// wildcard part, as with "docs/".
std::optional<std::string> file_picker(const std::string& pattern, int bar_attr, int text_attr,
                                       int border_attr, int border, int srow, int scol, int erow,
                                       int ecol, int flags, MenuCallback open_callback) {
    return file_picker(detail::current_kit(), pattern, bar_attr, text_attr, border_attr, border,
                       srow, scol, erow, ecol, flags, std::move(open_callback));
}

// The result is an attribute from 0 to 255, or -1, which has to be tested for before the value is
// narrowed to a byte, where it would turn into 0xFF.
int colour_picker(int row, int col, int border, int current, int flags,
                  MenuCallback open_callback) {
    return colour_picker(detail::current_kit(), row, col, border, current, flags,
                         std::move(open_callback));
}

}  // namespace kit

// The kit object; its status, the cursor stack, the mouse modes, hot keys
// and the waits for keys and time.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/env.h"
#include "kit/state.h"

namespace kit {

// Input and output must both be a terminal, so a redirected run counts as having none.
bool process_has_terminal() {
    const char* term = std::getenv("TERM");
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && term && *term &&
           std::strcmp(term, "dumb") != 0;
}

int screen_rows(Kit& k) {
    return k.state().rows;
}

namespace detail {

// Hands the whole screen and the cursor to the back end. Does nothing while there is no back end.
void flush_now(Kit& k) {
    auto& s = k.state();
    if (!s.backend)
        return;
    s.backend->flush(s.cells, s.cursor);
    s.dirty = false;
    s.last_flush = std::chrono::steady_clock::now();
}

// True at most about every 30 milliseconds, and just for back ends that show changes between
// waits.
bool flush_interval_over(const State& s) {
    return s.backend && s.backend->shows_between_waits() &&
           std::chrono::steady_clock::now() - s.last_flush >= std::chrono::milliseconds(30);
}

// To be called after a change to the screen. In a burst of changes most are merely marked; the
// next due flush or the next wait shows them together.
void touch(Kit& k) {
    auto& s = k.state();
    s.dirty = true;
    if (flush_interval_over(s))
        flush_now(k);
}

std::string format_text(const char* format, va_list ap) {
    va_list copy;
    // The measuring pass uses up its argument list, so it gets a copy and the real pass keeps the
    // original.
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, ap);
    return text;
}

}  // namespace detail

// ---- the kit ------------------------------------------------------------------------

Kit::Kit(dos::Env& env, std::unique_ptr<Backend> backend)
    : env_(env), state_(std::make_unique<detail::State>()) {
    // Shares the path of a later restart, so a new kit and a restarted one begin in the same
    // state.
    restart(std::move(backend));
}

Kit::~Kit() {
    if (state_->backend) {
        // Shows what was drawn since the last wait before the back end closes.
        detail::flush_now(*this);
        state_->backend->shutdown();
    }
}

// Uses the terminal when there is a maker and a usable terminal, and the headless back end
// otherwise. If the maker fails, the caller chooses between headless and a null result; the maker
// receives the failure string to explain itself.
std::unique_ptr<Kit> Kit::start(dos::Env& env, TerminalMaker terminal, std::string& failure,
                                bool headless_when_unusable) {
    std::unique_ptr<Backend> backend;
    if (terminal && process_has_terminal())
        backend = terminal(env, failure);
    else
        backend = std::make_unique<HeadlessBackend>();
    if (!backend && headless_when_unusable)
        backend = std::make_unique<HeadlessBackend>();
    if (!backend)
        return nullptr;
    return std::make_unique<Kit>(env, std::move(backend));
}

// Replaces the back end and resets the shared state: hot keys, help, cursor stack, mouse modes and
// status are gone afterwards. The handler set by on_fatal belongs to the kit itself and stays.
void Kit::restart(std::unique_ptr<Backend> backend) {
    // The old back end is shut down before the new one draws its first screen.
    if (state_->backend)
        state_->backend->shutdown();
    *state_ = detail::State{};
    // A null back end means headless, so the kit has one from here on.
    state_->backend = backend ? std::move(backend) : std::make_unique<HeadlessBackend>();
    state_->rows = std::max(state_->backend->rows(), min_screen_rows);
    state_->cells.assign(std::size_t(state_->rows) * screen_cols, Cell{});
    state_->backend->flush(state_->cells, state_->cursor);
    state_->dirty = false;
    state_->last_flush = std::chrono::steady_clock::now();
}

void Kit::on_fatal(std::function<void(const std::string& line)> handler) {
    on_fatal_ = std::move(handler);
}

const Look& look(Kit& k) {
    return k.look();
}

// ---- start and end ----------------------------------------------------------------

HeadlessBackend& use_headless_events(Kit& k, std::vector<Event> script) {
    // As many rows as the screen it replaces: a test sets them once.
    auto b = std::make_unique<HeadlessBackend>(std::move(script), &k.env(), k.state().rows);
    // The kit owns the back end; the reference returned is good until the next restart or the end
    // of the kit.
    HeadlessBackend& ref = *b;
    k.restart(std::move(b));
    return ref;
}

HeadlessBackend& use_headless(Kit& k, std::vector<int> keys) {
    std::vector<Event> script;
    for (int code : keys)
        script.push_back(Event::key_event(code));
    return use_headless_events(k, std::move(script));
}

Backend* backend(Kit& k) {
    return k.state().backend.get();
}
// Null when the kit runs on another kind of back end.
HeadlessBackend* headless(Kit& k) {
    return dynamic_cast<HeadlessBackend*>(backend(k));
}

void flush(Kit& k) {
    detail::flush_now(k);
}

bool flush_due(Kit& k) {
    return detail::flush_interval_over(k.state());
}

// The back end stays in place and the destructor shuts it down again, so its shutdown has to bear
// a second call.
void shutdown(Kit& k) {
    detail::flush_now(k);
    k.state().backend->shutdown();
}

void suspend(Kit& k) {
    detail::flush_now(k);
    k.state().backend->suspend();
}

// The reverse order of suspend: the back end must be working again before the screen is sent to
// it.
void resume(Kit& k) {
    k.state().backend->resume();
    detail::flush_now(k);
}

void remove_on_signal(Kit& k, const std::string& path) {
    k.state().backend->remove_on_signal(path);
}

// ---- status ------------------------------------------------------------------------

int status(Kit& k) {
    return k.state().status;
}

void set_status(Kit& k, int s, const std::string& reason) {
    k.state().status = s;
    // The text is replaced just by a failure with a reason, so it outlives later successes and a
    // plain Esc.
    if (s > 1 && !reason.empty())
        k.state().status_text = reason;
}

const std::string& status_text(Kit& k) {
    return k.state().status_text;
}

// Adds a full stop unless the reason ends in one or in "!": "prog" and "Bad format" give "prog:
// Bad format." and a newline.
std::string fatal_line(const std::string& program, const std::string& reason) {
    std::string line = program + ": " + (reason.empty() ? "Unknown failure of the screen" : reason);
    if (line.back() != '.' && line.back() != '!')
        line += '.';
    return line + "\n";
}

void kit_fatal(Kit& k, const std::string& reason) {
    set_status(k, 2, reason);
    kit_fatal(k);
}

// Does not return to its caller: if the handler comes back, or there is none, the failure is
// thrown.
void kit_fatal(Kit& k) {
    // Closes the screen first, so that the handler can write its line to the ordinary terminal.
    shutdown(k);
    const std::string line = fatal_line(k.program_name(), k.state().status_text);
    if (auto handler = k.fatal_handler())
        handler(line);
    throw KitFailure{line};
}

// ---- cursor ----------------------------------------------------------------------------

void push_cursor(Kit& k, int visible, int size, int row, int col) {
    auto& s = k.state();
    // The cursor is saved before the changes, so one pop undoes them together. A value of -1 or
    // one out of range leaves that part as it was, without affecting the others.
    s.cursor_stack.push_back(s.cursor);
    if (visible >= 0)
        s.cursor.visible = visible != 0;
    if (size >= 0 && size < 255)
        s.cursor.size = size;
    if (row >= 0 && row < s.rows)
        s.cursor.row = row;
    if (col >= 0 && col < screen_cols)
        s.cursor.col = col;
    detail::touch(k);
}

void pop_cursor(Kit& k) {
    auto& s = k.state();
    // A pop too many changes nothing.
    if (s.cursor_stack.empty())
        return;
    s.cursor = s.cursor_stack.back();
    s.cursor_stack.pop_back();
    detail::touch(k);
}

CursorShape cursor(Kit& k) {
    return k.state().cursor;
}

// ---- mouse -------------------------------------------------------------------------------

void hide_mouse(Kit& k) {
    // Hiding is counted: after two calls the mouse is shown again by the second show_mouse. Extra
    // show_mouse calls don't take the count below 0.
    ++k.state().mouse_hidden;
}
void show_mouse(Kit& k) {
    if (k.state().mouse_hidden > 0)
        --k.state().mouse_hidden;
}
bool mouse_shown(Kit& k) {
    return k.state().mouse_hidden == 0;
}
void home_mouse(Kit&) {}
void push_mouse_mode(Kit& k, int mode) {
    k.state().mouse_modes.push_back(mode);
}
void pop_mouse_mode(Kit& k) {
    if (!k.state().mouse_modes.empty())
        k.state().mouse_modes.pop_back();
}
// The innermost mode counts, and 0 stands when none was pushed. wait_key turns clicks into keys in
// mode 1.
int mouse_mode(Kit& k) {
    return k.state().mouse_modes.empty() ? 0 : k.state().mouse_modes.back();
}

// ---- hot keys ------------------------------------------------------------------------------

void set_hot_key(Kit& k, int code, std::function<void()> handler) {
    // Removes an earlier handler first, so a code set this way has one handler, the latest.
    clear_hot_key(k, code);
    k.state().hot_keys.push_back(HotKey{code, std::move(handler)});
}

void clear_hot_key(Kit& k, int code) {
    auto& h = k.state().hot_keys;
    h.erase(
        std::remove_if(h.begin(), h.end(), [code](const HotKey& hot) { return hot.code == code; }),
        h.end());
}

// Returns the old list, which the caller passes back in to restore it.
HotKeyList swap_key_handlers(Kit& k, HotKeyList list) {
    HotKeyList old = std::move(k.state().hot_keys);
    k.state().hot_keys = std::move(list);
    return old;
}

// ---- waits ---------------------------------------------------------------------------------

Event wait_event(Kit& k) {
    auto& s = k.state();
    for (;;) {
        detail::flush_now(k);
        auto e = s.backend->next_event(-1);
        // No event just means another round, which also flushes what may have changed meanwhile.
        if (!e || e->kind == Event::Kind::none)
            continue;
        if (e->kind == Event::Kind::resize) {
            detail::flush_now(k);
            continue;
        }
        // While a hot key's handler runs only the help key works (help for
        // the handler's own forms), so no handler runs inside another.
        if (e->kind == Event::Kind::key &&
            (!s.in_hot_key || (s.help.hot_key && e->code == s.help.hot_key))) {
            auto it = std::find_if(s.hot_keys.begin(), s.hot_keys.end(),
                                   [&](const HotKey& hot) { return hot.code == e->code; });
            if (it != s.hot_keys.end()) {
                auto handler = it->handler;  // the handler may change the list
                // Restored rather than cleared: when the help key runs inside a handler, the outer
                // handler is still at work afterwards and must keep the other hot keys off.
                const bool nested = s.in_hot_key;
                s.in_hot_key = true;
                if (handler)
                    handler();
                s.in_hot_key = nested;
                continue;
            }
        }
        return *e;
    }
}

// In mouse mode 1 the first button counts as Enter and the second as Esc. Other mouse events are
// dropped and the wait goes on.
int wait_key(Kit& k) {
    for (;;) {
        Event e = wait_event(k);
        if (e.kind == Event::Kind::key)
            return e.code;
        if (e.kind == Event::Kind::mouse && mouse_mode(k) == 1) {
            if (e.button == 1)
                return key::Enter;
            if (e.button == 2)
                return key::Esc;
        }
    }
}

// Asks the back end directly, so hot keys don't run and a hot key's code is returned like the
// rest.
int read_raw_key(Kit& k) {
    detail::flush_now(k);
    return k.state().backend->read_raw_key();
}

void flush_input(Kit& k) {
    k.state().backend->flush_input();
}

// Returns yes_letter or no_letter whatever the case typed, the default on Enter and 0 on Esc.
// Other keys are ignored.
char get_yes_no_key(Kit& k, char default_answer) {
    for (;;) {
        int code = wait_key(k);
        char answer = 0;
        int c = key_char(code);
        if (code == key::Esc)
            return 0;
        if (code == key::Enter)
            answer = default_answer;
        else if (c == 'y' || c == 'Y')
            answer = yes_letter;
        else if (c == 'n' || c == 'N')
            answer = no_letter;
        else
            continue;
        // Echoes the answer and shows it at once, as the caller may not wait again for some time.
        put_text(k, std::string(1, answer));
        detail::flush_now(k);
        return answer;
    }
}

void delay_ticks(Kit& k, std::uint32_t n) {
    // Without this the pause would pass with the earlier screen still showing.
    detail::flush_now(k);
    k.state().backend->delay(n);
}

int read_equipment() {
    return 0;
}

}  // namespace kit

// Start and end of the kit, its status, the cursor stack, the mouse modes,
// hot keys and the waits for keys and time.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "services/dos/dos.h"
#include "services/kit/state.h"

namespace kit {

namespace detail {

State& state() {
    // Never destroyed: the terminal is given back at exit, after static
    // objects may already be gone.
    static State* s = new State;
    return *s;
}

// Hands over all cells and the cursor without testing the dirty flag. Before a back end is set
// nothing happens, and the flag stays as it was.
void flush_now() {
    auto& s = state();
    if (!s.backend)
        return;
    s.backend->flush(s.cells, s.cursor);
    s.dirty = false;
    s.last_flush = std::chrono::steady_clock::now();
}

bool flush_interval_over(const State& s) {
    return s.backend && s.backend->shows_between_waits() &&
           std::chrono::steady_clock::now() - s.last_flush >= std::chrono::milliseconds(30);
}

// Called after a change to the cells or cursor. A change less than 30 ms after the last flush
// stays in the cells until a later touch, wait or explicit flush shows it, so a burst of writes
// does not redraw each time.
void touch() {
    auto& s = state();
    s.dirty = true;
    if (flush_interval_over(s))
        flush_now();
}

}  // namespace detail

using detail::state;

namespace {

void shutdown_at_exit() {
    shutdown();
}

// Both input and output must be terminals and TERM must name a usable one; with either redirected,
// init() takes the headless back end.
bool on_a_terminal() {
    const char* term = std::getenv("TERM");
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && term && *term &&
           std::strcmp(term, "dumb") != 0;
}

}  // namespace

// ---- start and end ----------------------------------------------------------------

void init(std::unique_ptr<Backend> backend) {
    static bool registered = false;
    if (!registered) {
        std::atexit(shutdown_at_exit);
        registered = true;
    }
    // The old back end is shut down first, since assigning the fresh state destroys it. Windows,
    // cursor stack, hot keys, help and status go too, so hot keys must be set after this call.
    if (state().backend)
        state().backend->shutdown();
    state() = detail::State{};
    state().backend = std::move(backend);
    detail::flush_now();
}

int init() {
    if (started())
        return 0;
    if (on_a_terminal())
        init(make_terminal_backend());
    else
        init(std::make_unique<HeadlessBackend>());
    return status();
}

HeadlessBackend& use_headless_events(std::vector<Event> script) {
    dos::use_manual_clock(true);
    auto b = std::make_unique<HeadlessBackend>(std::move(script));
    // Taken before the move: the object keeps its address while the state owns it, so the
    // reference holds until the next init with a back end.
    HeadlessBackend& ref = *b;
    init(std::move(b));
    return ref;
}

HeadlessBackend& use_headless(std::vector<int> keys) {
    std::vector<Event> script;
    for (int k : keys)
        script.push_back(Event::key_event(k));
    return use_headless_events(std::move(script));
}

Backend* backend() {
    return state().backend.get();
}
HeadlessBackend* headless() {
    return dynamic_cast<HeadlessBackend*>(state().backend.get());
}
bool started() {
    return state().backend != nullptr;
}

void flush() {
    detail::flush_now();
}

bool flush_due() {
    auto& s = state();
    return s.backend && detail::flush_interval_over(s);
}

// The back end stays in the state, so started() remains true afterwards. Back ends must bear a
// second shutdown: kit_fatal() calls this, and then exit() runs it again through the exit handler.
void shutdown() {
    if (state().backend) {
        detail::flush_now();
        state().backend->shutdown();
    }
}

void suspend() {
    if (state().backend) {
        detail::flush_now();
        state().backend->suspend();
    }
}

void resume() {
    if (state().backend) {
        // The reverse of suspend(): the back end must be running again before the cells are drawn
        // on it.
        state().backend->resume();
        detail::flush_now();
    }
}

// ---- status ------------------------------------------------------------------------

int status() {
    return state().status;
}

void set_status(int s, const std::string& reason) {
    state().status = s;
    // The text changes only for a status above 1 with a reason, so a later set_status(0) leaves
    // the old reason for kit_fatal() to print.
    if (s > 1 && !reason.empty())
        state().status_text = reason;
}

const std::string& status_text() {
    return state().status_text;
}

void kit_fatal(const std::string& reason) {
    set_status(2, reason);
    kit_fatal();
}

void kit_fatal() {
    // Shut down before printing, so that the message lands on the terminal after it is given back.
    shutdown();
    std::string reason = state().status_text.empty() ? "Unknown failure" : state().status_text;
    std::fprintf(stderr, "\a\nTCXL window error : %s!\a\n", reason.c_str());
    std::fflush(stderr);
    std::exit(255);
}

// ---- cursor ----------------------------------------------------------------------------

void push_cursor(int visible, int size, int row, int col) {
    auto& s = state();
    // The whole cursor is saved before any change. An argument out of range leaves its part alone:
    // (-1, -1, 5, -1) moves only the row to 5.
    s.cursor_stack.push_back(s.cursor);
    if (visible >= 0)
        s.cursor.visible = visible != 0;
    if (size >= 0 && size < 255)
        s.cursor.size = size;
    if (row >= 0 && row < screen_rows)
        s.cursor.row = row;
    if (col >= 0 && col < screen_cols)
        s.cursor.col = col;
    detail::touch();
}

void pop_cursor() {
    auto& s = state();
    if (s.cursor_stack.empty())
        return;
    s.cursor = s.cursor_stack.back();
    s.cursor_stack.pop_back();
    detail::touch();
}

CursorShape cursor() {
    return state().cursor;
}

// ---- mouse -------------------------------------------------------------------------------

void hide_mouse() {
    // Hiding is counted: two hides need two shows. A show too many is ignored, so it cannot cancel
    // a later hide.
    ++state().mouse_hidden;
}
void show_mouse() {
    if (state().mouse_hidden > 0)
        --state().mouse_hidden;
}
bool mouse_shown() {
    return state().mouse_hidden == 0;
}
void home_mouse() {}
void push_mouse_mode(int mode) {
    state().mouse_modes.push_back(mode);
}
void pop_mouse_mode() {
    if (!state().mouse_modes.empty())
        state().mouse_modes.pop_back();
}
int mouse_mode() {
    return state().mouse_modes.empty() ? 0 : state().mouse_modes.back();
}

// ---- hot keys ------------------------------------------------------------------------------

void set_hot_key(int code, std::function<void()> handler) {
    // Removing the old entry first keeps one handler for each code. An empty handler still
    // swallows its key in wait_event().
    clear_hot_key(code);
    state().hot_keys.push_back(HotKey{code, std::move(handler)});
}

void clear_hot_key(int code) {
    auto& h = state().hot_keys;
    h.erase(std::remove_if(h.begin(), h.end(), [code](const HotKey& k) { return k.code == code; }),
            h.end());
}

HotKeyList swap_key_handlers(HotKeyList list) {
    HotKeyList old = std::move(state().hot_keys);
    state().hot_keys = std::move(list);
    return old;
}

// ---- waits ---------------------------------------------------------------------------------

Event wait_event() {
    // Shows the screen before each wait and returns the first event that is neither empty, a
    // resize nor a hot key's. Hot keys are handled here and the wait goes on, so callers never see
    // them.
    if (!started())
        init();
    auto& s = state();
    for (;;) {
        detail::flush_now();
        auto e = s.backend->next_event(-1);
        if (!e || e->kind == Event::Kind::none)
            continue;
        if (e->kind == Event::Kind::resize) {
            detail::flush_now();
            continue;
        }
        // While a hot key's handler runs only the help key works (help for
        // the handler's own forms), so no handler runs inside another.
        if (e->kind == Event::Kind::key &&
            (!s.in_hot_key || (s.help.hot_key && e->code == s.help.hot_key))) {
            auto it = std::find_if(s.hot_keys.begin(), s.hot_keys.end(),
                                   [&](const HotKey& k) { return k.code == e->code; });
            if (it != s.hot_keys.end()) {
                auto handler = it->handler;  // the handler may change the list
                // The help key can run inside another handler. Putting back the former value, not
                // false, keeps the other hot keys blocked until the outer handler returns.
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

int wait_key() {
    for (;;) {
        Event e = wait_event();
        if (e.kind == Event::Kind::key)
            return e.code;
        // Only in mouse mode 1 do clicks stand for keys; other mouse events are dropped and the
        // wait goes on.
        if (e.kind == Event::Kind::mouse && mouse_mode() == 1) {
            if (e.button == 1)
                return key::Enter;
            if (e.button == 2)
                return key::Esc;
        }
    }
}

// Asks the back end directly, past wait_event(), so hot keys do not run and a hot key's code comes
// back like any other.
int read_raw_key() {
    if (!started())
        init();
    detail::flush_now();
    return state().backend->read_raw_key();
}

void flush_input() {
    if (state().backend)
        state().backend->flush_input();
}

char get_yes_no_key(char default_answer) {
    for (;;) {
        int k = wait_key();
        char answer = 0;
        int c = key_char(k);
        // Esc gives 0 and writes nothing. Other accepted keys are echoed and returned as
        // yes_letter, no_letter or the default, so callers should compare with those and not with
        // the key typed.
        if (k == key::Esc)
            return 0;
        if (k == key::Enter)
            answer = default_answer;
        else if (c == 'y' || c == 'Y')
            answer = yes_letter;
        else if (c == 'n' || c == 'N')
            answer = no_letter;
        else
            continue;
        put_text(std::string(1, answer));
        detail::flush_now();
        return answer;
    }
}

void delay_ticks(std::uint32_t n) {
    if (!started())
        init();
    // Flushed first, so the latest changes are on the screen during the pause.
    detail::flush_now();
    state().backend->delay(n);
}

int read_equipment() {
    return 0;
}

// ---- the headless back end ----------------------------------------------------------------

HeadlessBackend::HeadlessBackend(std::vector<Event> script) : script_(std::move(script)) {}

void HeadlessBackend::flush(const std::vector<Cell>& cells, const CursorShape& cursor) {
    // The first flush starts from cells of zeros, so it counts each cell that differs from that.
    // Later ones count against the last flush: three cells altered give 3, and a cell changed and
    // changed back gives none.
    if (shown_.size() != cells.size())
        shown_.assign(cells.size(), Cell{0, 0});
    int changes = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (!(shown_[i] == cells[i])) {
            shown_[i] = cells[i];
            ++changes;
        }
    }
    cursor_ = cursor;
    last_changes_ = changes;
    ++flushes_;
}

std::optional<Event> HeadlessBackend::next_event(int) {
    // The hook runs before the event is taken, with the wait count not yet raised, so it sees the
    // screen as wait_event() has just flushed it.
    if (on_wait)
        on_wait(waits_);
    ++waits_;
    if (next_ < script_.size())
        return script_[next_++];
    // Once the script is used up every further wait gives Esc, so a run does not block for want of
    // input.
    ran_dry_ = true;
    return Event::key_event(key::Esc);
}

int HeadlessBackend::read_raw_key() {
    if (on_wait)
        on_wait(waits_);
    ++waits_;
    // Events that are not keys are used up on the way: with a mouse event and then a key, the key
    // is returned and the mouse event is gone.
    while (next_ < script_.size()) {
        const Event& e = script_[next_++];
        if (e.kind == Event::Kind::key)
            return e.code;
    }
    ran_dry_ = true;
    return key::Esc;
}

// Nothing is shown, so time need not pass: the manual clock moves on (a real
// clock is left alone, and the wait returns at once).
void HeadlessBackend::delay(std::uint32_t ticks) {
    dos::advance_manual_clock(ticks);
}

}  // namespace kit

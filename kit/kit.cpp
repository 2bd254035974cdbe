// The kit object and the current kit; its status, the cursor stack, the
// mouse modes, hot keys and the waits for keys and time.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/env.h"
#include "kit/state.h"

namespace kit {

namespace {

// The kits that are there, the current one on top.
Kit* top_kit = nullptr;

// The kit of a caller that draws while no kit is there (none of the
// programs' paths does: they draw after start_windows, and tests make their
// own): headless, with no keys, on the system, rather than a crash.
void start_fallback() {
    static dos::PosixEnv system;
    static std::unique_ptr<Kit> fallback;
    fallback = std::make_unique<Kit>(system, std::make_unique<HeadlessBackend>());
}

Kit& current_kit() {
    if (!top_kit)
        start_fallback();
    return *top_kit;
}

void shutdown_at_exit() {
    shutdown();
}

}  // namespace

bool process_has_terminal() {
    const char* term = std::getenv("TERM");
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && term && *term &&
           std::strcmp(term, "dumb") != 0;
}

int screen_rows() {
    return top_kit ? top_kit->state().rows : default_screen_rows;
}

namespace detail {

State& state() {
    return current_kit().state();
}

dos::Env& env() {
    return current_kit().env();
}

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

UseKit::UseKit(Kit& k) : old_(top_kit) {
    top_kit = &k;
}

UseKit::~UseKit() {
    top_kit = old_;
}

void touch() {
    auto& s = state();
    s.dirty = true;
    if (flush_interval_over(s))
        flush_now();
}

}  // namespace detail

using detail::state;

// ---- the kit ------------------------------------------------------------------------

Kit::Kit(dos::Env& env, std::unique_ptr<Backend> backend)
    : env_(env), state_(std::make_unique<detail::State>()), below_(top_kit) {
    static bool registered = false;
    if (!registered) {
        // The terminal is given back on every way out, exit() included.
        std::atexit(shutdown_at_exit);
        registered = true;
    }
    if (below_)
        below_->above_ = this;
    top_kit = this;
    restart(std::move(backend));
}

Kit::~Kit() {
    if (state_->backend) {
        if (top_kit == this)
            detail::flush_now();
        state_->backend->shutdown();
    }
    if (below_)
        below_->above_ = above_;
    if (above_)
        above_->below_ = below_;
    else
        top_kit = below_;
}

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

void Kit::restart(std::unique_ptr<Backend> backend) {
    if (state_->backend)
        state_->backend->shutdown();
    *state_ = detail::State{};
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

Kit* current() {
    return top_kit;
}

const Look& look() {
    static const Look defaults;
    return top_kit ? top_kit->look() : defaults;
}

// ---- start and end ----------------------------------------------------------------

HeadlessBackend& use_headless_events(std::vector<Event> script) {
    if (!top_kit) {
        std::fputs("kit::use_headless: no kit to start over (a test makes its own first)\n",
                   stderr);
        std::abort();
    }
    Kit& k = *top_kit;
    // As many rows as the screen it replaces: a test sets them once.
    auto b = std::make_unique<HeadlessBackend>(std::move(script), &k.env(), k.state().rows);
    HeadlessBackend& ref = *b;
    k.restart(std::move(b));
    return ref;
}

HeadlessBackend& use_headless(std::vector<int> keys) {
    std::vector<Event> script;
    for (int k : keys)
        script.push_back(Event::key_event(k));
    return use_headless_events(std::move(script));
}

Backend* backend() {
    return top_kit ? top_kit->state().backend.get() : nullptr;
}
HeadlessBackend* headless() {
    return dynamic_cast<HeadlessBackend*>(backend());
}
bool started() {
    return top_kit != nullptr;
}

void flush() {
    if (top_kit)
        detail::flush_now();
}

bool flush_due() {
    return top_kit && detail::flush_interval_over(state());
}

void shutdown() {
    if (top_kit) {
        detail::flush_now();
        state().backend->shutdown();
    }
}

void suspend() {
    if (top_kit) {
        detail::flush_now();
        state().backend->suspend();
    }
}

void resume() {
    if (top_kit) {
        state().backend->resume();
        detail::flush_now();
    }
}

void remove_on_signal(const std::string& path) {
    if (top_kit)
        state().backend->remove_on_signal(path);
}

// ---- status ------------------------------------------------------------------------

int status() {
    return state().status;
}

void set_status(int s, const std::string& reason) {
    state().status = s;
    if (s > 1 && !reason.empty())
        state().status_text = reason;
}

const std::string& status_text() {
    return state().status_text;
}

std::string fatal_line(const std::string& program, const std::string& reason) {
    std::string line = program + ": " + (reason.empty() ? "Unknown failure of the screen" : reason);
    if (line.back() != '.' && line.back() != '!')
        line += '.';
    return line + "\n";
}

void kit_fatal(const std::string& reason) {
    set_status(2, reason);
    kit_fatal();
}

void kit_fatal() {
    Kit& k = current_kit();
    shutdown();
    const std::string line = fatal_line(k.program_name(), k.state().status_text);
    if (auto handler = k.fatal_handler())
        handler(line);
    throw KitFailure{line};
}

// ---- cursor ----------------------------------------------------------------------------

void push_cursor(int visible, int size, int row, int col) {
    auto& s = state();
    s.cursor_stack.push_back(s.cursor);
    if (visible >= 0)
        s.cursor.visible = visible != 0;
    if (size >= 0 && size < 255)
        s.cursor.size = size;
    if (row >= 0 && row < s.rows)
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
        if (e.kind == Event::Kind::mouse && mouse_mode() == 1) {
            if (e.button == 1)
                return key::Enter;
            if (e.button == 2)
                return key::Esc;
        }
    }
}

int read_raw_key() {
    detail::flush_now();
    return state().backend->read_raw_key();
}

void flush_input() {
    if (top_kit)
        state().backend->flush_input();
}

char get_yes_no_key(char default_answer) {
    for (;;) {
        int k = wait_key();
        char answer = 0;
        int c = key_char(k);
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
    detail::flush_now();
    state().backend->delay(n);
}

int read_equipment() {
    return 0;
}

}  // namespace kit

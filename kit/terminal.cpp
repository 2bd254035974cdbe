// The ncursesw terminal back end: alternate screen, CP437 glyphs, the 16 PC
// colours, DOS key codes, xterm mouse, resize, signals and child programs.
#include "kit/terminal.h"

#include <langinfo.h>
#include <locale.h>
#include <ncursesw/curses.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "dos/env.h"
#include "kit/ending_signals.h"
#include "kit/kit.h"

namespace kit {

namespace terminal {

int decode_key(int code, bool function_key, bool alt) {
    if (function_key) {
        struct Entry {
            int curses, dos;
        };
        static const Entry table[] = {
            {KEY_UP, key::Up},
            {KEY_DOWN, key::Down},
            {KEY_LEFT, key::Left},
            {KEY_RIGHT, key::Right},
            {KEY_HOME, key::Home},
            {KEY_END, key::End},
            {KEY_PPAGE, key::PgUp},
            {KEY_NPAGE, key::PgDn},
            {KEY_IC, key::Ins},
            {KEY_DC, key::Del},
            {KEY_BACKSPACE, key::Backspace},
            {KEY_ENTER, key::Enter},
            {KEY_BTAB, key::ShiftTab},
            {KEY_A1, key::Home},
            {KEY_A3, key::PgUp},
            {KEY_C1, key::End},
            {KEY_C3, key::PgDn},
            {KEY_SLEFT, key::Left},
            {KEY_SRIGHT, key::Right},
            {KEY_SHOME, key::Home},
            {KEY_SEND, key::End},
        };
        for (const auto& e : table) {
            if (e.curses == code)
                return e.dos;
        }
        // xterm numbers its function keys F1-F12 plain, F13-F24 with Shift,
        // F25-F36 with Ctrl, F49-F60 with Alt.
        if (code >= KEY_F(1) && code <= KEY_F(63)) {
            int n = code - KEY_F0;
            if (n <= 10)
                return alt ? key::AltF1 + (n - 1) * 0x100 : key::F1 + (n - 1) * 0x100;
            if (n == 11)
                return key::F11;
            if (n == 12)
                return key::F12;
            if (n >= 13 && n <= 22)
                return key::ShiftF1 + (n - 13) * 0x100;
            if (n >= 25 && n <= 34)
                return key::CtrlF1 + (n - 25) * 0x100;
            if (n >= 49 && n <= 58)
                return key::AltF1 + (n - 49) * 0x100;
        }
        return 0;
    }
    if (code == 13 || code == 10)
        return key::Enter;
    if (code == 127 || code == 8)
        return key::Backspace;
    if (code == 27)
        return key::Esc;
    if (alt) {
        int a = code < 0x80 ? key::alt(char(code)) : 0;
        if (a)
            return a;
    }
    if (code < 0x80)
        return key::of_char(std::uint8_t(code));
    if (auto c = cp437_from_unicode(char32_t(code)))
        return key::of_char(*c);
    return 0;
}

namespace {

// The combination that takes ncurses' fixed pair 0 (light grey on black)
// and the one whose number it frees (black on black).
int pair_index(int fg, int bg, int colours) {
    const int index = fg * colours + bg, grey_on_black = 7 * colours;
    return index == grey_on_black ? 0 : index == 0 ? grey_on_black : index;
}

// Brightness of the 16 PC colours (0.30 R + 0.59 G + 0.11 B of their RGB).
constexpr int brightness[16] = {0,  19,  100, 119, 51,  70,  101, 170,
                                85, 104, 180, 199, 135, 155, 236, 255};

bool is_grey(int c) {
    return c == 0 || c == 7 || c == 8 || c == 15;
}

}  // namespace

Look look_of(std::uint8_t attr, int colours) {
    const int fg = attr & 0x0F, bg = attr >> 4;
    Look look;
    if (colours >= 16) {
        look.pair = pair_index(fg, bg, 16);
    } else if (colours >= 8) {
        look.pair = pair_index(fg & 7, bg & 7, 8);
        look.bold = (fg & 8) != 0;
    } else if (fg == bg) {
        look.blank = true;
        look.reverse = brightness[bg] >= 128;
    } else {
        look.reverse = brightness[bg] > brightness[fg];
        look.bold = !look.reverse && (fg & 8) != 0;
        look.underline = !look.reverse && !is_grey(fg);
    }
    return look;
}

std::pair<int, int> pair_colours(int pair, int colours) {
    const int n = colours >= 16 ? 16 : 8;
    const int index = pair_index(pair / n, pair % n, n);  // the swap undoes itself
    return {ansi_from_dos(index / n), ansi_from_dos(index % n)};
}

}  // namespace terminal

namespace {

// The desktop's shade, beside the 80 columns on a wider terminal.
constexpr Cell margin_cell{0xB2, 0x78};

// What a terminal too small for the screen shows until it is made larger.
std::string small_notice(int rows) {
    return "Please make this terminal at least 80 columns by " + std::to_string(rows) +
           " rows (enlarge the window).";
}

class TerminalBackend;
// The terminal back end in use (there is one terminal), which the signal
// path and the end of the program give back.
struct TerminalInUse {
    TerminalBackend* backend = nullptr;
    bool given_back_at_exit = false;  // the exit handler is registered
};
TerminalInUse active_terminal;

// Gives the terminal in use back to the user: registered with atexit, so
// that every way out, exit() included, leaves the terminal as it was.
void give_terminal_back();

using detail::signal_restore;

// Adds a terminfo string (nothing when the terminal has none).
void add_capability(std::string& out, const char* name) {
    const char* cap = tigetstr(name);
    if (cap && cap != reinterpret_cast<char*>(-1))
        out += cap;
}

class TerminalBackend : public Backend {
  public:
    explicit TerminalBackend(dos::Env& clock) : clock_(clock) {}
    ~TerminalBackend() override { shutdown(); }

    // 0 when the terminal is running, else the plain reason.
    std::string start() {
        choose_locale();
        signal_restore.have_modes = tcgetattr(STDIN_FILENO, &signal_restore.user_modes) == 0;
        // Before ncurses starts, so that it leaves these signals to the kit
        // (it would end the program without the kit's clean-up).
        detail::catch_ending_signals();
        screen_ = newterm(nullptr, stdout, stdin);
        if (!screen_)
            return "Terminal could not be started";
        set_term(screen_);
        running_ = true;
        set_modes();
        int rows, cols;
        getmaxyx(stdscr, rows, cols);
        if (rows < min_screen_rows || cols < screen_cols) {
            shutdown();
            return "a terminal of at least " + std::to_string(screen_cols) + " columns by " +
                   std::to_string(min_screen_rows) + " rows is needed.\nThis one has " +
                   std::to_string(cols) + " columns and " + std::to_string(rows) +
                   " rows: enlarge the window and start again";
        }
        rows_ = rows;
        place(cols);
        set_up_colours();
        prepare_signal_restore();
        active_terminal.backend = this;
        if (!active_terminal.given_back_at_exit) {
            std::atexit(give_terminal_back);
            active_terminal.given_back_at_exit = true;
        }
        return {};
    }

    int rows() const override { return rows_; }

    void flush(const std::vector<Cell>& cells, const CursorShape& cursor) override {
        if (!running_)
            return;
        latest_ = cells;
        latest_cursor_ = cursor;
        if (too_small_)
            return;
        if (shown_.size() != cells.size()) {
            shown_.assign(cells.size(), Cell{0, 0xFF});
            draw_margins();
        }
        const int screen_rows = int(cells.size()) / screen_cols;
        for (int r = 0; r < screen_rows; ++r) {
            // Only the span of changed cells in each row is sent.
            int first = -1, last = -1;
            for (int c = 0; c < screen_cols; ++c) {
                if (!(shown_[std::size_t(r * screen_cols + c)] ==
                      cells[std::size_t(r * screen_cols + c)])) {
                    if (first < 0)
                        first = c;
                    last = c;
                }
            }
            for (int c = first; first >= 0 && c <= last; ++c) {
                const Cell& cell = cells[std::size_t(r * screen_cols + c)];
                draw_cell(r, left_ + c, cell);
                shown_[std::size_t(r * screen_cols + c)] = cell;
            }
        }
        if (cursor.visible) {
            curs_set(cursor.size >= 8 ? 2 : 1);
            move(cursor.row, left_ + cursor.col);
        } else {
            curs_set(0);
        }
        refresh();
    }

    std::optional<Event> next_event(int timeout_ms) override {
        if (!pending_.empty()) {
            Event e = pending_.front();
            pending_.pop_front();
            return e;
        }
        if (!running_)
            return Event::key_event(key::Esc);
        timeout(timeout_ms);
        wint_t ch;
        int rc = get_wch(&ch);
        if (rc == ERR)
            return std::nullopt;
        if (rc == KEY_CODE_YES && ch == KEY_RESIZE) {
            on_resize();
            return Event{Event::Kind::resize};
        }
        if (too_small_) {
            // Nothing the user can see may act: keys and clicks typed at the
            // notice are dropped.
            if (rc == KEY_CODE_YES && ch == KEY_MOUSE) {
                MEVENT m;
                getmouse(&m);
            }
            return Event{};
        }
        if (rc == KEY_CODE_YES && ch == KEY_MOUSE) {
            MEVENT m;
            if (getmouse(&m) != OK)
                return Event{};
            int button = m.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED)   ? 1
                         : m.bstate & (BUTTON3_PRESSED | BUTTON3_CLICKED) ? 2
                         : m.bstate & (BUTTON2_PRESSED | BUTTON2_CLICKED) ? 3
                                                                          : 0;
            const int col = m.x - left_;
            if (!button || col < 0 || col >= screen_cols || m.y >= rows_)
                return Event{};  // beside the screen
            return Event::click(m.y, col, button);
        }
        bool alt = false;
        if (rc == OK && ch == 27) {
            // ESC and a key at once is Alt with that key.
            timeout(0);
            wint_t next;
            int rc2 = get_wch(&next);
            if (rc2 != ERR) {
                alt = true;
                rc = rc2;
                ch = next;
            }
        }
        if (((rc == OK && ch == 0x1A) || (rc == KEY_CODE_YES && ch == KEY_SUSPEND)) && !alt) {
            // Ctrl-Z, which the kit's modes deliver as a key (or terminfo
            // names as the suspend key, as the Linux console's does): the
            // job stops as it would on any terminal program, and comes back
            // redrawn.
            stop_job();
            return Event{};
        }
        int code = rc == KEY_CODE_YES ? named_key(int(ch)) : 0;
        if (!code)
            code = terminal::decode_key(int(ch), rc == KEY_CODE_YES, alt);
        if (!code)
            return Event{};
        return Event::key_event(code);
    }

    int read_raw_key() override {
        for (;;) {
            auto e = next_event(-1);
            if (!running_)
                return key::Esc;
            if (e && e->kind == Event::Kind::key)
                return e->code;
        }
    }

    void delay(std::uint32_t ticks) override { clock_.wait_ticks(ticks); }

    void flush_input() override {
        pending_.clear();
        if (running_)
            flushinp();
    }

    // The child gets the terminal on the program's own screen, cleared by
    // the caller, with the cursor at its top left and the user's modes; the
    // user's screen behind it stays untouched.
    void suspend() override {
        if (!running_ || suspended_)
            return;
        mousemask(0, nullptr);
        move(0, 0);
        curs_set(1);
        refresh();
        keypad(stdscr, FALSE);
        def_prog_mode();
        reset_shell_mode();
        std::fflush(stdout);
        // A child that stops its job stops the program with it, without
        // ncurses taking the terminal back from under the child.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(SIGTSTP, &dfl, &tstp_handler_);
        suspended_ = true;
    }

    void resume() override {
        if (!running_ || !suspended_)
            return;
        suspended_ = false;
        sigaction(SIGTSTP, &tstp_handler_, nullptr);
        reset_prog_mode();
        // A child that used the alternate screen itself left it on its way out.
        std::string enter;
        add_capability(enter, "smcup");
        std::fputs(enter.c_str(), stdout);
        std::fflush(stdout);
        set_modes();
        redraw_all();
    }

    void shutdown() override {
        if (!running_)
            return;
        signal_restore.armed = 0;
        if (suspended_)
            resume();
        mousemask(0, nullptr);
        curs_set(1);
        endwin();
        running_ = false;
        if (active_terminal.backend == this)
            active_terminal.backend = nullptr;
    }

    bool has_mouse() const override { return has_mouse_; }

    void remove_on_signal(const std::string& path) override {
        signal_restore.file[0] = 0;
        if (path.size() < sizeof signal_restore.file)
            std::memcpy(signal_restore.file, path.c_str(), path.size() + 1);
    }

  private:
    // The bytes that give the user's terminal back, taken from terminfo
    // while nothing is pressing.
    void prepare_signal_restore() {
        std::string leave;
        add_capability(leave, "sgr0");
        const char* xm = tigetstr("XM");
        if (xm && xm != reinterpret_cast<char*>(-1)) {
            leave += tiparm(xm, 0);
        } else {
            const char* kmous = tigetstr("kmous");
            if (kmous && kmous != reinterpret_cast<char*>(-1) && *kmous)
                leave += "\033[?1000l";
        }
        add_capability(leave, "rmkx");
        add_capability(leave, "cnorm");
        if (has_own_screen()) {
            add_capability(leave, "rmcup");
        } else {
            // No screen of the program's own to leave (the Linux console):
            // the screen is cleared, the cursor on its last row, as the
            // program leaves it when it ends by itself.
            add_capability(leave, "clear");
            const char* cup = tigetstr("cup");
            if (cup && cup != reinterpret_cast<char*>(-1))
                leave += tiparm(cup, rows_ - 1, 0);
        }
        leave.resize(std::min(leave.size(), sizeof signal_restore.leave));
        std::memcpy(signal_restore.leave, leave.data(), leave.size());
        signal_restore.leave_size = leave.size();
        signal_restore.armed = 1;
    }

    // Whether the terminal keeps a screen of the program's own, whose leaving
    // shows the user's screen again.
    static bool has_own_screen() {
        const char* rmcup = tigetstr("rmcup");
        return rmcup && rmcup != reinterpret_cast<char*>(-1) && *rmcup;
    }

    void stop_job() {
        mousemask(0, nullptr);
        if (!has_own_screen()) {
            // Nothing to leave (the Linux console): the shell gets a clear
            // screen, as it gets its own back elsewhere.
            erase();
            move(rows_ - 1, 0);
            refresh();
        }
        endwin();
        struct sigaction dfl {
        }, old{};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(SIGTSTP, &dfl, &old);
        // The whole job, as the terminal's own Ctrl-Z would; in a session
        // without job control nothing stops and the screen comes back.
        kill(0, SIGTSTP);
        sigaction(SIGTSTP, &old, nullptr);
        set_modes();
        redraw_all();
    }

    static void choose_locale() {
        setlocale(LC_ALL, "");
        const char* set = nl_langinfo(CODESET);
        if (!set || std::strcmp(set, "UTF-8") != 0)
            setlocale(LC_CTYPE, "C.UTF-8");
    }

    void set_modes() {
        raw();
        noecho();
        nonl();
        keypad(stdscr, TRUE);
        set_escdelay(25);
        let_signals_through();
        // Home and End as the common terminals send them, whatever TERM
        // claims (a multiplexer or an rxvt with TERM=xterm, say).
        static const struct {
            const char* sequence;
            int code;
        } extra_keys[] = {{"\033[1~", KEY_HOME}, {"\033[7~", KEY_HOME}, {"\033[H", KEY_HOME},
                          {"\033OH", KEY_HOME},  {"\033[4~", KEY_END},  {"\033[8~", KEY_END},
                          {"\033[F", KEY_END},   {"\033OF", KEY_END}};
        for (const auto& k : extra_keys) {
            if (key_defined(k.sequence) == 0)
                define_key(k.sequence, k.code);
        }
        has_mouse_ = mousemask(BUTTON1_PRESSED | BUTTON2_PRESSED | BUTTON3_PRESSED, nullptr) != 0;
        mouseinterval(0);
        find_modified_keys();
    }

    // Ctrl-C and Ctrl-\ are signals as on any terminal, even while the
    // program works and reads no key (raw mode would make them keys); Ctrl-Z
    // stays a key, so that the kit stops the job itself, screen saved. The
    // program mode ncurses restores after a child includes this.
    static void let_signals_through() {
        struct termios modes {};
        if (tcgetattr(STDIN_FILENO, &modes) != 0)
            return;
        modes.c_lflag |= ISIG;
        modes.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
        modes.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        def_prog_mode();
    }

    // Ctrl with the cursor keys has codes of its own in terminfo.
    void find_modified_keys() {
        static const std::pair<const char*, int> names[] = {
            {"kLFT5", key::CtrlLeft}, {"kRIT5", key::CtrlRight}, {"kHOM5", key::CtrlHome},
            {"kEND5", key::CtrlEnd},  {"kPRV5", key::CtrlPgUp},  {"kNXT5", key::CtrlPgDn},
        };
        modified_.clear();
        for (const auto& [name, dos_code] : names) {
            const char* seq = tigetstr(name);
            if (!seq || seq == reinterpret_cast<char*>(-1))
                continue;
            int code = key_defined(seq);
            if (code > 0)
                modified_[code] = dos_code;
        }
    }

    int named_key(int code) const {
        auto it = modified_.find(code);
        return it == modified_.end() ? 0 : it->second;
    }

    void set_up_colours() {
        colours_ = 0;
        if (!has_colors())
            return;
        start_color();
        if (COLORS >= 16 && COLOR_PAIRS >= 256)
            colours_ = 16;
        else if (COLORS >= 8 && COLOR_PAIRS >= 64)
            colours_ = 8;
        else
            return;
        // Pair 0 is light grey on black, whatever the terminal's own colours.
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        for (int pair = 1; pair < colours_ * colours_; ++pair) {
            auto [fg, bg] = terminal::pair_colours(pair, colours_);
            init_pair(short(pair), short(fg), short(bg));
        }
    }

    void draw_cell(int row, int col, const Cell& cell) {
        const terminal::Look look = terminal::look_of(cell.attr, colours_);
        attr_t a = A_NORMAL;
        if (look.bold)
            a |= A_BOLD;
        if (look.reverse)
            a |= A_REVERSE;
        if (look.underline)
            a |= A_UNDERLINE;
        wchar_t text[2] = {cell.ch == 0 || look.blank ? L' ' : wchar_t(cp437_to_unicode(cell.ch)),
                           0};
        cchar_t cc;
        setcchar(&cc, text, a, short(look.pair), nullptr);
        mvadd_wch(row, col, &cc);
    }

    void on_resize() {
        int rows, cols;
        getmaxyx(stdscr, rows, cols);
        bool small = rows < rows_ || cols < screen_cols;
        if (small) {
            too_small_ = true;
            erase();
            attrset(A_NORMAL);
            // Broken between words, so that a narrow terminal shows it whole.
            const std::string notice = small_notice(rows_);
            std::size_t start = 0;
            for (int row = 0; row < rows && start < notice.size(); ++row) {
                std::size_t end = notice.size();
                if (end - start > std::size_t(std::max(cols, 1))) {
                    end = notice.rfind(' ', start + std::size_t(cols));
                    if (end == std::string::npos || end <= start)
                        end = start + std::size_t(std::max(cols, 1));
                }
                mvaddnstr(row, 0, notice.c_str() + start, int(end - start));
                start = notice.find_first_not_of(' ', end);
                if (start == std::string::npos)
                    break;
            }
            curs_set(0);
            refresh();
            return;
        }
        too_small_ = false;
        place(cols);
        redraw_all();
    }

    // The 80 columns stand centred in the terminal's width.
    void place(int cols) {
        left_ = std::max(0, (cols - screen_cols) / 2);
    }

    // The shade beside the screen and below it, where the terminal is larger.
    void draw_margins() {
        int rows, cols;
        getmaxyx(stdscr, rows, cols);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                if (r >= rows_ || c < left_ || c >= left_ + screen_cols)
                    draw_cell(r, c, margin_cell);
            }
        }
    }

    void redraw_all() {
        shown_.clear();
        clearok(curscr, TRUE);
        erase();
        if (!latest_.empty())
            flush(latest_, latest_cursor_);
        else
            refresh();
    }

    dos::Env& clock_;
    SCREEN* screen_ = nullptr;
    bool running_ = false;
    bool suspended_ = false;
    struct sigaction tstp_handler_ {};
    bool too_small_ = false;
    int rows_ = default_screen_rows;  // the screen's, the terminal's at the start
    int left_ = 0;                    // the screen's first column on the terminal
    bool has_mouse_ = false;
    int colours_ = 0;
    std::vector<Cell> shown_;
    std::vector<Cell> latest_;
    CursorShape latest_cursor_;
    std::deque<Event> pending_;
    std::map<int, int> modified_;
};

void give_terminal_back() {
    if (active_terminal.backend)
        active_terminal.backend->shutdown();
}

}  // namespace

std::unique_ptr<Backend> make_terminal_backend(dos::Env& env, std::string& failure) {
    auto t = std::make_unique<TerminalBackend>(env);
    failure = t->start();
    if (!failure.empty())
        return nullptr;
    return t;
}

}  // namespace kit

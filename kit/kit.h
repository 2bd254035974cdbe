// The text-window kit: a screen of 80 columns and 24 or more rows of CP437
// characters with PC text attributes, stacked windows that give back what they cover, text output,
// keyboard and mouse, hot keys, bar menus, context help from a help file.
//
// Everything is drawn on a virtual screen; a back end shows it (a terminal
// through ncursesw, or nothing, for tests and for runs without a terminal)
// and supplies the keys. The kit writes the back end only when it waits for
// input or time, and at most every 30 ms in between.
//
// A kit is an object (kit::Kit) that its owner makes and ends: the programs
// through weld::start_windows, each test its own. The free functions below
// act on the kit they are handed.
//
// Coordinates count from 0. Window rectangles are screen positions with the
// border included; text positions are inside the active window's border.
// Attributes are PC attributes: low nibble foreground, high nibble
// background (bit 7 a bright background, never blink).
#pragma once

#include <signal.h>

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dos {
class Env;
}

namespace kit {

namespace detail {
struct State;
}

constexpr int screen_cols = 80;
// The rows of a screen: at least these; a terminal's screen has the rows the
// terminal has when the kit starts, a headless one 25 unless told.
constexpr int min_screen_rows = 24;
constexpr int default_screen_rows = 25;

// ---- key codes --------------------------------------------------------------

// Keys are DOS key codes: scan code * 256 + character (0 for special keys).
namespace key {
constexpr int Esc = 0x011B;
constexpr int Enter = 0x1C0D;
constexpr int Tab = 0x0F09;
constexpr int ShiftTab = 0x0F00;
constexpr int Backspace = 0x0E08;
constexpr int Space = 0x3920;
constexpr int Up = 0x4800;
constexpr int Down = 0x5000;
constexpr int Left = 0x4B00;
constexpr int Right = 0x4D00;
constexpr int Home = 0x4700;
constexpr int End = 0x4F00;
constexpr int PgUp = 0x4900;
constexpr int PgDn = 0x5100;
constexpr int Ins = 0x5200;
constexpr int Del = 0x5300;
constexpr int CtrlLeft = 0x7300;
constexpr int CtrlRight = 0x7400;
constexpr int CtrlHome = 0x7700;
constexpr int CtrlEnd = 0x7500;
constexpr int CtrlPgUp = 0x8400;
constexpr int CtrlPgDn = 0x7600;
constexpr int F1 = 0x3B00;
constexpr int F2 = 0x3C00;
constexpr int F3 = 0x3D00;
constexpr int F4 = 0x3E00;
constexpr int F5 = 0x3F00;
constexpr int F6 = 0x4000;
constexpr int F7 = 0x4100;
constexpr int F8 = 0x4200;
constexpr int F9 = 0x4300;
constexpr int F10 = 0x4400;
constexpr int F11 = 0x8500;
constexpr int F12 = 0x8600;
constexpr int ShiftF1 = 0x5400;  // Shift-F1 .. Shift-F10: 0x5400 .. 0x5D00
constexpr int CtrlF1 = 0x5E00;   // Ctrl-F1 .. Ctrl-F10: 0x5E00 .. 0x6700
constexpr int AltF1 = 0x6800;    // Alt-F1 .. Alt-F10: 0x6800 .. 0x7100
constexpr int AltX = 0x2D00;

// The code a plain character key gives ('a' -> 0x1E61, '1' -> 0x0231, 'A' ->
// 0x1E41); bytes from 0x80 have scan code 0.
int of_char(unsigned char c);
// Alt with a letter or digit ('x' -> 0x2D00); 0 for other characters.
int alt(char c);
// Ctrl with a letter ('c' -> 0x2E03).
int ctrl(char c);
}  // namespace key

// The character part of a key code (0 for special keys).
inline int key_char(int code) {
    return code & 0xFF;
}
// A readable name for test failures and logs: "Esc", "F1", "Alt-X", "'a'".
std::string key_name(int code);

// ---- screen cells and glyphs --------------------------------------------------

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

// UTF-8 glyph of a CP437 byte (0x00 is a blank, 0xFF a no-break space).
const char* cp437_glyph(std::uint8_t c);
// Unicode code point of a CP437 byte, and back (nothing when no byte shows it).
char32_t cp437_to_unicode(std::uint8_t c);
std::optional<std::uint8_t> cp437_from_unicode(char32_t u);
// A CP437 text as UTF-8.
std::string cp437_to_utf8(const std::string& text);
// A file or directory name as the screen's cells: a name that is valid UTF-8
// (the locale's characters) is drawn as those characters, one cell each (a
// character CP437 cannot show as '?'); any other name keeps its bytes, drawn
// as CP437 like the texts of packets.
std::string name_cells(const std::string& name);

// ---- events and back ends -------------------------------------------------------

struct Event {
    enum class Kind { none, key, mouse, resize };
    Kind kind = Kind::none;
    int code = 0;  // key: the DOS key code
    int row = 0;   // mouse: screen cell
    int col = 0;
    int button = 0;  // mouse: 1 left, 2 right, 3 middle (a press)

    static Event key_event(int code) { return {Kind::key, code, 0, 0, 0}; }
    static Event click(int row, int col, int button = 1) {
        return {Kind::mouse, 0, row, col, button};
    }
};

struct CursorShape {
    bool visible = false;
    int size = 0;
    int row = 0;  // screen position
    int col = 0;
};

// What shows the screen and supplies the events.
class Backend {
  public:
    virtual ~Backend() = default;
    // The rows of the screen it shows, fixed for its life.
    virtual int rows() const { return default_screen_rows; }
    // Shows the cells (rows() * screen_cols, row by row) and the cursor.
    virtual void flush(const std::vector<Cell>& cells, const CursorShape& cursor) = 0;
    // The next event, waiting at most `timeout_ms` (-1: as long as it takes).
    // Nothing when the time ran out.
    virtual std::optional<Event> next_event(int timeout_ms) = 0;
    // A key read directly, without mouse or hot keys (the fatal-error key).
    virtual int read_raw_key() = 0;
    // Waits n clock ticks.
    virtual void delay(std::uint32_t ticks) = 0;
    // Drops pending input.
    virtual void flush_input() {}
    // True when the back end can never deliver another event: waits then
    // return at once (Esc where a key decides).
    virtual bool exhausted() const { return false; }
    // Hands the terminal to a child program and takes it back.
    virtual void suspend() {}
    virtual void resume() {}
    // Ends the display (called on every way out of the program).
    virtual void shutdown() {}
    virtual bool has_mouse() const { return false; }
    // A file to delete when a signal ends the program while this back end
    // has the terminal (empty: none).
    virtual void remove_on_signal(const std::string& /*path*/) {}
    // True when drawing is also shown while the program works between waits
    // (at most every 30 ms); otherwise only at waits and explicit flushes.
    virtual bool shows_between_waits() const { return true; }
};

// Keys and mouse events from a script; when the script runs out every wait
// gets Esc and `ran_dry()` turns true. Nothing is shown, so no time need
// pass: a wait moves `clock` on (a test's manual clock) and returns at once
// without one.
class HeadlessBackend : public Backend {
  public:
    explicit HeadlessBackend(std::vector<Event> script = {}, dos::Env* clock = nullptr,
                             int rows = default_screen_rows);
    int rows() const override { return rows_; }
    void flush(const std::vector<Cell>& cells, const CursorShape& cursor) override;
    std::optional<Event> next_event(int timeout_ms) override;
    int read_raw_key() override;
    void delay(std::uint32_t ticks) override;
    void flush_input() override {}
    bool exhausted() const override { return next_ >= script_.size(); }
    // Shown only at waits and flushes, so that what a test finds on the
    // screen does not depend on how fast the machine draws.
    bool shows_between_waits() const override { return false; }

    void add(const Event& e) { script_.push_back(e); }
    // Runs at every wait, before the event is taken: tests look at the screen
    // of a modal window there. The argument counts the waits from 0.
    std::function<void(int wait)> on_wait;
    bool ran_dry() const { return ran_dry_; }
    // The screen and cursor as last flushed, and how many cells changed then.
    const std::vector<Cell>& shown() const { return shown_; }
    const CursorShape& shown_cursor() const { return cursor_; }
    int last_flush_changes() const { return last_changes_; }
    int flush_count() const { return flushes_; }

  private:
    std::vector<Event> script_;
    dos::Env* clock_;
    std::size_t next_ = 0;
    bool ran_dry_ = false;
    std::vector<Cell> shown_;
    CursorShape cursor_;
    int last_changes_ = 0;
    int flushes_ = 0;
    int waits_ = 0;
    int rows_;
};

// Makes the terminal's back end, or nothing with the reason in `failure`
// when the terminal cannot be used. The ncursesw one is
// kit::make_terminal_backend (kit/terminal.h, library weld_terminal), which
// the programs hand in; the kit itself links no terminal library.
using TerminalMaker = std::unique_ptr<Backend> (*)(dos::Env& env, std::string& failure);

// ---- the kit ------------------------------------------------------------------------

// The colours (attribute bytes) and frame line its owner's windows are drawn
// in: the message, question and status windows, the pickers and menus of the
// programs.
struct Look {
    std::uint8_t bar_color = 0x71;
    std::uint8_t frame_color = 0x1B;
    std::uint8_t nonselect_color = 0x17;
    std::uint8_t select_char_color = 0x1E;
    std::uint8_t text_color = 0x1F;
    std::uint8_t line_style = 0;
    std::uint8_t title_color = 0x1B;
    std::uint8_t error_frame_color = 0x40;
    std::uint8_t error_text_color = 0x4F;
    std::uint8_t error_title_color = 0x40;
};

class Kit {
  public:
    // A kit on the back end, with a blank screen and no windows, hot keys,
    // help or cursor stack; its files and its clock are the Env's.
    Kit(dos::Env& env, std::unique_ptr<Backend> backend);
    // Ends the display.
    ~Kit();
    Kit(const Kit&) = delete;
    Kit& operator=(const Kit&) = delete;

    // The kit for this process's terminal: the back end `terminal` makes when
    // standard input and output are terminals (TERM not "dumb"), otherwise,
    // or with no `terminal`, the headless one with no keys. Nothing, with the
    // reason in `failure`, when the terminal cannot be used; with
    // `headless_when_unusable`, the headless one then instead (work that
    // needs no screen).
    static std::unique_ptr<Kit> start(dos::Env& env, TerminalMaker terminal, std::string& failure,
                                      bool headless_when_unusable = false);

    // Starts over on another back end: a blank screen, nothing open.
    void restart(std::unique_ptr<Backend> backend);
    // Called by kit_fatal with the line it writes (see there); the owner
    // ends the program in it.
    void on_fatal(std::function<void(const std::string& line)> handler);
    const std::function<void(const std::string&)>& fatal_handler() const { return on_fatal_; }

    dos::Env& env() const { return env_; }
    detail::State& state() { return *state_; }
    // The program's name, which begins its fatal line ("weldpack").
    void set_program_name(std::string name) { program_name_ = std::move(name); }
    const std::string& program_name() const { return program_name_; }
    // The look its owner's windows are drawn in.
    void set_look(const Look& look) { look_ = look; }
    const Look& look() const { return look_; }

  private:
    dos::Env& env_;
    std::unique_ptr<detail::State> state_;
    std::function<void(const std::string&)> on_fatal_;
    std::string program_name_ = "weld";
    Look look_;
};

// The rows of the kit's screen.
int screen_rows(Kit& k);
// The kit's look.
const Look& look(Kit& k);

// ---- start and end ----------------------------------------------------------------

// For tests: starts the kit over on a headless back end with these keys
// (and events), its waits on the kit's clock.
HeadlessBackend& use_headless(Kit& k, std::vector<int> keys = {});
HeadlessBackend& use_headless_events(Kit& k, std::vector<Event> script);
// The kit's back end.
Backend* backend(Kit& k);
HeadlessBackend* headless(Kit& k);
// Whether standard input and output are a terminal the kit can draw on
// (TERM set and not "dumb"), whatever back end is in use.
bool process_has_terminal();
// Shows pending changes now.
void flush(Kit& k);
// Whether a change drawn now would reach the back end at once (it is written
// at most every 30 ms); false without a back end and on one that shows the
// screen only at waits.
bool flush_due(Kit& k);
// Ends the display (terminal restored); the virtual screen stays.
void shutdown(Kit& k);
// Around a child program: give the terminal away, take it back and redraw.
void suspend(Kit& k);
void resume(Kit& k);
// A file that goes when a signal ends the program while the terminal is the
// kit's (empty: none). The terminal itself is always given back then.
void remove_on_signal(Kit& k, const std::string& path);
// A line written on standard error when a signal (Ctrl-C, SIGTERM, a hang-up)
// ends the program, after the terminal is given back: what became of the
// work in hand. Empty: none. Said with or without a terminal.
void note_on_signal(const std::string& line);
// While one lives, those signals wait: a step and the note that tells it
// done happen together, never one without the other.
class SignalsHeld {
  public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t old_;
};

// Kit status: 0 success, 1 Esc pressed, above 1 failure.
int status(Kit& k);
void set_status(Kit& k, int status, const std::string& reason = {});
// The plain reason of the last failure.
const std::string& status_text(Kit& k);
// "PROGRAM: REASON.\n" ("Unknown failure of the screen" when the reason is
// empty; no period after one that ends in one): the line the programs end
// with when the kit fails.
std::string fatal_line(const std::string& program, const std::string& reason);
// Ends the display and hands the fatal line of the status text to the
// kit's owner (Kit::on_fatal), who ends the program with exit code
// 255. Without an owner's handler (or when it returns) it throws KitFailure.
[[noreturn]] void kit_fatal(Kit& k);
[[noreturn]] void kit_fatal(Kit& k, const std::string& reason);

struct KitFailure {
    std::string line;
};

// ---- windows -------------------------------------------------------------------------

// Borders 0-4 are line styles: 0 single, 1 double, 2 single across and double
// down, 3 double across and single down, 4 heavy blocks; 5 none.
constexpr int border_none = 5;

// Opens a window (rectangle with border) and makes it active; keeps what it
// covers. Returns a handle > 0, or 0 on failure (status 2 and a reason).
int open_window(Kit& k, int srow, int scol, int erow, int ecol, int border, int border_attr,
                int text_attr);
// flags 2: the top row becomes (screen_rows() + srow - erow - 1) / 2; flags 1
// likewise for the column; the size is kept.
int open_centred_window(Kit& k, int flags, int srow, int scol, int erow, int ecol, int border,
                        int border_attr, int text_attr);
// Closes the active window, restoring what it covered. 0, or nonzero when no
// window is open.
int close_window(Kit& k);
// Puts the text in the active window's top border: position 1 left, 2
// centred, 3 right. Cut to fit between the corners.
int set_window_title(Kit& k, const std::string& text, int position, int attr);
// The same in the bottom border.
int set_window_footer(Kit& k, const std::string& text, int position, int attr);

struct WindowInfo {
    int srow, scol, erow, ecol;  // rectangle with border
    int border;
    int border_attr, text_attr;
    int rows() const { return erow - srow + 1 - (border == border_none ? 0 : 2); }
    int cols() const { return ecol - scol + 1 - (border == border_none ? 0 : 2); }
    int top() const { return srow + (border == border_none ? 0 : 1); }
    int left() const { return scol + (border == border_none ? 0 : 1); }
};
// The active window, or nothing.
std::optional<WindowInfo> active_window(Kit& k);
int window_count(Kit& k);

// ---- text ---------------------------------------------------------------------------

// Text in the active window (the whole screen when none is open), cut at the
// border; nothing is shown for a row outside it.
int print_at(Kit& k, int row, int col, int attr, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
int print_text_at(Kit& k, int row, int col, int attr, const std::string& text);
// Moves the active window's text cursor (and the screen cursor) there.
int move_cursor(Kit& k, int row, int col);
// Text at the window's text cursor in its text attribute: ESC 'A' x selects
// attribute x for the rest of the text, backspace steps back one column,
// '\n' goes to column 0 of the next row. The cursor ends after the text.
int put_text(Kit& k, const std::string& text);
// Text at a screen position, cut at the screen edge.
void print_on_screen(Kit& k, int row, int col, int attr, const std::string& text);
// Fills the rectangle from (row0, col0) to (row1, col1) with a character.
void fill_screen_area(Kit& k, int row0, int col0, int row1, int col1, std::uint8_t ch, int attr);
// Blanks the whole screen in the attribute.
void clear_screen(Kit& k, int attr);

// Reading the screen back (tests): a row as UTF-8 through the glyph table,
// a cell's character and attribute, a rectangle as rows.
std::string screen_row(Kit& k, int row);
std::uint8_t char_at(Kit& k, int row, int col);
std::uint8_t attr_at(Kit& k, int row, int col);
std::vector<std::string> screen_rect(Kit& k, int row0, int col0, int row1, int col1);
const std::vector<Cell>& screen_cells(Kit& k);

// Saves (1) or restores (0) every cell, character then attribute, to a file.
// 0 done, 1 file not opened, 2 short (or the written file did not close).
int screen_file(Kit& k, int save, const std::string& path);
// (1): a copy of the screen. (0, copy): restores it and frees the copy.
using ScreenCopy = std::vector<Cell>;
std::unique_ptr<ScreenCopy> screen_memory(Kit& k, int save,
                                          std::unique_ptr<ScreenCopy> copy = nullptr);

// ---- cursor ---------------------------------------------------------------------------

// Pushes the cursor state and sets a new one; -1 keeps a value (so does a
// row or column outside the screen).
void push_cursor(Kit& k, int visible, int size, int row, int col);
void pop_cursor(Kit& k);
CursorShape cursor(Kit& k);

// ---- keyboard, mouse, time --------------------------------------------------------

// The next key, scan code * 256 + character. Hot keys run their handler and
// are not returned. In mouse mode 1 the left button gives Enter, the right
// Esc. Esc at once when no key can come.
int wait_key(Kit& k);
// The next key or mouse press (hot keys handled as above), for menus and
// lists that answer clicks.
Event wait_event(Kit& k);
// The fatal-error key: straight from the back end, no mouse, no hot keys.
int read_raw_key(Kit& k);
void flush_input(Kit& k);
// The kit's answer letters.
constexpr char yes_letter = 'Y';
constexpr char no_letter = 'N';
// Y or N (either case) at once, Enter the default, Esc 0; other keys are
// ignored. The answer letter is echoed at the cursor.
char get_yes_no_key(Kit& k, char default_answer);
// Waits n clock ticks of 1/18.2 s (screen shown first).
void delay_ticks(Kit& k, std::uint32_t n);
// Number of floppy drives: none here.
int read_equipment();

void hide_mouse(Kit& k);
void show_mouse(Kit& k);
bool mouse_shown(Kit& k);
void home_mouse(Kit& k);
// Mode 1: mouse buttons answer as Enter (left) and Esc (right).
void push_mouse_mode(Kit& k, int mode);
void pop_mouse_mode(Kit& k);
int mouse_mode(Kit& k);

// ---- hot keys ------------------------------------------------------------------------

struct HotKey {
    int code;
    std::function<void()> handler;
};
using HotKeyList = std::vector<HotKey>;
// Installs (or replaces) a global hot key; wait_key runs its handler.
void set_hot_key(Kit& k, int code, std::function<void()> handler);
void clear_hot_key(Kit& k, int code);
// Puts a new list in place and returns the old one.
HotKeyList swap_key_handlers(Kit& k, HotKeyList list);

// ---- bar menus ----------------------------------------------------------------------

// Building a menu: menu_begin, one menu_item per item, menu_end; then
// menu_run. A menu_begin after an item and before its menu's menu_end starts
// that item's submenu. Each returns 0, nonzero on failure (status 2).
using MenuCallback = std::function<void()>;
int menu_begin(Kit& k, int srow, int scol, int erow, int ecol, int border, int border_attr,
               int text_attr, MenuCallback open_callback, int item_count);
// Flags: menu_unselectable skips the item.
constexpr int menu_unselectable = 0x01;
// `select` runs when the item is chosen (the menu then goes on); without it
// choosing ends the menu with the tag. `hot_key` (0: none) chooses it from
// anywhere in the menu.
int menu_item(Kit& k, int row, int col, const std::string& text, char hot_char, int tag, int flags,
              MenuCallback select, int hot_key, int help_category);
// type 1 bar (Left/Right), 2 vertical (Up/Down). bar_width 0 makes the bar as
// wide as the text; text_offset is where the text starts inside the bar.
int menu_end(Kit& k, int first_tag, int type, int bar_width, int text_offset, int text_attr,
             int hot_attr, int unselectable_attr, int bar_attr);
// Runs the last completed menu: the chosen tag, or -1 on Esc (status 1) or
// failure (status above 1). The menu window is closed on return.
int menu_run(Kit& k);

// ---- help -------------------------------------------------------------------------------

// Help file: plain text; a line "@N" (optionally a blank and a title) starts
// category N's section; lines before the first "@" line and lines starting
// with "@@" are comments. A bare name is looked for in the current directory,
// then along PATH. The hot key (a global hot key) shows the current
// category's section in a window of `window_attr` whose border and title
// "[ Help ]" are in `border_attr`. Returns 0, or 1 when the file was not
// found (help_show then says so in a message).
int help_define(Kit& k, const std::string& file, int hot_key, int window_attr, int border_attr,
                int text_attr, int highlight_attr, int bar_attr, int border);
void help_push(Kit& k, int category);
// Pushes the current category again (so a later help_set can be undone).
void help_push_current(Kit& k);
void help_pop(Kit& k);
// Sets the current category without pushing (menus do this per item).
void help_set(Kit& k, int category);
int help_current(Kit& k);
// Shows the current category's section in a window titled "[ Help ]".
void help_show(Kit& k);
// The help hot key alone (empty without one): the list a question that puts
// every other hot key aside still answers F1 with.
HotKeyList help_hot_key_only(Kit& k);
// The section text of a category (empty when none), for tests and tools.
std::vector<std::string> help_section(Kit& k, int category);

}  // namespace kit

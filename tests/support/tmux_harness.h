// Drives a program on a real terminal: a private tmux server runs it in a
// detached 80 x 25 session, with TERM and LC_ALL pinned, so the tests see
// what a user sees. Keys go in through send-keys, the screen comes back
// through capture-pane, and a wrapper records the program's exit code while
// the pane stays on screen after the program ended.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/support.h"

namespace testsupport {

// True when a tmux program can be run.
bool tmux_available();

struct TmuxOptions {
    std::string working_dir;  // empty: the test's current directory
    // Added to (or replacing in) the inherited environment.
    std::vector<std::pair<std::string, std::string>> env;
    // The terminal tmux emulates: its key and mouse sequences are what the
    // program receives, whatever terminal the test runs in.
    std::string term = "tmux-256color";
    std::string lc_all = "C.UTF-8";
    int rows = 25;
    int cols = 80;
};

// One cell of a screen as tmux reports it.
struct ScreenCell {
    std::string glyph;     // UTF-8
    int fg = -1, bg = -1;  // ANSI colour index; -1 the terminal's own colour
    bool bold = false, underline = false, reverse = false;
};
// A capture with attributes (capture-pane -e) as rows of cells.
std::vector<std::vector<ScreenCell>> parse_attributed_screen(const std::string& capture);

class TmuxSession {
  public:
    // Starts argv[0] with the other elements as its arguments. `started()`
    // tells whether tmux accepted the session.
    explicit TmuxSession(const std::vector<std::string>& argv, const TmuxOptions& options = {});
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    bool started() const { return started_; }

    // Named keys as tmux spells them ("Enter", "Escape", "F1", "Up", "BSpace",
    // "C-c", "M-x"); each is sent on its own. After an Escape the next key,
    // text or click waits until the screen has changed (at most two
    // seconds), so the program has read the Escape alone and does not take
    // it for the start of an Alt key together with what follows.
    void keys(const std::vector<std::string>& names);
    void key(const std::string& name) { keys({name}); }
    // Literal text, typed as it stands.
    void type(const std::string& text);
    // A mouse press and release at a screen cell (0-based), encoded as the
    // terminal type reports mouse events (SGR for xterm types, else X10);
    // button 1 left, 2 right, 3 middle (as the kit counts them).
    void click(int row, int col, int button = 1);

    // The screen as text, one line per row (trailing blanks dropped by tmux).
    std::string screen() const;
    std::vector<std::string> screen_lines() const;
    // The same with SGR escape sequences for the attributes.
    std::string screen_with_attributes() const;
    // The same, cell by cell.
    std::vector<std::vector<ScreenCell>> cells() const;

    // Makes the terminal this size, as a user dragging its window does.
    void resize(int rows, int cols);
    // Where the cursor stands: "column,row" from 0.
    std::string cursor_position() const;
    // The process id of the pane's command (the wrapper shell), or 0.
    int pane_pid() const;

    // Polls the screen until the text shows; false after the timeout. The
    // default is long: a sanitized build on a busy machine of two CPUs can
    // take seconds to draw a screen, and a wait that succeeds ends at once.
    bool wait_for(const std::string& text, int timeout_ms = 30000) const;
    // Polls until the text is gone.
    bool wait_gone(const std::string& text, int timeout_ms = 30000) const;
    // The screen once it has stopped changing, colours included, for
    // `quiet_ms`: a program busy on a slow machine may draw in pieces.
    std::string settled(int quiet_ms = 300, int timeout_ms = 30000) const;
    // Waits for the program to end; its exit code, or nothing on timeout.
    std::optional<int> wait_exit(int timeout_ms = 30000) const;
    // The exit code once the program has ended.
    std::optional<int> exit_code() const;
    bool running() const { return !exit_code(); }

  private:
    int tmux(const std::string& args, std::string* output = nullptr) const;
    // Waits for the screen to leave the one shown before an Escape.
    void settle_escape();

    TempDir dir_;
    std::string term_;
    std::string socket_;
    std::string code_file_;
    bool started_ = false;
    // The screen before the last Escape, while no input has followed it.
    std::optional<std::string> before_escape_;
};

}  // namespace testsupport

#define WELD_REQUIRE_TMUX()                                                  \
    do {                                                                     \
        if (!testsupport::tmux_available())                                  \
            GTEST_SKIP() << "tmux not found on PATH: terminal test skipped"; \
    } while (0)

// Waits for the text; on a timeout the failure shows the screen.
#define EXPECT_SHOWS(session, text)                                                        \
    EXPECT_TRUE((session).wait_for(text)) << "waiting for \"" << (text) << "\"; screen:\n" \
                                          << (session).screen()

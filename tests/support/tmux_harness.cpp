/*
 * Builds shell command lines for a private tmux server, which runs the program in one session and
 * is asked for its screen. The constructor starts a wrapper shell around the program; input goes
 * in as send-keys requests, and the screen readers take a fresh capture on each call. The waits
 * poll those captures, or the file in which the wrapper leaves the exit code, against a steady
 * clock. The input methods share one piece of state, the screen saved before an Escape, which the
 * next input waits to see replaced.
 */
#include "tests/support/tmux_harness.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <thread>

namespace testsupport {

namespace {

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

using Clock = std::chrono::steady_clock;

// Concatenation by appending (GCC 12 warns falsely about "text" + string).
std::string join(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto part : parts)
        out.append(part);
    return out;
}

bool elapsed(Clock::time_point start, int timeout_ms) {
    return Clock::now() - start >= std::chrono::milliseconds(timeout_ms);
}

}  // namespace

// Walks the capture byte by byte with a pen that holds the current attributes: colour sequences
// change the pen, and each glyph is stored as a copy of it. The pen is not reset at a newline, so
// attributes carry over into the next row.
std::vector<std::vector<ScreenCell>> parse_attributed_screen(const std::string& capture) {
    std::vector<std::vector<ScreenCell>> rows(1);
    ScreenCell pen;
    auto apply = [&pen](const std::vector<int>& p) {
        for (std::size_t i = 0; i < p.size(); ++i) {
            const int n = p[i];
            if (n == 0) {
                pen = ScreenCell{};
            } else if (n == 1) {
                pen.bold = true;
            } else if (n == 4) {
                pen.underline = true;
            } else if (n == 7) {
                pen.reverse = true;
            } else if (n == 22) {
                pen.bold = false;
            } else if (n == 24) {
                pen.underline = false;
            } else if (n == 27) {
                pen.reverse = false;
            } else if (n >= 30 && n <= 37) {
                pen.fg = n - 30;
            } else if (n == 39) {
                pen.fg = -1;
            } else if (n >= 40 && n <= 47) {
                pen.bg = n - 40;
            } else if (n == 49) {
                pen.bg = -1;
            } else if (n >= 90 && n <= 97) {
                // The bright colours follow the eight plain ones: 91 gives 91 - 90 + 8 = 9.
                pen.fg = n - 90 + 8;
            } else if (n >= 100 && n <= 107) {
                pen.bg = n - 100 + 8;
            } else if ((n == 38 || n == 48) && i + 2 < p.size() && p[i + 1] == 5) {
                (n == 38 ? pen.fg : pen.bg) = p[i + 2];
                // Steps over the 5 and the colour index, which would otherwise be read as codes of
                // their own: in 38;5;4 the 4 is a colour, not underline.
                i += 2;
            }
        }
    };
    for (std::size_t i = 0; i < capture.size();) {
        const unsigned char c = static_cast<unsigned char>(capture[i]);
        if (c == '\n') {
            rows.emplace_back();
            ++i;
        } else if (c == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
            // The first of these letters ends the sequence. Only 'm' touches the pen; the others
            // are skipped whole. A sequence cut off by the end of the capture stops the parsing,
            // and the rows read so far are kept.
            std::size_t end = capture.find_first_of("ABCDEFGHJKSTfmhlrsu", i + 2);
            if (end == std::string::npos)
                break;
            if (capture[end] == 'm') {
                std::vector<int> params;
                std::istringstream in(capture.substr(i + 2, end - i - 2));
                for (std::string part; std::getline(in, part, ';');)
                    params.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
                // An empty parameter list, as in ESC [ m, means a reset, but getline yields no
                // part for it, so the 0 is added here.
                if (params.empty())
                    params.push_back(0);
                apply(params);
            }
            i = end + 1;
        } else {
            // The lead byte tells the length of the UTF-8 character: 0xE2 starts one of three
            // bytes, which together fill one cell.
            std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            ScreenCell cell = pen;
            cell.glyph = capture.substr(i, len);
            rows.back().push_back(cell);
            i += len;
        }
    }
    // The newline that ends the last line has opened one more row, dropped here. Blank rows
    // further up stay as empty vectors, so row indexes still match the screen; an empty capture
    // gives no rows.
    if (rows.back().empty())
        rows.pop_back();
    return rows;
}

bool tmux_available() {
    // Asked once per process; later calls reuse the answer.
    static const bool found = run_command("tmux -V >/dev/null 2>&1") == 0;
    return found;
}

TmuxSession::TmuxSession(const std::vector<std::string>& argv, const TmuxOptions& options) {
    if (argv.empty() || !tmux_available())
        return;
    term_ = options.term;
    socket_ = dir_.file("tmux.sock");
    code_file_ = dir_.file("exit-code");

    // No status line (it would take a row of the 25), and the pane stays
    // readable after the program ended.
    const std::string conf = dir_.file("tmux.conf");
    write_text(conf,
               "set -g status off\n"
               "set -g remain-on-exit on\n"
               "set -g history-limit 0\n"
               "set -g escape-time 0\n");

    std::string program;
    for (const auto& word : argv)
        program = join({program, program.empty() ? "" : " ", shell_quote(word)});
    std::string env =
        join({"TERM=", shell_quote(options.term), " LC_ALL=", shell_quote(options.lc_all)});
    // These follow TERM and LC_ALL on the env command line, where the last assignment of a name
    // wins, so options.env can replace both for the program.
    for (const auto& [name, value] : options.env)
        env = join({env, " ", name, "=", shell_quote(value)});
    const std::string work = options.working_dir.empty() ? std::filesystem::current_path().string()
                                                         : options.working_dir;
    // The wrapper records the code atomically, so a reader never sees half.
    const std::string part = code_file_ + ".part";
    const std::string wrapper =
        join({"cd ", shell_quote(work), " || exit 127; env ", env, " ", program, "; echo $? > ",
              shell_quote(part), " && mv ", shell_quote(part), " ", shell_quote(code_file_)});

    // The wrapper is quoted once as the argument of sh -c, and the whole command again for the
    // shell that runs tmux. A status of 0 says that the session exists, not that the program could
    // be started.
    const std::string args =
        join({"-f ", shell_quote(conf), " new-session -d -s weld -x ", std::to_string(options.cols),
              " -y ", std::to_string(options.rows), " ",
              shell_quote(join({"/bin/sh -c ", shell_quote(wrapper)}))});
    started_ = tmux(args) == 0;
}

TmuxSession::~TmuxSession() {
    if (started_)
        tmux("kill-server");
}

int TmuxSession::tmux(const std::string& args, std::string* output) const {
    // -u: UTF-8 output whatever the test's own locale is.
    return run_command(
        join({"LC_ALL=C.UTF-8 tmux -u -S ", shell_quote(socket_), " ", args, " 2>/dev/null"}),
        output);
}

// Returns as soon as the screen differs from the saved one. A program that shows no reaction to
// Escape costs the full two seconds, once, because the saved screen is then cleared.
void TmuxSession::settle_escape() {
    if (!before_escape_)
        return;
    const auto start = Clock::now();
    while (screen() == *before_escape_ && !elapsed(start, 2000))
        sleep_ms(10);
    before_escape_.reset();
}

void TmuxSession::keys(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        settle_escape();
        // The screen must be saved before the key is sent; taken afterwards, it could already show
        // the change that settle_escape() waits for.
        if (name == "Escape")
            before_escape_ = screen();
        tmux(join({"send-keys -t weld ", shell_quote(name)}));
    }
}

void TmuxSession::type(const std::string& text) {
    settle_escape();
    // With -l tmux does not look up key names, so "Enter" is typed as five letters.
    tmux(join({"send-keys -t weld -l ", shell_quote(text)}));
}

// The kit's buttons 1, 2, 3 become the codes 0, 2, 1 of the mouse protocols. For click(4, 9), SGR
// sends ESC [<0;10;5M and the same with a final m for the release; X10 adds 32 to each 1-based
// value, so column 9 becomes byte 42 and row 4 byte 37.
void TmuxSession::click(int row, int col, int button) {
    settle_escape();
    const int code = button == 2 ? 2 : button == 3 ? 1 : 0;
    std::string bytes;
    if (term_.rfind("xterm", 0) == 0) {
        const std::string at = join(
            {std::to_string(code), ";", std::to_string(col + 1), ";", std::to_string(row + 1)});
        bytes = join({"\033[<", at, "M\033[<", at, "m"});
    } else {
        auto x10 = [&](int b) {
            return std::string("\033[M") + char(32 + b) + char(32 + col + 1) + char(32 + row + 1);
        };
        bytes = x10(code) + x10(3);  // 3: the release
    }
    std::string hex;
    char buf[4];
    // Reading the bytes as unsigned keeps those above 0x7F at two hex digits, which with the
    // terminating null fit in buf.
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        hex += std::string(hex.empty() ? "" : " ") + buf;
    }
    tmux(join({"send-keys -t weld -H ", hex}));
}

std::string TmuxSession::screen() const {
    std::string out;
    tmux("capture-pane -p -t weld", &out);
    return out;
}

std::vector<std::string> TmuxSession::screen_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(screen());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string TmuxSession::screen_with_attributes() const {
    std::string out;
    tmux("capture-pane -p -e -t weld", &out);
    return out;
}

std::vector<std::vector<ScreenCell>> TmuxSession::cells() const {
    return parse_attributed_screen(screen_with_attributes());
}

void TmuxSession::resize(int rows, int cols) {
    tmux(join({"resize-window -t weld -x ", std::to_string(cols), " -y ", std::to_string(rows)}));
}

std::string TmuxSession::cursor_position() const {
    std::string out;
    tmux("display-message -p -t weld '#{cursor_x},#{cursor_y}'", &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

int TmuxSession::pane_pid() const {
    std::string out;
    if (tmux("display-message -p -t weld '#{pane_pid}'", &out) != 0)
        return 0;
    return std::atoi(out.c_str());
}

// Looks before checking the time, so even a timeout of 0 gets one look. The text has to lie within
// one row, since rows are separated by newlines.
bool TmuxSession::wait_for(const std::string& text, int timeout_ms) const {
    const auto start = Clock::now();
    for (;;) {
        if (screen().find(text) != std::string::npos)
            return true;
        if (elapsed(start, timeout_ms))
            return false;
        sleep_ms(50);
    }
}

// Text that has not been drawn yet counts as gone too, so wait for it to show first.
bool TmuxSession::wait_gone(const std::string& text, int timeout_ms) const {
    const auto start = Clock::now();
    for (;;) {
        if (screen().find(text) == std::string::npos)
            return true;
        if (elapsed(start, timeout_ms))
            return false;
        sleep_ms(50);
    }
}

// Each change restarts the quiet period, while the overall timeout keeps running from the start.
// On timeout the current screen is returned all the same. Attributes are compared, but the result
// is a new plain capture.
std::string TmuxSession::settled(int quiet_ms, int timeout_ms) const {
    const auto start = Clock::now();
    std::string last = screen_with_attributes();
    auto still_since = Clock::now();
    while (!elapsed(still_since, quiet_ms) && !elapsed(start, timeout_ms)) {
        sleep_ms(50);
        std::string now = screen_with_attributes();
        if (now != last) {
            last = std::move(now);
            still_since = Clock::now();
        }
    }
    return screen();
}

std::optional<int> TmuxSession::wait_exit(int timeout_ms) const {
    const auto start = Clock::now();
    for (;;) {
        if (auto code = exit_code())
            return code;
        if (elapsed(start, timeout_ms))
            return std::nullopt;
        sleep_ms(50);
    }
}

std::optional<int> TmuxSession::exit_code() const {
    // The file gets its final name only after the program has ended, so its absence means there is
    // no code yet.
    if (!started_ || access(code_file_.c_str(), F_OK) != 0)
        return std::nullopt;
    const std::string text = read_text(code_file_);
    try {
        return std::stoi(text);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace testsupport

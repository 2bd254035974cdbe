// Both programs on the terminals people use: the colours each terminal type
// can show, and the user's terminal given back as it was, whatever way the
// program ends.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

#include "formats/control_record.h"
#include "tests/merge/agenda_packets_helper.h"
#include "tests/merge/e2e_tree_helper.h"
#include "tests/support/tmux_harness.h"

namespace {

using testsupport::ScreenCell;
using testsupport::TmuxOptions;
using testsupport::TmuxSession;

TmuxOptions options_for(const e2e::MergeTree& tree, const std::string& term) {
    TmuxOptions o;
    o.working_dir = tree.root();
    o.env = tree.env();
    o.term = term;
    return o;
}

// The cell of the first `glyph` in row `row` after column `from`.
const ScreenCell* find_cell(const std::vector<std::vector<ScreenCell>>& rows, std::size_t row,
                            const std::string& glyph, std::size_t from = 0) {
    if (row >= rows.size())
        return nullptr;
    for (std::size_t c = from; c < rows[row].size(); ++c) {
        if (rows[row][c].glyph == glyph)
            return &rows[row][c];
    }
    return nullptr;
}

std::string describe(const ScreenCell* c) {
    if (!c)
        return "no such cell";
    return "fg " + std::to_string(c->fg) + " bg " + std::to_string(c->bg) +
           (c->bold ? " bold" : "") + (c->underline ? " underline" : "") +
           (c->reverse ? " reverse" : "");
}

// How a cell should show: its ANSI colours (-1: not looked at) and
// attributes.
struct Expected {
    int fg, bg;
    bool bold, underline, reverse;
};

std::string describe(const Expected& e) {
    ScreenCell c;
    c.fg = e.fg;
    c.bg = e.bg;
    c.bold = e.bold;
    c.underline = e.underline;
    c.reverse = e.reverse;
    return describe(&c);
}

TEST(TmuxTerminal, MenuColoursOnEveryCommonTerminalType) {
    WELD_REQUIRE_TMUX();
    // The default colours: text white on blue (0x1F), hot letters yellow on
    // blue (0x1E), the bar blue on light grey (0x71), the frame light cyan
    // on blue (0x1B).
    struct Looks {
        Expected hot, text, bar, frame;
    };
    // Eight colours: bright foregrounds bold.
    const Looks eight = {{3, 4, true, false, false},
                         {7, 4, true, false, false},
                         {4, 7, false, false, false},
                         {6, 4, true, false, false}};
    // 256 colours: the 16 exactly.
    const Looks sixteen = {{11, 4, false, false, false},
                           {15, 4, false, false, false},
                           {4, 7, false, false, false},
                           {14, 4, false, false, false}};
    // No colour: hot letters underlined apart from the bold text, the bar in
    // reverse video.
    const Looks none = {{-1, -1, true, true, false},
                        {-1, -1, true, false, false},
                        {-1, -1, false, false, true},
                        {-1, -1, true, true, false}};
    const std::pair<const char*, Looks> cases[] = {
        {"xterm", eight}, {"linux", eight},           {"screen", eight},
        {"tmux", eight},  {"tmux-256color", sixteen}, {"vt100", none},
    };
    for (const auto& [term, c] : cases) {
        SCOPED_TRACE(term);
        e2e::MergeTree tree;
        TmuxSession s({testsupport::bin_dir() + "/weldpack"}, options_for(tree, term));
        ASSERT_TRUE(s.started());
        EXPECT_SHOWS(s, "[ Weldpack Main Menu ]");
        EXPECT_SHOWS(s, "Quit");
        const auto rows = s.cells();
        // Row 1: "│ Help    BBS Cfg ...": the bar on Help, 'C' the hot
        // letter of BBS Cfg, 'f' plain text; row 0 the frame.
        auto check = [&](const ScreenCell* cell, const Expected& e, const char* what) {
            ASSERT_NE(cell, nullptr) << what;
            const bool colours = e.fg >= 0;
            if (colours) {
                EXPECT_EQ(cell->fg, e.fg) << what << ": " << describe(cell);
                EXPECT_EQ(cell->bg, e.bg) << what << ": " << describe(cell);
            }
            EXPECT_EQ(cell->bold, e.bold)
                << what << ": " << describe(cell) << ", expected " << describe(e);
            EXPECT_EQ(cell->underline, e.underline) << what << ": " << describe(cell);
            EXPECT_EQ(cell->reverse, e.reverse) << what << ": " << describe(cell);
        };
        check(find_cell(rows, 1, "e"), c.bar, "bar");
        check(find_cell(rows, 1, "C"), c.hot, "hot letter");
        check(find_cell(rows, 1, "f"), c.text, "text");
        check(find_cell(rows, 0, "\u2500"), c.frame, "frame");
        s.key("Escape");
        EXPECT_EQ(s.wait_exit(), 0) << s.screen();
    }
}

// The processes a process started, from /proc.
std::vector<int> children_of(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<int> out;
    for (int child; in >> child;)
        out.push_back(child);
    return out;
}

bool wait_for_file(const std::string& path, int timeout_ms = 30000) {
    for (int waited = 0; waited < timeout_ms; waited += 50) {
        if (std::filesystem::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A way to end a program once its main menu shows: keys, or a signal to
// its process.
using Ending = std::function<void(TmuxSession&, int pid)>;

// Each step waits for its text on the screen, then sends its keys.
struct Step {
    std::string text;
    std::vector<std::string> keys;
};

Ending by_keys(std::vector<Step> steps) {
    return [steps](TmuxSession& s, int) {
        for (const auto& step : steps) {
            EXPECT_SHOWS(s, step.text);
            s.keys(step.keys);
        }
    };
}

Ending by_signal(int sig) {
    return [sig](TmuxSession&, int pid) { ASSERT_EQ(kill(pid, sig), 0); };
}

// A shell writes two lines, as a prompt and the command typed at it; the
// program starts once the test has seen that screen, and the shell records
// the terminal's modes before and after it (its own report of a killed
// program goes nowhere, it is no part of the screen a program leaves). Afterwards the pane must
// show exactly what it showed before, with the cursor where it was.
void expect_terminal_given_back(const e2e::MergeTree& tree, const std::string& program,
                                const Ending& end, int expected_code) {
    const std::string script =
        "exec 2>/dev/null; stty -g > tty.before; "
        "printf 'Before the start\\n  of the program $ %s\\n' \"$0\"; "
        "while [ ! -e go ]; do sleep 0.05; done; \"$0\"; code=$?; stty -g > tty.tmp; mv tty.tmp "
        "tty.after; "
        "while [ ! -e quit ]; do sleep 0.05; done; exit $code";
    TmuxSession s({"/bin/sh", "-c", script, testsupport::bin_dir() + "/" + program},
                  options_for(tree, "xterm"));
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for("of the program $")) << s.screen();
    const std::string before = s.settled();
    const std::string cursor = s.cursor_position();
    testsupport::write_text(tree.file("go"), "");
    ASSERT_TRUE(s.wait_for("Main Menu ]", 10000)) << s.screen();
    std::vector<int> shell = children_of(s.pane_pid());
    ASSERT_EQ(shell.size(), 1u);
    std::vector<int> pid = children_of(shell[0]);
    ASSERT_EQ(pid.size(), 1u);

    end(s, pid[0]);
    ASSERT_TRUE(wait_for_file(tree.file("tty.after"))) << s.screen();
    EXPECT_EQ(s.settled(), before);
    EXPECT_EQ(s.cursor_position(), cursor);
    EXPECT_EQ(testsupport::read_text(tree.file("tty.after")),
              testsupport::read_text(tree.file("tty.before")))
        << "the terminal's modes";
    EXPECT_FALSE(std::filesystem::exists(tree.file("WELDDOSX.SCN")));
    testsupport::write_text(tree.file("quit"), "");
    EXPECT_EQ(s.wait_exit(), expected_code) << s.screen();
}

struct EndingCase {
    const char* name;
    Ending end;
    int code;
};

// Esc at the main menu and SIGTERM, which both programs answer alike, then
// the program's own endings.
std::vector<EndingCase> endings(std::initializer_list<EndingCase> more) {
    std::vector<EndingCase> all = {
        {"Esc", by_keys({{"Main Menu ]", {"Escape"}}}), 0},
        {"SIGTERM", by_signal(SIGTERM), 128 + SIGTERM},
    };
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

// Every ending, each on a fresh tree that `prepare` fills.
void expect_terminal_given_back_at_each(const std::string& program,
                                        const std::vector<EndingCase>& cases,
                                        const std::function<void(e2e::MergeTree&)>& prepare) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::MergeTree tree;
        prepare(tree);
        expect_terminal_given_back(tree, program, c.end, c.code);
    }
}

TEST(TmuxTerminal, WeldpackGivesTheTerminalBackHoweverItEnds) {
    WELD_REQUIRE_TMUX();
    const auto cases = endings({
        {"SIGINT", by_signal(SIGINT), 128 + SIGINT},
        {"SIGHUP", by_signal(SIGHUP), 128 + SIGHUP},
        // A destination that is no archive: "Unable to unpack", a key.
        {"fatal error",
         by_keys({{"Main Menu ]", {"C"}},
                  {"[ BBS Configuration File ]", {"End", "Enter"}},
                  {"Main Menu ]", {"D"}},
                  {"[ Destination QWK File ]", {"End", "Enter"}},
                  {"Main Menu ]", {"S"}},
                  {"[ Source QWK File ]", {"End", "Enter"}},
                  {"Main Menu ]", {"B"}},
                  {"Is this correct?", {"Enter"}},
                  {"[ Archiver output ]", {"Enter"}},
                  {"An Error Has Occured", {"Enter"}}}),
         1},
    });
    expect_terminal_given_back_at_each("weldpack", cases, [](e2e::MergeTree& tree) {
        tree.write_config("DEMO", 2, 10, 65535, "DEMO.CFG");
        testsupport::write_text(tree.file("DEST/DEMO.QWK"), "not an archive");
        testsupport::write_text(tree.file("SOURCE/DEMO.QWK"), "not an archive");
    });
}

TEST(TmuxTerminal, WeldtuneGivesTheTerminalBackHoweverItEnds) {
    WELD_REQUIRE_TMUX();
    const auto cases = endings({
        // A packet without CONTROL.DAT: "Unable to access file", a key.
        {"fatal error",
         by_keys({{"Main Menu ]", {"M"}},
                  {"EMPTY.QWK", {"End", "Enter"}},
                  {"An Error Has Occured", {"Enter"}}}),
         1},
    });
    expect_terminal_given_back_at_each("weldtune", cases, [](e2e::MergeTree& tree) {
        const std::string dir = tree.scratch();
        testsupport::write_text(dir + "/README.TXT", "no packet here\r\n");
        tree.zip_dir(dir, tree.file("DEST/EMPTY.QWK"));
    });
}

TEST(TmuxTerminal, CtrlZStopsTheJobAndFgBringsTheScreenBack) {
    WELD_REQUIRE_TMUX();
    if (testsupport::run_command("command -v bash >/dev/null") != 0)
        GTEST_SKIP() << "bash not found: no shell with job control for the test";
    // The Linux console names Ctrl-Z a suspend key of its own.
    for (const char* term : {"xterm", "linux"}) {
        SCOPED_TRACE(term);
        e2e::MergeTree tree;
        TmuxSession s({"bash", "--norc", "--noprofile", "-i"}, options_for(tree, term));
        ASSERT_TRUE(s.started());
        s.type("PS1='ready> '");
        s.key("Enter");
        ASSERT_TRUE(s.wait_for("ready> ")) << s.screen();
        s.type(testsupport::bin_dir() + "/weldpack");
        s.key("Enter");
        ASSERT_TRUE(s.wait_for("[ Weldpack Main Menu ]", 10000)) << s.screen();
        s.key("Right");  // the bar on BBS Cfg
        const std::string menu = s.settled();

        s.key("C-z");
        ASSERT_TRUE(s.wait_for("Stopped")) << s.screen();
        EXPECT_EQ(s.screen().find("Main Menu"), std::string::npos) << s.screen();
        s.type("fg");
        s.key("Enter");
        ASSERT_TRUE(s.wait_for("[ Weldpack Main Menu ]")) << s.screen();
        EXPECT_EQ(s.settled(), menu);
        // The keys still arrive as before: F1 explains the item under the bar
        // (tmux sends no F1 of the Linux console: there Left and Enter open
        // the help of Help).
        if (std::string(term) == "linux") {
            s.keys({"Left", "Enter"});
            EXPECT_SHOWS(s, "Shows this help window.");
        } else {
            s.key("F1");
            EXPECT_SHOWS(s, "Chooses the BBS configuration file");
        }
        s.key("Escape");
        EXPECT_TRUE(s.wait_gone("[ Help ]")) << s.screen();
        s.key("Escape");
        ASSERT_TRUE(s.wait_gone("Main Menu")) << s.screen();
        s.type("exit");
        s.key("Enter");
        EXPECT_TRUE(s.wait_exit().has_value());
    }
}

// UTF-8 file names show their characters on a real terminal, in the file
// list and in "Is this correct?".
TEST(TmuxTerminal, Utf8FileNamesShowTheirCharacters) {
    WELD_REQUIRE_TMUX();
    e2e::MergeTree tree;
    tree.write_config("DEMO", 2, 10, 65535, "DEMO.CFG");
    testsupport::write_text(tree.file("DEST/CAFÉ-ÑOÑO.QWK"), "x");
    testsupport::write_text(tree.file("SOURCE/NIÑO-ÜBER.QWK"), "x");
    TmuxSession s({testsupport::bin_dir() + "/weldpack"}, options_for(tree, "xterm-256color"));
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for("[ Weldpack Main Menu ]", 10000)) << s.screen();
    s.type("c");
    ASSERT_TRUE(s.wait_for("[ BBS Configuration File ]")) << s.screen();
    s.keys({"End", "Enter"});
    ASSERT_TRUE(s.wait_gone("[ BBS Configuration File ]")) << s.screen();
    s.type("d");
    EXPECT_SHOWS(s, "CAFÉ-ÑOÑO.QWK");
    s.keys({"End", "Enter"});
    ASSERT_TRUE(s.wait_gone("[ Destination QWK File ]")) << s.screen();
    s.type("s");
    EXPECT_SHOWS(s, "NIÑO-ÜBER.QWK");
    s.keys({"End", "Enter"});
    ASSERT_TRUE(s.wait_gone("[ Source QWK File ]")) << s.screen();
    s.type("b");
    ASSERT_TRUE(s.wait_for("Is this correct?")) << s.screen();
    EXPECT_SHOWS(s, "to merge " + tree.file("SOURCE/NIÑO-ÜBER.QWK"));
    EXPECT_SHOWS(s, "into " + tree.file("DEST/CAFÉ-ÑOÑO.QWK"));
    s.key("Escape");
    s.type("q");
    EXPECT_EQ(s.wait_exit(), 0) << s.screen();
}

TEST(TmuxTerminal, KeysTypedAtTheTooSmallNoticeDoNothing) {
    WELD_REQUIRE_TMUX();
    e2e::MergeTree tree;
    TmuxSession s({testsupport::bin_dir() + "/weldpack"}, options_for(tree, "xterm"));
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for("[ Weldpack Main Menu ]", 10000)) << s.screen();
    s.resize(20, 60);
    EXPECT_SHOWS(s, "at least 80 columns by 25 rows");
    // The notice is broken between words, not cut at the terminal's edge.
    EXPECT_SHOWS(s, "(enlarge the window).");
    // Quit's hot letter, and Enter on the bar's Help.
    s.key("q");
    s.key("Enter");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(s.running());
    s.resize(25, 80);
    EXPECT_SHOWS(s, "[ Weldpack Main Menu ]");
    EXPECT_EQ(s.screen().find("[ Help ]"), std::string::npos) << s.screen();
    EXPECT_TRUE(s.running());
    s.key("q");
    EXPECT_EQ(s.wait_exit(), 0) << s.screen();
}

TEST(TmuxTerminal, WeldtunesEditorRunsOnTheProgramsOwnClearedScreen) {
    WELD_REQUIRE_TMUX();
    e2e::MergeTree tree;
    tree.make_packet(mergetest::packet(mergetest::run_of(1, 1, 3)), tree.file("DEST/DEMO.QWK"));
    // An editor that writes a line, as a line editor does, and waits.
    testsupport::write_text(tree.file("EDIT.SH"), "echo \"EDITING $1\"; read answer\n");
    const auto stored = testsupport::read_bytes(tree.file("WELDPACK.CTL"));
    weld::CtlRecord record;
    ASSERT_EQ(stored.size(), record.bytes().size());
    std::copy(stored.begin(), stored.end(), record.bytes().begin());
    record.set_text(weld::CtlRecord::kTextEditor, weld::CtlRecord::kCommandWidth, "sh EDIT.SH");
    testsupport::write_bytes(tree.file("WELDPACK.CTL"),
                             testsupport::Bytes(record.bytes().begin(), record.bytes().end()));

    const Ending edit_names = [&](TmuxSession& s, int) {
        by_keys({{"Main Menu ]", {"M"}},
                 {"DEMO.QWK", {"End", "Enter"}},
                 {"DEMO.CFG", {"Enter"}},
                 {"Sort conferences", {"n"}},
                 {"Messages:", {"F4"}}})(s, 0);
        EXPECT_SHOWS(s, "EDITING");
        // The editor has the program's screen, cleared, from its top left;
        // the user's own screen stays behind it.
        const auto lines = s.screen_lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].rfind("EDITING ", 0), 0u) << s.screen();
        for (std::size_t i = 2; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], "") << "row " << i << ":\n" << s.screen();
        by_keys({{"EDITING", {"Enter"}},
                 {"Messages:", {"Escape"}},
                 {"configuration?", {"n"}},
                 {"DEMO.QWK", {"Escape"}},
                 {"Main Menu ]", {"Escape"}}})(s, 0);
    };
    expect_terminal_given_back(tree, "weldtune", edit_names, 0);
}

}  // namespace

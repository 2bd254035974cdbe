// What the README shows is what the programs do. Its screens are captured
// from the real programs in tmux (80 x 25) on a sample tree with fixed
// packets, and must equal their copies in docs/screens/ and the README's
// blocks (with WELD_UPDATE_SCREENS=1 the test writes both instead). The
// messages its Troubleshooting section explains are made to appear, and must
// be quoted there as the programs write them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/support.h"
#include "tests/support/tmux_harness.h"

using testsupport::shell_quote;
using testsupport::TempDir;
using testsupport::TmuxSession;

namespace {

// A tree to run in: the control file with relative folders, a configuration
// of conferences 0 to 4 and two packets of fixed dates, so the screens do not
// depend on the day. Conference 2 keeps 25 messages, conference 3 none older
// than 30 days (all of them), conference 4 none; conference 5 is not in the
// configuration. The source repeats the destination's conferences with
// numbers from 11 on, so some of its messages are duplicates.
void make_sample_tree(const std::string& dir) {
    const std::string bin = testsupport::bin_dir() + "/";
    const std::string script =
        "set -e; cd " + shell_quote(dir) + "; B=" + shell_quote(bin) +
        "\n"
        "\"$B/weldsetup\" control .\n"
        "\"$B/weldsetup\" config CFG/DEMO.CFG DEMO 4 0:200:65535 1:200:65535 2:25:65535 "
        "3:200:30 4:0\n"
        "\"$B/qwkgen\" gen/dest --bbs DEMO --conferences 6 --messages 120 --seed 1 "
        "--first-number 1 --date 06-15-24 --personal-every 9 >/dev/null\n"
        "\"$B/qwkgen\" gen/qw1 --bbs DEMO --conferences 6 --messages 120 --seed 1 "
        "--first-number 11 --date 06-15-24 --personal-every 7 >/dev/null\n"
        "\"$B/weldzip\" -a DEST/DEMO.QWK 'gen/dest/*.*' >/dev/null\n"
        "\"$B/weldzip\" -a SOURCE/DEMO.QW1 'gen/qw1/*.*' >/dev/null\n";
    std::string out;
    ASSERT_EQ(testsupport::run_command("sh -c " + shell_quote(script) + " 2>&1", &out), 0) << out;
}

bool updating() {
    const char* v = std::getenv("WELD_UPDATE_SCREENS");
    return v && std::string(v) == "1";
}

// The README block after "<!-- screen NAME -->": the lines between its
// "```text" and "```" lines, or nothing when the README has none.
std::string::size_type block_start(const std::string& readme, const std::string& name,
                                   std::string::size_type* end) {
    const std::string marker = "<!-- screen " + name + " -->\n```text\n";
    auto at = readme.find(marker);
    if (at == std::string::npos)
        return at;
    at += marker.size();
    if (readme.compare(at, 4, "```\n") == 0) {  // an empty block
        *end = at;
        return at;
    }
    *end = readme.find("\n```\n", at);
    if (*end == std::string::npos)
        return std::string::npos;
    *end += 1;
    return at;
}

// The first line where the two texts differ, both ways; empty when equal.
std::string first_difference(const std::string& kept, const std::string& captured) {
    std::istringstream a(kept), b(captured);
    std::string la, lb;
    for (int row = 1;; ++row) {
        bool more_a = static_cast<bool>(std::getline(a, la));
        bool more_b = static_cast<bool>(std::getline(b, lb));
        if (!more_a && !more_b)
            return kept == captured ? "" : "line ends differ";
        if (!more_a || !more_b || la != lb) {
            return "row " + std::to_string(row) + ":\n  kept:     " + (more_a ? la : "(none)") +
                   "\n  captured: " + (more_b ? lb : "(none)");
        }
    }
}

// Compares the captures with docs/screens/NAME.txt and the README, or writes
// them there when updating.
void check_screens(const std::map<std::string, std::string>& shots) {
    const std::string source = testsupport::source_dir();
    const std::string readme_path = source + "/README.md";
    std::string readme = testsupport::read_text(readme_path);
    for (const auto& [name, screen] : shots) {
        SCOPED_TRACE(name);
        const std::string file = source + "/docs/screens/" + name + ".txt";
        std::string::size_type end = 0;
        auto start = block_start(readme, name, &end);
        if (updating()) {
            testsupport::write_text(file, screen);
            ASSERT_NE(start, std::string::npos) << "README has no block for " << name;
            readme.replace(start, end - start, screen);
            continue;
        }
        EXPECT_EQ(first_difference(testsupport::read_text(file), screen), "")
            << "the screen changed: run the test with WELD_UPDATE_SCREENS=1 and check the diff";
        ASSERT_NE(start, std::string::npos) << "README has no block for " << name;
        EXPECT_EQ(first_difference(readme.substr(start, end - start), screen), "")
            << "README differs from " << file;
    }
    if (updating())
        testsupport::write_text(readme_path, readme);
}

testsupport::TmuxOptions in_dir(const std::string& dir) {
    testsupport::TmuxOptions o;
    o.working_dir = dir;
    o.env = {{"WELDDIR", ""}, {"PATH", testsupport::bin_dir() + ":/usr/bin:/bin"}};
    return o;
}

TEST(ReadmeScreens, AreThoseOfTheRealPrograms) {
    WELD_REQUIRE_TMUX();
    TempDir t;
    make_sample_tree(t.path());
    std::map<std::string, std::string> shots;

    {
        TmuxSession s({"weldtune"}, in_dir(t.path()));
        ASSERT_TRUE(s.started());
        EXPECT_SHOWS(s, "[ Weldtune Main Menu ]");
        shots["weldtune-menu"] = s.settled();
        // Message Packets on the destination: its conferences.
        s.key("M");
        EXPECT_SHOWS(s, "DEMO.QWK");
        s.keys({"End", "Enter"});
        EXPECT_SHOWS(s, "Use CFG/DEMO.CFG");
        s.key("Enter");
        EXPECT_SHOWS(s, "Sort conferences alphabetically?");
        s.key("n");
        EXPECT_SHOWS(s, "[ DEMO BBS ]");
        shots["weldtune-conferences"] = s.settled();
    }

    TmuxSession s({"weldpack"}, in_dir(t.path()));
    ASSERT_TRUE(s.started());
    EXPECT_SHOWS(s, "[ Weldpack Main Menu ]");
    shots["weldpack-menu"] = s.settled();
    // A merge from the menu, to its summary; each picker holds one file
    // after "<parent>/".
    for (const auto& [key, title] : {std::pair{"C", "[ BBS Configuration File ]"},
                                     {"D", "[ Destination QWK File ]"},
                                     {"S", "[ Source QWK File ]"}}) {
        s.key(key);
        EXPECT_SHOWS(s, title);
        s.keys({"End", "Enter"});
        EXPECT_TRUE(s.wait_gone(title)) << s.screen();
    }
    s.key("B");
    EXPECT_SHOWS(s, "[ Ready to start QWK merge ]");
    s.key("Enter");
    EXPECT_SHOWS(s, "[ Merge Summary ]");
    shots["weldpack-summary"] = s.settled();
    s.key("Enter");
    EXPECT_SHOWS(s, "Would you like to delete");
    s.key("n");
    EXPECT_SHOWS(s, "[ Weldpack Main Menu ]");
    s.key("Q");
    EXPECT_EQ(s.wait_exit(), 0) << s.screen();

    check_screens(shots);
}

// The program's words in the README's Troubleshooting section.
void expect_explained(const std::string& message) {
    const std::string readme = testsupport::read_text(testsupport::source_dir() + "/README.md");
    auto start = readme.find("\n## Troubleshooting\n");
    ASSERT_NE(start, std::string::npos);
    auto end = readme.find("\n## ", start + 1);
    EXPECT_NE(readme.substr(start, end - start).find("\"" + message + "\""), std::string::npos)
        << "Troubleshooting does not quote \"" << message << "\"";
}

// Runs weldpack without a terminal in `dir`; its standard output.
std::string run_weldpack(const std::string& dir, const std::string& program,
                         const std::string& args, const std::string& path, int* code) {
    std::string out;
    *code = testsupport::run_command(
        "cd " + shell_quote(dir) + " && env -u WELDDIR PATH=" + shell_quote(path) + " " +
            shell_quote(program) + " " + args + " </dev/null 2>/dev/null",
        &out);
    return out;
}

TEST(ReadmeTroubleshooting, ExplainsTheProgramsOwnMessages) {
    const std::string weldpack = testsupport::bin_dir() + "/weldpack";
    const std::string path = testsupport::bin_dir() + ":/usr/bin:/bin";
    int code = 0;
    {
        TempDir empty;
        std::string out = run_weldpack(empty.path(), weldpack, "", path, &code);
        EXPECT_EQ(code, 1);
        for (const char* message :
             {"Unable to locate WELDPACK.CTL", "Run Weldtune to configure Weldpack."}) {
            EXPECT_NE(out.find(message), std::string::npos) << out;
            expect_explained(message);
        }
    }
    {
        // weldtune --init where a control file is already.
        TempDir t;
        const std::string init = "cd " + shell_quote(t.path()) + " && env -u WELDDIR " +
                                 shell_quote(testsupport::bin_dir() + "/weldtune") +
                                 " --init </dev/null 2>&1";
        ASSERT_EQ(testsupport::run_command(init), 0);
        std::string out;
        EXPECT_EQ(testsupport::run_command(init, &out), 1);
        const std::string message = "exists; --force replaces it";
        EXPECT_NE(out.find(message), std::string::npos) << out;
        expect_explained(message);
    }
    {
        // A packet of another BBS than the configuration's.
        TempDir t;
        make_sample_tree(t.path());
        ASSERT_EQ(testsupport::run_command("cd " + shell_quote(t.path()) + " && " +
                                           shell_quote(testsupport::bin_dir() + "/weldsetup") +
                                           " config CFG/OTHER.CFG OTHER 4"),
                  0);
        testsupport::write_text(t.file("OTHER.AGD"), "C  OTHER.CFG\nD  DEMO.QWK\nS  DEMO.QW1\nB\n");
        run_weldpack(t.path(), weldpack, "OTHER.AGD", path, &code);
        EXPECT_EQ(code, 1);
        const std::string message = "BBS ID does not match configuration file!";
        EXPECT_NE(testsupport::read_text(t.file("WELDPACK.LOG")).find(message), std::string::npos);
        expect_explained(message);
    }
    {
        // The de-archiver is nowhere: weldpack copied away from the build's
        // programs, and a PATH without them.
        TempDir t, alone;
        make_sample_tree(t.path());
        std::filesystem::copy_file(weldpack, alone.file("weldpack"));
        testsupport::write_text(t.file("DEMO.AGD"), "C  DEMO.CFG\nD  DEMO.QWK\nS  DEMO.QW1\nB\n");
        run_weldpack(t.path(), alone.file("weldpack"), "DEMO.AGD", "/nonexistent", &code);
        EXPECT_EQ(code, 1);
        const std::string message = "Unable to run weldunzip: not found";
        const std::string log = testsupport::read_text(t.file("WELDPACK.LOG"));
        EXPECT_NE(log.find(message), std::string::npos) << log;
        expect_explained(message);
    }
    if (!testsupport::tmux_available())
        GTEST_SKIP() << "tmux not found on PATH: the small terminal not checked";
    TempDir t;
    make_sample_tree(t.path());
    testsupport::TmuxOptions small = in_dir(t.path());
    small.rows = 20;
    small.cols = 70;
    // A blank line first: tmux scrolls a dead pane by a row for its notice.
    TmuxSession s({"/bin/sh", "-c", "echo; exec weldpack"}, small);
    ASSERT_TRUE(s.started());
    EXPECT_EQ(s.wait_exit(), 255) << s.screen();
    const std::string message = "a terminal of at least 80 columns by 24 rows is needed";
    EXPECT_NE(s.screen().find(message), std::string::npos) << s.screen();
    expect_explained(message);
}

}  // namespace

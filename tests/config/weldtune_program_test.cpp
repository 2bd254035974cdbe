// The weldtune program itself: without a terminal, and on a real one.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/control_record.h"
#include "tests/support/support.h"
#include "tests/support/tmux_harness.h"

using testsupport::bin_dir;
using testsupport::read_bytes;
using testsupport::TempDir;

namespace {

namespace fs = std::filesystem;

// Path of the built program. The tests skip when nothing exists there, so a partial build does not
// fail them.
const std::string program() {
    return bin_dir() + "/weldtune";
}

TEST(WeldtuneProgram, WithoutTerminalSaysSoAndTouchesNothing) {
    if (!fs::exists(program()))
        GTEST_SKIP() << "weldtune not built";
    TempDir dir;
    std::string err;
    EXPECT_EQ(testsupport::run_command("cd '" + dir.path() + "' && env -u WELDDIR '" + program() +
                                           "' </dev/null 2>&1 >/dev/null",
                                       &err),
              2);
    EXPECT_EQ(err, "weldtune: needs a terminal (standard input is not a terminal).\n");
    EXPECT_TRUE(testsupport::file_tree(dir.path()).empty());
}

// A control file weldtune cannot use: its text once on the terminal, with
// one advice whichever program found it, and exit code 1.
TEST(WeldtuneProgram, UnusableControlFileIsToldOnceWithOneAdvice) {
    WELD_REQUIRE_TMUX();
    TempDir dir;
    const std::string ctl = fs::weakly_canonical(dir.file("WELDPACK.CTL")).string();
    const std::string advice = "Please delete WELDPACK.CTL and rerun Weldtune.";
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"Weldpack   0.20\xE1" + std::string(280, 0),
         "Unable to convert WELDPACK.CTL for use with Weldpack   0.17\xE1"},
        {std::string(296, 'x'), "WELDPACK.CTL is damaged: " + ctl + " is not a control file."},
        {std::string("Weldpack   0.17\xE1", 17) + std::string(83, 'x'),
         "WELDPACK.CTL is damaged: " + ctl + " holds 100 of its 296 bytes."},
    };
    for (const auto& c : cases) {
        testsupport::write_text(dir.file("WELDPACK.CTL"), c.bytes);
        for (const char* name : {"weldtune", "weldpack"}) {
            SCOPED_TRACE(name);
            // Not a damaged file of another version: weldpack asks for the update.
            if (c.text.rfind("Unable to convert", 0) == 0 && std::string(name) == "weldpack")
                continue;
            testsupport::TmuxOptions options;
            options.working_dir = dir.path();
            options.cols = 200;  // the path on one row
            options.env = {{"WELDDIR", dir.path()}};
            // A blank row first: the pane's first row of plain output is not kept.
            testsupport::TmuxSession s(
                {"/bin/sh", "-c", "echo; exec \"$0\"", bin_dir() + "/" + name}, options);
            ASSERT_TRUE(s.started());
            EXPECT_EQ(s.wait_exit(), 1) << s.screen();
            const std::string screen = s.screen();
            std::string shown = c.text;
            // The pane shows CP437 0xE1 as tmux draws the byte: compare up to it.
            shown = shown.substr(0, shown.find('\xE1'));
            EXPECT_NE(screen.find(shown), std::string::npos) << screen;
            EXPECT_EQ(screen.find(shown), screen.rfind(shown)) << screen;
            EXPECT_NE(screen.find(advice), std::string::npos) << screen;
            EXPECT_EQ(screen.find(advice), screen.rfind(advice)) << screen;
            EXPECT_EQ(screen.find("Run Weldtune"), std::string::npos) << screen;
        }
    }
    EXPECT_FALSE(fs::exists(dir.file("WELDDOSX.SCN")));
}

TEST(WeldtuneProgram, OnATerminalQuitSavesTheDefaultsAndCreatesTheDirectories) {
    WELD_REQUIRE_TMUX();
    if (!fs::exists(program()))
        GTEST_SKIP() << "weldtune not built";
    TempDir dir;
    testsupport::TmuxOptions options;
    options.working_dir = dir.path();
    // No WELDDIR and no weldpack on the path: the control file is made here.
    options.env = {{"WELDDIR", dir.path()}, {"PATH", "/usr/bin:/bin"}};
    testsupport::TmuxSession s({program()}, options);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for("[ Weldtune Main Menu ]", 10000)) << s.screen();
    s.type("q");
    // Every key waits for its question to show; one sent earlier could be taken by the screen
    // before.
    ASSERT_TRUE(s.wait_for("Save Weldpack configuration?")) << s.screen();
    s.key("Enter");
    // The questions come in this order, so the list must keep it.
    for (const char* d : {"DEST/", "SOURCE/", "CFG/"}) {
        ASSERT_TRUE(s.wait_for("Create directory " + dir.file(d) + "?")) << s.screen();
        s.key("Enter");
    }
    EXPECT_EQ(s.wait_exit(), 0) << s.screen();

    // The expected record is built with the library's own defaults for this directory and compared
    // with the file byte for byte.
    weld::CtlRecord expected;
    weld::set_control_defaults(expected, dir.path());
    weld::default_option_bytes(expected, true);
    EXPECT_EQ(read_bytes(dir.file("WELDPACK.CTL")),
              testsupport::Bytes(expected.bytes().begin(), expected.bytes().end()));
    EXPECT_TRUE(fs::is_directory(dir.file("CFG")));
}

}  // namespace

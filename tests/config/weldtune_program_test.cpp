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

// Runs weldtune in `dir` through the shell and returns its exit code. WELDDIR is unset and the
// path cut to the system directories, so the caller's own setup cannot lead it to another control
// file. Errors are thrown away: `out` holds standard output only.
int run_plain(const TempDir& dir, std::string* out) {
    return testsupport::run_command("cd '" + dir.path() +
                                        "' && env -u WELDDIR PATH=/usr/bin:/bin '" + program() +
                                        "' </dev/null 2>/dev/null",
                                    out);
}

TEST(WeldtuneProgram, WithoutTerminalFirstStartLeavesTheNewFileEmpty) {
    if (!fs::exists(program()))
        GTEST_SKIP() << "weldtune not built";
    TempDir dir;
    std::string out;
    // No keys: the menu and the save question end as with Esc.
    EXPECT_EQ(run_plain(dir, &out), 0);
    ASSERT_TRUE(fs::exists(dir.file("WELDPACK.CTL")));
    EXPECT_EQ(read_bytes(dir.file("WELDPACK.CTL")).size(), 0u);
    EXPECT_FALSE(fs::exists(dir.file("WELDDOSX.SCN")));

    // 16 bytes of signature and 280 zeros make the full 296, so the refusal comes from the version
    // and not from the length.
    testsupport::write_text(dir.file("WELDPACK.CTL"), "Weldpack   0.20\xE1" + std::string(280, 0));
    EXPECT_EQ(run_plain(dir, &out), 1);
    EXPECT_EQ(out,
              "\nUnable to convert WELDPACK.CTL for use with Weldpack   0.17\xE1\n"
              "Please delete WELDPACK.CTL and rerun Weldtune.\n");
    // Garbage, and a record cut short, are called damaged.
    const std::pair<std::string, std::string> damaged[] = {
        {std::string(296, 'x'), " is not a control file.\n"},
        {std::string("Weldpack   0.17\xE1", 17) + std::string(83, 'x'),
         " holds 100 of its 296 bytes.\n"},
    };
    // The short record takes 17 bytes of its literal, the closing zero included, and 83 more: the
    // 100 that the message reports.
    for (const auto& [bytes, why] : damaged) {
        testsupport::write_text(dir.file("WELDPACK.CTL"), bytes);
        EXPECT_EQ(run_plain(dir, &out), 1);
        // The message is expected to name the directory with its links resolved, hence canonical()
        // on the temporary path.
        EXPECT_EQ(out, "\nWELDPACK.CTL is damaged: " + fs::canonical(dir.path()).string() +
                           "/WELDPACK.CTL" + why +
                           "Please delete WELDPACK.CTL and rerun Weldtune.\n");
    }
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

// Weldpack on a real terminal: help from F1 and from the Help item, then Quit.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/control_record.h"
#include "tests/support/support.h"
#include "tests/support/tmux_harness.h"

namespace {

namespace fs = std::filesystem;
using testsupport::bin_dir;
using testsupport::TempDir;
using testsupport::TmuxOptions;
using testsupport::TmuxSession;

// A current control file and its directories in `dir`.
void set_up_installation(const TempDir& dir) {
    weld::CtlRecord record;
    weld::set_control_defaults(record, dir.path());
    weld::default_option_bytes(record, true);
    for (const char* sub : {"DEST", "SOURCE", "CFG"})
        fs::create_directory(dir.file(sub));
    const auto& bytes = record.bytes();
    testsupport::write_bytes(dir.file("WELDPACK.CTL"),
                             testsupport::Bytes(bytes.begin(), bytes.end()));
}

class TmuxHelpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testsupport::tmux_available())
            GTEST_SKIP() << "tmux not found on PATH: terminal test skipped";
        if (!fs::exists(program))
            GTEST_SKIP() << program << " not built: terminal test skipped";
        set_up_installation(dir);
    }
    const std::string program = bin_dir() + "/weldpack";
    TempDir dir;
};

TEST_F(TmuxHelpTest, F1AndTheHelpItemShowTheirSectionsThenQuit) {
    TmuxOptions options;
    options.working_dir = dir.path();
    options.env = {{"WELDDIR", bin_dir()}};
    TmuxSession s({program}, options);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for("[ Weldpack Main Menu ]", 10000)) << s.screen();
    EXPECT_NE(s.screen().find("\u2593"), std::string::npos) << "desktop shade as a glyph";

    // F1 on "BBS Cfg" explains that item.
    s.key("Right");
    s.key("F1");
    ASSERT_TRUE(s.wait_for("[ Help ]")) << s.screen();
    EXPECT_TRUE(s.wait_for("Chooses the BBS configuration file")) << s.screen();
    s.key("Escape");
    ASSERT_TRUE(s.wait_gone("[ Help ]")) << s.screen();

    // The Help item shows the help of Help itself.
    s.key("Home");
    s.key("Enter");
    ASSERT_TRUE(s.wait_for("Shows this help window")) << s.screen();
    s.key("Escape");
    ASSERT_TRUE(s.wait_gone("[ Help ]")) << s.screen();

    s.type("q");
    EXPECT_EQ(s.wait_exit(), 0) << s.screen();
    EXPECT_FALSE(fs::exists(dir.file("WELDDOSX.SCN"))) << "the start screen file is removed";
}

TEST_F(TmuxHelpTest, MissingHelpFileIsReportedByTheHelpItemOnlyAndAClickQuits) {
    // A copy of the program in a directory without help files.
    TempDir empty;
    const std::string copy = empty.file("weldpack");
    fs::copy_file(program, copy);
    TmuxOptions options;
    options.working_dir = dir.path();
    options.env = {{"WELDDIR", empty.path()}, {"PATH", "/usr/bin:/bin"}};
    TmuxSession s({copy}, options);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for("[ Weldpack Main Menu ]", 10000)) << s.screen();
    s.key("Enter");
    ASSERT_TRUE(s.wait_for("Help file not found")) << s.screen();
    s.key("Escape");
    ASSERT_TRUE(s.wait_gone("Help file not found")) << s.screen();
    // A click on "Quit" (row 1 of the screen, the item's column 67 inside
    // the menu window's border at column 3).
    s.click(1, 3 + 1 + 68);
    EXPECT_EQ(s.wait_exit(), 0) << s.screen();
}

}  // namespace

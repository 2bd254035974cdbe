#include "tests/support/tmux_harness.h"

#include <gtest/gtest.h>

namespace {

using testsupport::TmuxSession;

// A shell stands in for a program: it shows its environment and directory,
// reads a line typed through the keys and ends with a chosen code.
TEST(TmuxHarness, TypesReadsTheScreenAndGetsTheExitCode) {
    WELD_REQUIRE_TMUX();
    testsupport::TempDir dir;
    testsupport::TmuxOptions options;
    options.working_dir = dir.path();
    options.env = {{"WELD_PROBE", "it's here"}};
    TmuxSession session({"/bin/sh", "-c",
                         "echo \"$TERM $LC_ALL $WELD_PROBE\"; pwd; stty size; read line; "
                         "echo \"got $line\"; exit 7"},
                        options);
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.wait_for("25 80"));
    const auto lines = session.screen_lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "tmux-256color C.UTF-8 it's here");
    EXPECT_NE(lines[1].find(dir.path()), std::string::npos);
    EXPECT_TRUE(session.running());

    session.type("a b");
    session.key("Enter");
    ASSERT_TRUE(session.wait_for("got a b"));
    EXPECT_EQ(session.wait_exit(), 7);
    EXPECT_FALSE(session.running());
    // The pane stays readable after the end.
    EXPECT_NE(session.screen().find("got a b"), std::string::npos);
}

}  // namespace

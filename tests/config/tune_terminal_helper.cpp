/*
 * Walks weldtune and weldpack through their screens by sending keys and waiting for the text each
 * one should bring up, so a key is not sent to a screen that is not there yet. The first function
 * owns its session from start to exit. The others take a session the caller started: one leaves
 * weldtune at its list of conferences, and the last two run in order, the merge up to its summary
 * and then the way out.
 */
#include "tests/config/tune_terminal_helper.h"

#include <gtest/gtest.h>

namespace configtest {

void quit_saving_defaults(const std::string& command, const testsupport::TmuxOptions& options,
                          const std::string& dir) {
    testsupport::TmuxSession s({command}, options);
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for("[ Weldtune Main Menu ]", 10000)) << s.screen();
    s.type("q");
    EXPECT_SHOWS(s, "Save Weldpack configuration?");
    s.key("Enter");
    for (auto d : {"DEST/", "SOURCE/", "CFG/"}) {
        // `dir` comes without a slash at its end: "/t" makes the prompt "Create directory
        // /t/DEST/?".
        EXPECT_SHOWS(s, "Create directory " + dir + "/" + d + "?");
        s.key("Enter");
    }
    ASSERT_EQ(s.wait_exit(), 0) << s.screen();
}

void open_new_configuration(testsupport::TmuxSession& s, const std::string& packet,
                            const std::string& cfg, const std::string& last_conference) {
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_for("[ Weldtune Main Menu ]", 10000)) << s.screen();
    s.type("m");
    EXPECT_SHOWS(s, packet);
    s.keys({"End", "Enter"});
    EXPECT_SHOWS(s, "Use " + cfg);
    s.key("Enter");
    EXPECT_SHOWS(s, "Sort conferences alphabetically?");
    s.type("n");
    EXPECT_SHOWS(s, last_conference);
}

void merge_last_files(testsupport::TmuxSession& s, const std::string& total) {
    ASSERT_TRUE(s.wait_for("[ Weldpack Main Menu ]", 10000)) << s.screen();
    // Only the first element names std::pair, and the type of the list is deduced from it; the
    // bare braces after it could not give one.
    for (auto [hot, title] : {std::pair{"c", "[ BBS Configuration File ]"},
                              {"d", "[ Destination QWK File ]"},
                              {"s", "[ Source QWK File ]"}}) {
        s.type(hot);
        EXPECT_SHOWS(s, title);
        s.keys({"End", "Enter"});
        // The list must be gone before the next hot key, or that key would go to the list and not
        // to the main menu.
        ASSERT_TRUE(s.wait_gone(title)) << s.screen();
    }
    s.type("b");
    EXPECT_SHOWS(s, "Is this correct?");
    s.key("Enter");
    EXPECT_SHOWS(s, "[ Merge Summary ]");
    EXPECT_SHOWS(s, total);
}

void keep_source_and_quit(testsupport::TmuxSession& s) {
    s.key("Enter");
    EXPECT_SHOWS(s, "Would you like to delete");
    s.type("n");
    EXPECT_SHOWS(s, "[ Weldpack Main Menu ]");
    s.type("q");
    ASSERT_EQ(s.wait_exit(), 0) << s.screen();
}

}  // namespace configtest

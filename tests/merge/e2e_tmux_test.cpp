// The real weldpack on a real terminal, driven as a person drives it: hot
// keys, file pickers, the confirmation and the delete question, the title,
// the Help hot key and the ways out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dos/dos.h"
#include "dos/env.h"
#include "tests/merge/agenda_packets_helper.h"
#include "tests/merge/e2e_tree_helper.h"
#include "tests/support/system_env.h"
#include "tests/support/tmux_harness.h"

using testsupport::TmuxSession;

namespace {

testsupport::TmuxOptions options(const e2e::MergeTree& tree, int rows = 25, int cols = 80) {
    testsupport::TmuxOptions o;
    o.working_dir = tree.root();
    o.env = tree.env();
    o.rows = rows;
    o.cols = cols;
    return o;
}

// The title screen, then the main menu.
void expect_title_then_menu(const TmuxSession& s) {
    EXPECT_SHOWS(s, "Version 0.24");
    EXPECT_SHOWS(s, "[ Weldpack Main Menu ]");
}

// Chooses the only file of a picker: the list opens on "<parent>/".
void pick_last(TmuxSession& s, const std::string& title) {
    EXPECT_SHOWS(s, title);
    s.keys({"End", "Enter"});
    EXPECT_TRUE(s.wait_gone(title)) << s.screen();
}

TEST(E2eTmux, WholeMergeFromTheMenu) {
    WELD_REQUIRE_TMUX();
    e2e::MergeTree tree;
    tree.write_config("DEMO", 2, 6, 65535, "DEMO.CFG");
    using mergetest::run_of;
    using mergetest::operator+;
    auto dest = run_of(1, 1, 5) + run_of(2, 1, 3);
    auto source = run_of(1, 4, 8) + run_of(2, 4, 4);  // 1/4 and 1/5 repeat
    dest[6].personal = source[5].personal = true;     // 2/2 and 2/4
    tree.make_packet(mergetest::packet(dest), tree.file("DEST/DEMO.QWK"));
    tree.make_packet(mergetest::packet(source), tree.file("SOURCE/DEMO.QWK"));

    // The archivers talk ("extracting: ..."), and the de-archiver takes its
    // time, so the screen is seen while it runs.
    const std::string slow = tree.file("slow");
    testsupport::system_env().make_directory(slow);
    testsupport::write_text(
        slow + "/weldunzip",
        "#!/bin/sh\n'" + testsupport::bin_dir() + "/weldunzip' \"$@\"; s=$?; sleep 1; exit $s\n");
    chmod((slow + "/weldunzip").c_str(), 0755);
    testsupport::TmuxOptions o = options(tree);
    for (auto& [name, value] : o.env)
        if (name == "PATH")
            value = slow + ":" + value;

    TmuxSession s({testsupport::bin_dir() + "/weldpack"}, o);
    ASSERT_TRUE(s.started());
    expect_title_then_menu(s);
    s.key("C");
    pick_last(s, "[ BBS Configuration File ]");
    s.key("D");
    pick_last(s, "[ Destination QWK File ]");
    s.key("S");
    pick_last(s, "[ Source QWK File ]");
    s.key("B");
    EXPECT_SHOWS(s, "[ Ready to start QWK merge ]");
    const std::string screen = s.screen();
    EXPECT_NE(screen.find("Using " + tree.file("CFG/DEMO.CFG")), std::string::npos) << screen;
    EXPECT_NE(screen.find("to merge " + tree.file("SOURCE/DEMO.QWK")), std::string::npos);
    EXPECT_NE(screen.find("into " + tree.file("DEST/DEMO.QWK")), std::string::npos);
    EXPECT_NE(screen.find("Is this correct? Y"), std::string::npos);
    s.key("Enter");
    // While the de-archiver runs, the status window stays and nothing of
    // the child reaches the screen.
    EXPECT_SHOWS(s, "Unpacking DEMO.QWK...");
    EXPECT_EQ(s.screen().find("extracting:"), std::string::npos) << s.screen();
    // The summary: conference 1 had 5, got 5, keeps 6; the repeats and the
    // two oldest are gone.
    EXPECT_SHOWS(s, "[ Merge Summary ]");
    EXPECT_SHOWS(s, "    1      5      5      6      0      0      2      2      0      0");
    EXPECT_SHOWS(s, "Total      8      6     10      0      0      2      2      0      0");
    s.key("F1");
    EXPECT_SHOWS(s, "Before   messages the destination packet had");
    s.key("Escape");
    EXPECT_TRUE(s.wait_gone("Before   messages the destination")) << s.screen();
    EXPECT_EQ(s.screen().find("Would you like to delete"), std::string::npos) << s.screen();
    s.key("Enter");
    EXPECT_SHOWS(s, "Would you like to delete " + tree.file("SOURCE/DEMO.QWK"));
    EXPECT_EQ(s.screen().find("extracting:"), std::string::npos) << s.screen();
    s.key("y");
    EXPECT_TRUE(s.wait_gone("Would you like to delete")) << s.screen();
    EXPECT_SHOWS(s, "[ Weldpack Main Menu ]");
    s.key("Q");
    EXPECT_EQ(s.wait_exit(), 0) << s.screen();

    EXPECT_FALSE(testsupport::system_env().exists(tree.file("SOURCE/DEMO.QWK")));
    EXPECT_FALSE(testsupport::system_env().exists(tree.file("WORK")));
    EXPECT_FALSE(testsupport::system_env().exists(tree.file("WELDDOSX.SCN")));
    auto out = testsupport::read_qwk_file(tree.file("DEST/DEMO.QWK"), tree.scratch());
    // Conference 1 keeps its last six of eight different messages.
    EXPECT_EQ(mergetest::numbers_of(out, 1), mergetest::range(3, 8));
    EXPECT_EQ(mergetest::numbers_of(out, 2), mergetest::range(1, 4));
    for (const auto& m : out.messages) {
        const std::string text =
            "Text of message " + m.number + " in " + std::to_string(m.conference);
        EXPECT_EQ(m.text.substr(0, text.size()), text);
    }
    EXPECT_TRUE(out.index_problems().empty()) << out.index_problems().front();
    ASSERT_EQ(out.personal.size(), 2u);
    EXPECT_EQ(out.at(out.personal[0])->number, "2");
    EXPECT_EQ(out.at(out.personal[1])->number, "4");
}

TEST(E2eTmux, TitleHelpAndEscape) {
    WELD_REQUIRE_TMUX();
    e2e::MergeTree tree;
    TmuxSession s({testsupport::bin_dir() + "/weldpack"}, options(tree));
    ASSERT_TRUE(s.started());
    expect_title_then_menu(s);
    // H: the help of the Help item.
    s.key("H");
    EXPECT_SHOWS(s, "[ Help ]");
    EXPECT_SHOWS(s, "Shows this help window.");
    s.key("Escape");
    EXPECT_TRUE(s.wait_gone("[ Help ]")) << s.screen();
    EXPECT_TRUE(s.running());
    s.key("Escape");
    EXPECT_EQ(s.wait_exit(), 0) << s.screen();
    EXPECT_FALSE(testsupport::system_env().exists(tree.file("WELDDOSX.SCN")));
}

// Below 80 x 24 the interactive programs say the size they need, the size
// they found and that the window can be made larger, and end with 255.
TEST(E2eTmux, SmallTerminalEndsWithAPlainReason) {
    WELD_REQUIRE_TMUX();
    const struct {
        const char* program;
        int rows, cols;
    } cases[] = {{"weldpack", 23, 80}, {"weldpack", 24, 79}, {"weldtune", 20, 70}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + std::to_string(c.cols) + "x" +
                     std::to_string(c.rows));
        e2e::MergeTree tree;
        // A blank line first: tmux scrolls a dead pane by a row for its notice.
        TmuxSession s(
            {"/bin/sh", "-c", "echo; exec \"$0\"", testsupport::bin_dir() + "/" + c.program},
            options(tree, c.rows, c.cols));
        ASSERT_TRUE(s.started());
        EXPECT_EQ(s.wait_exit(), 255) << s.screen();
        const std::string screen = s.screen();
        EXPECT_NE(screen.find(std::string(c.program) +
                              ": a terminal of at least 80 columns by 24 rows is needed."),
                  std::string::npos)
            << screen;
        EXPECT_NE(screen.find("This one has " + std::to_string(c.cols) + " columns and " +
                              std::to_string(c.rows) + " rows: enlarge the window"),
                  std::string::npos)
            << screen;
        EXPECT_FALSE(testsupport::system_env().exists(tree.file("WELDDOSX.SCN")));
    }
}

// An agenda needs no screen: on a terminal too small for one it runs as
// without a terminal and prints its table once it ends.
TEST(E2eTmux, AgendaOnASmallTerminalRunsAndPrintsItsTable) {
    WELD_REQUIRE_TMUX();
    e2e::MergeTree tree;
    tree.write_config("DEMO", 2, 6, 65535, "DEMO.CFG");
    tree.make_packet(mergetest::packet(mergetest::run_of(1, 1, 5)), tree.file("DEST/DEMO.QWK"));
    tree.make_packet(mergetest::packet(mergetest::run_of(1, 4, 8)), tree.file("SOURCE/DEMO.QWK"));
    testsupport::write_text(tree.file("AGENDA.TXT"),
                            "C  DEMO.CFG\r\nD  DEMO.QWK\r\nS  DEMO.QWK\r\nB\r\n");
    TmuxSession s({testsupport::bin_dir() + "/weldpack", "AGENDA.TXT"}, options(tree, 20, 70));
    ASSERT_TRUE(s.started());
    EXPECT_EQ(s.wait_exit(10000), 0) << s.screen();
    EXPECT_NE(s.screen().find("Total"), std::string::npos) << s.screen();
    EXPECT_EQ(s.screen().find("80 columns"), std::string::npos) << s.screen();
    auto out = testsupport::read_qwk_file(tree.file("DEST/DEMO.QWK"), tree.scratch());
    EXPECT_EQ(mergetest::numbers_of(out, 1), mergetest::range(3, 8));
}

}  // namespace

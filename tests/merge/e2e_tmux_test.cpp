// The real weldpack on a real terminal, driven as a person drives it: hot
// keys, file pickers, the confirmation and the delete question, help and the
// ways out.
#include <gtest/gtest.h>

#include "services/dos/dos.h"
#include "tests/merge/e2e_tree_helper.h"
#include "tests/support/tmux_harness.h"

namespace pg = weld::packetgen;
using testsupport::TmuxSession;

namespace {

pg::Message message(int conference, int number, bool personal = false) {
    pg::Message m;
    m.conference = conference;
    m.number = std::to_string(number);
    m.subject = "Subject " + std::to_string(number);
    m.text = "Text of " + std::to_string(conference) + "/" + std::to_string(number);
    m.personal = personal;
    if (personal)
        m.to = "JANE DOE";
    return m;
}

pg::Packet packet(std::vector<pg::Message> messages) {
    pg::Packet p;
    p.conferences = {{0, "Mail"}, {1, "General"}, {2, "Chat"}};
    p.messages = std::move(messages);
    return p;
}

testsupport::TmuxOptions options(const e2e::MergeTree& tree, int rows = 25, int cols = 80) {
    testsupport::TmuxOptions o;
    o.working_dir = tree.root();
    o.env = tree.env();
    o.rows = rows;
    o.cols = cols;
    return o;
}

// Waits for the text; on a timeout the failure shows the screen.
#define EXPECT_SHOWS(session, text)                                                        \
    EXPECT_TRUE((session).wait_for(text)) << "waiting for \"" << (text) << "\"; screen:\n" \
                                          << (session).screen()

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
    std::vector<pg::Message> dest, source;
    for (int i = 1; i <= 5; ++i)
        dest.push_back(message(1, i));
    for (int i = 1; i <= 3; ++i)
        dest.push_back(message(2, i, i == 2));
    for (int i = 4; i <= 8; ++i)
        source.push_back(message(1, i));  // 4 and 5 repeat
    source.push_back(message(2, 4, true));
    tree.make_packet(packet(dest), tree.file("DEST/DEMO.QWK"));
    tree.make_packet(packet(source), tree.file("SOURCE/DEMO.QWK"));

    TmuxSession s({testsupport::bin_dir() + "/weldpack"}, options(tree));
    ASSERT_TRUE(s.started());
    EXPECT_SHOWS(s, "Version 0.24");
    EXPECT_SHOWS(s, "[ Weldpack Main Menu ]");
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
    EXPECT_SHOWS(s, "Would you like to delete " + tree.file("SOURCE/DEMO.QWK"));
    s.key("y");
    EXPECT_TRUE(s.wait_gone("Would you like to delete")) << s.screen();
    EXPECT_SHOWS(s, "[ Weldpack Main Menu ]");
    s.key("Q");
    EXPECT_EQ(s.wait_exit(), 0) << s.screen();

    EXPECT_FALSE(dos::exists(tree.file("SOURCE/DEMO.QWK")));
    EXPECT_FALSE(dos::exists(tree.file("WORK")));
    EXPECT_FALSE(dos::exists(tree.file("WELDDOSX.SCN")));
    auto out = testsupport::read_qwk_file(tree.file("DEST/DEMO.QWK"), tree.scratch());
    std::vector<std::string> got;
    for (const auto& m : out.messages) {
        got.push_back(std::to_string(m.conference) + "/" + m.number);
        EXPECT_EQ(m.text.substr(0, 8 + got.back().size()), "Text of " + got.back());
    }
    // Conference 1 keeps its last six of eight different messages.
    EXPECT_EQ(got, (std::vector<std::string>{"1/3", "1/4", "1/5", "1/6", "1/7", "1/8", "2/1", "2/2",
                                             "2/3", "2/4"}));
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
    EXPECT_SHOWS(s, "Version 0.24");
    EXPECT_SHOWS(s, "[ Weldpack Main Menu ]");
    // H: the help of the Help item.
    s.key("H");
    EXPECT_SHOWS(s, "[ Help ]");
    EXPECT_SHOWS(s, "Shows this help window.");
    s.key("Escape");
    EXPECT_TRUE(s.wait_gone("[ Help ]")) << s.screen();
    // F1 on "BBS Cfg": that item's text.
    s.key("Right");
    s.key("F1");
    EXPECT_SHOWS(s, "[ Help ]");
    EXPECT_SHOWS(s, "Chooses the BBS configuration file (.CFG)");
    s.key("Escape");
    EXPECT_TRUE(s.wait_gone("[ Help ]")) << s.screen();
    EXPECT_TRUE(s.running());
    s.key("Escape");
    EXPECT_EQ(s.wait_exit(), 0) << s.screen();
    EXPECT_FALSE(dos::exists(tree.file("WELDDOSX.SCN")));
}

TEST(E2eTmux, SmallTerminalEndsWithAPlainReason) {
    WELD_REQUIRE_TMUX();
    e2e::MergeTree tree;
    TmuxSession s({testsupport::bin_dir() + "/weldpack"}, options(tree, 20, 70));
    ASSERT_TRUE(s.started());
    EXPECT_EQ(s.wait_exit(), 255) << s.screen();
    EXPECT_NE(s.screen().find("smaller than 80 columns by 25 rows"), std::string::npos)
        << s.screen();
}

}  // namespace

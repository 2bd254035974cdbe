// Pick lists on the headless screen: moving, scrolling, jumping, the
// highlight callback, the mouse and Esc.
#include <gtest/gtest.h>

#include "kit/kit.h"
#include "kit/widgets.h"
#include "tests/support/test_kit.h"

namespace {

namespace key = kit::key;
using kit::Event;

const std::vector<std::string> conferences = {"   0 \xfe Main", "   1 - Local", "   2 \xfe General",
                                              "   3 - Games",   "   4 - Trade", "   5 \xfe Sysop",
                                              "   6 - Tech",    "   7 - Gossip"};

// The list window: rows 2 to 6 with a border, so three entries show, at
// screen rows 3 to 5 from column 3 on.
int run_list(int initial, std::vector<int>* highlights = nullptr) {
    return kit::pick_list(2, 2, 6, 30, 0, 0x1B, 0x1F, 0x71, conferences, initial, [=] {
        kit::set_window_title("[ List ]", 2, 0x1B);
        if (highlights)
            kit::set_pick_highlight_callback([=](int i) { highlights->push_back(i); });
    });
}

std::string shown(int row) {
    std::string s;
    for (int c = 3; c < 3 + 12; ++c)
        s += char(kit::char_at(row, c));
    return s;
}

class PickListTest : public ::testing::Test {
  protected:
    testsupport::TestKit test_kit_;
    void SetUp() override {
        kit::use_headless();
        kit::fill_screen_area(0, 0, 24, 79, 0xB2, 0x78);
    }
};

TEST_F(PickListTest, KeysMoveScrollAndJumpWithTheHighlightReported) {
    struct Case {
        std::vector<int> keys;
        int expected;
        std::vector<int> highlights;
    };
    const std::vector<Case> cases = {
        {{key::Enter}, 0, {0}},
        {{key::Up, key::Down, key::Down, key::Down, key::Enter}, 3, {0, 1, 2, 3}},
        {{key::PgDn, key::PgDn, key::PgDn, key::Enter}, 7, {0, 3, 6, 7}},
        {{key::End, key::Down, key::Home, key::Enter}, 0, {0, 7, 0}},
        {{key::of_char('5'), key::of_char('g'), key::of_char('0'), key::Enter}, 0, {0, 5, 0}},
        {{key::Down, key::Esc}, -1, {0, 1}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        kit::use_headless(c.keys);
        kit::fill_screen_area(0, 0, 24, 79, 0xB2, 0x78);
        const auto before = kit::screen_cells();
        std::vector<int> highlights;
        EXPECT_EQ(run_list(0, &highlights), c.expected) << "case " << i;
        EXPECT_EQ(kit::status(), c.expected < 0 ? 1 : 0) << "case " << i;
        EXPECT_EQ(highlights, c.highlights) << "case " << i;
        EXPECT_EQ(kit::screen_cells(), before) << "window closed, case " << i;
    }
}

TEST_F(PickListTest, ScrollsToKeepTheBarInView) {
    std::vector<std::vector<std::string>> screens;
    auto& h = kit::use_headless({key::Down, key::Down, key::Up, key::Up, key::Up, key::Enter});
    h.on_wait = [&](int) {
        std::vector<std::string> rows;
        for (int r = 3; r <= 5; ++r)
            rows.push_back(shown(r) + (kit::attr_at(r, 3) == 0x71 ? " <" : ""));
        screens.push_back(rows);
    };
    EXPECT_EQ(run_list(5), 4);
    // The first entry shown is the one chosen at first, 5, in the middle.
    ASSERT_EQ(screens.size(), 6u);
    EXPECT_EQ(screens[0],
              (std::vector<std::string>{"   4 - Trade", "   5 \xfe Sysop <", "   6 - Tech "}));
    EXPECT_EQ(screens[2],
              (std::vector<std::string>{"   5 \xfe Sysop", "   6 - Tech ", "   7 - Gossi <"}));
    EXPECT_EQ(screens[5],
              (std::vector<std::string>{"   4 - Trade <", "   5 \xfe Sysop", "   6 - Tech "}));
}

TEST_F(PickListTest, FirstCharacterJumpIsCaseBlindAndWraps) {
    kit::use_headless(
        {key::of_char('b'), key::of_char('B'), key::of_char('b'), key::of_char('x'), key::Enter});
    EXPECT_EQ(kit::pick_list(2, 2, 8, 30, 0, 0x1B, 0x1F, 0x71,
                             {"alpha", " Beta", "bravo", "Charlie"}, 0, nullptr),
              1);
}

TEST_F(PickListTest, MouseChoosesAndRightClickLeaves) {
    kit::use_headless_events({Event::click(4, 10)});
    EXPECT_EQ(run_list(0), 1) << "the second row shown";

    kit::use_headless_events({Event::click(4, 10, 2), Event::click(20, 70, 2)});
    EXPECT_EQ(run_list(0), -1) << "right click inside is ignored, outside leaves";
    EXPECT_FALSE(kit::headless()->ran_dry());

    kit::use_headless_events({Event::click(4, 10, 2)});
    kit::push_mouse_mode(1);
    EXPECT_EQ(run_list(0), -1) << "in mouse mode 1 a right click anywhere leaves";
    kit::pop_mouse_mode();
    EXPECT_FALSE(kit::headless()->ran_dry());
}

TEST_F(PickListTest, HotKeysRunWhileTheListWaits) {
    int pressed = 0;
    kit::use_headless({key::Down, key::F3, key::Enter});
    kit::set_hot_key(key::F3, [&] { ++pressed; });
    EXPECT_EQ(run_list(0), 1);
    EXPECT_EQ(pressed, 1);
}

TEST_F(PickListTest, EmptyListWaitsForEsc) {
    kit::use_headless({key::Enter, key::Down, key::Esc});
    EXPECT_EQ(kit::pick_list(2, 2, 6, 30, 0, 0x1B, 0x1F, 0x71, {}, 0, nullptr), -1);
    EXPECT_EQ(kit::status(), 1);
    EXPECT_FALSE(kit::headless()->ran_dry());
}

}  // namespace

// Pick lists on the headless screen: moving, scrolling, jumping, the
// highlight callback, the mouse and Esc.
#include <gtest/gtest.h>

#include "kit/kit.h"
#include "kit/widgets.h"
#include "tests/support/test_kit.h"

namespace {

namespace key = kit::key;
using kit::Event;

// Each entry starts with blanks and then its number, so a first-character jump goes by the digit:
// '5' finds entry 5, while 'g' finds nothing, although General, Games and Gossip hold that letter.
const std::vector<std::string> conferences = {"   0 \xfe Main", "   1 - Local", "   2 \xfe General",
                                              "   3 - Games",   "   4 - Trade", "   5 \xfe Sysop",
                                              "   6 - Tech",    "   7 - Gossip"};

// The list window: rows 2 to 6 with a border, so three entries show, at
// screen rows 3 to 5 from column 3 on.
int run_list(kit::Kit& k, int initial, std::vector<int>* highlights = nullptr) {
    // The outer lambda copies the highlights pointer and the inner one copies it again, so the
    // caller's vector must outlive the pick_list call. With a null pointer no highlight callback
    // is set.
    return kit::pick_list(k, 2, 2, 6, 30, 0, 0x1B, 0x1F, 0x71, conferences, initial, [=, &k] {
        kit::set_window_title(k, "[ List ]", 2, 0x1B);
        if (highlights)
            kit::set_pick_highlight_callback(k, [=](int i) { highlights->push_back(i); });
    });
}

// Reads twelve cells, columns 3 to 14, without trimming. A shorter entry gains a blank ("   6 -
// Tech ") and a longer one is cut ("   7 - Gossi").
std::string shown(kit::Kit& k, int row) {
    std::string s;
    for (int c = 3; c < 3 + 12; ++c)
        s += char(kit::char_at(k, row, c));
    return s;
}

class PickListTest : public ::testing::Test {
  protected:
    testsupport::TestKit test_kit_;
    // A reference into test_kit_, which must therefore stay declared above it: members are
    // constructed in the order of their declaration.
    kit::Kit& kit_ = test_kit_.kit;
    void SetUp() override {
        kit::use_headless(kit_);
        kit::fill_screen_area(kit_, 0, 0, 24, 79, 0xB2, 0x78);
    }
};

TEST_F(PickListTest, KeysMoveScrollAndJumpWithTheHighlightReported) {
    struct Case {
        std::vector<int> keys;
        int expected;
        // The entries reported in order, beginning with the one highlighted at the start. A key
        // that cannot move the bar adds nothing: Up on entry 0 is absent from the second case, and
        // the last PgDn goes from 6 to 7, not 9.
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
        kit::use_headless(kit_, c.keys);
        kit::fill_screen_area(kit_, 0, 0, 24, 79, 0xB2, 0x78);
        // Taken after the fill, so that the comparison at the end of the case shows whether the
        // list gave back the cells it covered.
        const auto before = kit::screen_cells(kit_);
        std::vector<int> highlights;
        EXPECT_EQ(run_list(kit_, 0, &highlights), c.expected) << "case " << i;
        EXPECT_EQ(kit::status(kit_), c.expected < 0 ? 1 : 0) << "case " << i;
        EXPECT_EQ(highlights, c.highlights) << "case " << i;
        EXPECT_EQ(kit::screen_cells(kit_), before) << "window closed, case " << i;
    }
}

// From entry 5 the view holds 4 to 6. Two Downs reach 7 and shift it to 5 to 7; three Ups reach 4
// and shift it back to 4 to 6, where Enter chooses 4.
TEST_F(PickListTest, ScrollsToKeepTheBarInView) {
    std::vector<std::vector<std::string>> screens;
    auto& h =
        kit::use_headless(kit_, {key::Down, key::Down, key::Up, key::Up, key::Up, key::Enter});
    // Runs at each wait, before the key is delivered, so screens[i] is the list after i keys. Six
    // keys give six screens, Enter's wait being the last.
    h.on_wait = [&](int) {
        std::vector<std::string> rows;
        for (int r = 3; r <= 5; ++r)
            rows.push_back(shown(kit_, r) + (kit::attr_at(kit_, r, 3) == 0x71 ? " <" : ""));
        screens.push_back(rows);
    };
    EXPECT_EQ(run_list(kit_, 5), 4);
    // The first entry shown is the one chosen at first, 5, in the middle.
    ASSERT_EQ(screens.size(), 6u);
    EXPECT_EQ(screens[0],
              (std::vector<std::string>{"   4 - Trade", "   5 \xfe Sysop <", "   6 - Tech "}));
    EXPECT_EQ(screens[2],
              (std::vector<std::string>{"   5 \xfe Sysop", "   6 - Tech ", "   7 - Gossi <"}));
    EXPECT_EQ(screens[5],
              (std::vector<std::string>{"   4 - Trade <", "   5 \xfe Sysop", "   6 - Tech "}));
}

// From alpha, 'b' goes to 1 (its leading blank is skipped), 'B' to 2, and the next 'b' wraps past
// Charlie to 1. No entry starts with 'x', so the bar stays there for Enter.
TEST_F(PickListTest, FirstCharacterJumpIsCaseBlindAndWraps) {
    kit::use_headless(kit_, {key::of_char('b'), key::of_char('B'), key::of_char('b'),
                             key::of_char('x'), key::Enter});
    EXPECT_EQ(kit::pick_list(kit_, 2, 2, 8, 30, 0, 0x1B, 0x1F, 0x71,
                             {"alpha", " Beta", "bravo", "Charlie"}, 0, nullptr),
              1);
}

TEST_F(PickListTest, MouseChoosesAndRightClickLeaves) {
    kit::use_headless_events(kit_, {Event::click(4, 10)});
    EXPECT_EQ(run_list(kit_, 0), 1) << "the second row shown";

    kit::use_headless_events(kit_, {Event::click(4, 10, 2), Event::click(20, 70, 2)});
    EXPECT_EQ(run_list(kit_, 0), -1) << "right click inside is ignored, outside leaves";
    // A script that runs out also ends a wait as Esc would, giving the same -1. This check shows
    // that the click ended the list.
    EXPECT_FALSE(kit::headless(kit_)->ran_dry());

    kit::use_headless_events(kit_, {Event::click(4, 10, 2)});
    kit::push_mouse_mode(kit_, 1);
    EXPECT_EQ(run_list(kit_, 0), -1) << "in mouse mode 1 a right click anywhere leaves";
    kit::pop_mouse_mode(kit_);
    EXPECT_FALSE(kit::headless(kit_)->ran_dry());
}

TEST_F(PickListTest, HotKeysRunWhileTheListWaits) {
    int pressed = 0;
    kit::use_headless(kit_, {key::Down, key::F3, key::Enter});
    kit::set_hot_key(kit_, key::F3, [&] { ++pressed; });
    EXPECT_EQ(run_list(kit_, 0), 1);
    EXPECT_EQ(pressed, 1);
}

// Enter has nothing to choose here and Down nowhere to go, so both are passed over and the Esc in
// the script ends the list.
TEST_F(PickListTest, EmptyListWaitsForEsc) {
    kit::use_headless(kit_, {key::Enter, key::Down, key::Esc});
    EXPECT_EQ(kit::pick_list(kit_, 2, 2, 6, 30, 0, 0x1B, 0x1F, 0x71, {}, 0, nullptr), -1);
    EXPECT_EQ(kit::status(kit_), 1);
    EXPECT_FALSE(kit::headless(kit_)->ran_dry());
}

}  // namespace

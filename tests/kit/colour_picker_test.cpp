// The colour picker: the grid, the highlight, the result, Esc and the mouse.
#include <gtest/gtest.h>

#include "kit/kit.h"
#include "kit/widgets.h"
#include "tests/support/test_kit.h"

namespace {

namespace key = kit::key;
using kit::Event;

// As the Colors menu calls it: top left corner (4, 5), a single line, so the
// grid's cell of background b (shown in row r) and foreground f starts at
// screen row 5 + r, column 6 + 3 f.
int pick(kit::Kit& k, int current, std::string* title = nullptr) {
    return kit::colour_picker(k, 4, 5, 0, current, 0, [=, &k] {
        kit::set_window_title(k, "[ Frame Color ]", 2, current);
        if (title) {
            *title = "";
            for (int c = 5; c < 55; ++c)
                *title += char(kit::char_at(k, 4, c));
        }
    });
}

class ColourPickerTest : public ::testing::Test {
  protected:
    testsupport::TestKit test_kit_;
    kit::Kit& kit_ = test_kit_.kit;
    void SetUp() override {
        kit::use_headless(kit_);
        kit::fill_screen_area(kit_, 0, 0, 24, 79, 0xB2, 0x78);
    }
};

TEST_F(ColourPickerTest, ArrowsChooseTheAttribute) {
    struct Case {
        int current;
        std::vector<int> keys;
        int expected;
    };
    const std::vector<Case> cases = {
        {0x1B, {key::Enter}, 0x1B},
        {0x1B, {key::Right, key::Right, key::Down, key::Enter}, 0x2D},
        {0x1F, {key::Right, key::Enter}, 0x10},  // wraps round the row
        {0x00, {key::Up, key::Left, key::Enter}, 0xFF},
        {0x71, {key::Home, key::Enter}, 0x70},
        {0x71, {key::End, key::PgDn, key::Enter}, 0xFF},
        {0x71, {key::PgUp, key::Enter}, 0x01},
        {0x4F, {key::Down, key::Esc}, -1},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        kit::use_headless(kit_, c.keys);
        kit::fill_screen_area(kit_, 0, 0, 24, 79, 0xB2, 0x78);
        const auto before = kit::screen_cells(kit_);
        EXPECT_EQ(pick(kit_, c.current), c.expected) << "case " << i;
        EXPECT_EQ(kit::status(kit_), c.expected < 0 ? 1 : 0) << "case " << i;
        EXPECT_EQ(kit::screen_cells(kit_), before) << "window closed, case " << i;
    }
}

TEST_F(ColourPickerTest, GridShowsEveryAttributeWithTheCurrentOneMarked) {
    std::string title;
    std::vector<int> row_backgrounds;
    int marked = -1, marks = 0;
    auto& h = kit::use_headless(kit_, {key::Esc});
    h.on_wait = [&](int) {
        for (int r = 0; r < 8; ++r) {
            row_backgrounds.push_back(kit::attr_at(kit_, 5 + r, 7) >> 4);
            for (int f = 0; f < 16; ++f) {
                const int col = 6 + 3 * f;
                EXPECT_EQ(kit::attr_at(kit_, 5 + r, col + 1) & 0x0F, f);
                EXPECT_EQ(kit::char_at(kit_, 5 + r, col + 1), 0xFE);
                if (kit::char_at(kit_, 5 + r, col) == 0x10) {
                    ++marks;
                    marked = kit::attr_at(kit_, 5 + r, col);
                }
            }
        }
    };
    EXPECT_EQ(pick(kit_, 0xE9, &title), -1);
    EXPECT_NE(title.find("[ Frame Color ]"), std::string::npos);
    // A bright background: the grid scrolled down to show it.
    EXPECT_EQ(row_backgrounds, (std::vector<int>{8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(marks, 1);
    EXPECT_EQ(marked, 0xE9);
}

TEST_F(ColourPickerTest, MouseChoosesACellAndRightClickLeaves) {
    // Current 0x1B: backgrounds 0 to 7 show; row 2 is background 2.
    kit::use_headless_events(kit_, {Event::click(7, 6 + 3 * 5 + 1)});
    EXPECT_EQ(pick(kit_, 0x1B), 0x25);

    kit::use_headless_events(kit_, {Event::click(20, 70, 2)});
    EXPECT_EQ(pick(kit_, 0x1B), -1);
    EXPECT_EQ(kit::status(kit_), 1);
}

}  // namespace

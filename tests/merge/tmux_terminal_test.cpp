// Both programs on the terminals people use: the colours each terminal type
// can show, and the user's terminal given back as it was, whatever way the
// program ends.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "tests/merge/e2e_tree_helper.h"
#include "tests/support/tmux_harness.h"

namespace {

using testsupport::ScreenCell;
using testsupport::TmuxOptions;
using testsupport::TmuxSession;

#define EXPECT_SHOWS(session, text)                                                        \
    EXPECT_TRUE((session).wait_for(text)) << "waiting for \"" << (text) << "\"; screen:\n" \
                                          << (session).screen()

TmuxOptions options_for(const e2e::MergeTree& tree, const std::string& term) {
    TmuxOptions o;
    o.working_dir = tree.root();
    o.env = tree.env();
    o.term = term;
    return o;
}

// The cell of the first `glyph` in row `row` after column `from`.
const ScreenCell* find_cell(const std::vector<std::vector<ScreenCell>>& rows, std::size_t row,
                            const std::string& glyph, std::size_t from = 0) {
    if (row >= rows.size())
        return nullptr;
    for (std::size_t c = from; c < rows[row].size(); ++c) {
        if (rows[row][c].glyph == glyph)
            return &rows[row][c];
    }
    return nullptr;
}

std::string describe(const ScreenCell* c) {
    if (!c)
        return "no such cell";
    return "fg " + std::to_string(c->fg) + " bg " + std::to_string(c->bg) +
           (c->bold ? " bold" : "") + (c->underline ? " underline" : "") +
           (c->reverse ? " reverse" : "");
}

// How a cell should show: its ANSI colours (-1: not looked at) and
// attributes.
struct Expected {
    int fg, bg;
    bool bold, underline, reverse;
};

std::string describe(const Expected& e) {
    ScreenCell c;
    c.fg = e.fg;
    c.bg = e.bg;
    c.bold = e.bold;
    c.underline = e.underline;
    c.reverse = e.reverse;
    return describe(&c);
}

TEST(TmuxTerminal, MenuColoursOnEveryCommonTerminalType) {
    WELD_REQUIRE_TMUX();
    // The default colours: text white on blue (0x1F), hot letters yellow on
    // blue (0x1E), the bar blue on light grey (0x71), the frame light cyan
    // on blue (0x1B).
    struct Case {
        const char* term;
        Expected hot, text, bar, frame;
    };
    const Case cases[] = {
        // Eight colours: bright foregrounds bold.
        {"xterm",
         {3, 4, true, false, false},
         {7, 4, true, false, false},
         {4, 7, false, false, false},
         {6, 4, true, false, false}},
        {"linux",
         {3, 4, true, false, false},
         {7, 4, true, false, false},
         {4, 7, false, false, false},
         {6, 4, true, false, false}},
        {"screen",
         {3, 4, true, false, false},
         {7, 4, true, false, false},
         {4, 7, false, false, false},
         {6, 4, true, false, false}},
        {"tmux",
         {3, 4, true, false, false},
         {7, 4, true, false, false},
         {4, 7, false, false, false},
         {6, 4, true, false, false}},
        // 256 colours: the 16 exactly.
        {"tmux-256color",
         {11, 4, false, false, false},
         {15, 4, false, false, false},
         {4, 7, false, false, false},
         {14, 4, false, false, false}},
        // No colour: hot letters underlined apart from the bold text, the
        // bar in reverse video.
        {"vt100",
         {-1, -1, true, true, false},
         {-1, -1, true, false, false},
         {-1, -1, false, false, true},
         {-1, -1, true, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        e2e::MergeTree tree;
        TmuxSession s({testsupport::bin_dir() + "/weldpack"}, options_for(tree, c.term));
        ASSERT_TRUE(s.started());
        EXPECT_SHOWS(s, "[ Weldpack Main Menu ]");
        EXPECT_SHOWS(s, "Quit");
        const auto rows = s.cells();
        // Row 1: "│ Help    BBS Cfg ...": the bar on Help, 'C' the hot
        // letter of BBS Cfg, 'f' plain text; row 0 the frame.
        auto check = [&](const ScreenCell* cell, const Expected& e, const char* what) {
            ASSERT_NE(cell, nullptr) << what;
            const bool colours = e.fg >= 0;
            if (colours) {
                EXPECT_EQ(cell->fg, e.fg) << what << ": " << describe(cell);
                EXPECT_EQ(cell->bg, e.bg) << what << ": " << describe(cell);
            }
            EXPECT_EQ(cell->bold, e.bold)
                << what << ": " << describe(cell) << ", expected " << describe(e);
            EXPECT_EQ(cell->underline, e.underline) << what << ": " << describe(cell);
            EXPECT_EQ(cell->reverse, e.reverse) << what << ": " << describe(cell);
        };
        check(find_cell(rows, 1, "e"), c.bar, "bar");
        check(find_cell(rows, 1, "C"), c.hot, "hot letter");
        check(find_cell(rows, 1, "f"), c.text, "text");
        check(find_cell(rows, 0, "\u2500"), c.frame, "frame");
        s.key("Escape");
        EXPECT_EQ(s.wait_exit(), 0) << s.screen();
    }
}

}  // namespace

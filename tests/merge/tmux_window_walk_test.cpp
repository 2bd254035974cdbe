// Every window of both programs on terminals of 80 x 24, 80 x 25 and
// 200 x 60, as xterm and as the Linux console: each opens whole on the
// screen, centred windows stay centred in the terminal's rows, the 80
// columns stand centred with the desktop shade beside them, and the
// conference list reaches down to the last row with its message counter.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "tests/merge/agenda_packets_helper.h"
#include "tests/merge/e2e_tree_helper.h"
#include "tests/support/tmux_harness.h"

namespace {

using testsupport::ScreenCell;
using testsupport::TmuxSession;
using Cells = std::vector<std::vector<ScreenCell>>;

struct Size {
    int rows, cols;
    const char* term;
};
const Size kSizes[] = {{24, 80, "xterm-256color"},  {25, 80, "xterm-256color"},
                       {60, 200, "xterm-256color"}, {24, 80, "linux"},
                       {25, 80, "linux"},           {60, 200, "linux"}};

bool is_one_of(const ScreenCell& cell, const char* const* glyphs) {
    for (const char* const* g = glyphs; *g; ++g)
        if (cell.glyph == *g)
            return true;
    return false;
}
const char* const kTopLeft[] = {"┌", "╔", "╓", "╒", nullptr};
const char* const kTopRight[] = {"┐", "╗", "╖", "╕", nullptr};
const char* const kBottomLeft[] = {"└", "╚", "╙", "╘", nullptr};
const char* const kBottomRight[] = {"┘", "╝", "╜", "╛", nullptr};
const char* const kLeftSide[] = {"│", "║", "┌", "╔", "╓", "╒", "└", "╚", "╙", "╘", nullptr};
const char* const kRightSide[] = {"│", "║", "┐", "╗", "╖", "╕", "┘", "╝", "╜", "╛", nullptr};

struct Box {
    int top, left, bottom, right;
};

// The frame around the first cell of `text` on the screen: its four
// corners found by following its sides. Nothing when the text is not
// shown or its frame is not whole.
std::optional<Box> frame_around(const Cells& cells, const std::string& text) {
    for (int r = 0; r < int(cells.size()); ++r) {
        std::string row;
        std::vector<int> col_of;  // the cell of each byte of `row`
        for (int c = 0; c < int(cells[std::size_t(r)].size()); ++c) {
            row += cells[std::size_t(r)][std::size_t(c)].glyph;
            col_of.resize(row.size(), c);
        }
        const auto at = row.find(text);
        if (at == std::string::npos)
            continue;
        const auto& line = cells[std::size_t(r)];
        int left = col_of[at], right = col_of[at + text.size() - 1];
        while (left >= 0 && !is_one_of(line[std::size_t(left)], kLeftSide))
            --left;
        while (right < int(line.size()) && !is_one_of(line[std::size_t(right)], kRightSide))
            ++right;
        if (left < 0 || right >= int(line.size()))
            return std::nullopt;
        auto at_cell = [&](int row_, int col) -> const ScreenCell* {
            if (row_ < 0 || row_ >= int(cells.size()) ||
                col >= int(cells[std::size_t(row_)].size()))
                return nullptr;
            return &cells[std::size_t(row_)][std::size_t(col)];
        };
        int top = r, bottom = r;
        while (at_cell(top, left) && !is_one_of(*at_cell(top, left), kTopLeft))
            --top;
        while (at_cell(bottom, left) && !is_one_of(*at_cell(bottom, left), kBottomLeft))
            ++bottom;
        if (!at_cell(top, left) || !at_cell(bottom, left) || !at_cell(top, right) ||
            !at_cell(bottom, right) || !is_one_of(*at_cell(top, right), kTopRight) ||
            !is_one_of(*at_cell(bottom, right), kBottomRight))
            return std::nullopt;
        return Box{top, left, bottom, right};
    }
    return std::nullopt;
}

// A window to find on the way, and the keys that go on from it.
struct Step {
    std::string text;  // shown inside the window or in its frame
    bool centred;      // opened centred in the rows
    std::vector<std::string> keys;
    bool xterm_only = false;  // F1: tmux sends no function key of the console
    bool to_last_row = false;
};

// The step's window shown whole within the screen's 80 columns (centred
// in a terminal of `cols`) and its `screen_rows` (the terminal's at the
// start), the desktop shade beside them and below them.
void expect_window(const TmuxSession& s, int rows, int cols, int screen_rows, const Step& step) {
    SCOPED_TRACE(step.text);
    ASSERT_TRUE(s.wait_for(step.text)) << s.screen();
    s.settled();
    const Cells cells = s.cells();
    ASSERT_EQ(int(cells.size()), rows) << s.screen();
    const int left = (cols - 80) / 2;
    const auto box = frame_around(cells, step.text);
    ASSERT_TRUE(box) << "no whole window around it:\n" << s.screen();
    EXPECT_GE(box->left, left) << s.screen();
    EXPECT_LT(box->right, left + 80) << s.screen();
    EXPECT_LT(box->bottom, screen_rows) << s.screen();
    if (step.to_last_row) {
        EXPECT_EQ(box->bottom, screen_rows - 1) << s.screen();
    }
    if (step.centred) {
        const int height = box->bottom - box->top + 1;
        EXPECT_EQ(box->top, (screen_rows - height) / 2) << s.screen();
    }
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            if (r < screen_rows && c >= left && c < left + 80)
                continue;
            const auto& row = cells[std::size_t(r)];
            ASSERT_TRUE(std::size_t(c) < row.size() && row[std::size_t(c)].glyph == "▓")
                << "row " << r << ", column " << c << ":\n"
                << s.screen();
        }
    }
}

testsupport::TmuxOptions options_for(const e2e::MergeTree& tree, const Size& size) {
    testsupport::TmuxOptions o;
    o.working_dir = tree.root();
    o.env = tree.env();
    o.term = size.term;
    o.rows = size.rows;
    o.cols = size.cols;
    return o;
}

void walk(const std::string& program, const e2e::MergeTree& tree, const Size& size,
          const std::vector<Step>& steps, int exit_code = 0,
          const std::vector<std::pair<std::string, std::string>>& env = {}) {
    auto options = options_for(tree, size);
    if (!env.empty())
        options.env = env;
    TmuxSession s({testsupport::bin_dir() + "/" + program}, options);
    ASSERT_TRUE(s.started());
    for (const Step& step : steps) {
        if (step.xterm_only && std::string(size.term) == "linux")
            continue;
        ASSERT_NO_FATAL_FAILURE(expect_window(s, size.rows, size.cols, size.rows, step));
        s.keys(step.keys);
    }
    EXPECT_EQ(s.wait_exit(10000), exit_code) << s.screen();
}

// The steps before, the configuration, destination and source chosen from
// the menu and the merge begun, then the steps after.
std::vector<Step> choosing_packets(std::vector<Step> before, const std::vector<Step>& after) {
    for (const auto& [title, key] : {std::pair{"[ BBS Configuration File ]", "C"},
                                     {"[ Destination QWK File ]", "D"},
                                     {"[ Source QWK File ]", "S"}}) {
        before.push_back({"[ Weldpack Main Menu ]", false, {key}});
        before.push_back({title, false, {"End", "Enter"}});
    }
    before.push_back({"[ Weldpack Main Menu ]", false, {"B"}});
    before.insert(before.end(), after.begin(), after.end());
    return before;
}

// The tree's environment with a de-archiver that takes a second more, so
// that the status window of unpacking is seen.
std::vector<std::pair<std::string, std::string>> slow_unpacking(const e2e::MergeTree& tree) {
    const std::string slow = tree.file("slow");
    std::filesystem::create_directory(slow);
    testsupport::write_text(
        slow + "/weldunzip",
        "#!/bin/sh\n'" + testsupport::bin_dir() + "/weldunzip' \"$@\"; s=$?; sleep 1; exit $s\n");
    std::filesystem::permissions(slow + "/weldunzip", std::filesystem::perms::owner_all);
    auto env = tree.env();
    for (auto& [name, value] : env)
        if (name == "PATH")
            value = slow + ":" + value;
    return env;
}

// One size and terminal type per test, so that they run side by side.
class TmuxWindowWalk : public ::testing::TestWithParam<Size> {};

TEST_P(TmuxWindowWalk, EveryWindowOfWeldpackIsWhole) {
    WELD_REQUIRE_TMUX();
    const Size& size = GetParam();
    e2e::MergeTree tree;
    tree.write_config("DEMO", 2, 6, 65535, "DEMO.CFG");
    tree.make_packet(mergetest::packet(mergetest::run_of(1, 1, 5)), tree.file("DEST/DEMO.QWK"));
    tree.make_packet(mergetest::packet(mergetest::run_of(1, 4, 8)), tree.file("SOURCE/DEMO.QWK"));
    walk("weldpack", tree, size,
         choosing_packets({{"[ Weldpack Main Menu ]", false, {"F1"}, true},
                           {"[ Help ]", false, {"Escape"}, true},
                           {"[ Weldpack Main Menu ]", false, {"B"}},
                           {"No BBS configuration file has been selected.", true, {"Enter"}}},
                          {{"[ Ready to start QWK merge ]", true, {"F1"}, true},
                           // F1 at the question: its own help, and the question again.
                           {"start the merge", false, {"Escape"}, true},
                           {"[ Ready to start QWK merge ]", true, {"Enter"}},
                           {"Unpacking DEMO.QWK...", true, {}},
                           {"[ Merge Summary ]", true, {"Enter"}},
                           {"Would you like to delete", true, {"n"}},
                           {"[ Weldpack Main Menu ]", false, {"Q"}}}),
         0, slow_unpacking(tree));
}

// The windows of a merge that fails: the archiver's last lines, then the
// error that ends the program.
TEST_P(TmuxWindowWalk, ErrorWindowsOfAFailedMergeAreWhole) {
    WELD_REQUIRE_TMUX();
    const Size& size = GetParam();
    e2e::MergeTree tree;
    tree.write_config("DEMO", 2, 6, 65535, "DEMO.CFG");
    testsupport::write_text(tree.file("DEST/DEMO.QWK"), "not an archive");
    testsupport::write_text(tree.file("SOURCE/DEMO.QWK"), "not an archive");
    walk("weldpack", tree, size,
         choosing_packets({}, {{"[ Ready to start QWK merge ]", true, {"Enter"}},
                               {"[ Archiver output ]", true, {"Enter"}},
                               {"[ An Error Has Occured ]", true, {"Enter"}}}),
         1);
}

TEST_P(TmuxWindowWalk, EveryWindowOfWeldtuneIsWhole) {
    WELD_REQUIRE_TMUX();
    const Size& size = GetParam();
    e2e::MergeTree tree;
    tree.make_packet(mergetest::packet(mergetest::run_of(1, 1, 3)), tree.file("DEST/DEMO.QWK"));
    walk("weldtune", tree, size,
         {{"[ Weldtune Main Menu ]", false, {"P"}},
          {"[ Paths ]", true, {"Escape"}},
          {"[ Weldtune Main Menu ]", false, {"U"}},
          {"[ Utilities ]", true, {"Escape"}},
          {"[ Weldtune Main Menu ]", false, {"C"}},
          {"[ Colors ]", false, {"x"}},
          // Esc at a picker or the Lines menu leaves the Colors menu too.
          {"[ Text Color ]", false, {"Escape"}},
          {"[ Weldtune Main Menu ]", false, {"C"}},
          {"[ Colors ]", false, {"E"}},
          {"[ Error Window Colors ]", false, {"Escape"}},
          {"[ Colors ]", false, {"L"}},
          {"[ Lines ]", false, {"Escape"}},
          {"[ Weldtune Main Menu ]", false, {"O"}},
          {"[ Options ]", true, {"Escape"}},
          {"[ Weldtune Main Menu ]", false, {"M"}},
          {"DEMO.QWK", false, {"End", "Enter"}},
          {"DEMO.CFG", true, {"Enter"}},
          {"Sort conferences", true, {"n"}},
          // The list from row 3 to the last row, the counter on its frame.
          {"[ Messages:", false, {"Enter"}, false, true},
          {"Maximum Messages:", true, {"Escape"}},
          {"[ Messages:", false, {"F3"}, true},
          {"[ Bulk Set Maximums ]", true, {"Escape"}, true},
          {"[ Messages:", false, {"Escape"}},
          {"configuration?", true, {"n"}},
          {"DEMO.QWK", false, {"Escape"}},
          {"[ Weldtune Main Menu ]", false, {"Q"}}});
}

// The screen keeps the rows it started with: a wider and taller terminal
// shows it in the middle of its columns, the shade all around; one shorter
// than that asks for them, and the screen comes back as it was.
TEST(TmuxWindowResize, ScreenStaysWholeAsTheTerminalChanges) {
    WELD_REQUIRE_TMUX();
    e2e::MergeTree tree;
    const Size start = {24, 80, "xterm-256color"};
    TmuxSession s({testsupport::bin_dir() + "/weldpack"}, options_for(tree, start));
    ASSERT_TRUE(s.started());
    const Step menu = {"[ Weldpack Main Menu ]", false, {}};
    ASSERT_NO_FATAL_FAILURE(expect_window(s, 24, 80, 24, menu));
    s.resize(60, 200);
    ASSERT_NO_FATAL_FAILURE(expect_window(s, 60, 200, 24, menu));
    // A click counts from the screen's first column: on Help (column 5 of
    // the 80) it opens the help; one beside the screen does nothing.
    s.click(1, 60 + 5);
    EXPECT_SHOWS(s, "[ Help ]");
    s.key("Escape");
    EXPECT_TRUE(s.wait_gone("[ Help ]")) << s.screen();
    s.click(1, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(s.screen().find("[ Help ]"), std::string::npos) << s.screen();
    s.key("B");
    ASSERT_NO_FATAL_FAILURE(
        expect_window(s, 60, 200, 24, {"No BBS configuration file has been selected.", true, {}}));
    s.resize(23, 80);
    EXPECT_SHOWS(s, "at least 80 columns by 24 rows");
    s.resize(24, 100);
    ASSERT_NO_FATAL_FAILURE(
        expect_window(s, 24, 100, 24, {"No BBS configuration file has been selected.", true, {}}));
    s.key("Enter");
    ASSERT_NO_FATAL_FAILURE(expect_window(s, 24, 100, 24, menu));
    s.key("Q");
    EXPECT_EQ(s.wait_exit(), 0) << s.screen();
}

INSTANTIATE_TEST_SUITE_P(Sizes, TmuxWindowWalk, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<Size>& info) {
                             std::string name = std::to_string(info.param.cols) + "x" +
                                                std::to_string(info.param.rows) + "_" +
                                                info.param.term;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

}  // namespace

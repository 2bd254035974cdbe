// The title screen, the desktop and the main menu on the headless screen.
#include "merge/main_menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "dos/dos.h"
#include "kit/kit.h"
#include "merge/run_state.h"
#include "services/desktop.h"
#include "services/settings.h"
#include "tests/merge/screen_probe_helper.h"
#include "tests/support/test_kit.h"

namespace {

// Both end columns are included, so 36 to 60 gives 25 characters. Each cell's character code
// becomes one raw byte, which is why line-drawing characters are compared as escapes such as \xB3.
std::string cells(kit::Kit& k, int row, int col0, int col1) {
    std::string s;
    for (int c = col0; c <= col1; ++c)
        s += char(kit::char_at(k, row, c));
    return s;
}

using mergetest::use_probe;

TEST(TitleScreen, LayoutThenGivesTheScreenBack) {
    testsupport::TestKit test_kit;
    kit::Kit& k = test_kit.kit;
    auto& h = use_probe(k);
    // The x fill makes two things visible: which cells the title screen leaves alone, and whether
    // the old contents come back afterwards.
    kit::fill_screen_area(k, 0, 0, 24, 79, 'x', 0x07);
    int delays = 0;
    // The layout has to be checked inside this hook, because the title is on the screen only
    // during the delay and is gone once show_title_screen returns.
    h.on_delay = [&](std::uint32_t ticks) {
        ++delays;
        EXPECT_EQ(ticks, 35u);
        // 25 cells are read: 8 letters and 17 blanks. An x left over from the fill behind the name
        // would fail here.
        EXPECT_EQ(cells(k, 11, 36, 60), "Weldpack" + std::string(17, ' '));
        EXPECT_EQ(kit::attr_at(k, 11, 36), 0x1F);
        EXPECT_EQ(cells(k, 17, 31, 47), "\xB3 Version 0.24\xE1 \xB3");
        EXPECT_EQ(cells(k, 9, 18, 18) + cells(k, 9, 61, 61), "\xDA\xBF");
        EXPECT_EQ(cells(k, 20, 18, 18) + cells(k, 20, 61, 61), "\xC0\xD9");
        EXPECT_EQ(cells(k, 6, 12, 17), std::string(6, '\xB2'));
        EXPECT_EQ(cells(k, 8, 16, 41), std::string(26, '\xB0'));
        EXPECT_EQ(kit::attr_at(k, 1, 6), 0x0B);
        EXPECT_EQ(kit::char_at(k, 1, 6), 0xDB);  // the logo's first block
        EXPECT_EQ(kit::char_at(k, 23, 0), ' ');  // the window covers rows 0 to 23
        EXPECT_EQ(kit::attr_at(k, 23, 0), 0x00);
        EXPECT_EQ(kit::char_at(k, 24, 0), 'x');  // row 24 keeps what it had
    };
    weld::show_title_screen(k, "Weldpack");
    // Without this count the test would pass even if the hook, and with it the layout checks, had
    // never run.
    EXPECT_GE(delays, 1);
    EXPECT_EQ(cells(k, 11, 36, 43), "xxxxxxxx");
}

// Four steps right bring the bar to Begin, and the letter h then opens Help from there. The first
// Esc closes the help window, the second ends the menu.
TEST(MainMenu, ItemsAtTheirColumnsAndTheBarStaysOnTheLastChoice) {
    testsupport::TestKit test_kit;
    kit::Kit& k = test_kit.kit;
    // Help (Enter), leave the help window, then Esc: the bar is back on Help.
    auto& h = use_probe(k, {kit::key::Right, kit::key::Right, kit::key::Right, kit::key::Right,
                            kit::key::of_char('h'), kit::key::Esc, kit::key::Esc});
    weld::paint_desktop(k);
    std::vector<std::vector<kit::Cell>> seen;
    // Each wait for a key adds a full copy of the screen, so entry 0 shows the menu before any key
    // and entry n shows it after n keys.
    h.on_wait = [&](int) { seen.push_back(kit::screen_cells(k)); };
    weld::ProgramScreen screen;
    screen.kit = &k;
    weld::RunState state;
    // The state only points at screen, which in turn points at k, so both must outlive
    // run_main_menu.
    state.program = &screen;
    weld::run_main_menu(state);
    ASSERT_GE(seen.size(), 3u);
    // Cells are stored row by row: with 80 columns, row 1 column 5 is index 85.
    auto at = [](const std::vector<kit::Cell>& screen, int row, int col) {
        return screen[std::size_t(row * kit::screen_cols + col)];
    };
    auto text = [&](const std::vector<kit::Cell>& screen, int row, int col, std::size_t n) {
        std::string t;
        for (std::size_t i = 0; i < n; ++i)
            t += char(at(screen, row, col + int(i)).ch);
        return t;
    };
    // The window spans columns 3 to 76; item columns count from its border.
    struct Item {
        const char* text;
        int col;
    } items[] = {{"Help", 1},        {"BBS Cfg", 10}, {"Destination QWK", 22},
                 {"Source QWK", 42}, {"Begin", 57},   {"Quit", 67}};
    const auto& first = seen.front();
    for (const auto& item : items) {
        // The left border is at column 3, so item column 0 is screen column 4: Help lands on 5 and
        // Begin on 61.
        EXPECT_EQ(text(first, 1, 4 + item.col, strlen(item.text)), item.text) << item.text;
    }
    EXPECT_EQ(at(first, 0, 3).ch, 0xDA);
    EXPECT_EQ(at(first, 2, 76).ch, 0xD9);
    EXPECT_EQ(at(first, 0, 2).ch, 0xB2);
    // 72 cells from column 4 end at 75, which is the top border without its corners.
    EXPECT_NE(text(first, 0, 4, 72).find("[ Weldpack Main Menu ]"), std::string::npos);
    const kit::Look& s = kit::look(k);
    EXPECT_EQ(at(first, 1, 5).attr, s.bar_color);        // Help highlighted at first
    EXPECT_EQ(at(seen[4], 1, 61).attr, s.bar_color);     // Begin after four steps right
    EXPECT_EQ(at(seen.back(), 1, 5).attr, s.bar_color);  // back on Help after its window
    EXPECT_NE(at(seen.back(), 1, 61).attr, s.bar_color);
}

}  // namespace

// Vertical menus as the Colors menu uses them: hot letters, unselectable
// items, select actions, a submenu with its own colours, Esc level by level,
// and the mouse.
#include <gtest/gtest.h>

#include "kit/kit.h"
#include "tests/support/test_kit.h"

namespace {

namespace key = kit::key;
using kit::Event;

// The seven values all differ, so an attribute read back from the screen tells which role and
// which menu drew the cell. The error set keeps the low digits of the first three and changes the
// high digit from 1 to 4; both menus share bar_attr.
constexpr int text_attr = 0x1F, hot_attr = 0x1E, nonselect_attr = 0x17, bar_attr = 0x71;
constexpr int err_text = 0x4F, err_hot = 0x4E, err_nonselect = 0x47;

struct Log {
    std::vector<int> actions;
    bool colors_opened = false, errors_opened = false;
};

// The Colors menu: window rows 4-13, columns 13-43 (items from row 5,
// column 14); "Non-Select" is unselectable; "Error Windows" carries a
// submenu in rows 10-14, columns 45-75 (items from row 11, column 46) whose
// items run their action at once.
int build_colours_menu(kit::Kit& k, Log& log, int first_tag) {
    // Calls nest by order: an item or submenu goes to the menu most recently begun and not yet
    // ended. The return codes are or-ed into rc, so one nonzero code anywhere makes the result
    // nonzero.
    int rc = kit::menu_begin(
        k, 4, 13, 13, 43, 0, 0x1B, text_attr,
        [&] {
            // This runs when the window opens, during menu_run and not here, so the caller's Log
            // must outlive the run.
            log.colors_opened = true;
            kit::set_window_title(k, "[ Colors ]", 2, 0x1B);
        },
        8);
    const char* texts[] = {"Frame", "Title", "Text", "Bar", "Select Char", "Non-Select"};
    const char hots[] = {'F', 'T', 'x', 'B', 'S', 'N'};
    // Item i sits on screen row 5 + i and has tag 20 + i, the value menu_run returns when it is
    // chosen: Bar, i = 3, is on row 8 and gives 23.
    for (int i = 0; i < 6; ++i)
        rc |= kit::menu_item(k, i, 0, texts[i], hots[i], 20 + i,
                             i == 5 ? kit::menu_unselectable : 0, nullptr, 0, 20 + i);
    rc |= kit::menu_item(k, 6, 0, "Error Windows", 'E', 26, 0, nullptr, 0, 26);
    // Begun right after Error Windows and before the outer menu_end, which is what hangs this menu
    // on that item.
    rc |= kit::menu_begin(
        k, 10, 45, 14, 75, 0, 0x40, err_text,
        [&] {
            log.errors_opened = true;
            kit::set_window_title(k, "[ Error Window Colors ]", 2, 0x40);
        },
        3);
    const char* etexts[] = {"Frame", "Title", "Text"};
    const char ehots[] = {'F', 'T', 'x'};
    // The action copies i because it runs long after the loop variable is gone; log is taken by
    // reference so that the test sees the pushes.
    for (int i = 0; i < 3; ++i)
        rc |= kit::menu_item(
            k, i, 0, etexts[i], ehots[i], 30 + i, 0, [&log, i] { log.actions.push_back(30 + i); },
            0, 30 + i);
    rc |= kit::menu_end(k, 30, 2, 0, 1, err_text, err_hot, err_nonselect, bar_attr);
    // The submenu is closed by now, so Lines lands in the outer menu again, as its last item.
    rc |= kit::menu_item(k, 7, 0, "Lines", 'L', 27, 0, nullptr, 0, 27);
    rc |= kit::menu_end(k, first_tag, 2, 0, 1, text_attr, hot_attr, nonselect_attr, bar_attr);
    return rc;
}

class VerticalMenuTest : public ::testing::Test {
  protected:
    testsupport::TestKit test_kit_;
    // Bound to a member of test_kit_, which therefore has to be declared first.
    kit::Kit& kit_ = test_kit_.kit;
    void SetUp() override {
        kit::use_headless(kit_);
        kit::fill_screen_area(kit_, 0, 0, 24, 79, 0xB2, 0x78);
    }
};

TEST_F(VerticalMenuTest, KeysThroughTheMenuAndItsSubmenu) {
    struct Case {
        const char* what;
        std::vector<int> keys;
        int first_tag;
        int expected;
        int status;
        std::vector<int> actions;
    };
    // In the "actions run at once" case the keys show that a hot letter also moves the bar: Enter
    // logs 30, 't' logs 31 and leaves the bar on Title, so Down and Enter log 32. Had the bar
    // stayed on Frame, the last entry would be 31 again.
    const std::vector<Case> cases = {
        {"Enter on the first", {key::Enter}, 20, 20, 0, {}},
        // Frame, Title, Text, Bar, Select Char, (not Non-Select) Error
        // Windows; into the submenu, Title's action; back; Lines.
        {"Down skips the unselectable item",
         {key::Down, key::Down, key::Down, key::Down, key::Down, key::Enter, key::Down, key::Enter,
          key::Esc, key::Down, key::Enter},
         20,
         27,
         0,
         {31}},
        {"hot letter, either case", {key::of_char('x')}, 20, 22, 0, {}},
        {"hot letter of an unselectable item does nothing",
         {key::of_char('n'), key::Enter},
         24,
         24,
         0,
         {}},
        {"Up wraps to the last", {key::Up, key::Enter}, 20, 27, 0, {}},
        {"End and Home", {key::End, key::Home, key::Enter}, 23, 20, 0, {}},
        {"actions run at once, the submenu stays",
         {key::of_char('e'), key::Enter, key::of_char('t'), key::Down, key::Enter, key::Esc,
          key::of_char('l')},
         20,
         27,
         0,
         {30, 31, 32}},
        {"Esc in the submenu goes back one level",
         {key::of_char('e'), key::Esc, key::Esc},
         20,
         -1,
         1,
         {}},
        {"Esc leaves", {key::Down, key::Esc}, 20, -1, 1, {}},
    };
    for (const auto& c : cases) {
        kit::use_headless(kit_, c.keys);
        kit::fill_screen_area(kit_, 0, 0, 24, 79, 0xB2, 0x78);
        // Taken after the fill and before any window opens, so the comparison after the run shows
        // that the menus put back every cell they covered.
        const auto before = kit::screen_cells(kit_);
        Log log;
        ASSERT_EQ(build_colours_menu(kit_, log, c.first_tag), 0) << c.what;
        EXPECT_EQ(kit::menu_run(kit_), c.expected) << c.what;
        EXPECT_EQ(kit::status(kit_), c.status) << c.what;
        EXPECT_EQ(log.actions, c.actions) << c.what;
        EXPECT_TRUE(log.colors_opened) << c.what;
        EXPECT_EQ(kit::window_count(kit_), 0) << c.what;
        EXPECT_EQ(kit::screen_cells(kit_), before) << c.what;
        // Running dry would mean the menu asked for more input than the case scripts.
        EXPECT_FALSE(kit::headless(kit_)->ran_dry()) << c.what;
    }
}

TEST_F(VerticalMenuTest, DrawingHotLettersUnselectableAndTheSubmenuColours) {
    auto& h = kit::use_headless(kit_, {key::of_char('e'), key::Esc, key::Esc});
    kit::fill_screen_area(kit_, 0, 0, 24, 79, 0xB2, 0x78);
    // Stays -1 if the callback never runs; without the check on it at the end, the expectations
    // inside could be skipped unnoticed.
    int wait = -1;
    // n counts the waits for input from 0: the first screen, then the one after 'e', then the one
    // after the first Esc. The second Esc ends the run, so no fourth wait comes.
    h.on_wait = [&](int n) {
        wait = n;
        if (n == 0) {
            // The bar spans the window, the text one column in.
            EXPECT_EQ(kit::char_at(kit_, 5, 14), ' ');
            EXPECT_EQ(kit::char_at(kit_, 5, 15), 'F');
            EXPECT_EQ(kit::attr_at(kit_, 5, 14), bar_attr);
            EXPECT_EQ(kit::attr_at(kit_, 5, 42), bar_attr);
            // "Title": its T in the hot attribute, the rest in the text one.
            EXPECT_EQ(kit::attr_at(kit_, 6, 15), hot_attr);
            EXPECT_EQ(kit::attr_at(kit_, 6, 16), text_attr);
            // "Text": its hot letter is the x.
            EXPECT_EQ(kit::attr_at(kit_, 7, 15), text_attr);
            // The text starts in column 15, so the x, its third letter, is in column 17.
            EXPECT_EQ(kit::attr_at(kit_, 7, 17), hot_attr);
            // "Non-Select" all in the unselectable attribute, no hot letter.
            for (int c = 15; c < 25; ++c)
                EXPECT_EQ(kit::attr_at(kit_, 10, c), nonselect_attr) << c;
        }
        if (n == 1) {
            // The submenu, in the error colours, over its parent.
            EXPECT_EQ(kit::char_at(kit_, 10, 45), 0xDA);
            EXPECT_EQ(kit::attr_at(kit_, 10, 45), 0x40);
            EXPECT_EQ(kit::attr_at(kit_, 11, 46), bar_attr);
            // Row 12 is Title, one below the bar, so it shows the submenu's own colours; its text
            // starts in column 47.
            EXPECT_EQ(kit::attr_at(kit_, 12, 47), err_hot);
            EXPECT_EQ(kit::attr_at(kit_, 12, 48), err_text);
            EXPECT_EQ(kit::help_current(kit_), 30);
        }
        if (n == 2) {
            // Back in the parent, the bar on Error Windows.
            EXPECT_EQ(kit::char_at(kit_, 10, 45), 0xB2) << "the submenu closed";
            EXPECT_EQ(kit::attr_at(kit_, 11, 14), bar_attr);
            EXPECT_EQ(kit::help_current(kit_), 26);
        }
    };
    Log log;
    ASSERT_EQ(build_colours_menu(kit_, log, 20), 0);
    EXPECT_EQ(kit::menu_run(kit_), -1);
    EXPECT_EQ(wait, 2);
    EXPECT_TRUE(log.errors_opened);
}

TEST_F(VerticalMenuTest, MouseChoosesAnItemAndRightClickEscapesInMouseMode1) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        bool mode1;
        int expected;
        std::vector<int> actions;
    };
    // Rows map to items as in the builder: row 11 is Error Windows, and row 12, column 50 is the
    // submenu's Title. In the ignored right click on row 6, the Enter that follows returns 20, so
    // the click did not move the bar to Title either.
    const std::vector<Case> cases = {
        {"a click on Bar's row", {Event::click(8, 30)}, false, 23, {}},
        {"a click on the unselectable item does nothing",
         {Event::click(10, 20), Event::click(5, 20)},
         false,
         20,
         {}},
        {"a click opens the submenu, one there runs its action",
         {Event::click(11, 20), Event::click(12, 50), Event::key_event(key::Esc),
          Event::key_event(key::of_char('l'))},
         false,
         27,
         {31}},
        {"right click inside the window, mouse mode 1", {Event::click(6, 20, 2)}, true, -1, {}},
        {"right click inside the window is ignored otherwise",
         {Event::click(6, 20, 2), Event::key_event(key::Enter)},
         false,
         20,
         {}},
        {"right click outside", {Event::click(20, 70, 2)}, false, -1, {}},
    };
    for (const auto& c : cases) {
        kit::use_headless_events(kit_, c.events);
        if (c.mode1)
            kit::push_mouse_mode(kit_, 1);
        Log log;
        ASSERT_EQ(build_colours_menu(kit_, log, 20), 0) << c.what;
        EXPECT_EQ(kit::menu_run(kit_), c.expected) << c.what;
        // A run that is escaped returns -1 and sets status 1; a choice leaves 0.
        EXPECT_EQ(kit::status(kit_), c.expected < 0 ? 1 : 0) << c.what;
        EXPECT_EQ(log.actions, c.actions) << c.what;
        EXPECT_FALSE(kit::headless(kit_)->ran_dry()) << c.what;
        // Undone before the next case, which sends the same right click and expects it to be
        // ignored; a mode left over would make it return -1.
        if (c.mode1)
            kit::pop_mouse_mode(kit_);
    }
}

}  // namespace

// The kit on the headless back end: glyphs, windows, text, keys, menus, help.
#include "kit/kit.h"

#include <gtest/gtest.h>

#include <ncursesw/curses.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "dos/dos.h"
#include "kit/terminal.h"
#include "kit/widgets.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"
#include "tests/support/test_kit.h"

namespace {

using kit::Event;
namespace key = kit::key;

// Checks the kit from its character and key tables up to whole menus and help windows, then the
// back end for a real terminal. Most tests install a headless screen with a script of keys or
// clicks, call the kit and read characters and attributes back from its screen. A look at the
// screen in the middle of a call goes through on_wait, which runs each time the kit waits for
// input. The terminal tests call the key and colour translation directly, and one starts a child
// process on a pseudo-terminal to see what it leaves behind.
TEST(Glyphs, EveryByteRoundTripsThroughUnicode) {
    // The counter is an int because a byte-sized one could never reach 256 and the loop would not
    // end.
    for (int c = 0; c < 256; ++c) {
        auto back = kit::cp437_from_unicode(kit::cp437_to_unicode(std::uint8_t(c)));
        // An ASSERT, since the next line reads the value. The round trip works only if no two
        // bytes share a Unicode character.
        ASSERT_TRUE(back.has_value()) << "byte " << c;
        EXPECT_EQ(*back, c) << "byte " << c;
    }
    // Byte 0 is drawn as a blank but is still told from 0x20 by the round trip above, so the glyph
    // drawn and the character mapped are not the same thing for it.
    EXPECT_STREQ(kit::cp437_glyph(0x00), " ");
    EXPECT_STREQ(kit::cp437_glyph(0x01), "\u263A");
    EXPECT_STREQ(kit::cp437_glyph(0x7F), "\u2302");
    EXPECT_STREQ(kit::cp437_glyph(0x82), "\u00E9");
    EXPECT_STREQ(kit::cp437_glyph(0xB2), "\u2593");
    EXPECT_STREQ(kit::cp437_glyph(0xE1), "\u00DF");
    EXPECT_STREQ(kit::cp437_glyph(0xFF), "\u00A0");
    EXPECT_EQ(kit::cp437_from_unicode(U'\u00E9'), 0x82);
    // A character without a place in the code page gives nothing, not a substitute.
    EXPECT_FALSE(kit::cp437_from_unicode(U'\u20AC').has_value());
}

// A code is the scan code in the high byte and the character in the low one: 'a' is 0x1E with
// 0x61. Alt and function keys have a low byte of 0. Adding 0x100 goes to the next scan code, which
// takes Shift-F1 to Shift-F2. A code without a name is shown in hex.
TEST(Keys, CodesAndNames) {
    struct Case {
        int code;
        int expected;
        const char* name;
    } cases[] = {
        {key::of_char('a'), 0x1E61, "'a'"},
        {key::of_char('A'), 0x1E41, "'A'"},
        {key::of_char('1'), 0x0231, "'1'"},
        {key::of_char(' '), 0x3920, "Space"},
        {key::of_char('\r'), 0x1C0D, "Enter"},
        {key::of_char(0x1B), 0x011B, "Esc"},
        {key::alt('x'), 0x2D00, "Alt-X"},
        {key::alt('1'), 0x7800, "Alt-1"},
        {key::ctrl('c'), 0x2E03, "Ctrl-C"},
        {key::F1, 0x3B00, "F1"},
        {key::F10, 0x4400, "F10"},
        {key::ShiftF1 + 0x100, 0x5500, "Shift-F2"},
        {key::Up, 0x4800, "Up"},
        {0x0000, 0x0000, "0x0000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.code, c.expected) << c.name;
        EXPECT_EQ(kit::key_name(c.code), c.name);
    }
}

// Each test starts on a screen filled with a pattern, not blanks, so a window that closes without
// restoring what it covered shows up in a comparison.
class KitTest : public ::testing::Test {
  protected:
    testsupport::TestKit test_kit_;
    kit::Kit& kit_ = test_kit_.kit;
    void SetUp() override {
        kit::use_headless(kit_);
        kit::fill_screen_area(kit_, 0, 0, 24, 79, 0xB2, 0x78);
    }
    // Both columns are included. The result holds the screen's own bytes, not UTF-8, so frame
    // characters are compared as "\xB3" or "\xC4".
    std::string text(int row, int col0, int col1) {
        std::string s;
        for (int c = col0; c <= col1; ++c)
            s += char(kit::char_at(kit_, row, c));
        return s;
    }
};

TEST_F(KitTest, LineStylesAndClosingRestores) {
    // The windows are four columns wide, so each string is a corner or side, two cells and another
    // corner or side. Style 5 has no frame and shows blanks there.
    struct Case {
        int style;
        const char* top;     // top row, UTF-8
        const char* middle;  // a row of the side borders
    } cases[] = {
        {0, "┌──┐", "│  │"}, {1, "╔══╗", "║  ║"}, {2, "╓──╖", "║  ║"},
        {3, "╒══╕", "│  │"}, {4, "█▀▀█", "█  █"}, {5, "    ", "    "},
    };
    auto before = kit::screen_cells(kit_);
    for (const auto& c : cases) {
        // The six windows are opened on top of each other and none is closed in the loop, so the
        // closing below has to unwind all of them in turn.
        ASSERT_GT(kit::open_window(kit_, 3, 10, 6, 13, c.style, 0x1B, 0x1F), 0);
        auto rows = kit::screen_rect(kit_, 3, 10, 4, 13);
        EXPECT_EQ(rows[0], c.top) << "style " << c.style;
        EXPECT_EQ(rows[1], c.middle) << "style " << c.style;
        // Without a frame the border cells take the text attribute.
        EXPECT_EQ(kit::attr_at(kit_, 3, 10), c.style == 5 ? 0x1F : 0x1B);
        EXPECT_EQ(kit::attr_at(kit_, 4, 11), 0x1F);
    }
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(kit::close_window(kit_), 0);
    EXPECT_EQ(kit::screen_cells(kit_), before);
    EXPECT_NE(kit::close_window(kit_), 0) << "no window left";
}

// The title starts at column 10, right after the corner, and is cut at column 68, which leaves 59
// characters: the last one shown is title[58]. The corner at column 69 has to survive.
TEST_F(KitTest, CentredWindowsAndTitles) {
    ASSERT_GT(kit::open_centred_window(kit_, 3, 2, 10, 6, 70, 0, 0x1B, 0x1F), 0);
    auto w = *kit::active_window(kit_);
    EXPECT_EQ(w.srow, 10);
    EXPECT_EQ(w.scol, 9);
    EXPECT_EQ(w.erow, 14);
    EXPECT_EQ(w.ecol, 69);
    std::string title = "[ Long title that does not fit in the window at all, cut at its corner ]";
    kit::set_window_title(kit_, title, 2, 0x1E);
    EXPECT_EQ(kit::char_at(kit_, 10, 9), 0xDA);
    EXPECT_EQ(kit::char_at(kit_, 10, 10), '[');
    EXPECT_EQ(kit::char_at(kit_, 10, 68), title[58]);
    EXPECT_EQ(kit::char_at(kit_, 10, 69), 0xBF);
    // Row 26 is past the last row, 24. The call gives 0, and the reason is kept as status 2 with a
    // text.
    EXPECT_EQ(kit::open_window(kit_, 20, 70, 26, 79, 0, 0, 0), 0) << "off the screen";
    EXPECT_EQ(kit::status(kit_), 2);
    EXPECT_FALSE(kit::status_text(kit_).empty());
}

TEST_F(KitTest, PrintingIsCutAtTheBorder) {
    kit::open_window(kit_, 5, 5, 8, 14, 0, 0x1B, 0x1F);  // 2 rows of 8 columns inside
    // The text is "value=42%", but from inner column 2 only six of the eight columns are left, so
    // it ends after the "=" and the border at column 14 stays.
    kit::print_at(kit_, 0, 2, 0x1E, "%s=%d%%", "value", 42);
    EXPECT_EQ(text(6, 6, 14), "  value=\xB3");
    // This call takes its text as it is, so "%d" is printed and not read as a format. The ten
    // characters are cut to eight.
    kit::print_text_at(kit_, 1, 0, 0x1F, "%d literal");
    EXPECT_EQ(text(7, 6, 13), "%d liter");
    // Inner row 2 is already the bottom border, so nothing is printed.
    kit::print_text_at(kit_, 2, 0, 0x1F, "outside");
    EXPECT_EQ(text(8, 6, 13), "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4");
    // Takes screen positions and ignores the open window; only the screen's edge cuts the text,
    // after five characters.
    kit::print_on_screen(kit_, 24, 75, 0x4F, "edge of screen");
    EXPECT_EQ(text(24, 75, 79), "edge ");
}

TEST_F(KitTest, PutTextAttributeEscapeAndBackspace) {
    kit::open_window(kit_, 10, 0, 13, 30, 0, 0x1B, 0x1F);
    kit::move_cursor(kit_, 0, 1);
    // Escape, A and one byte set the attribute for what follows, here 0x1E for the Y. In a C++
    // literal \x1E takes in all hex digits after it; Y is none, but a letter from A to F in its
    // place would be swallowed.
    kit::put_text(kit_, "Go? \033A\x1EY\b");
    EXPECT_EQ(text(11, 2, 5), "Go? ");
    EXPECT_EQ(kit::char_at(kit_, 11, 6), 'Y');
    EXPECT_EQ(kit::attr_at(kit_, 11, 6), 0x1E);
    EXPECT_EQ(kit::attr_at(kit_, 11, 5), 0x1F);
    // The cursor is given in screen columns: the Y stands at 6, and the backspace moves back onto
    // it without erasing it.
    EXPECT_EQ(kit::cursor(kit_).col, 6) << "backspace left the cursor on the letter";
    kit::put_text(kit_, "N");
    EXPECT_EQ(kit::char_at(kit_, 11, 6), 'N');
    EXPECT_EQ(kit::attr_at(kit_, 11, 6), 0x1F) << "each text starts in the window's attribute";
}

TEST_F(KitTest, ScreenFileAndMemory) {
    testsupport::TempDir dir;
    // Bytes 0x01 and 0xFF have to come back unchanged, although neither is an ordinary printable
    // character.
    kit::print_on_screen(kit_, 0, 0, 0x1F, "\x01\xFFsaved");
    ASSERT_EQ(kit::screen_file(kit_, 1, dir.file("S.SCN")), 0);
    auto bytes = testsupport::read_bytes(dir.file("S.SCN"));
    // 25 rows of 80 cells, two bytes a cell, the character first and then its attribute. The last
    // byte is therefore the attribute of the bottom right cell, 0x78 from the pattern.
    ASSERT_EQ(bytes.size(), 4000u);
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[1], 0x1F);
    EXPECT_EQ(bytes[3999], 0x78);
    // 1 saves and 0 restores, for memory and for files alike. The copy is moved back in below.
    auto copy = kit::screen_memory(kit_, 1);
    kit::clear_screen(kit_, 0x07);
    ASSERT_EQ(kit::screen_file(kit_, 0, dir.file("s.scn")), 0) << "found case-blind";
    EXPECT_EQ(kit::char_at(kit_, 0, 1), 0xFF);
    kit::clear_screen(kit_, 0x07);
    kit::screen_memory(kit_, 0, std::move(copy));
    EXPECT_EQ(kit::attr_at(kit_, 0, 2), 0x1F);
    // A missing file gives 1 and one of the wrong length 2, so a caller can tell the two apart.
    EXPECT_EQ(kit::screen_file(kit_, 0, dir.file("NONE.SCN")), 1);
    // One byte short. The file has to be checked before anything is drawn from it.
    testsupport::write_bytes(dir.file("SHORT.SCN"), testsupport::Bytes(3999, 0));
    EXPECT_EQ(kit::screen_file(kit_, 0, dir.file("SHORT.SCN")), 2);
    EXPECT_EQ(kit::char_at(kit_, 0, 1), 0xFF) << "a short file changes nothing";
}

// The screen and help files go through the kit's Env: a failing write, close
// after writing or read of the screen file is told as a short file, a help
// file that cannot be opened or read as none.
TEST_F(KitTest, ScreenAndHelpFilesThroughTheKitsEnv) {
    using Op = testsupport::TestEnv::Op;
    testsupport::TempDir dir;
    testsupport::TestEnv& env = test_kit_.env;
    kit::print_on_screen(kit_, 0, 0, 0x1F, "kept");
    // A failure set this way hits the next matching call and is then used up: further down the
    // second load of R.SCN works without any reset.
    env.fail(Op::write, "W.SCN");
    EXPECT_EQ(kit::screen_file(kit_, 1, dir.file("W.SCN")), 2);
    env.fail(Op::close, "C.SCN");
    EXPECT_EQ(kit::screen_file(kit_, 1, dir.file("C.SCN")), 2) << "a save that did not close";
    ASSERT_EQ(kit::screen_file(kit_, 1, dir.file("R.SCN")), 0);
    // Cleared so that a blank at the top left proves the failed load drew nothing; the load after
    // it brings the k back.
    kit::clear_screen(kit_, 0x07);
    env.fail(Op::read, "R.SCN");
    EXPECT_EQ(kit::screen_file(kit_, 0, dir.file("R.SCN")), 2);
    EXPECT_EQ(kit::char_at(kit_, 0, 0), ' ') << "nothing restored from a failed read";
    EXPECT_EQ(kit::screen_file(kit_, 0, dir.file("R.SCN")), 0);
    EXPECT_EQ(kit::char_at(kit_, 0, 0), 'k');

    testsupport::write_text(dir.file("TEST.HLP"), "@5 Five\r\nThe fifth.\r\n");
    env.fail(Op::open, "TEST.HLP");
    EXPECT_EQ(kit::help_define(kit_, dir.file("TEST.HLP"), 0, 0x1F, 0x1B, 0x1F, 0x1E, 0x71, 1), 1);
    EXPECT_TRUE(kit::help_section(kit_, 5).empty());
    EXPECT_EQ(kit::help_define(kit_, dir.file("TEST.HLP"), 0, 0x1F, 0x1B, 0x1F, 0x1E, 0x71, 1), 0);
    EXPECT_EQ(kit::help_section(kit_, 5), std::vector<std::string>{"The fifth."});
    // The refused open counts too. Reading the section did not open the file again, so its text is
    // kept from help_define.
    EXPECT_EQ(env.calls(Op::open, "TEST.HLP"), 2);
    env.fail(Op::read, "TEST.HLP");
    EXPECT_EQ(kit::help_define(kit_, dir.file("TEST.HLP"), 0, 0x1F, 0x1B, 0x1F, 0x1E, 0x71, 1), 1)
        << "a help file that cannot be read whole is no help file, not a shorter one";
}

TEST_F(KitTest, CursorStackAndDelays) {
    kit::push_cursor(kit_, 0, 0, 0, 0);
    // The 4 sets the row; with 255 given for the column, the cursor stays in column 0. Each push
    // is undone by one pop, which here brings back the hidden cursor.
    kit::push_cursor(kit_, 1, -1, 4, 255);
    EXPECT_TRUE(kit::cursor(kit_).visible);
    EXPECT_EQ(kit::cursor(kit_).row, 4);
    EXPECT_EQ(kit::cursor(kit_).col, 0);
    kit::pop_cursor(kit_);
    EXPECT_FALSE(kit::cursor(kit_).visible);
    // Measured as a difference, so the test does not depend on where the clock starts.
    std::uint32_t t = test_kit_.env.ticks();
    kit::delay_ticks(kit_, 35);
    EXPECT_EQ(test_kit_.env.ticks() - t, 35u) << "the manual clock moves, nothing sleeps";
}

TEST_F(KitTest, HotKeysRunInsideWaits) {
    int f3 = 0;
    kit::use_headless(kit_, {key::F3, key::F4, key::of_char('z')});
    kit::set_hot_key(kit_, key::F3, [&] { ++f3; });
    // F3 has a handler, so it is run and used up inside the wait; F4 has none and is returned.
    EXPECT_EQ(kit::key_name(kit::wait_key(kit_)), "F4");
    // Swapping in an empty set takes all hot keys away and hands back the old ones, so that a
    // caller can put them back later.
    auto old = kit::swap_key_handlers(kit_, {});
    EXPECT_EQ(old.size(), 1u);
    kit::clear_hot_key(kit_, key::F3);
    EXPECT_EQ(kit::wait_key(kit_), key::of_char('z'));
    // An empty script answers with Esc, which lets a waiting loop end instead of hanging the test;
    // ran_dry() records that it happened.
    EXPECT_EQ(kit::wait_key(kit_), key::Esc) << "script ran out";
    EXPECT_TRUE(kit::headless(kit_)->ran_dry());
    EXPECT_EQ(f3, 1);
}

TEST_F(KitTest, MouseModeTurnsButtonsIntoKeys) {
    // Buttons 1 and 2 become Enter and Esc while the mode is on. The third click comes after the
    // pop, so it is passed over and F5 is returned.
    kit::use_headless_events(kit_, {Event::click(0, 0, 1), Event::click(0, 0, 2),
                                    Event::click(1, 1, 1), Event::key_event(key::F5)});
    kit::push_mouse_mode(kit_, 1);
    EXPECT_EQ(kit::wait_key(kit_), key::Enter);
    EXPECT_EQ(kit::wait_key(kit_), key::Esc);
    kit::pop_mouse_mode(kit_);
    EXPECT_EQ(kit::wait_key(kit_), key::F5) << "without the mode a click is no key";
    // Hiding is counted: after two calls, one show is not enough and the second brings the mouse
    // back.
    kit::hide_mouse(kit_);
    kit::hide_mouse(kit_);
    kit::show_mouse(kit_);
    EXPECT_FALSE(kit::mouse_shown(kit_));
    kit::show_mouse(kit_);
    EXPECT_TRUE(kit::mouse_shown(kit_));
}

// The main-menu shape: a bar of items on row 0 of a three-row window.
int build_main_menu(kit::Kit& k, int first_tag) {
    // The three arrays run in parallel. An item's tag and its help category are both its index
    // plus 1, so "Destination QWK" is 3.
    const char* texts[] = {"Help", "BBS Cfg", "Destination QWK", "Source QWK", "Begin", "Quit"};
    const char hots[] = {'H', 'C', 'D', 'S', 'B', 'Q'};
    const int cols[] = {1, 10, 22, 42, 57, 67};
    // The codes of all the calls are gathered with |= into one, so a failure anywhere makes the
    // result non-zero. The function that draws the title is handed over here because the window is
    // opened only when the menu runs.
    int rc = kit::menu_begin(
        k, 0, 3, 2, 76, 0, 0x1B, 0x1F,
        [&k] { kit::set_window_title(k, "[ Weldpack Main Menu ]", 2, 0x1B); }, 6);
    for (int i = 0; i < 6; ++i)
        rc |= kit::menu_item(k, 0, cols[i], texts[i], hots[i], i + 1, 0, nullptr, 0, i + 1);
    rc |= kit::menu_end(k, first_tag, 1, 0, 0, 0x1F, 0x1E, 0, 0x71);
    return rc;
}

TEST_F(KitTest, BarMenuDrivenByKeys) {
    // Left from the first item wraps to the last. A hot letter chooses at once, in either case. Up
    // does nothing in a bar. Columns are 4 for the window's text plus the item's own: 4 + 22 + 3
    // hits the fourth letter of "Destination QWK", while 4 + 21 is the gap before it and chooses
    // nothing, so the right click after it ends the menu with -1.
    struct Case {
        std::vector<Event> events;
        int first_tag;
        int expected;
        int status;
    } cases[] = {
        {{Event::key_event(key::Enter)}, 1, 1, 0},
        {{Event::key_event(key::Right), Event::key_event(key::Right), Event::key_event(key::Enter)},
         1,
         3,
         0},
        {{Event::key_event(key::Left), Event::key_event(key::Enter)}, 1, 6, 0},
        {{Event::key_event(key::End), Event::key_event(key::Home), Event::key_event(key::Enter)},
         4,
         1,
         0},
        {{Event::key_event(key::of_char('s'))}, 1, 4, 0},
        {{Event::key_event(key::of_char('B'))}, 1, 5, 0},
        {{Event::key_event(key::Up), Event::key_event(key::Enter)}, 5, 5, 0},
        {{Event::key_event(key::Esc)}, 2, -1, 1},
        {{Event::click(1, 4 + 22 + 3, 1)}, 1, 3, 0},
        {{Event::click(1, 4 + 21, 1), Event::click(20, 20, 2)}, 1, -1, 1},
    };
    int i = 0;
    for (const auto& c : cases) {
        kit::use_headless_events(kit_, c.events);
        // The pattern is painted again for each case and copied before the menu is built, so the
        // comparison after the run shows whether the menu's window was taken away.
        kit::fill_screen_area(kit_, 0, 0, 24, 79, 0xB2, 0x78);
        auto before = kit::screen_cells(kit_);
        ASSERT_EQ(build_main_menu(kit_, c.first_tag), 0);
        EXPECT_EQ(kit::menu_run(kit_), c.expected) << "case " << i;
        EXPECT_EQ(kit::status(kit_), c.status) << "case " << i;
        EXPECT_EQ(kit::screen_cells(kit_), before) << "menu window closed, case " << i;
        ++i;
    }
}

TEST_F(KitTest, BarMenuDrawing) {
    auto& h = kit::use_headless(kit_, {key::Right, key::Enter});
    ASSERT_EQ(build_main_menu(kit_, 1), 0);
    std::vector<int> helps;
    // The argument counts the waits from 0. Wait 0 shows the menu before Right is read, wait 1
    // after it; the drawing is checked only at the first.
    h.on_wait = [&](int wait) {
        helps.push_back(kit::help_current(kit_));
        if (wait != 0)
            return;
        EXPECT_EQ(text(0, 29, 50), "[ Weldpack Main Menu ]");
        EXPECT_EQ(text(1, 5, 8), "Help");
        // The bar covers the item's text and no more, columns 5 to 8, and its attribute wins over
        // that of the hot letter H.
        EXPECT_EQ(kit::attr_at(kit_, 1, 5), 0x71) << "bar on Help";
        EXPECT_EQ(kit::attr_at(kit_, 1, 8), 0x71);
        EXPECT_EQ(kit::attr_at(kit_, 1, 9), 0x1F);
        EXPECT_EQ(text(1, 14, 20), "BBS Cfg");
        EXPECT_EQ(kit::attr_at(kit_, 1, 14), 0x1F);
        // The hot letter of "BBS Cfg" is the C, not the first letter: 14 + 4 = 18.
        EXPECT_EQ(kit::attr_at(kit_, 1, 18), 0x1E) << "hot character C";
        EXPECT_EQ(kit::attr_at(kit_, 1, 26), 0x1E) << "hot character D";
    };
    // A category pushed before the menu; the items' own categories cover it only while the menu
    // runs.
    kit::help_push(kit_, 99);
    EXPECT_EQ(kit::menu_run(kit_), 2);
    EXPECT_EQ(helps, (std::vector<int>{1, 2}));
    EXPECT_EQ(kit::help_current(kit_), 99) << "help category given back";
}

TEST_F(KitTest, MenuSubmenusAndSelectActions) {
    int picked = 0;
    kit::use_headless(kit_,
                      {key::of_char('e'), key::Down, key::Enter, key::Esc, key::Down, key::Enter});
    // Room for three items. A submenu counts as part of its item, not as an item of its own, so
    // "Lines" still fits and "Too many" is refused.
    ASSERT_EQ(kit::menu_begin(kit_, 4, 13, 13, 43, 0, 0x1B, 0x1F, nullptr, 3), 0);
    ASSERT_EQ(kit::menu_item(kit_, 0, 0, "Frame", 'F', 20, 0, nullptr, 0, 20), 0);
    ASSERT_EQ(kit::menu_item(kit_, 1, 0, "Error Windows", 'E', 26, 0, nullptr, 0, 26), 0);
    // Begun right after "Error Windows" and before the outer menu's end, which hangs this menu
    // under that item. Each begin needs its own menu_end, the inner one first.
    ASSERT_EQ(kit::menu_begin(kit_, 10, 45, 14, 75, 0, 0x40, 0x4F, nullptr, 2), 0);
    ASSERT_EQ(kit::menu_item(
                  kit_, 0, 0, "Frame", 'F', 30, 0, [&] { picked = 30; }, 0, 30),
              0);
    ASSERT_EQ(kit::menu_item(
                  kit_, 1, 0, "Title", 'T', 31, 0, [&] { picked = 31; }, 0, 31),
              0);
    ASSERT_EQ(kit::menu_end(kit_, 30, 2, 0, 1, 0x4F, 0x4E, 0x47, 0x71), 0);
    ASSERT_EQ(kit::menu_item(kit_, 2, 0, "Lines", 'L', 27, 0, nullptr, 0, 27), 0);
    ASSERT_EQ(kit::menu_item(kit_, 3, 0, "Too many", 'T', 28, 0, nullptr, 0, 28), 2);
    ASSERT_EQ(kit::menu_end(kit_, 20, 2, 0, 1, 0x1F, 0x1E, 0x17, 0x71), 0);
    // e: into the submenu; Down, Enter: Title's action; Esc: back; Down
    // (from Error Windows) to Lines; Enter.
    EXPECT_EQ(kit::menu_run(kit_), 27);
    // Title has an action: Enter runs it and the submenu stays open, which is why the script needs
    // Esc to leave it. "Lines" has neither action nor submenu, so choosing it ends the menu with
    // its tag.
    EXPECT_EQ(picked, 31);
    EXPECT_EQ(kit::window_count(kit_), 0);
}

TEST_F(KitTest, MenuFailures) {
    // Esc gives -1 as well; only the status tells them apart, 1 for Esc and more than 1 for a
    // failure.
    EXPECT_EQ(kit::menu_run(kit_), -1);
    EXPECT_GT(kit::status(kit_), 1);
    EXPECT_NE(kit::menu_item(kit_, 0, 0, "x", 'x', 1, 0, nullptr, 0, 0), 0);
    EXPECT_NE(kit::menu_end(kit_, 1, 1, 0, 0, 0, 0, 0, 0), 0);
    // Row 30 is off the screen, but building the menu does not open its window, so the error
    // appears only in menu_run.
    ASSERT_EQ(kit::menu_begin(kit_, 0, 0, 30, 10, 0, 0, 0, nullptr, 1), 0);
    ASSERT_EQ(kit::menu_item(kit_, 0, 0, "x", 'x', 1, 0, nullptr, 0, 0), 0);
    ASSERT_EQ(kit::menu_end(kit_, 1, 1, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(kit::menu_run(kit_), -1) << "window off the screen";
    EXPECT_GT(kit::status(kit_), 1);
}

TEST_F(KitTest, HelpWithF1) {
    testsupport::TempDir dir;
    // Covers what the reader has to drop: text before the first section, "@@" comment lines and
    // the blank line at a section's end. Lines end in "\r\n" or in "\n" alone.
    testsupport::write_text(dir.file("TEST.HLP"),
                            "comment line\r\n@1 Help\r\nHow to get help.\r\n@@ a comment\r\n"
                            "Second line.\r\n\r\n@5 Begin\r\nStarts the merge.\n");
    // F1 opens the help window, Esc is read inside it and closes it, and only q reaches the caller
    // of wait_key.
    auto& h = kit::use_headless(kit_, {key::F1, key::Esc, key::of_char('q')});
    // The name is in lower case while the file is TEST.HLP: it is found whatever its case.
    ASSERT_EQ(
        kit::help_define(kit_, dir.file("test.hlp"), key::F1, 0x1F, 0x1B, 0x1F, 0x1E, 0x71, 1), 0);
    EXPECT_EQ(kit::help_section(kit_, 1),
              (std::vector<std::string>{"How to get help.", "Second line."}));
    kit::help_push(kit_, 5);
    bool seen = false;
    // Wait 0 is the plain wait that gets F1; wait 1 is the one inside the help window, the only
    // moment when it can be seen.
    h.on_wait = [&](int wait) {
        if (wait != 1)
            return;
        seen = true;
        EXPECT_EQ(text(2, 36, 43), "[ Help ]");
        EXPECT_EQ(kit::attr_at(kit_, 2, 36), 0x1B);
        EXPECT_EQ(kit::char_at(kit_, 2, 1), 0xC9);
        EXPECT_EQ(text(3, 2, 18), "Starts the merge.");
        EXPECT_EQ(kit::attr_at(kit_, 3, 2), 0x1F);
    };
    auto before = kit::screen_cells(kit_);
    EXPECT_EQ(kit::wait_key(kit_), key::of_char('q'));
    EXPECT_TRUE(seen);
    EXPECT_EQ(kit::screen_cells(kit_), before);
}

TEST_F(KitTest, HelpKeyWorksInsideAnotherHotKeysHandlerAndNoOtherDoes) {
    testsupport::TempDir dir;
    testsupport::write_text(dir.file("TEST.HLP"), "@92 Bulk\r\nAll conferences at once.\r\n");
    // F3 opens something that waits for keys; in it F1 shows help, F4 and
    // F3 run nothing; then 'x' ends it, and F4 works again outside.
    auto& h = kit::use_headless(kit_, {key::F3, key::F1, key::Esc, key::F4, key::F3,
                                       key::of_char('x'), key::F4, key::Enter});
    ASSERT_EQ(
        kit::help_define(kit_, dir.file("TEST.HLP"), key::F1, 0x1F, 0x1B, 0x1F, 0x1E, 0x71, 1), 0);
    int f3 = 0, f4 = 0;
    std::string help_seen;
    // The handler waits for keys itself, so these waits are nested in the outer wait_key, which
    // goes on once the handler returns.
    kit::set_hot_key(kit_, key::F3, [&] {
        ++f3;
        // F1 shows the category on top of the stack, so this push is what makes it show section
        // 92.
        kit::help_push(kit_, 92);
        // Other hot keys arrive as plain keys.
        EXPECT_EQ(kit::wait_key(kit_), key::F4);
        EXPECT_EQ(kit::wait_key(kit_), key::F3);
        EXPECT_EQ(kit::wait_key(kit_), key::of_char('x'));
        kit::help_pop(kit_);
    });
    kit::set_hot_key(kit_, key::F4, [&] { ++f4; });
    h.on_wait = [&](int wait) {
        // Wait 0 gets F3, wait 1 gets F1 inside the handler, and wait 2 is the help window waiting
        // for its Esc.
        if (wait == 2)
            help_seen = text(3, 2, 25);
    };
    EXPECT_EQ(kit::wait_key(kit_), key::Enter);
    EXPECT_EQ(help_seen, "All conferences at once.");
    EXPECT_EQ(f3, 1);
    EXPECT_EQ(f4, 1) << "only the F4 typed outside F3's handler";
}

TEST_F(KitTest, MissingHelpFileIsReported) {
    auto& h = kit::use_headless(kit_, {key::Enter});
    // The failed call still remembers the name, which the message shown by help_show needs.
    EXPECT_EQ(kit::help_define(kit_, "NOSUCH.HLP", key::F1, 0x1F, 0x1B, 0x1F, 0x1E, 0x71, 0), 1);
    std::string shown;
    h.on_wait = [&](int) {
        // All rows are joined, so the test does not depend on where the message stands.
        for (int r = 0; r < 25; ++r)
            shown += kit::screen_row(kit_, r);
    };
    kit::help_show(kit_);
    EXPECT_NE(shown.find("Help file not found: NOSUCH.HLP"), std::string::npos);
    EXPECT_EQ(kit::window_count(kit_), 0);
}

// The kit never ends the program: its owner does, with the line it gets.
TEST_F(KitTest, KitFatalHandsItsLineToTheOwner) {
    // The program's name and the problem, nothing of a window library.
    test_kit_.kit.set_program_name("weldtune");
    const std::string line = "weldtune: Menu could not be opened.\n";
    // Gives the line carried by the exception. The last return yields a text that matches no
    // expected line, so a call that came back without throwing fails the comparison.
    auto thrown = [this] {
        try {
            kit::kit_fatal(kit_, "Menu could not be opened");
        } catch (const kit::KitFailure& f) {
            return f.line;
        }
        return std::string("nothing thrown");
    };
    EXPECT_EQ(thrown(), line) << "without an owner's handler";
    std::string told;
    // The handler may return, and then kit_fatal throws all the same: no caller ever goes on after
    // it.
    test_kit_.kit.on_fatal([&](const std::string& l) { told = l; });
    EXPECT_EQ(thrown(), line) << "the handler returned";
    EXPECT_EQ(told, line);
    // Without a problem to name, a general text is put in its place, so the line is never just the
    // program's name.
    EXPECT_EQ(kit::fatal_line("weldpack", ""), "weldpack: Unknown failure of the screen.\n");
}

// Each kit has its own screen, windows, hot keys, help, form and menus: what
// one holds is not seen in another made after it, and stays as it was.
TEST(KitObject, KitsKeepTheirStateApart) {
    testsupport::TestKit first(std::vector<int>{key::of_char('a')});
    kit::Kit& a = first.kit;
    kit::open_window(a, 2, 2, 6, 20, 0, 0x1B, 0x1F);
    kit::set_hot_key(a, key::F3, [] {});
    kit::help_push(a, 7);
    // The form is begun but gets no field yet. It is completed only after the second kit has been
    // used, which shows that it is still open there.
    kit::form_begin(a, 0x1F, 0x70, 1);
    kit::menu_begin(a, 0, 0, 2, 20, 0, 0x1B, 0x1F, nullptr, 1);
    kit::menu_item(a, 0, 1, "Alpha", 'A', 5, 0, nullptr, 0, 0);
    kit::menu_end(a, 5, 1, 0, 1, 0x1F, 0x1E, 0x17, 0x71);

    testsupport::TestKit second(std::vector<int>{key::Esc});
    kit::Kit& b = second.kit;
    EXPECT_EQ(kit::window_count(b), 0);
    EXPECT_EQ(kit::char_at(b, 2, 2), ' ');
    EXPECT_EQ(kit::help_current(b), 0);
    // Swapping in an empty set doubles as a way to count the hot keys; it also removes them.
    EXPECT_EQ(kit::swap_key_handlers(b, {}).size(), 0u);
    char b_buffer[4] = "";
    EXPECT_EQ(kit::form_field(b, 0, 0, b_buffer, "###", 0, 1, 1, nullptr, 0), 2)
        << "the first kit's form is not this one's";
    EXPECT_EQ(kit::menu_run(b), -1);
    EXPECT_EQ(kit::status_text(b), "No menu to run");

    EXPECT_EQ(kit::window_count(a), 1);
    EXPECT_EQ(kit::char_at(a, 2, 2), 0xDA);
    EXPECT_EQ(kit::help_current(a), 7);
    EXPECT_EQ(kit::swap_key_handlers(a, {}).size(), 1u);
    char a_buffer[4] = "";
    EXPECT_EQ(kit::form_field(a, 0, 0, a_buffer, "###", 0, 1, 1, nullptr, 0), 0);
    EXPECT_EQ(kit::menu_run(a), 5) << "the first kit's menu, chosen with its key";
}

// Two kits side by side: each call acts on the kit it is handed, whichever
// was made last.
TEST(KitObject, EachCallActsOnTheKitItIsGiven) {
    testsupport::TestKit a(std::vector<int>{key::of_char('a')});
    testsupport::TestKit b(std::vector<int>{key::of_char('b')});
    // The window goes to the kit made first, so a call that always acted on the newest kit would
    // fail here.
    kit::open_window(a.kit, 2, 2, 6, 20, 0, 0x1B, 0x1F);
    kit::print_on_screen(b.kit, 0, 0, 0x1F, "on b");
    kit::set_status(a.kit, 2, "a failed");
    EXPECT_EQ(kit::window_count(a.kit), 1);
    EXPECT_EQ(kit::window_count(b.kit), 0);
    EXPECT_EQ(kit::char_at(a.kit, 2, 2), 0xDA);
    EXPECT_EQ(kit::char_at(b.kit, 2, 2), ' ');
    EXPECT_EQ(kit::char_at(b.kit, 0, 0), 'o');
    EXPECT_EQ(kit::char_at(a.kit, 0, 0), ' ');
    EXPECT_EQ(kit::status_text(a.kit), "a failed");
    EXPECT_EQ(kit::status(b.kit), 0);
    EXPECT_EQ(kit::wait_key(a.kit), key::of_char('a'));
    EXPECT_EQ(kit::wait_key(b.kit), key::of_char('b'));
    EXPECT_EQ(kit::close_window(a.kit), 0);
    EXPECT_NE(kit::close_window(b.kit), 0) << "b has no window to close";
}

TEST_F(KitTest, FlushSendsOnlyChangedCells) {
    auto& h = kit::use_headless(kit_);
    // Sends whatever is pending first, so the next flush has only the three letters to send.
    kit::flush(kit_);
    kit::print_on_screen(kit_, 3, 3, 0x1F, "abc");
    kit::flush(kit_);
    EXPECT_EQ(h.last_flush_changes(), 3);
    // The cells lie row after row, 80 to a row: index 3 * 80 + 4 is row 3, column 4, the second
    // letter.
    EXPECT_EQ(h.shown()[3 * 80 + 4].ch, 'b');
}

// However long the drawing takes, tests see the screen as it was at the last
// wait, not some state between.
TEST_F(KitTest, HeadlessScreenChangesOnlyAtWaitsAndFlushes) {
    auto& h = kit::use_headless(kit_, {kit::key::of_char('x')});
    kit::flush(kit_);
    int flushes = h.flush_count();
    // The pauses give any redraw driven by time a chance to happen; the flush count must not have
    // moved after them.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    kit::print_on_screen(kit_, 3, 3, 0x1F, "abc");
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    kit::print_on_screen(kit_, 3, 3, 0x1F, "def");
    EXPECT_EQ(h.flush_count(), flushes);
    EXPECT_EQ(kit::wait_key(kit_), kit::key::of_char('x'));
    // The second letter of "def": only the last state before the wait is shown, and "abc" is never
    // sent.
    EXPECT_EQ(h.shown()[3 * 80 + 4].ch, 'e');
}

}  // namespace

namespace {

TEST(TerminalKeys, DecodedToDosCodes) {
    // The function_key flag is needed because curses key codes and typed characters share one
    // range of numbers. Function keys come in blocks of twelve: 1 plain, 13 with Shift, 25 with
    // Ctrl, 49 with Alt, so 51 is Alt-F3, the same as F3 with the Alt flag. A code that stands for
    // no key gives 0.
    struct Case {
        int code;
        bool function_key;
        bool alt;
        int expected;
    } cases[] = {
        {KEY_F(1), true, false, key::F1},
        {KEY_F(10), true, false, key::F10},
        {KEY_F(13), true, false, key::ShiftF1},
        {KEY_F(25), true, false, key::CtrlF1},
        {KEY_F(51), true, false, key::AltF1 + 0x200},
        {KEY_F(3), true, true, key::AltF1 + 0x200},
        {KEY_UP, true, false, key::Up},
        {KEY_NPAGE, true, false, key::PgDn},
        {KEY_DC, true, false, key::Del},
        {KEY_BTAB, true, false, key::ShiftTab},
        {KEY_BACKSPACE, true, false, key::Backspace},
        {KEY_ENTER, true, false, key::Enter},
        {13, false, false, key::Enter},
        {127, false, false, key::Backspace},
        {27, false, false, key::Esc},
        {'x', false, true, key::alt('x')},
        {'X', false, true, 0x2D00},
        {'5', false, true, 0x7C00},
        {3, false, false, 0x2E03},
        {'q', false, false, 0x1071},
        {0x00E9, false, false, 0x0082},  // é typed: CP437 0x82, no scan code
        {0x20AC, false, false, 0},       // no CP437 glyph
        {KEY_MOUSE + 100, true, false, 0},
    };
    for (const auto& c : cases) {
        // Compared by name, so that a failure prints "Alt-X" and not a bare number.
        EXPECT_EQ(kit::key_name(kit::terminal::decode_key(c.code, c.function_key, c.alt)),
                  kit::key_name(c.expected))
            << "curses code " << c.code << (c.alt ? " with Alt" : "");
    }
}

// A program that leaves by exit() with the terminal still the back end's
// (nothing shut it down) gets the user's terminal back all the same: its
// line modes and its screen.
TEST(TerminalBackend, ExitGivesTheTerminalBack) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(child, 0) << "no pseudo-terminal";
    if (child == 0) {
        // Fixes the terminal type, because the parent looks for xterm's own screen sequences in
        // the output.
        setenv("TERM", "xterm", 1);
        std::string failure;
        // Kept where nothing ends it: only the exit handler can give it back.
        static kit::Backend* kept = nullptr;
        kept = kit::make_terminal_backend(testsupport::system_env(), failure).release();
        if (!kept) {
            std::fprintf(stderr, "no terminal: %s\n", failure.c_str());
            // _exit runs no exit handlers. The code 3 tells the parent that the back end could not
            // start, and the test is then skipped, not failed.
            _exit(3);
        }
        // std::exit runs the exit handlers, which is what is being tested.
        std::exit(0);
    }
    std::string shown;
    char buffer[4096];
    // Read to the end before waitpid: a child with more output than the pseudo-terminal can hold
    // would block, and both would wait for each other. On Linux the read fails once the child has
    // closed its side, which ends the loop like an end of file.
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, std::size_t(n));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << shown;
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "the terminal back end could not start here: " << shown;
    ASSERT_EQ(WEXITSTATUS(status), 0) << shown;
    termios modes{};
    // Asked through the master side, which on Linux reports the line modes the child's terminal
    // was left with.
    ASSERT_EQ(tcgetattr(master, &modes), 0);
    EXPECT_TRUE(modes.c_lflag & ICANON) << "line editing given back";
    EXPECT_TRUE(modes.c_lflag & ECHO) << "echo given back";
    // The sequence that switches to the alternate screen. The one that switches back has to come
    // after the last entry, so the search starts there.
    const std::size_t entered = shown.rfind("\033[?1049h");
    ASSERT_NE(entered, std::string::npos) << "the back end took the screen";
    EXPECT_NE(shown.find("\033[?1049l", entered), std::string::npos) << "the user's screen back";
    close(master);
}

TEST(TerminalColours, EveryAttributeHasItsPairOnEightAndSixteenColours) {
    using kit::terminal::ansi_from_dos;
    for (int colours : {8, 16}) {
        std::map<int, int> attr_of_pair;
        for (int attr = 0; attr < 256; ++attr) {
            const auto look = kit::terminal::look_of(std::uint8_t(attr), colours);
            // With 8 colours only three bits of each half choose a colour. The fourth bit of the
            // text colour becomes bold; that of the background is dropped.
            const int mask = colours == 8 ? 7 : 15;
            const int fg = attr & mask, bg = attr >> 4 & mask;
            SCOPED_TRACE(::testing::Message() << colours << " colours, attribute " << attr);
            ASSERT_GE(look.pair, 0);
            ASSERT_LT(look.pair, colours * colours);
            EXPECT_EQ(kit::terminal::pair_colours(look.pair, colours),
                      std::make_pair(ansi_from_dos(fg), ansi_from_dos(bg)));
            EXPECT_EQ(look.bold, colours == 8 && (attr & 0x08));
            EXPECT_FALSE(look.reverse || look.underline || look.blank);
            // One pair per colour combination: the first attribute that has
            // the pair has the same colours.
            auto [it, fresh] = attr_of_pair.emplace(look.pair, attr);
            if (!fresh) {
                // With 8 colours 0x17 and 0x1F share a pair, both being colour 7 on colour 1, and
                // differ only in bold. An attribute that shares a pair but not these colours would
                // fail here.
                EXPECT_EQ((it->second & mask) | (it->second >> 4 & mask) << 4, fg | bg << 4);
            }
        }
        // Together with the upper limit above, this shows that all pairs are used: 64 with 8
        // colours and 256 with 16.
        EXPECT_EQ(attr_of_pair.size(), std::size_t(colours * colours));
    }
    // ncurses fixes pair 0; the kit makes it light grey on black.
    EXPECT_EQ(kit::terminal::look_of(0x07, 8).pair, 0);
    EXPECT_EQ(kit::terminal::look_of(0x07, 16).pair, 0);
}

TEST(TerminalColours, MonochromeKeepsTextHotLettersBarsAndFramesApart) {
    struct Case {
        int attr;
        kit::terminal::Look look;  // pair, bold, reverse, underline, blank
    };
    // Without colours the pair is always 0 and the other flags carry the difference. Text on a
    // light background, or black on a colour, is reversed; bright text is bold; the yellow hot
    // letter is also underlined, or it would look like the white text beside it. Where text and
    // background are the same colour, the cell is blank, reversed if it is a light block.
    const Case cases[] = {
        {0x07, {0, false, false, false, false}},  // plain text
        {0x0F, {0, true, false, false, false}},   // bright text
        {0x70, {0, false, true, false, false}},   // black on grey
        {0x1F, {0, true, false, false, false}},   // white on blue
        {0x1E, {0, true, false, true, false}},    // hot letter yellow on blue
        {0x71, {0, false, true, false, false}},   // bar blue on grey
        {0x4F, {0, true, false, false, false}},   // error text white on red
        {0x40, {0, false, true, false, false}},   // error frame black on red
        {0x78, {0, false, true, false, false}},   // desktop dark grey on grey
        {0x00, {0, false, false, false, true}},   // nothing to see
        {0x77, {0, false, true, false, true}},    // a light block
        {0xF0, {0, false, true, false, false}},   // black on bright white
    };
    for (const auto& c : cases)
        EXPECT_EQ(kit::terminal::look_of(std::uint8_t(c.attr), 0), c.look) << std::hex << c.attr;
}

// The swap exchanges bits 0 and 2 and leaves the green and bright bits alone: 3 is 011 and becomes
// 110, which is 6, while 5 is 101 and stays. Doing it twice gives the first number back.
TEST(TerminalColours, RedAndBlueSwap) {
    // DOS IRGB -> ANSI: blue 1 -> 4, red 4 -> 1, cyan 3 -> 6, yellow 14 -> 11.
    int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(kit::terminal::ansi_from_dos(c), expected[c]) << c;
}

}  // namespace

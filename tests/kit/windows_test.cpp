// The message windows, questions and status window on the headless screen.
#include "services/windows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "dos/dos.h"
#include "dos/env.h"
#include "kit/kit.h"
#include "services/settings.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"
#include "tests/support/test_kit.h"

namespace {

using kit::attr_at;
using kit::char_at;

// Both end columns are included, so a text of n characters at column c is read with c + n - 1 as
// the last one: the 24-character error title at 27 ends at 50.
std::string row_text(kit::Kit& k, int row, int col0, int col1) {
    std::string s;
    for (int c = col0; c <= col1; ++c)
        s += char(char_at(k, row, c));
    return s;
}

// The rectangle a window covers: its corners are box characters and the
// cells just outside are untouched desktop.
void expect_frame(kit::Kit& k, int srow, int scol, int erow, int ecol) {
    EXPECT_EQ(char_at(k, srow, scol), 0xDA) << srow << "," << scol;
    EXPECT_EQ(char_at(k, srow, ecol), 0xBF) << srow << "," << ecol;
    EXPECT_EQ(char_at(k, erow, scol), 0xC0) << erow << "," << scol;
    EXPECT_EQ(char_at(k, erow, ecol), 0xD9) << erow << "," << ecol;
    // A window touching the left or right edge of the screen has no cell beyond it to look at. The
    // rows above and below are read without such a test, so srow must be at least 1 and erow must
    // lie above the last row.
    if (scol > 0) {
        EXPECT_EQ(char_at(k, srow, scol - 1), 0xB2);
    }
    if (ecol < kit::screen_cols - 1) {
        EXPECT_EQ(char_at(k, erow, ecol + 1), 0xB2);
    }
    EXPECT_EQ(char_at(k, srow - 1, scol), 0xB2);
    EXPECT_EQ(char_at(k, erow + 1, ecol), 0xB2);
}

class WindowsTest : public ::testing::Test {
  protected:
    testsupport::TestKit test_kit_;
    kit::Kit& kit_ = test_kit_.kit;
    void SetUp() override {
        kit::use_headless(kit_);
        // expect_frame looks for this 0xB2 around a window, so a test that installs a script of
        // its own and checks a frame paints the desktop again afterwards.
        kit::fill_screen_area(kit_, 0, 0, 24, 79, 0xB2, 0x78);
    }
};

// The title is centred in the frame: columns 9 to 69 are 61 wide and the title is 24, so it starts
// at 9 + (61 - 24) / 2 = 27.
TEST_F(WindowsTest, MessageBoxGeometryAndTexts) {
    const kit::Look& s = kit::look(kit_);
    auto& h = kit::use_headless(kit_, {kit::key::of_char('x')});
    kit::fill_screen_area(kit_, 0, 0, 24, 79, 0xB2, 0x78);
    auto before = kit::screen_cells(kit_);
    int waits = 0;
    // The box exists only while message_box waits for its answer, so its cells and the mouse mode
    // are checked from inside the wait.
    h.on_wait = [&](int) {
        ++waits;
        expect_frame(kit_, 10, 9, 14, 69);
        EXPECT_EQ(row_text(kit_, 10, 27, 50), "[ An Error Has Occured ]");
        EXPECT_EQ(attr_at(kit_, 10, 27), s.error_title_color);
        EXPECT_EQ(attr_at(kit_, 10, 26), s.error_frame_color);
        EXPECT_EQ(row_text(kit_, 11, 11, 23), "Disk is full.");
        EXPECT_EQ(row_text(kit_, 12, 11, 37), "Press any key to continue. ");
        EXPECT_EQ(attr_at(kit_, 11, 11), s.error_text_color);
        EXPECT_EQ(attr_at(kit_, 13, 68), s.error_text_color);
        EXPECT_EQ(kit::mouse_mode(kit_), 1);
    };
    weld::message_box(kit_, "Disk is full.");
    // Without this count the test would pass with none of the checks in the callback having run.
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(kit::screen_cells(kit_), before) << "the box gives back what it covered";
    EXPECT_EQ(kit::mouse_mode(kit_), 0);
}

// The click at row 3, column 3 lies outside the box, whose first row is 10, and still answers it.
// One event is enough, so the key behind it must remain in the script.
TEST_F(WindowsTest, MouseClickAnswersMessageBox) {
    auto& h =
        kit::use_headless_events(kit_, {kit::Event::click(3, 3, 1), kit::Event::key_event('q')});
    weld::message_box(kit_, "x");
    EXPECT_FALSE(h.ran_dry());
    EXPECT_FALSE(h.exhausted()) << "the click answered, the key is left";
    EXPECT_EQ(kit::window_count(kit_), 0);
}

TEST_F(WindowsTest, StatusWindowLines) {
    const kit::Look& s = kit::look(kit_);
    weld::open_status_window(kit_, "[ Processing ]");
    expect_frame(kit_, 10, 4, 14, 74);
    EXPECT_EQ(row_text(kit_, 10, 32, 45), "[ Processing ]");
    EXPECT_EQ(attr_at(kit_, 10, 32), s.title_color);
    weld::status_text(kit_, "Reading MESSAGES.DAT");
    weld::status_text2(kit_, "Conference 12");
    EXPECT_EQ(row_text(kit_, 11, 6, 25), "Reading MESSAGES.DAT");
    EXPECT_EQ(row_text(kit_, 12, 6, 18), "Conference 12");
    weld::status_text(kit_, "Writing");
    // "Writing" covers just the seven cells of "Reading"; the file name behind it is left from the
    // earlier text. A caller with a shorter text has to blank the rest itself.
    EXPECT_EQ(row_text(kit_, 11, 6, 25), "Writing MESSAGES.DAT") << "not cleared first";
    EXPECT_EQ(row_text(kit_, 12, 6, 18), "Conference 12");
    // The cursor rests at the start of the second line, although the first line was the last one
    // written.
    EXPECT_EQ(kit::cursor(kit_).row, 12);
    EXPECT_EQ(kit::cursor(kit_).col, 6);
    weld::close_status_window(kit_);
    EXPECT_EQ(char_at(kit_, 10, 4), 0xB2);
}

// Question window: n = prompt bytes + 1; rows 10-13, n + 5 columns from
// column (75 - n) / 2; the default letter in select_char_color with the
// cursor on it.
TEST_F(WindowsTest, QuestionWindowGeometry) {
    const kit::Look& s = kit::look(kit_);
    for (std::string question :
         {std::string("Is this correct?"), std::string("Go?"), std::string(68, 'q')}) {
        std::string prompt = weld::make_question(kit_, question);
        int n = int(prompt.size()) + 1;
        // A 74-byte prompt gives n = 75, left = 0 and right = 79, which is the whole width of the
        // screen. One byte more would not fit in this one-row layout.
        int left = (75 - n) / 2, right = left + n + 4;
        int q = int(question.size());
        auto& h = kit::use_headless(kit_, {kit::key::Enter});
        kit::fill_screen_area(kit_, 0, 0, 24, 79, 0xB2, 0x78);
        // The callback holds this pass's left, right, q and question by reference, so the question
        // must be asked before the pass ends.
        h.on_wait = [&](int) {
            expect_frame(kit_, 10, left, 13, right);
            EXPECT_EQ(row_text(kit_, 11, left + 2, left + 1 + q), question);
            EXPECT_EQ(char_at(kit_, 11, left + q + 3), 'N');
            EXPECT_EQ(attr_at(kit_, 11, left + q + 3), s.select_char_color);
            // The blank before the letter keeps the text colour, so the highlight does not begin a
            // cell too early.
            EXPECT_EQ(attr_at(kit_, 11, left + q + 2), s.text_color);
            EXPECT_TRUE(kit::cursor(kit_).visible);
            EXPECT_EQ(kit::cursor(kit_).row, 11);
            EXPECT_EQ(kit::cursor(kit_).col, left + q + 3);
            EXPECT_EQ(kit::help_current(kit_), 23);
        };
        EXPECT_EQ(weld::ask_yes_no(kit_, prompt, 'N', 23), 'N');
        // ask_yes_no writes the default letter into the caller's string, so the prompt has to be a
        // variable that may change.
        EXPECT_EQ(prompt[prompt.size() - 2], 'N') << "placeholder replaced in place";
        if (prompt.size() == 74) {
            EXPECT_EQ(left, 0) << "a 74-byte prompt gives an 80-column window at column 0";
        }
    }
}

// Of the hot keys only help's F1 answers at a question: it explains the
// question, and the question goes on.
TEST_F(WindowsTest, OnlyHelpAnswersAmongHotKeysDuringAQuestion) {
    testsupport::TempDir dir;
    testsupport::write_text(dir.file("Q.HLP"), "@7 Go\nWhat going means.\n");
    int runs = 0;
    // The first F2 is passed over, F1 opens the help, Esc closes only the help, and 'y' answers.
    // The second F2 is left for the wait after the question. Had Esc reached the question, the
    // answer would be 0 instead of 'Y'.
    auto& h = kit::use_headless(
        kit_, {kit::key::F2, kit::key::F1, kit::key::Esc, kit::key::of_char('y'), kit::key::F2});
    ASSERT_EQ(
        kit::help_define(kit_, dir.file("Q.HLP"), kit::key::F1, 0x1F, 0x1B, 0x1F, 0x1E, 0x71, 0),
        0);
    kit::set_hot_key(kit_, kit::key::F2, [&] { ++runs; });
    bool help_shown = false;
    h.on_wait = [&](int) {
        // The callback runs at every wait, and the help text is on the screen only while the help
        // is open, so the flag keeps a hit from one wait through the later ones.
        for (int r = 0; r < kit::screen_rows(kit_); ++r)
            help_shown = help_shown ||
                         kit::screen_row(kit_, r).find("What going means.") != std::string::npos;
    };
    std::string prompt = weld::make_question(kit_, "Go?");
    EXPECT_EQ(weld::ask_yes_no(kit_, prompt, 'N', 7), 'Y');
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(help_shown);
    kit::wait_key(kit_);
    EXPECT_EQ(runs, 1) << "hot keys are back after the question";
}

// Centred windows stay centred on a screen of any rows; the screen's own
// operations cover every row and none beyond.
TEST(ScreenRows, WindowsAndTheScreenFollowTheRows) {
    for (int rows : {24, 25, 60}) {
        SCOPED_TRACE(rows);
        // Declared before the kit, which is given a reference to it along with the back end, so
        // that it is destroyed after both.
        testsupport::TestEnv env;
        kit::Kit k(env,
                   std::make_unique<kit::HeadlessBackend>(std::vector<kit::Event>{}, &env, rows));
        EXPECT_EQ(kit::screen_rows(k), rows);
        EXPECT_EQ(kit::screen_cells(k).size(), std::size_t(rows) * 80);
        kit::fill_screen_area(k, 0, 0, rows - 1, 79, 0xB2, 0x78);
        EXPECT_EQ(kit::char_at(k, rows - 1, 79), 0xB2);
        ASSERT_NE(kit::open_centred_window(k, 3, 2, 10, 5, 70, 0, 0x1F, 0x1F), 0);
        // The window asked for spans rows 2 to 5, four in all, so it is moved to start at row 10
        // on a screen of 24 or 25 rows and at row 28 on one of 60.
        EXPECT_EQ(kit::active_window(k)->srow, (rows - 4) / 2);
        kit::close_window(k);
        // Rows count from 0, so an end row equal to the number of rows is one too far. The window
        // is refused with 0, while one ending at rows - 1 opens.
        EXPECT_EQ(kit::open_window(k, 0, 0, rows, 79, 0, 0x1F, 0x1F), 0) << "below the last row";
        EXPECT_NE(kit::open_window(k, 0, 0, rows - 1, 79, 0, 0x1F, 0x1F), 0);
        kit::use_headless(k);
        EXPECT_EQ(kit::screen_rows(k), rows) << "a new script keeps the rows";
    }
}

// Letters are taken in either case and answered in upper case, other keys are passed over, and Esc
// gives 0, which no letter can be mistaken for.
TEST_F(WindowsTest, YesNoAnswers) {
    struct Case {
        std::vector<int> keys;
        char default_answer;
        char expected;
    } cases[] = {
        {{kit::key::Enter}, 'N', 'N'},
        {{kit::key::Enter}, 'Y', 'Y'},
        {{kit::key::of_char('y')}, 'N', 'Y'},
        {{kit::key::of_char('N')}, 'Y', 'N'},
        {{kit::key::of_char('q'), kit::key::F1, kit::key::of_char('n')}, 'Y', 'N'},
        {{kit::key::Esc}, 'Y', 0},
        {{}, 'Y', 0},  // no keys can come: Esc
    };
    for (const auto& c : cases) {
        kit::use_headless(kit_, c.keys);
        // Made anew for each case, because the previous question wrote its default letter into the
        // string.
        std::string prompt = weld::make_question(kit_, "Go?");
        EXPECT_EQ(weld::ask_yes_no(kit_, prompt, c.default_answer, 1), c.expected)
            << "default " << c.default_answer << ", first key "
            << (c.keys.empty() ? "none" : kit::key_name(c.keys[0]));
        // However the question ended, by letter, Enter or Esc, it must leave no window, help topic
        // or mouse mode behind for the next one.
        EXPECT_EQ(kit::window_count(kit_), 0);
        EXPECT_EQ(kit::help_current(kit_), 0);
        EXPECT_EQ(kit::mouse_mode(kit_), 0);
    }
}

TEST_F(WindowsTest, FatalErrorTextContinuesOnTheNextRowAndExitsOne) {
    testsupport::TempDir dir;
    const kit::Look& s = kit::look(kit_);
    // 58 letters fill columns 11 to 68 exactly, so "BCDEF" has to start the next row and not
    // overwrite the border at column 69. The percent sign must come out as it is.
    std::string text = std::string(58, 'a') + "BCDEF 100% sure";
    // Runs in the child process of EXPECT_EXIT, so the change of directory does not reach the test
    // itself. If the windows do not start, it returns without exiting and the expectation fails.
    auto run = [&] {
        testsupport::system_env().change_directory(dir.path());
        auto& h = kit::use_headless_events(
            kit_, {kit::Event::click(1, 1, 1), kit::Event::key_event('k')});
        weld::ProgramScreen screen;
        screen.kit = &kit_;
        if (weld::start_windows(screen, test_kit_.env, ""))
            return;
        kit::fill_screen_area(kit_, 0, 0, 24, 79, 0xB2, 0x78);
        h.on_wait = [&](int) {
            // One row more than a short text: rows 9 to 14.
            bool ok = char_at(kit_, 9, 9) == 0xDA && char_at(kit_, 14, 9) == 0xC0 &&
                      row_text(kit_, 10, 11, 68) == std::string(58, 'a') &&
                      char_at(kit_, 10, 69) == 0xB3 &&
                      row_text(kit_, 11, 11, 25) == "BCDEF 100% sure" &&
                      row_text(kit_, 12, 11, 33) == "Press any key to exit. " &&
                      attr_at(kit_, 10, 11) == s.error_text_color &&
                      testsupport::system_env().exists("WELDDOSX.SCN");
            // A failed expectation in the child would not be counted by the parent, so the result
            // goes to standard error, where EXPECT_EXIT looks for "window-ok".
            std::fprintf(stderr, ok ? "window-ok\n" : "window-wrong\n");
        };
        std::exit(weld::Ending::error(text).carry_out(screen));
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "window-ok");
    EXPECT_FALSE(testsupport::system_env().exists(dir.file("WELDDOSX.SCN")))
        << "screen file deleted";
}

// A failure of the kit after the start goes to the program's ending: 255
// and the kit's line on standard error.
TEST_F(WindowsTest, KitFailureEndsTheProgramWith255) {
    testsupport::TempDir dir;
    auto run = [&] {
        testsupport::system_env().change_directory(dir.path());
        weld::ProgramScreen screen;
        screen.kit = &kit_;
        // kit_fatal is the last call in run, so the exit has to come from this handler, which
        // carries out the ending on the screen it holds by reference.
        auto end = [&screen](const weld::Ending& ending) { std::exit(ending.carry_out(screen)); };
        if (weld::start_windows(screen, test_kit_.env, "", {"weldpack", false, nullptr, end}))
            return;
        kit::kit_fatal(kit_, "Menu could not be opened");
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(255), "weldpack: Menu could not be opened\\.\n");
}

// The path is 78 characters long and a row of the box holds 58, so the directories give way to
// "..." while the file name and the reason each keep a row.
TEST_F(WindowsTest, LongMessageKeepsItsReasonAndTheFileName) {
    const std::string path = "/srv/bbs/" + std::string(60, 'd') + "/DEMO.QWK";
    auto& h = kit::use_headless(kit_, {kit::key::Enter});
    kit::fill_screen_area(kit_, 0, 0, 24, 79, 0xB2, 0x78);
    std::vector<std::string> shown;
    h.on_wait = [&](int) { shown = kit::screen_rect(kit_, 9, 9, 15, 69); };
    weld::message_box(kit_, "Unable to unpack " + path + " (de-archiver result 3)");
    // Stops the test before the rows are indexed, since the vector stays empty if the box never
    // waited.
    ASSERT_EQ(shown.size(), 7u);
    // Position 3 is column 10: the border character before it takes three bytes in UTF-8.
    EXPECT_EQ(shown[1].find(" Unable to unpack "), 3u) << shown[1];
    EXPECT_NE(shown[2].find(".../DEMO.QWK"), std::string::npos) << shown[2];
    EXPECT_NE(shown[3].find("(de-archiver result 3)"), std::string::npos) << shown[3];
    EXPECT_NE(shown[4].find("Press any key to continue."), std::string::npos) << shown[4];
    EXPECT_EQ(kit::window_count(kit_), 0);
}

// The question breaks before the path, which is 70 characters long. With "? " it fills columns 2
// to 73 of the second row, so the letter and the cursor land on column 74, inside the border at
// 79.
TEST_F(WindowsTest, LongQuestionKeepsTheDefaultLetterAndCursorInside) {
    const kit::Look& s = kit::look(kit_);
    const std::string path = "/home/reader/mail/" + std::string(36, 's') + "/SOURCE/DEMO.QWK";
    std::string prompt = weld::make_question(kit_, "Would you like to delete " + path + "?");
    ASSERT_GT(prompt.size(), 74u);
    auto& h = kit::use_headless(kit_, {kit::key::Enter});
    kit::fill_screen_area(kit_, 0, 0, 24, 79, 0xB2, 0x78);
    h.on_wait = [&](int) {
        // Two rows of question and one empty, across the screen.
        expect_frame(kit_, 10, 0, 14, 79);
        EXPECT_EQ(row_text(kit_, 11, 2, 25), "Would you like to delete");
        const int row = kit::cursor(kit_).row, col = kit::cursor(kit_).col;
        EXPECT_EQ(row, 12);
        EXPECT_EQ(char_at(kit_, row, col), 'Y');
        EXPECT_EQ(attr_at(kit_, row, col), s.select_char_color);
        EXPECT_LT(col, 79);
        EXPECT_EQ(row_text(kit_, row, 2, col - 1), path + "? ") << "the whole path";
    };
    EXPECT_EQ(weld::ask_yes_no(kit_, prompt, 'Y', 5), 'Y');
    EXPECT_EQ(kit::window_count(kit_), 0);
}

}  // namespace

// Entry forms on the headless screen: what each format and mode lets in, the
// editing keys, moving between fields, Esc, help per field, the mouse.
#include <gtest/gtest.h>

#include <cstring>

#include "kit/kit.h"
#include "kit/widgets.h"
#include "tests/support/test_kit.h"

namespace {

namespace key = kit::key;
using kit::Event;

// Drives the kit's entry forms from scripted keys and mouse events on a headless screen and checks
// what the buffers hold afterwards. A test installs a script, opens a window, begins a form for a
// fixed number of fields, defines them and runs the form, in that order. The form edits buffers
// that belong to the test, so a buffer has to outlive the run. A run gives 0 when the form is
// accepted, 1 when it is left with Esc and 2 when it cannot run. Once the script is used up the
// screen goes on by itself, so tests ask ran_dry() whether the form ended on its own key.
std::vector<int> typed(const std::string& text) {
    std::vector<int> keys;
    // Read as unsigned char, so that a byte above 0x7F reaches of_char as 128 to 255 and not as a
    // negative number.
    for (unsigned char c : text)
        keys.push_back(key::of_char(c));
    return keys;
}

// Joins key scripts. A braced list cannot be an operand of +, which is why the scripts spell out
// std::vector<int>{...} around named keys. The left side is taken by value and extended, so the
// caller's vector stays as it was.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A buffer with exactly the room a field needs, so a write past it shows
// under the address sanitizer.
std::vector<char> buffer_for(const std::string& value, std::size_t width) {
    // One byte more than the field is wide, all zero: the text is terminated even when it fills
    // the field. buffer_for("two", 6) gives the three letters and four zero bytes.
    std::vector<char> b(width + 1, '\0');
    std::memcpy(b.data(), value.data(), std::min(value.size(), width));
    return b;
}

// The kit_ reference is bound to a member of test_kit_, so test_kit_ has to be declared first.
// SetUp installs a screen with an empty script; tests that need keys install their own before they
// open the window.
class FormsTest : public ::testing::Test {
  protected:
    testsupport::TestKit test_kit_;
    kit::Kit& kit_ = test_kit_.kit;
    void SetUp() override { kit::use_headless(kit_); }
    // The frame takes row 5 and column 5, so field positions count from screen row 6, column 6.
    // open_window gives 0 on failure. An ASSERT inside this helper returns from the helper, not
    // from the test that called it.
    void open_form_window() { ASSERT_NE(kit::open_window(kit_, 5, 5, 12, 60, 0, 0x1B, 0x1F), 0); }
};

// One field, one script, one result. The script leaves out the closing Enter, which the loop adds,
// and `what` is the message shown when the case fails.
struct TypingCase {
    const char* what;
    std::string format;
    int mode;
    std::string initial;
    std::vector<int> keys;
    std::string expected;
};

TEST_F(FormsTest, FormatsAndModesDecideWhatIsTyped) {
    const std::string path40(40, 'F');
    // Three cases worth tracing. "200 " with x5a7 in "####": x is refused, 5 replaces the whole
    // number, a is refused, 7 follows, and blanks fill up to "57  ". After Right the 5 only
    // overwrites the second digit, "250 ". In "***" the keys d, e and f each land on the last
    // place once the field is full, so abcdef ends as "abf".
    const std::vector<TypingCase> cases = {
        {"path letters turn upper case, '/' is a separator", path40, 0x0A04, "",
         typed("/home/q1/dest/"), "/HOME/Q1/DEST/"},
        {"path refuses blanks, wildcards and backslashes", path40, 0x0A04, "", typed("a b*?\\c;d"),
         "ABCD"},
        {"command keeps its case", std::string(19, '*'), 0x0A00, "", typed("weldzip -a"),
         "weldzip -a"},
        {"digits only; the first one replaces the number", "####", 16, "200 ", typed("x5a7"),
         "57  "},
        {"a number typed after moving is overwritten in place", "####", 16, "200 ",
         std::vector<int>{key::Right} + typed("5"), "250 "},
        {"list field takes a listed letter in upper case", "<YyNnAa>", 4, "A", typed("y"), "Y"},
        {"list field refuses other letters", "<YyNn>", 4, "N", typed("ax"), "N"},
        {"list field without upper-case mode keeps the case", "<YyNn>", 0, "N", typed("y"), "y"},
        {"letter field: upper case, no digits", "U", 4, " ", typed("1d"), "D"},
        {"letter field cleared with Del keeps its blank", "U", 4, "D", {key::Del}, " "},
        {"trimmed field ends at its last non-blank", std::string(10, 'F'), 0x0A04, "/OLD/",
         std::vector<int>{key::End} + typed("x"), "/OLD/X"},
        {"typing stops at the field's end", "***", 0x0A00, "", typed("abcdef"), "abf"},
        {"Backspace, Home, Del",
         std::string(8, '*'),
         0x0A00,
         "abcd",
         {key::End, key::Backspace, key::Home, key::Del},
         "bc"},
        {"Ins switches to insert", std::string(8, '*'), 0x0A00, "abc",
         std::vector<int>{key::Right, key::Ins} + typed("XY"), "aXYbc"},
        {"insert refuses when the field is full", "***", 0x0A00, "abc",
         std::vector<int>{key::Ins} + typed("X"), "abc"},
        {"Left and Right stay inside the field", "****", 0x0A00, "ab",
         std::vector<int>{key::Left, key::Left} + typed("X") +
             std::vector<int>{key::Right, key::Right, key::Right, key::Right} + typed("Z"),
         "Xb Z"},
    };
    for (const auto& c : cases) {
        // A "<...>" format lists the letters allowed in a single place, so "<YyNn>" is six
        // characters long but one wide. The other formats have one character for each place.
        std::size_t width = c.format[0] == '<' ? 1 : c.format.size();
        auto buffer = buffer_for(c.initial, width);
        // With a single field, Enter is pressed on the last one and so accepts the form.
        kit::use_headless(kit_, c.keys + std::vector<int>{key::Enter});
        open_form_window();
        ASSERT_EQ(kit::form_begin(kit_, 0x1F, 0x71, 1), 0);
        ASSERT_EQ(kit::form_field(kit_, 0, 1, buffer.data(), c.format, c.mode, 1, 1, nullptr, 7),
                  0);
        EXPECT_EQ(kit::form_run(kit_, 1), 0) << c.what;
        // The buffer is compared up to its first zero byte, so trailing blanks count: "57  " and
        // "57" are different results.
        EXPECT_EQ(std::string(buffer.data()), c.expected) << c.what;
        // A script that has run out answers with Esc. This tells a form that took the final Enter
        // from one that swallowed it and went on waiting.
        EXPECT_FALSE(kit::headless(kit_)->ran_dry()) << c.what << ": Enter accepted the form";
    }
}

// A field told when it is full refuses what is typed past its end instead of
// writing it over the last character, and says so each time.
TEST_F(FormsTest, AWatchedFullFieldRefusesWhatIsTypedPastItsEnd) {
    // The position alone does not decide. After abc is typed the cursor stands on the c and a d is
    // refused, yet End also goes to the c and there X overwrites it. In the last case d is refused
    // once, Left goes to the b and Z replaces it, giving "aZc" and one call.
    const struct {
        const char* what;
        std::string initial;
        std::vector<int> keys;
        std::string expected;
        int told;
    } cases[] = {
        {"typed past the end", "", typed("abcdef"), "abc", 3},
        {"insert without room", "abc", std::vector<int>{key::Ins} + typed("X"), "abc", 1},
        {"the last character overwritten in place", "abc", std::vector<int>{key::End} + typed("X"),
         "abX", 0},
        {"room again after moving back", "",
         typed("abcd") + std::vector<int>{key::Left} + typed("Z"), "aZc", 1},
    };
    for (const auto& c : cases) {
        auto buffer = buffer_for(c.initial, 3);
        kit::use_headless(kit_, c.keys + std::vector<int>{key::Enter});
        open_form_window();
        // Counted afresh for each case. The callback holds a reference to it and is called while
        // form_run is working, so the counter has to live until the run is over.
        int told = 0;
        ASSERT_EQ(kit::form_begin(kit_, 0x1F, 0x71, 1), 0);
        ASSERT_EQ(kit::form_field(kit_, 0, 1, buffer.data(), "***", 0x0A00, 1, 1, nullptr, 7), 0);
        // The call takes no field number; it follows the form_field call of the field it is meant
        // for.
        ASSERT_EQ(kit::form_field_when_full(kit_, [&] { ++told; }), 0);
        EXPECT_EQ(kit::form_run(kit_, 1), 0) << c.what;
        EXPECT_EQ(std::string(buffer.data()), c.expected) << c.what;
        EXPECT_EQ(told, c.told) << c.what;
    }
}

TEST_F(FormsTest, FieldsInPlaceMovingAboutAndAccepting) {
    // The second number is the field's width and has to match the format given below: six for
    // "FFFFFF" and "******", four for "####".
    auto first = buffer_for("ONE", 6), second = buffer_for("two", 6), third = buffer_for("9", 4);
    std::vector<int> helps;
    // Tab to the second field, Shift-Tab back, Down, Down to the third, Up to
    // the second, Enter to the third, Enter on the last field accepts.
    auto& h = kit::use_headless(
        kit_, typed("a") + std::vector<int>{key::Tab} + typed("b") +
                  std::vector<int>{key::ShiftTab, key::Down, key::Down, key::Up, key::Enter} +
                  typed("4") + std::vector<int>{key::Enter});
    // Called at each wait, before the key is handed out, so it records the help category of the
    // field the key is about to reach.
    h.on_wait = [&](int) { helps.push_back(kit::help_current(kit_)); };
    open_form_window();
    // A category set outside the form. The form puts its fields' own categories in front of it and
    // has to give it back at the end.
    kit::help_set(kit_, 55);
    ASSERT_EQ(kit::form_begin(kit_, 0x1F, 0x71, 3), 0);
    ASSERT_EQ(kit::form_field(kit_, 0, 10, first.data(), "FFFFFF", 0x0A04, 10, 1, nullptr, 10), 0);
    ASSERT_EQ(kit::form_field(kit_, 1, 10, second.data(), "******", 0x0A00, 11, 1, nullptr, 11), 0);
    ASSERT_EQ(kit::form_field(kit_, 2, 10, third.data(), "####", 16, 12, 1, nullptr, 12), 0);
    EXPECT_EQ(kit::form_run(kit_, 10), 0);
    EXPECT_EQ(kit::status(kit_), 0);
    // Outside the number field, the first key typed overwrites one character and keeps the rest: a
    // becomes A over the O of "ONE". The number field of mode 16 drops its old 9 and is filled
    // with blanks to its width.
    EXPECT_STREQ(first.data(), "ANE");
    EXPECT_STREQ(second.data(), "bwo");
    EXPECT_STREQ(third.data(), "4   ");
    // One entry for each of the ten keys. The a and Tab are read on field 10, b and Shift-Tab on
    // 11, then Down on 10, Down on 11, Up on 12, Enter on 11, and the 4 and the last Enter on 12.
    EXPECT_EQ(helps, (std::vector<int>{10, 10, 11, 11, 10, 11, 12, 11, 12, 12}));
    EXPECT_EQ(kit::help_current(kit_), 55) << "the caller's help category comes back";
    // The fields stay on the screen as edited, in the field attribute.
    auto w = *kit::active_window(kit_);
    EXPECT_EQ(kit::char_at(kit_, w.top(), w.left() + 10), 'A');
    // The third field was the active one when the form was accepted, and it too has gone back to
    // the first attribute.
    EXPECT_EQ(kit::attr_at(kit_, w.top() + 2, w.left() + 10), 0x1F);
}

TEST_F(FormsTest, ActiveFieldIsDrawnInTheSecondAttribute) {
    auto a = buffer_for("x", 3), b = buffer_for("y", 3);
    std::vector<std::pair<int, int>> attrs;
    auto& h = kit::use_headless(kit_, {key::Tab, key::Enter});
    open_form_window();
    auto w = *kit::active_window(kit_);
    // Looks at both fields at each wait. The window is fetched beforehand because its top and left
    // turn field positions into screen positions.
    h.on_wait = [&](int) {
        attrs.push_back({kit::attr_at(kit_, w.top(), w.left() + 2),
                         kit::attr_at(kit_, w.top() + 1, w.left() + 2)});
    };
    ASSERT_EQ(kit::form_begin(kit_, 0x1F, 0x71, 2), 0);
    ASSERT_EQ(kit::form_field(kit_, 0, 2, a.data(), "***", 0x0A00, 1, 1, nullptr, 0), 0);
    ASSERT_EQ(kit::form_field(kit_, 1, 2, b.data(), "***", 0x0A00, 2, 1, nullptr, 0), 0);
    EXPECT_EQ(kit::form_run(kit_, 1), 0);
    // The first pair is seen before Tab, the second before Enter: the active attribute moves with
    // the field and the field left behind returns to 0x1F.
    EXPECT_EQ(attrs, (std::vector<std::pair<int, int>>{{0x71, 0x1F}, {0x1F, 0x71}}));
}

TEST_F(FormsTest, EscPutsEveryBufferBackByteForByte) {
    // Bytes after the terminator must survive too: a record field is edited
    // in place and its rest is part of the record.
    std::vector<char> a = {'2', '0', '0', ' ', '\0'};
    std::vector<char> b = {'X', '\0'};
    auto a0 = a, b0 = b;
    // Both fields have been edited when Esc arrives, so the form has to restore the one already
    // left as well as the active one.
    kit::use_headless(
        kit_, typed("9") + std::vector<int>{key::Tab} + typed("n") + std::vector<int>{key::Esc});
    open_form_window();
    ASSERT_EQ(kit::form_begin(kit_, 0x1F, 0x71, 2), 0);
    ASSERT_EQ(kit::form_field(kit_, 0, 0, a.data(), "####", 16, 90, 1, nullptr, 90), 0);
    ASSERT_EQ(kit::form_field(kit_, 1, 0, b.data(), "<YyNn>", 4, 91, 1, nullptr, 91), 0);
    EXPECT_EQ(kit::form_run(kit_, 90), 1);
    EXPECT_EQ(kit::status(kit_), 1);
    // Whole vectors are compared, terminator included; a string comparison would stop at the first
    // zero byte.
    EXPECT_EQ(a, a0);
    EXPECT_EQ(b, b0);
    auto w = *kit::active_window(kit_);
    EXPECT_EQ(kit::char_at(kit_, w.top(), w.left()), '2') << "the old value is shown again";
}

TEST_F(FormsTest, StartsOnTheFirstTagAndValidatorHoldsTheField) {
    auto a = buffer_for("", 4), b = buffer_for("", 4);
    int asked = 0;
    // Starts on tag 2; "1" is refused by the validator, so Enter stays;
    // Backspace and "2" make it acceptable.
    kit::use_headless(kit_, typed("1") + std::vector<int>{key::Enter, key::Backspace} + typed("2") +
                                std::vector<int>{key::Enter, key::Enter});
    open_form_window();
    ASSERT_EQ(kit::form_begin(kit_, 0x1F, 0x71, 2), 0);
    ASSERT_EQ(kit::form_field(kit_, 0, 0, a.data(), "****", 0x0A00, 1, 1, nullptr, 0), 0);
    // The validator belongs to the second field, which is also the last, so an Enter it lets
    // through accepts the form.
    ASSERT_EQ(kit::form_field(
                  kit_, 1, 0, b.data(), "####", 0x0A00, 2, 1,
                  [&](const std::string& text) {
                      ++asked;
                      // For an empty text, text[0] is the zero byte, so an empty field passes.
                      return text[0] != '1';
                  },
                  0),
              0);
    EXPECT_EQ(kit::form_run(kit_, 2), 0);
    EXPECT_STREQ(b.data(), "2");
    EXPECT_STREQ(a.data(), "");
    // Asked once for the Enter on "1" and once for the Enter on "2", not for each key typed.
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(kit::headless(kit_)->ran_dry()) << "the refused Enter did not leave the form";
}

TEST_F(FormsTest, MouseMovesBetweenFieldsAndRightClickLeaves) {
    auto a = buffer_for("aaaa", 4), b = buffer_for("bbbb", 4);
    // Column 12 is the third character of the field: text starts at column 6 and the field at 4,
    // so 12 - 10 = 2. Row 7 is the second field. The last argument 2 is the right button.
    kit::use_headless_events(
        kit_, {Event::click(7, 12), Event::key_event(key::of_char('Z')), Event::click(6, 12, 2)});
    open_form_window();  // text starts at row 6, column 6
    ASSERT_EQ(kit::form_begin(kit_, 0x1F, 0x71, 2), 0);
    ASSERT_EQ(kit::form_field(kit_, 0, 4, a.data(), "****", 0x0A00, 1, 1, nullptr, 0), 0);
    ASSERT_EQ(kit::form_field(kit_, 1, 4, b.data(), "****", 0x0A00, 2, 1, nullptr, 0), 0);
    // In this mode the right button counts as Esc. It has to be popped after the run, or it would
    // stay on for the second half.
    kit::push_mouse_mode(kit_, 1);
    EXPECT_EQ(kit::form_run(kit_, 1), 1) << "a right click in mouse mode 1 is Esc";
    kit::pop_mouse_mode(kit_);
    EXPECT_STREQ(b.data(), "bbbb") << "Esc put it back";

    // The same click without the mouse mode: a left click still picks the field and the column.
    // The buffer is "bbbb" again after the Esc, so Z at index 2 gives "bbZb".
    kit::use_headless_events(kit_, {Event::click(7, 12), Event::key_event(key::of_char('Z')),
                                    Event::key_event(key::Enter)});
    open_form_window();
    // A finished run leaves nothing to run again; the form is begun and its fields are defined
    // anew.
    ASSERT_EQ(kit::form_begin(kit_, 0x1F, 0x71, 2), 0);
    ASSERT_EQ(kit::form_field(kit_, 0, 4, a.data(), "****", 0x0A00, 1, 1, nullptr, 0), 0);
    ASSERT_EQ(kit::form_field(kit_, 1, 4, b.data(), "****", 0x0A00, 2, 1, nullptr, 0), 0);
    EXPECT_EQ(kit::form_run(kit_, 1), 0);
    EXPECT_STREQ(b.data(), "bbZb") << "typed at the clicked column";
}

// The order matters: the first two calls need a kit with no form begun, and the later ones build
// on the form begun in between.
TEST_F(FormsTest, Failures) {
    char buf[8] = "";
    EXPECT_EQ(kit::form_run(kit_, 1), 2) << "no form";
    EXPECT_EQ(kit::form_field(kit_, 0, 0, buf, "***", 0, 1, 1, nullptr, 0), 2) << "no form begun";
    ASSERT_EQ(kit::form_begin(kit_, 0x1F, 0x71, 1), 0);
    EXPECT_EQ(kit::form_field(kit_, 0, 0, buf, "<YN", 0, 1, 1, nullptr, 0), 2) << "open list";
    EXPECT_EQ(kit::form_field(kit_, 0, 0, buf, "X", 0, 1, 1, nullptr, 0), 2) << "unknown format";
    // The two refused fields have not used up the single place that form_begin allowed, so this
    // one still fits and the next is one too many.
    EXPECT_EQ(kit::form_field(kit_, 0, 0, buf, "***", 0, 1, 1, nullptr, 0), 0);
    EXPECT_EQ(kit::form_field(kit_, 1, 0, buf, "***", 0, 2, 1, nullptr, 0), 2) << "too many";
    // The form is complete here; it is the window that is lacking, since SetUp opens none.
    EXPECT_EQ(kit::form_run(kit_, 1), 2) << "no window open";
    EXPECT_EQ(kit::form_begin(kit_, 0x1F, 0x71, 0), 2);
}

}  // namespace

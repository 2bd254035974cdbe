// The engine's progress events worded in the status window.
#include "merge/status_progress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kit/kit.h"
#include "services/settings.h"
#include "tests/support/test_kit.h"

namespace {

using testsupport::screen_text;

TEST(StatusWindowProgress, WordsEachStepsEvents) {
    struct Case {
        weld::ProgressStep step;
        const char* title;
        const char* line;     // the message at hand, from column 6
        const char* session;  // the step's totals
    };
    const Case cases[] = {
        {weld::ProgressStep::unpacking, "[ Unpacking Messages ]",
         "Conference: 3,  Message: 42,  Total: 7  Dupes: 1      ",
         "This merge session:  Total: 9  Dupes: 2"},
        {weld::ProgressStep::packing, "[ Packing Messages ]",
         "Packing Conference: 3,  Message: 42,  Total: 7  Dupes: 1          ",
         "This merge session:  Total: 9  Dupes: 2           "},
    };
    for (const Case& c : cases) {
        testsupport::TestKit test_kit;
        kit::use_headless(test_kit.kit);
        // Fills all 25 rows of 80 columns with a known character, so that the last check can tell
        // an uncovered desktop from a window.
        kit::fill_screen_area(test_kit.kit, 0, 0, 24, 79, 0xB2, 0x78);
        weld::StatusWindowProgress progress(test_kit.kit);
        progress.step_begun(c.step);
        EXPECT_NE(screen_text(test_kit.kit, 10, 4, 74).find(c.title), std::string::npos) << c.title;
        progress.conference_begun(3);
        weld::MessageCounts counts;
        counts.conference = 3;
        // Seven bytes: the two digits and five zeros that pad the number.
        std::memcpy(counts.number.data(), "42\0\0\0\0\0", 7);
        // The four counts 7, 1, 9 and 2 all differ, so a total drawn in the wrong place is
        // noticed.
        counts.conference_total = 7;
        counts.conference_dupes = 1;
        counts.run_total = 9;
        counts.run_dupes = 2;
        progress.message_taken(counts);
        // Stopped by a failure: the last counts are drawn and stay.
        progress.step_stopped();
        const std::string line = c.line, session = c.session;
        // The last column is included, hence 5 plus the length: a text of 39 characters fills
        // columns 6 to 44. Trailing blanks in the expected texts are compared too.
        EXPECT_EQ(screen_text(test_kit.kit, 11, 6, 5 + int(line.size())), line) << c.title;
        EXPECT_EQ(screen_text(test_kit.kit, 12, 6, 5 + int(session.size())), session) << c.title;
        EXPECT_EQ(kit::char_at(test_kit.kit, 10, 4), 0xDA) << "still open";
        progress.step_done();
        // Closing must bring back what the window covered: the corner 0xDA gives way to the fill
        // character.
        EXPECT_EQ(kit::char_at(test_kit.kit, 10, 4), 0xB2) << "closed";
    }
}

}  // namespace

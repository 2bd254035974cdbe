// The summary window of a merge longer than the screen: the heading and the
// totals stay, the conferences scroll.
#include "merge/merge_summary.h"

#include <gtest/gtest.h>

#include "tests/merge/screen_probe_helper.h"
#include "tests/support/test_kit.h"

namespace {

// Vote and poll records are not letters: Kept leaves them out, and a Votes
// column beside it counts them when there are any.
TEST(MergeSummary, VotesAreCountedApartFromKept) {
    std::map<int, weld::ConferenceTally> tallies;
    tallies[1].read = {3, 2};
    tallies[1].kept = 4;
    tallies[1].duplicates = 1;
    tallies[4017].read = {0, 6};
    tallies[4017].kept = 2;
    tallies[4017].votes = 3;
    tallies[4017].too_old = 1;
    EXPECT_EQ(weld::summary_lines(tallies, 1),
              (std::vector<std::string>{
                  " Conf Before Source   Kept  Votes    Old  Names    Max  Dupes No cfg  Other",
                  "    1      3      2      4      0      0      0      0      1      0      0",
                  " 4017      0      6      2      3      1      0      0      0      0      0",
                  "Total      3      8      6      3      1      0      0      1      0      0",
              }));
    tallies[4017].votes = 0;
    EXPECT_EQ(weld::summary_lines(tallies, 1).front(),
              " Conf Before Source   Kept    Old  Names    Max  Dupes No cfg  Other");
}

TEST(MergeSummaryWindow, LongListsScrollBetweenHeadingAndTotals) {
    std::map<int, weld::ConferenceTally> tallies;
    for (int c = 100; c < 140; ++c) {
        weld::ConferenceTally& t = tallies[c];
        t.read = {1, 1};
        t.kept = 1;
        t.duplicates = 1;
    }
    std::vector<std::string> lines = weld::summary_lines(tallies, 1);
    ASSERT_EQ(lines.size(), 42u);
    EXPECT_EQ(lines.back(), "Total     40     40     40      0      0      0     40      0      0");

    // Shown at first, after End, after PgUp, then closed by a letter.
    testsupport::TestKit kit;
    mergetest::ScreenProbe& b = mergetest::use_probe(
        kit.kit, {kit::key::End, kit::key::PgUp, kit::key::Up, kit::key::of_char('x')});
    weld::show_summary_window(kit.kit, lines);
    ASSERT_EQ(b.screens.size(), 4u);
    auto shows = [&](std::size_t screen, int conference) {
        return b.screens[screen].find("  " + std::to_string(conference) + "      1") !=
               std::string::npos;
    };
    for (const std::string& screen : b.screens) {
        EXPECT_NE(screen.find("Conf Before Source"), std::string::npos);
        EXPECT_NE(screen.find("Total     40"), std::string::npos);
    }
    EXPECT_TRUE(shows(0, 100));
    EXPECT_FALSE(shows(0, 139));
    EXPECT_TRUE(shows(1, 139));
    EXPECT_FALSE(shows(1, 100));
    // 17 rows: End shows 123 to 139, PgUp 106 to 122, Up 105 to 121.
    EXPECT_TRUE(shows(2, 106));
    EXPECT_FALSE(shows(2, 105));
    EXPECT_TRUE(shows(3, 105));
    EXPECT_FALSE(shows(3, 104));
    EXPECT_NE(b.screens[0].find("Arrows, PgUp, PgDn scroll"), std::string::npos);
}

}  // namespace

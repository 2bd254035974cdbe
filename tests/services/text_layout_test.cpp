// Texts laid out for windows: rows broken at blanks, long paths shortened in
// their middle.
#include <gtest/gtest.h>

#include "dos/dos.h"
#include "services/text.h"

namespace {

TEST(ShortenPath, KeepsTheFileNameAndCutsTheMiddle) {
    struct Case {
        std::string path;
        std::size_t width;
        std::string expected;
    };
    const Case cases[] = {
        {"/home/u/DEST/MYBBS.QWK", 40, "/home/u/DEST/MYBBS.QWK"},
        {"/tmp/weldtest.esl95B/DEST/DEMO.QWK", 20, "/tmp/wel.../DEMO.QWK"},
        {"/tmp/weldtest.esl95B/DEST/DEMO.QWK", 12, ".../DEMO.QWK"},
        // The name alone does not fit: its end is what is left.
        {"/tmp/A_VERY_LONG_NAME.QWK", 10, "...AME.QWK"},
        {"NO_DIRECTORY_AT_ALL.QWK", 12, "...T_ALL.QWK"},
        // A directory keeps its own name.
        {"/home/reader/mail/offline/incoming/", 24, "/home/reade.../incoming/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dos::shorten_path(c.path, c.width), c.expected) << c.path << " in " << c.width;
        EXPECT_LE(dos::shorten_path(c.path, c.width).size(), c.width);
    }
}

TEST(WrapText, RowsBrokenAtBlanksAndLongPathsShortened) {
    using Rows = std::vector<std::string>;
    struct Case {
        std::string text;
        std::size_t width;
        Rows expected;
    };
    const std::string dir = "/srv/bbs/mail/offline/readers/" + std::string(30, 'x') + "/";
    const Case cases[] = {
        {"EXEC call failed.  DOS error is: ", 40, {"EXEC call failed.  DOS error is: "}},
        {"", 10, {""}},
        {"Unable to unpack /tmp/w/DEST/DEMO.QWK (de-archiver result 9)",
         30,
         {"Unable to unpack", "/tmp/w/DEST/DEMO.QWK", "(de-archiver result 9)"}},
        // A path longer than a row has its middle cut, its name kept.
        {"Unable to unpack " + dir + "DEMO.QWK (de-archiver result 9)",
         58,
         {"Unable to unpack",
          "/srv/bbs/mail/offline/readers/" + std::string(16, 'x') + ".../DEMO.QWK",
          "(de-archiver result 9)"}},
        // A word without "/" is broken where the row ends.
        {std::string(12, 'a') + "BC DE", 10, {std::string(10, 'a'), "aaBC DE"}},
        {"one  two   three", 5, {"one", "two", "three"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(weld::wrap_text(c.text, c.width), c.expected) << c.text;
        for (const auto& row : weld::wrap_text(c.text, c.width))
            EXPECT_LE(row.size(), c.width) << row;
    }
}

}  // namespace

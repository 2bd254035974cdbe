/*
 * Checks how a BBS ID turns into its stored form and a proposed .CFG path, and how a names file's
 * paths and first text are formed.
 */
#include "config/bbs_names.h"

#include <gtest/gtest.h>

namespace weld {
namespace {

TEST(BbsNames, StoredIdAndProposedFile) {
    struct Case {
        const char* id;
        const char* stored;
        const char* proposed;
    };
    // The stored ID is only cut to 8 characters; "/", blank, "*", "?" and "|" become underscores
    // in the file name alone. Of ".." just the first dot is replaced.
    const Case cases[] = {
        {"HISPAMSX", "HISPAMSX", "/c/HISPAMSX.CFG"},
        {"LONGBBSID9", "LONGBBSI", "/c/LONGBBSI.CFG"},
        {"A/B", "A/B", "/c/A_B.CFG"},
        {"..", "..", "/c/_..CFG"},
        {" MY BBS", " MY BBS", "/c/_MY_BBS.CFG"},
        {"x*?|", "x*?|", "/c/x___.CFG"},
        {"", "", "/c/.CFG"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stored_bbs_id(c.id), c.stored) << c.id;
        EXPECT_EQ(proposed_cfg_path("/c/", c.id), c.proposed) << c.id;
    }
}

TEST(BbsNames, NamesFileBesideTheConfiguration) {
    EXPECT_EQ(names_path_for("/c/BENDEN.CFG"), "/c/BENDEN.NMS");
    EXPECT_EQ(names_path_for("/c/benden.cfg"), "/c/benden.NMS");
    // Another extension, here .DAT, gives no names path at all.
    EXPECT_EQ(names_path_for("/c/BENDEN.DAT"), std::nullopt);
    EXPECT_EQ(names_work_copy("/w/", "/elsewhere/BENDEN.NMS"), "/w/BENDEN.NMS");
    EXPECT_EQ(default_names_text("Ken Read"), "EVERYONE, 0\r\nALL\r\nKen Read\r\n");
}

}  // namespace
}  // namespace weld

// The file picker over a real directory tree.
#include <gtest/gtest.h>

#include <filesystem>

#include "dos/dos.h"
#include "dos/env.h"
#include "kit/kit.h"
#include "kit/widgets.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"
#include "tests/support/test_kit.h"

namespace {

namespace key = kit::key;
using kit::Event;
using testsupport::TempDir;
using testsupport::write_text;

// The list window of every file choice: rows 3 to 18, columns 5 to 36; its
// entries start at screen row 4, column 6.
std::optional<std::string> pick(kit::Kit& k, const std::string& pattern,
                                int flags = kit::picker_parent) {
    return kit::file_picker(k, pattern, 0x71, 0x1F, 0x1B, 0, 3, 5, 18, 36, flags,
                            [&k] { kit::set_window_title(k, "[ Files ]", 2, 0x1B); });
}

std::vector<std::string> entries_shown(kit::Kit& k) {
    std::vector<std::string> rows;
    for (int r = 4; r < 18; ++r) {
        std::string s;
        for (int c = 6; c < 36; ++c)
            s += char(kit::char_at(k, r, c));
        s.erase(s.find_last_not_of(' ') + 1);
        if (s.empty())
            break;
        rows.push_back(s);
    }
    return rows;
}

// The text in the list window's bottom border, without the line.
std::string footer_shown(kit::Kit& k) {
    std::string s;
    for (int c = 6; c < 36; ++c) {
        if (kit::char_at(k, 18, c) != 0xC4)
            s += char(kit::char_at(k, 18, c));
    }
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

class FilePickerTest : public ::testing::Test {
  protected:
    testsupport::TestKit test_kit_;
    kit::Kit& kit_ = test_kit_.kit;
    void SetUp() override {
        kit::use_headless(kit_);
        for (const char* name : {"b.qwk", "A.Q01", "notes.txt", "C.QWKE", ".hidden.qwk"})
            write_text(dir.file(name), "x");
        std::filesystem::create_directory(dir.file("zeta"));
        std::filesystem::create_directory(dir.file("Alpha"));
        write_text(dir.file("Alpha/INNER.QWK"), "x");
        write_text(dir.file("Alpha/other.txt"), "x");
    }
    TempDir dir;
};

TEST_F(FilePickerTest, ListsParentDirectoriesThenMatchingFilesSorted) {
    std::vector<std::string> seen;
    auto& h = kit::use_headless(kit_, {key::Esc});
    h.on_wait = [&](int) { seen = entries_shown(kit_); };
    EXPECT_EQ(pick(kit_, dir.dir() + "*.Q??"), std::nullopt);
    EXPECT_EQ(kit::status(kit_), 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"<parent>/", "Alpha/", "zeta/", "A.Q01", "b.qwk"}));
    EXPECT_EQ(kit::window_count(kit_), 0);
}

// Names as the system holds them: UTF-8 names show their characters (as
// CP437 cells, read back as UTF-8 here), in the list and in the frame; a name
// of other bytes shows them as CP437.
TEST_F(FilePickerTest, NamesShowInTheLocalesCharacters) {
    TempDir t;
    const std::string sub = t.dir() + "Ñandú/";
    std::filesystem::create_directory(sub);
    write_text(sub + "CAFÉ-ÑOÑO.QWK", "x");
    write_text(sub + "\x82T\xC9.QWK", "x");  // not UTF-8: bytes of a DOS disk
    std::vector<std::string> rows;
    std::string footer;
    auto& h = kit::use_headless(kit_, {key::Esc});
    h.on_wait = [&](int) {
        for (int r = 4; r < 7; ++r)
            rows.push_back(kit::screen_row(kit_, r).substr(0, 40));
        footer = kit::cp437_to_utf8(footer_shown(kit_));
    };
    EXPECT_EQ(pick(kit_, sub + "*.QWK"), std::nullopt);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NE(rows[1].find("CAFÉ-ÑOÑO.QWK"), std::string::npos) << rows[1];
    EXPECT_NE(rows[2].find("éT╔.QWK"), std::string::npos) << rows[2];
    EXPECT_NE(footer.find("/Ñandú/"), std::string::npos) << footer;
}

TEST(NameCells, Utf8NamesBecomeTheirCharactersOtherBytesStay) {
    const std::pair<std::string, std::string> cases[] = {
        {"PLAIN.QWK", "PLAIN.QWK"},
        {"CAF\xC3\x89.QWK", "CAF\x90.QWK"},  // É
        {"\xE2\x96\x93", "\xB2"},            // a shade CP437 has
        {"\xE4\xB8\xAD.QWK", "?.QWK"},       // a character it has not
        {"\xF0\x9F\x93\xAC", "?"},           // four bytes
        {"\x82T\xC9.QWK", "\x82T\xC9.QWK"},  // not UTF-8
        {"CAF\xC3", "CAF\xC3"},              // cut short
        {"\xC0\x81", "\xC0\x81"},            // an overlong form
        {"\xED\xA0\x80", "\xED\xA0\x80"},    // a surrogate
    };
    for (const auto& [name, cells] : cases)
        EXPECT_EQ(kit::name_cells(name), cells) << name;
}

TEST_F(FilePickerTest, IntoASubdirectoryAndBackThroughParent) {
    std::vector<std::vector<std::string>> screens;
    // Down to "Alpha/", Enter; Enter on "<parent>/" goes back up, with the
    // bar on the directory we came from; Enter into Alpha again, Down to
    // INNER.QWK, Enter.
    auto& h = kit::use_headless(
        kit_, {key::Down, key::Enter, key::Enter, key::Enter, key::Down, key::Enter});
    std::vector<std::string> footers;
    int footer_attr = 0;
    h.on_wait = [&](int) {
        auto rows = entries_shown(kit_);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (kit::attr_at(kit_, int(4 + i), 6) == 0x71)
                rows[i] += " <";
        }
        screens.push_back(rows);
        footers.push_back(footer_shown(kit_));
        footer_attr = kit::attr_at(kit_, 18, 20);
    };
    auto chosen = pick(kit_, dir.dir() + "*.q??");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, dir.dir() + "Alpha/INNER.QWK");
    ASSERT_EQ(screens.size(), 6u);
    EXPECT_EQ(screens[2], (std::vector<std::string>{"<parent>/ <", "INNER.QWK"}));
    EXPECT_EQ(screens[3],
              (std::vector<std::string>{"<parent>/", "Alpha/ <", "zeta/", "A.Q01", "b.qwk"}));
    // The frame tells which directory the list shows; a long one loses its
    // middle.
    const std::string inner = dos::shorten_path(dir.dir() + "Alpha/", 28);
    EXPECT_EQ(footers[0], dos::shorten_path(dir.dir(), 28));
    EXPECT_EQ(footers[2], inner);
    EXPECT_EQ(footers[3], footers[0]);
    EXPECT_EQ(footer_attr, 0x1B) << "in the border's colour";
}

// A directory that cannot be listed shows no entries but the way back, and
// the frame says why instead of passing for an empty one.
TEST_F(FilePickerTest, UnreadableSubdirectoryTellsWhyInTheFrame) {
    test_kit_.env.fail(testsupport::TestEnv::Op::find, "Alpha/*.*", 1, EACCES);
    std::vector<std::vector<std::string>> screens;
    std::vector<std::string> footers;
    auto& h = kit::use_headless(kit_, {key::Down, key::Enter, key::Esc});
    h.on_wait = [&](int) {
        screens.push_back(entries_shown(kit_));
        footers.push_back(footer_shown(kit_));
    };
    EXPECT_EQ(pick(kit_, dir.dir() + "*.q??"), std::nullopt);
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_EQ(screens[2], (std::vector<std::string>{"<parent>/"}));
    const std::string why = " (Permission denied)";
    EXPECT_EQ(footers[2], dos::shorten_path(dir.dir() + "Alpha/", 28 - why.size()) + why);
    EXPECT_EQ(footers[0], dos::shorten_path(dir.dir(), 28));
}

TEST_F(FilePickerTest, LongDirectoryInTheFrameLosesItsMiddle) {
    std::string deep = dir.path();
    for (const char* part : {"/mail", "/offline", "/readers", "/incoming"}) {
        deep += part;
        std::filesystem::create_directory(deep);
    }
    std::string footer;
    auto& h = kit::use_headless(kit_, {key::Esc});
    h.on_wait = [&](int) { footer = footer_shown(kit_); };
    pick(kit_, deep + "/*.QWK");
    EXPECT_EQ(footer.size(), 28u) << footer;
    EXPECT_NE(footer.find("..."), std::string::npos) << footer;
    EXPECT_EQ(footer.substr(footer.size() - 10), "/incoming/") << footer;
}

TEST_F(FilePickerTest, RelativeDirectoriesAndTheRootAndNoParentEntry) {
    const std::string start = testsupport::system_env().current_directory();
    ASSERT_TRUE(testsupport::system_env().change_directory(dir.path()));
    kit::use_headless(kit_, {key::End, key::Enter});
    auto chosen = pick(kit_, "*.Q??");
    EXPECT_EQ(chosen, dir.dir() + "b.qwk") << "a full path, from the current directory";

    std::vector<std::string> seen;
    auto& h = kit::use_headless(kit_, {key::Esc});
    h.on_wait = [&](int) { seen = entries_shown(kit_); };
    pick(kit_, "Alpha/*.*", 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"INNER.QWK", "other.txt"})) << "no parent entry";
    ASSERT_TRUE(testsupport::system_env().change_directory(start));

    auto& h2 = kit::use_headless(kit_, {key::Esc});
    h2.on_wait = [&](int) { seen = entries_shown(kit_); };
    pick(kit_, "/*.nothing-here");
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(seen.front(), "<parent>/") << "the root has no parent";
}

TEST_F(FilePickerTest, MouseClickChoosesAFile) {
    kit::use_headless_events(kit_, {Event::click(8, 10)});  // the fifth entry
    EXPECT_EQ(pick(kit_, dir.dir() + "*.Q??"), dir.dir() + "b.qwk");
}

}  // namespace

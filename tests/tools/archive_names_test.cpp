/*
 * Checks, by direct calls and without touching the disk, the rules for archive entry names: which
 * are accepted and reduced to their last component, how control characters are shown, and whether
 * bytes are UTF-8. One more test covers the recognition of an ARJ header from its first bytes.
 */
#include "tools/archive_names.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    const char* name;
    const char* bare;  // null: refused
};

TEST(EntryName, KeepsBareNamesAndRefusesEscapes) {
    const NameCase cases[] = {
        {"CONTROL.DAT", "CONTROL.DAT"},
        {"sub/dir/001.NDX", "001.NDX"},
        {"DOS\\PATH\\MESSAGES.DAT", "MESSAGES.DAT"},
        {"...", "..."},
        {"..x", "..x"},
        {"./A", "A"},
        {"", nullptr},
        {"/etc/passwd", nullptr},
        {"\\ROOT.TXT", nullptr},
        {"C:AUTOEXEC.BAT", nullptr},
        {"../x", nullptr},
        {"a/../../x", nullptr},
        {"a\\..\\x", nullptr},
        {"..", nullptr},
        {"dir/", nullptr},
        {"dir/.", nullptr},
        {"MESSAGES.DAT\n", nullptr},
        {"\x1B[2JCONTROL.DAT", nullptr},
        {"sub\x7F/001.NDX", nullptr},
        {"A\tB", nullptr},
        {"CAF\xC3\x89.TXT", "CAF\xC3\x89.TXT"},
    };
    for (const auto& c : cases) {
        // Starts with old text, so a refused name passes only if the call itself empties the
        // output.
        std::string bare = "stale";
        std::string why = weld::check_entry_name(c.name, bare);
        if (c.bare) {
            EXPECT_EQ(why, "") << c.name;
            EXPECT_EQ(bare, c.bare) << c.name;
        } else {
            EXPECT_NE(why, "") << c.name;
            EXPECT_EQ(bare, "") << c.name;
        }
    }
}

TEST(EntryName, ShowsControlCharactersEscaped) {
    EXPECT_EQ(weld::printable_name("\x1B[2JA\x7F\n.DAT"), "\\x1B[2JA\\x7F\\x0A.DAT");
    EXPECT_EQ(weld::printable_name("CAF\xC3\x89.TXT"), "CAF\xC3\x89.TXT");
}

TEST(EntryName, RecognisesArjMainHeader) {
    const unsigned char arj[] = {0x60, 0xEA, 0x26, 0x00, 0x22};
    const unsigned char zip[] = {'P', 'K', 3, 4};
    // Right two-byte mark, but the little-endian size after it is 0xFFFF, where arj has 0x0026 =
    // 38: the mark alone must not be enough.
    const unsigned char huge[] = {0x60, 0xEA, 0xFF, 0xFF};
    EXPECT_TRUE(weld::looks_like_arj(arj, sizeof arj));
    EXPECT_FALSE(weld::looks_like_arj(zip, sizeof zip));
    EXPECT_FALSE(weld::looks_like_arj(huge, sizeof huge));
    EXPECT_FALSE(weld::looks_like_arj(arj, 2));
}

TEST(EntryName, TellsUtf8FromOtherBytes) {
    // The refused texts are a stray continuation byte, cut-off sequences, overlong forms (C0 AF,
    // E0 80 AF), a surrogate (ED A0 80) and a value past U+10FFFF (F4 90 80 80).
    struct Case {
        const char* text;
        bool utf8;
    } cases[] = {
        {"CONTROL.DAT", true},
        {"CAF\xC3\x89.TXT", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true},
        {"A\x82"
         "B.TXT",
         false},
        {"\xC3", false},
        {"\xC0\xAF", false},
        {"\xE0\x80\xAF", false},
        {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
        {"\xE2\x82", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(weld::is_utf8(c.text), c.utf8) << testing::PrintToString(std::string(c.text));
}

}  // namespace

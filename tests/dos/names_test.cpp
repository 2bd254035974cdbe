/*
 * Table-driven checks of the string helpers for names and paths: case folding, splitting a search
 * path, and adding, removing or joining with slashes. The edge cases are mostly empty strings, the
 * root and repeated separators.
 */
#include "dos/names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Names, CaseIsFoldedForAsciiLettersOnly) {
    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {"MESSAGES.DAT", "messages.dat", true},
        {"Personal.Ndx", "PERSONAL.NDX", true},
        {"", "", true},
        {"A.QWK", "A.QWK ", false},
        {"[@]^_", "[@]^_", true},
        {"[", "{", false},  // 0x5B and 0x7B are no letters
        {"\xC4", "\xE4", false},
    };
    // The pairs '[' and '{', and 0xC4 and 0xE4, differ by 0x20 just as 'A' and 'a' do, so folding
    // by that bit alone would fail here. Both functions must agree on each pair.
    for (const auto& c : cases) {
        EXPECT_EQ(dos::equal_nocase(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(dos::fold_case(c.a) == dos::fold_case(c.b), c.same) << c.a << " / " << c.b;
    }
    EXPECT_EQ(dos::fold_case("Weld@Z[.QWK"), "weld@z[.qwk");
}

TEST(Names, SearchPathEntriesInOrderAnEmptyOneTheCurrentDirectory) {
    using Dirs = std::vector<std::string>;
    struct Case {
        std::string list;
        Dirs dirs;
    } cases[] = {
        {"/usr/bin:/bin", {"/usr/bin", "/bin"}},
        {"/opt/weld/", {"/opt/weld/"}},
        {"", {"."}},
        {":/bin", {".", "/bin"}},
        {"/bin:", {"/bin", "."}},
        {"/a::/b", {"/a", ".", "/b"}},
        {"my dir:/b c", {"my dir", "/b c"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dos::search_path(c.list), c.dirs) << '"' << c.list << '"';
}

// An existing slash is enough for with_slash, so "/q///" stays as it is. without_slash strips the
// whole run but stops at the root: "//" becomes "/".
TEST(Names, TrailingSlashAddedOrRemovedTheRootAndAnEmptyPathKept) {
    struct Case {
        std::string path, with, without;
    } cases[] = {
        {"", "", ""},         {"/", "/", "/"},          {"//", "//", "/"}, {"/q", "/q/", "/q"},
        {"/q/", "/q/", "/q"}, {"/q///", "/q///", "/q"}, {"q", "q/", "q"},  {"a/b/", "a/b/", "a/b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dos::with_slash(c.path), c.with) << '"' << c.path << '"';
        EXPECT_EQ(dos::without_slash(c.path), c.without) << '"' << c.path << '"';
    }
}

// An empty directory adds no slash, which would turn a relative name into one at the root.
TEST(Names, JoinWithAndWithoutTheSlash) {
    struct Case {
        std::string directory, name, joined;
    } cases[] = {
        {"", "A.QWK", "A.QWK"},   {"/q", "A.QWK", "/q/A.QWK"}, {"/q/", "A.QWK", "/q/A.QWK"},
        {"/", "A.QWK", "/A.QWK"}, {"/q", "", "/q/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dos::join(c.directory, c.name), c.joined) << c.directory;
}

}  // namespace

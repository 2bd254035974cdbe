/*
 * Checks which messages a names file lets through. parse_names_file() turns text into a list of
 * entries and an EVERYONE list of conferences, and names_accept() or a NamesJudge decides from the
 * conference number and the "to" and "from" fields. Small tables fix the parsing rules and limits,
 * and a randomised test compares both deciders with a plain search written out here. The last
 * tests cover how the names file is found from the path of its configuration.
 */
#include "formats/names_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <random>
#include <string_view>

#include "dos/env.h"
#include "formats/bbs_config.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"

using testsupport::TempDir;
using testsupport::write_text;
using namespace weld;

namespace {

// Pads with blanks to the 25 bytes of a header field; a longer name would be cut to 25.
std::string field(const std::string& name) {
    std::string f = name;
    f.resize(25, ' ');
    return f;
}

struct Message {
    int conference;
    const char* to;
    const char* from;
    bool kept;
};

// Names arrive as C strings and end at their first NUL, so tests with a NUL inside a field call
// names_accept() directly.
void expect_decisions(const NamesList& list, std::initializer_list<Message> messages) {
    for (const Message& m : messages)
        EXPECT_EQ(names_accept(list, m.conference, field(m.to), field(m.from)), m.kept)
            << m.conference << " " << m.to << " / " << m.from;
}

TEST(NamesFile, NoFileKeepsEverything) {
    // A list that came from no file keeps all messages, while a list parsed from an empty text
    // keeps none, as OnlyAllAndEmptyFiles shows.
    NamesList none;
    expect_decisions(none, {{0, "ANYONE", "ELSE", true}});
}

TEST(NamesFile, DefaultThreeLines) {
    NamesList list = parse_names_file("EVERYONE, 0\r\nALL\r\nJane Doe\r\n");
    expect_decisions(list, {
                               {0, "Bob", "Carol", true},        // conference 0 is open
                               {5, "Bob", "Carol", false},       // nobody of the list
                               {5, "all", "Carol", true},        // case is ignored
                               {5, "Bob", "  JANE DOE ", true},  // from, trimmed
                               {7, "everyone", "x", true},       // EveryOne is also a name
                           });
    // A header field ends at its first NUL; controls around the name are
    // trimmed like blanks.
    auto padded = [](std::string s) { return s + std::string(25 - s.size(), ' '); };
    // The explicit lengths 8 and 4 carry the NUL into the string. The first field reads as ALL and
    // matches; the second reads as AL and does not.
    EXPECT_TRUE(names_accept(list, 5, padded(std::string("ALL\0JUNK", 8)), field("x")));
    EXPECT_FALSE(names_accept(list, 5, padded(std::string("AL\0L", 4)), field("x")));
    EXPECT_TRUE(names_accept(list, 5, field("x"), field("\tjane doe\x01")));
}

// Entries of one name in several spellings count together, and the
// thousandth name of a long file is found like the first.
TEST(NamesFile, RepeatedNamesAndLongFiles) {
    std::string text = "Bob, 1, 2\r\nBOB, 7\r\n";
    for (int i = 0; i < 10000; ++i)
        text += "Reader " + std::to_string(i) + (i % 2 ? ", 4\r\n" : "\r\n");
    // Each line makes an entry of its own, repeated names included: 2 + 10000. Bob is accepted in
    // 1 and 2 through one entry and in 7 through the other. Odd readers are limited to conference
    // 4, even ones have no limit.
    NamesList list = parse_names_file(text);
    EXPECT_EQ(list.entries.size(), 10002u);
    expect_decisions(list, {
                               {2, "bob", "x", true},
                               {7, "x", "Bob", true},
                               {3, "BOB", "x", false},
                               {9, "READER 9998", "x", true},
                               {4, "x", "reader 9999", true},
                               {5, "x", "reader 9999", false},
                               {5, "Reader 10000", "x", false},
                           });
}

// The index answers as a walk over every entry would, for names of every
// length (empty, 25 and more characters), any letter case, and fields with
// blanks, controls and NULs around or inside the name; so does a judge that
// remembers the fields it saw, asked one field after another.
TEST(NamesFile, IndexAnswersAsAWalkOverTheEntries) {
    // Reduces a field to the form names are compared in. The cut at the NUL comes before the
    // trimming, so blanks in front of a NUL go too: "bob \0x" becomes BOB. The casts to unsigned
    // char matter: as a signed char 0xFF is negative, would be trimmed as a control, and may not
    // be passed to toupper().
    auto key_of = [](std::string_view f) {
        f = f.substr(0, std::min<std::size_t>(f.size(), 25));
        f = f.substr(0, f.find('\0'));
        while (!f.empty() && (static_cast<unsigned char>(f.back()) <= 0x20 || f.back() == 0x7F))
            f.remove_suffix(1);
        while (!f.empty() && (static_cast<unsigned char>(f[0]) <= 0x20 || f[0] == 0x7F))
            f.remove_prefix(1);
        std::string k(f);
        for (char& c : k)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        return k;
    };
    // The reference answer, slow but plain. In both lists -1 marks a free slot. The probes below
    // also use conference -1, which must not match a free EVERYONE slot. An entry whose first slot
    // is free has no limit and holds for all conferences.
    auto walk = [&](const NamesList& list, int conference, std::string_view to,
                    std::string_view from) {
        for (int c : list.everyone)
            if (c != -1 && c == conference)
                return true;
        for (std::string_view f : {to, from}) {
            std::string key = key_of(f);
            for (const NameEntry& e : list.entries) {
                std::string name = e.name;
                for (char& c : name)
                    c = char(std::toupper(static_cast<unsigned char>(c)));
                if (name == key &&
                    (e.conferences[0] == -1 ||
                     std::count(e.conferences.begin(), e.conferences.end(), conference)))
                    return true;
            }
        }
        return false;
    };
    // Fields that differ in their last byte alone, one after the other.
    NamesList near =
        parse_names_file(std::string(24, 'Q') + "A\r\n" + std::string(24, 'Q') + "\r\n");
    NamesJudge near_judge(near);
    // One judge serves both rounds, so the second asks again for fields it has already met. The
    // last byte decides: 'A' and 'a' match the first entry, a blank or control is trimmed and
    // matches the second, and 'B' matches neither.
    for (int round = 0; round < 2; ++round) {
        for (int c = 1; c < 256; ++c) {
            std::string to = std::string(24, 'Q') + char(c);
            ASSERT_EQ(names_accept(near, 3, to, "x"), walk(near, 3, to, "x")) << c;
            ASSERT_EQ(near_judge.accept(3, to, field("x")), walk(near, 3, to, "x")) << c;
        }
    }
    // A fixed seed, so a failure comes back when the same build runs again.
    std::mt19937 rng(7);
    // Few letters, so random names often meet. Commas and line ends are left out because they
    // would change how a line is split.
    const std::string letters = "aAbB zZ!\t\x01\x7f\x80\xff";
    auto random_name = [&] {
        // One name in eight has 25 to 27 characters, on both sides of the limit; the others have 0
        // to 13.
        std::size_t n = rng() % 8 == 0 ? 25 + rng() % 3 : rng() % 14;
        std::string s;
        for (std::size_t i = 0; i < n; ++i)
            s += letters[rng() % letters.size()];
        return s;
    };
    for (int file = 0; file < 20; ++file) {
        std::string text;
        // The number of lines is drawn once, in the initialiser; in the condition it would be
        // drawn anew at each turn.
        for (int line = 0, lines = 1 + int(rng() % 40); line < lines; ++line) {
            text += random_name();
            if (rng() % 2)
                text += ", " + std::to_string(rng() % 4) + (rng() % 2 ? ", 5" : "");
            text += "\r\n";
        }
        NamesList list = parse_names_file(text);
        NamesJudge judge(list);
        std::vector<std::string> seen;
        for (int probe = 0; probe < 300; ++probe) {
            std::string to = random_name(), from = random_name();
            // Random names alone would seldom hit an entry, so one probe in four borrows a real
            // one.
            if (rng() % 4 == 0 && !list.entries.empty())
                to = list.entries[rng() % list.entries.size()].name;
            if (rng() % 4 == 0)
                to.insert(rng() % (to.size() + 1), 1, rng() % 2 ? '\0' : ' ');
            // Runs from -1 to 5. The lines above list only 0 to 3 and 5, so in 4 an entry counts
            // only if it has no list.
            int conference = int(rng() % 7) - 1;
            ASSERT_EQ(names_accept(list, conference, to, from), walk(list, conference, to, from))
                << "file " << file << " to [" << to << "] from [" << from << "] conference "
                << conference;
            // As header fields: 25 bytes each, a few seen again and again.
            std::string to_field = to, from_field = from;
            // Both paddings occur in turn, blanks for one field and NULs for the other. resize()
            // also cuts names of 26 and 27 characters.
            to_field.resize(25, ' ');
            from_field.resize(25, '\0');
            // A field that comes back often meets another conference, where the answer may differ.
            // A judge that remembered the verdict and not the name would fail here.
            if (seen.size() > 5 && rng() % 2)
                to_field = seen[rng() % seen.size()];
            if (seen.size() > 5 && rng() % 2)
                from_field = seen[rng() % seen.size()];
            seen.push_back(rng() % 2 ? to_field : from_field);
            if (seen.size() > 8)
                seen.erase(seen.begin());
            ASSERT_EQ(judge.accept(conference, to_field, from_field),
                      walk(list, conference, to_field, from_field))
                << "file " << file << " to [" << to_field << "] from [" << from_field << "]";
        }
    }
}

TEST(NamesFile, OnlyAllAndEmptyFiles) {
    // ALL is a name like any other: it matches messages addressed to ALL and opens no conference,
    // not even 0.
    NamesList all = parse_names_file("ALL\r\n");
    expect_decisions(all, {{3, "ALL", "x", true}, {3, "y", "x", false}, {0, "y", "x", false}});
    for (const char* text : {"", "a name far longer than twenty-five characters\r\n"}) {
        NamesList empty = parse_names_file(text);
        EXPECT_TRUE(empty.entries.empty());
        expect_decisions(empty, {{0, "ALL", "x", false}});
    }
}

TEST(NamesFile, ConferenceListsOnNames) {
    // An entry has three slots, and -1 means free. A fourth number is dropped, and an empty one
    // ends the list, so "Bob, , 5" leaves Bob without any limit. A number is read from the first
    // five characters after the comma: two blanks and 123 of "  12345678". Text without digits
    // counts as 0.
    struct Case {
        const char* line;
        std::array<int, 3> slots;
    } cases[] = {
        {"Bob, 1, 2, 3, 4", {1, 2, 3}},
        {"Bob, , 5", {-1, -1, -1}},
        {"Bob,", {-1, -1, -1}},
        {"Bob, 7", {7, -1, -1}},
        {"Bob,  12345678, 9", {123, 9, -1}},  // first five
                                              // characters
        {"Bob, x, 3", {0, 3, -1}},
    };
    for (const Case& c : cases) {
        NamesList list = parse_names_file(std::string(c.line) + "\r\n");
        ASSERT_EQ(list.entries.size(), 1u) << c.line;
        EXPECT_EQ(list.entries[0].name, "Bob");
        EXPECT_EQ(list.entries[0].conferences, c.slots) << c.line;
    }
    NamesList four = parse_names_file("Bob, 1, 2, 3, 4\n");
    expect_decisions(four, {{3, "Bob", "x", true}, {4, "Bob", "x", false}});
}

TEST(NamesFile, NameLengthLimits) {
    std::string n25(25, 'a'), n26(26, 'b');
    NamesList list =
        parse_names_file(n25 + ", 1\r\n" + n26 + ", 1\r\n" + n25 + "\r\n" + n26 + "\r\n");
    // A name of 26 characters is dropped with its whole line, not cut to 25.
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[0].name, n25);
    EXPECT_EQ(list.entries[1].name, n25);
}

TEST(NamesFile, EveryoneListTakesTenNumbers) {
    // The literal is split because a hex escape takes in all hex digits that follow, and the A of
    // ALL is one. The name before the Ctrl-Z still counts though no line end follows it; the two
    // entries are EVERYONE and nobody.
    NamesList list = parse_names_file(
        "everyONE, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11\nnobody\x1A"
        "ALL\n");
    EXPECT_EQ(list.everyone, (std::array<int, 10>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    ASSERT_EQ(list.entries.size(), 2u);  // Ctrl-Z ends the file
    expect_decisions(list, {{10, "x", "y", true}, {11, "x", "y", false}, {11, "ALL", "y", false}});
}

TEST(NamesFile, LongLinesAreReadInPieces) {
    // 79 characters, then the rest of the line as a line of its own.
    std::string line = std::string(70, ' ') + "123456789" + "Carol\r\n";
    // Read in one go, the line would give the single name 123456789Carol, which at 14 characters
    // is well within the limit.
    NamesList list = parse_names_file(line);
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[0].name, "123456789");
    EXPECT_EQ(list.entries[1].name, "Carol");
}

TEST(NamesFile, LoadedBesideTheConfiguration) {
    TempDir t;
    write_text(t.file("MYBBS.NMS"), "ALL\r\n");
    NamesList list;
    EXPECT_TRUE(load_names_file(testsupport::system_env(), t.file("MYBBS.CFG"), list).ok());
    EXPECT_TRUE(list.loaded);
    ASSERT_EQ(list.entries.size(), 1u);
    // A missing names file is no error. The list filled by the load before must not stay marked as
    // loaded, or its names would go on filtering.
    EXPECT_TRUE(load_names_file(testsupport::system_env(), t.file("OTHER.CFG"), list).ok());
    EXPECT_FALSE(list.loaded);

    // Configurations kept in a directory whose name holds ".cfg".
    std::filesystem::create_directory(t.file(".cfg"));
    // Found only if the directory part of the path stays as it is and just the file name is
    // changed.
    write_text(t.file(".cfg/MYBBS.NMS"), "ALL\r\n");
    EXPECT_TRUE(load_names_file(testsupport::system_env(), t.file(".cfg/MYBBS.CFG"), list).ok());
    EXPECT_TRUE(list.loaded);
}

TEST(NamesFile, PathChangesTheLastCfgOfTheFileName) {
    // Only the part after the last slash is searched, in any letter case, and the last match there
    // becomes .NMS. What follows it stays, so .CFG.BAK gives .NMS.BAK. Without a match the path is
    // empty.
    const struct {
        const char* config;
        const char* names;
    } cases[] = {
        {"/x/mybbs.cfg", "/x/mybbs.NMS"},
        {"/x/MYBBS.CFG", "/x/MYBBS.NMS"},
        {"/home/u/.cfg/BBS.CFG", "/home/u/.cfg/BBS.NMS"},
        {"/a.CFG/b.Cfg", "/a.CFG/b.NMS"},
        {"BBS.CFG", "BBS.NMS"},
        {"/x/mybbs", ""},
        {"/x.cfg/mybbs", ""},
        {"/x/MYBBS.CFG.BAK", "/x/MYBBS.NMS.BAK"},
        {"/x/MYBBS.CFGX", "/x/MYBBS.NMSX"},
        {"/x/A.CFG.cfg", "/x/A.CFG.NMS"},
        {"/x.cfg/A.BAK", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names_file_path(c.config), c.names) << c.config;
}

}  // namespace

/*
 * Tests how a packet's CONTROL.DAT becomes a conference list and how that list is marked,
 * formatted and sorted. Most reading and marking tests write a CONTROL.DAT built by control_dat,
 * and often index files from write_ndx, into a temporary directory, then load it through read_all.
 * The formatting and sorting tests build their lists in memory instead. Tests on real packets
 * begin with WELD_REQUIRE_CORPUS, as they need the corpus files.
 */
#include "config/conference_list.h"
#include "dos/env.h"

#include <gtest/gtest.h>

#include "tests/support/support.h"
#include "tests/support/system_env.h"

using testsupport::TempDir;
using testsupport::write_text;

namespace weld {
namespace {

// A CONTROL.DAT with the given identity lines and conference pairs.
std::string control_dat(const std::string& line5, const std::vector<std::string>& pairs,
                        const std::string& eol = "\r\n", int declared = -1) {
    // `pairs` is flat, number then name, so four strings are two conferences. A caller passes
    // `declared` to make the count disagree with the list.
    if (declared < 0)
        declared = int(pairs.size() / 2);
    std::string t = "Test BBS" + eol + eol + eol + "Sysop" + eol + line5 + eol +
                    "01-01-26,10:00:00" + eol + "A USER" + eol + eol + "0" + eol + "0" + eol +
                    std::to_string(declared - 1) + eol;
    for (const auto& p : pairs)
        t += p + eol;
    return t + "HELLO" + eol + "NEWS" + eol + "GOODBYE" + eol;
}

// The header must be read first: it yields the count that read_conferences is given. The check is
// an EXPECT because a gtest ASSERT cannot stand in a function that returns a value.
ConferenceList read_all(const std::string& dir, PacketFacts* facts_out = nullptr) {
    ControlDat dat;
    EXPECT_TRUE(dat.open(testsupport::system_env(), dir));
    PacketFacts facts = dat.read_header();
    if (facts_out)
        *facts_out = facts;
    return dat.read_conferences(facts.declared_conferences);
}

std::vector<std::string> names_of(const ConferenceList& list) {
    std::vector<std::string> names;
    for (const auto& n : list)
        names.push_back(n.name);
    return names;
}

// An index record takes 5 bytes, and the tests expect the message count to follow from the file
// size: 3 records make 15 bytes. The contents are plain zeros.
void write_ndx(const TempDir& dir, const std::string& name, int records) {
    write_text(dir.file(name), std::string(std::size_t(records) * 5, '\0'));
}

TEST(ControlDat, ReadsCorpusIdentityAndConferences) {
    WELD_REQUIRE_CORPUS();
    struct Case {
        const char* entry;
        const char* title;
        const char* bbs_id;
        const char* user;
        int declared;
        int first_number;
        const char* first_name;
    };
    // The first number need not be 0: one packet's list starts at 1. Titles are compared as raw
    // bytes, the \xAE and \xAF included.
    const Case cases[] = {
        {"benden-control", "[ Benden Weyr, Pern, Sagittarius Sector ]", "Benden", "CHRIS STUBBS", 5,
         1, "General Mess"},
        {"pcboard15", "[ \xAE\xAE PCBoard Professional Bulletin Board \xAF\xAF ]", "UNNAMED",
         "SYSOP", 1, 0, "Main Board"},
        {"abutre2-partial", "[ Ninho do Abutre 2 ]", "ABUTRE2", "Tremyen", 184, 0, "E-mail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        TempDir tmp;
        auto dir = testsupport::copy_from_corpus(c.entry, tmp.path());
        PacketFacts facts;
        ConferenceList list = read_all(*dir + "/", &facts);
        EXPECT_EQ(facts.bbs_title, c.title);
        EXPECT_EQ(facts.current_bbs_id, c.bbs_id);
        EXPECT_EQ(facts.user_name, c.user);
        EXPECT_EQ(facts.declared_conferences, c.declared);
        ASSERT_EQ(int(list.size()), c.declared);
        EXPECT_EQ(list[0].number, c.first_number);
        EXPECT_EQ(list[0].name, c.first_name);
    }
}

TEST(ControlDat, CutsTheTitleKeepsNamesAndKeepsLinesInStepAfterALongLine) {
    TempDir tmp;
    // Line 1 longer than a line may be: the rest of it must not become line 2.
    std::string text = control_dat("0000,MYBBS", {"0", "A Conference Name Of 20", "7", "Seven"});
    // Replaces "Test BBS" by 120 characters and keeps everything from the first line end on.
    text = std::string(120, 'N') + text.substr(text.find("\r\n"));
    // The lower-case name must be found as well.
    write_text(tmp.file("control.dat"), text);
    PacketFacts facts;
    ConferenceList list = read_all(tmp.dir(), &facts);
    // 49 characters of the title are kept; the brackets and blanks around them bring it to 53.
    EXPECT_EQ(facts.bbs_title, "[ " + std::string(49, 'N') + " ]");
    EXPECT_EQ(facts.current_bbs_id, "MYBBS");
    EXPECT_EQ(facts.user_name, "A USER");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "A Conference Name Of 20");
    EXPECT_EQ(list[1].number, 7);
}

TEST(ControlDat, BbsIdFromLineFive) {
    // The ID is what follows the first comma: a blank after it stays, and so does a second comma.
    // Without a comma the whole line counts, trimmed at both ends.
    const std::pair<const char*, const char*> cases[] = {
        {"0000,HISPAMSX", "HISPAMSX"}, {"0 ,Benden", "Benden"}, {"00001, MYBBS", " MYBBS"},
        {"  NOCOMMA  ", "NOCOMMA"},    {"1,A,B", "A,B"},
    };
    for (const auto& [line, id] : cases) {
        TempDir tmp;
        // Bare line feeds here, where the other tests use carriage return and line feed.
        write_text(tmp.file("CONTROL.DAT"), control_dat(line, {"0", "Main"}, "\n"));
        PacketFacts facts;
        read_all(tmp.dir(), &facts);
        EXPECT_EQ(facts.current_bbs_id, id) << line;
    }
}

TEST(ControlDat, MissingFileAndShortListAreNoCrash) {
    TempDir tmp;
    ControlDat dat;
    // Nothing has been written to the directory yet, so the open must fail.
    EXPECT_FALSE(dat.open(testsupport::system_env(), tmp.dir()));
    // Declares nine conferences but lists one pair and ends (Ctrl-Z ends it).
    std::string text = control_dat("1,X", {"3", "Three"}, "\r\n", 9);
    // The pair 5 and X stands after the Ctrl-Z and must not be read. "\x1A" is a literal of its
    // own because a 5 right behind it would be taken as a further hex digit.
    write_text(tmp.file("CONTROL.DAT"), text.substr(0, text.find("HELLO")) + "\x1A" + "5\r\nX\r\n");
    PacketFacts facts;
    ConferenceList list = read_all(tmp.dir(), &facts);
    // The declared count is reported as written, even though only one conference was found.
    EXPECT_EQ(facts.declared_conferences, 9);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].number, 3);
}

// PERSONAL.NDX counts for the first conference, REPLY.NDX for the second, and a numbered file for
// the conference of that number. The mixed case of the names must not matter.
TEST(MarkIndexed, PersonalReplyAndNumberedIndexFiles) {
    TempDir tmp;
    write_text(tmp.file("CONTROL.DAT"),
               control_dat("1,X", {"0", "Main", "1", "Second", "5", "Five", "4017", "Big"}));
    write_ndx(tmp, "PERSONAL.NDX", 3);
    write_ndx(tmp, "reply.ndx", 2);
    write_ndx(tmp, "005.NDX", 7);
    write_ndx(tmp, "4017.ndx", 4);
    ConferenceList list = read_all(tmp.dir());
    ASSERT_TRUE(mark_indexed_conferences(testsupport::system_env(), tmp.dir(), list));
    const bool marked[] = {true, true, true, true};
    const unsigned counts[] = {3, 2, 7, 4};
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].marked, marked[i]) << i;
        EXPECT_EQ(list[i].message_count, counts[i]) << i;
    }
}

// Both files fall on list[0]. Its count must be 6, neither the 2 of PERSONAL.NDX nor the sum 8.
TEST(MarkIndexed, PersonalAndConferenceZeroShareTheFirstNode) {
    TempDir tmp;
    write_text(tmp.file("CONTROL.DAT"), control_dat("1,X", {"0", "Main", "2", "Two"}));
    write_ndx(tmp, "000.NDX", 6);
    write_ndx(tmp, "PERSONAL.NDX", 2);
    ConferenceList list = read_all(tmp.dir());
    ASSERT_TRUE(mark_indexed_conferences(testsupport::system_env(), tmp.dir(), list));
    EXPECT_TRUE(list[0].marked);
    EXPECT_FALSE(list[1].marked);
    EXPECT_EQ(list[1].message_count, 0u);
    // The conference's own index counts, though PERSONAL.NDX is found last.
    EXPECT_EQ(list[0].message_count, 6u);
}

// A name shows as far as the list's window holds it: 40 characters whole,
// 70 cut at the window's edge, a five-digit number included.
TEST(ConferenceTexts, NamesAsFarAsTheWindowHolds) {
    // The prefix has 14 characters, so 26 more make 40.
    const std::string forty = "Fidonet [**U] " + std::string(26, 'f');
    ConferenceList list(3);
    list[0] = {3001, forty, "", 0, true};
    list[1] = {3002, "Fidonet [**U] two", "", 0, false};
    list[2] = {10004, std::string(70, 'n'), "", 0, true};
    format_conference_texts(list);
    EXPECT_EQ(list[0].text, "3001 \xFE " + forty);
    EXPECT_EQ(list[1].text, "3002 - Fidonet [**U] two");
    // Number, mark and blanks take 5 + 3 = 8 characters, which leaves 63 of the name and a text of
    // 71.
    EXPECT_EQ(list[2].text, "10004 \xFE " + std::string(63, 'n'));
    EXPECT_EQ(list[2].text.size(), kConferenceTextWidth);
}

TEST(MarkIndexed, IndexFileOfNoConferenceIsRefused) {
    TempDir tmp;
    write_text(tmp.file("CONTROL.DAT"), control_dat("1,X", {"0", "Main"}));
    // No conference has the number 9, so the whole marking fails.
    write_ndx(tmp, "009.NDX", 1);
    ConferenceList list = read_all(tmp.dir());
    EXPECT_FALSE(mark_indexed_conferences(testsupport::system_env(), tmp.dir(), list));
    // REPLY.NDX needs a second conference.
    TempDir one;
    write_text(one.file("CONTROL.DAT"), control_dat("1,X", {"0", "Main"}));
    write_ndx(one, "REPLY.NDX", 1);
    list = read_all(one.dir());
    EXPECT_FALSE(mark_indexed_conferences(testsupport::system_env(), one.dir(), list));
}

TEST(MarkIndexed, CorpusPackets) {
    WELD_REQUIRE_CORPUS();
    TempDir tmp;
    auto dir = *testsupport::copy_from_corpus("abutre2-partial", tmp.path()) + "/";
    ConferenceList list = read_all(dir);
    ASSERT_TRUE(mark_indexed_conferences(testsupport::system_env(), dir, list));
    int marked = 0;
    for (const auto& n : list)
        marked += n.marked;
    EXPECT_EQ(marked, 136);  // 135 numbered index files and PERSONAL.NDX for conference 0
    EXPECT_TRUE(list[0].marked);
    EXPECT_EQ(list[0].message_count, 1u);

    TempDir sync;
    // The quotes keep the shell from expanding *.NDX; unzip matches the pattern against the
    // packet's own names.
    ASSERT_EQ(testsupport::run_command("unzip -qq -o '" + *testsupport::corpus_dir() +
                                       "/hispamsx/HISPAMSX.qwk' CONTROL.DAT '*.NDX' -d '" +
                                       sync.path() + "'"),
              0);
    list = read_all(sync.dir());
    ASSERT_EQ(list.size(), 72u);
    ASSERT_TRUE(mark_indexed_conferences(testsupport::system_env(), sync.dir(), list));
    marked = 0;
    for (const auto& n : list) {
        marked += n.marked;
        if (n.number == 4017) {
            EXPECT_EQ(n.message_count, 433u);
        }
        if (n.number == 4016) {
            EXPECT_FALSE(n.marked);
        }
    }
    EXPECT_EQ(marked, 15);

    // Conference names after line 11 without their numbers: read as far as it
    // goes, and 001.NDX then matches no conference.
    TempDir demo;
    // This packet is unpacked whole.
    ASSERT_EQ(testsupport::run_command("unzip -qq -o '" + *testsupport::corpus_dir() +
                                       "/qwknet-demo/MULTICNF.QWK' -d '" + demo.path() + "'"),
              0);
    list = read_all(demo.dir());
    // One conference is all that the unnumbered names yield.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(mark_indexed_conferences(testsupport::system_env(), demo.dir(), list));
}

// Short texts are filled to 21 characters: number in 4, mark in 3, name in 14. A five-digit number
// takes its extra place from the blanks after the name, so "Wide" is followed by 9 blanks, not 10.
TEST(FormatTexts, NumberMarkAndBlankFilledName) {
    ConferenceList list(4);
    list[0].number = 5, list[0].name = "Five";
    list[1].number = 12, list[1].name = "Marked", list[1].marked = true;
    list[2].number = 4017, list[2].name = "Fourteen chars";
    list[3].number = 10004, list[3].name = "Wide";
    format_conference_texts(list);
    EXPECT_EQ(list[0].text, "   5 - Five          ");
    EXPECT_EQ(list[1].text, "  12 \xFE Marked        ");
    EXPECT_EQ(list[2].text, "4017 - Fourteen chars");
    EXPECT_EQ(list[3].text, "10004 - Wide         ");
    EXPECT_EQ(list[0].text.size(), 21u);
}

// Numbers run from 1 in the order given, so after a sort a node's number tells where it stood
// before.
ConferenceList named(const std::vector<std::pair<std::string, bool>>& entries) {
    ConferenceList list;
    std::int16_t number = 1;
    for (const auto& [name, marked] : entries) {
        ConferenceNode n;
        n.number = number++;
        n.name = name;
        n.marked = marked;
        list.push_back(n);
    }
    format_conference_texts(list);
    return list;
}

TEST(SortConferences, MarkedFirstThenNameIgnoringCase) {
    // "Zeta" comes before "Beta" because it is marked; among the marked, "alpha" goes first
    // although a capital Z has the lower character code.
    ConferenceList list = named({{"Beta", false}, {"Zeta", true}, {"alpha", true}});
    sort_conference_list(list);
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"alpha", "Zeta", "Beta"}));

    // Names that differ only in case keep their order; a prefix sorts first.
    list = named({{"news", false}, {"NEWS", false}, {"NEW", false}, {"10000", true}});
    sort_conference_list(list);
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"10000", "NEW", "news", "NEWS"}));
    // The marked entry was given fourth and moved to the front with its number.
    EXPECT_EQ(list[0].number, 4);
}

TEST(SortConferences, PassesAreCountedAndShown) {
    std::vector<std::string> shown;
    ConferenceList list = named({{"A", false}, {"B", false}, {"C", false}});
    // A sorted list still takes one pass, which finds nothing to do. The text shown counts from 0,
    // the returned value from 1.
    EXPECT_EQ(sort_conference_list(list, [&](const std::string& s) { shown.push_back(s); }), 1);
    EXPECT_EQ(shown, (std::vector<std::string>{"Pass: 0   "}));

    list = named({{"C", false}, {"B", false}, {"A", false}});
    // Three passes agree with exchanging neighbours: C B A becomes B A C, then A B C, and the last
    // pass finds no exchange. The progress callback may be left out.
    EXPECT_EQ(sort_conference_list(list), 3);
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(SortConferences, OptionLetter) {
    int asked = 0;
    // The comma counts the call and then gives the answer.
    auto yes = [&] { return ++asked, true; };
    auto no = [&] { return ++asked, false; };
    // Each callback here would give the opposite of the expected result, so a letter that wrongly
    // asked would show in the result as well as in the count. Only 'A' asks; 'x' counts as yes.
    EXPECT_FALSE(wants_sort('N', yes));
    EXPECT_TRUE(wants_sort('Y', no));
    EXPECT_TRUE(wants_sort('x', no));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(wants_sort('A', yes));
    EXPECT_FALSE(wants_sort('A', no));
    EXPECT_EQ(asked, 2);
}

}  // namespace
}  // namespace weld

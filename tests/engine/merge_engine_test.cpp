#include "engine/merge_engine.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <random>

#include "dos/dos.h"
#include "dos/env.h"
#include "engine/extended_headers.h"
#include "engine/packetgen/packetgen.h"
#include "services/startup.h"
#include "tests/engine/merge_fixture.h"
#include "tests/engine/status_expect.h"
#include "tests/support/support.h"
#include "tests/support/test_env.h"

using namespace enginetest;

namespace {

TEST(MergeEngine, SourceAfterDestinationWithLimitsAndDupes) {
    Merge m;
    m.limit(1, 3);
    pg::Packet& dest = m.packet();
    dest.messages = {msg(0, "10"), msg(1, "1"), msg(1, "2"), msg(2, "7")};
    pg::Packet& src = m.packet();
    src.messages = {msg(0, "10"), msg(1, "3"), msg(1, "4"), msg(1, "5"),
                    msg(2, "8", std::string(300, 'x'))};
    Output out = m.run();
    EXPECT_EQ(out.numbers(), (std::vector<std::string>{"10", "3", "4", "5", "7", "8"}));
    EXPECT_EQ(out.run_dupes, 0u);  // the repeat of "10" was dropped while unpacking
    expect_indexes_sound(out);
    // First message at block 2; the one after that 2-block message at block 4.
    Bytes ndx1 = out.files["001.NDX"];
    EXPECT_EQ(Bytes(ndx1.begin(), ndx1.begin() + 4), (Bytes{0, 0, 0, 0x83}));
    EXPECT_EQ(Bytes(out.files["000.NDX"].begin(), out.files["000.NDX"].begin() + 4),
              (Bytes{0, 0, 0, 0x82}));
    EXPECT_TRUE(out.has("PERSONAL.NDX"));
    EXPECT_EQ(out.files["PERSONAL.NDX"].size(), 0u);
    Bytes source_dat = pg::messages_dat(m.packets[1]);
    EXPECT_EQ(Bytes(out.messages.begin(), out.messages.begin() + 128),
              Bytes(source_dat.begin(), source_dat.begin() + 128));  // the last packet's
    // Origins: packet ordinal and header offset there.
    ASSERT_EQ(out.result.messages.size(), 6u);
    EXPECT_EQ(out.result.messages[0].origin, 0);
    EXPECT_EQ(out.result.messages[0].origin_offset, 128u);
    EXPECT_EQ(out.result.messages[1].origin, 1);
    EXPECT_EQ(out.result.messages[1].origin_offset, 128u * 3);
    EXPECT_EQ(out.result.messages[4].origin, 0);
}

TEST(MergeEngine, UnpackingDropsWhatTheRulesRefuse) {
    struct Case {
        const char* what;
        int conference, max_messages, max_days, age;
        std::uint8_t status;
        bool kept;
    } cases[] = {
        {"plain", 1, 10, 30, 0, ' ', true},
        {"conference keeps none", 1, 0, 30, 0, ' ', false},
        {"exactly max age", 1, 10, 30, 30, ' ', true},
        {"one day too old", 1, 10, 30, 31, ' ', false},
        {"age 0 today", 1, 10, 0, 0, ' ', true},
        {"age 0 yesterday", 1, 10, 0, 1, ' ', false},
        {"huge max age", 1, 10, 65535, 99, ' ', true},
        {"status bit 7", 1, 10, 30, 0, 0x80, false},
        {"status V", 1, 10, 30, 0, 'V', true},
        {"conference beyond table", 12, 10, 30, 0, ' ', false},
        {"negative conference", -5, 10, 30, 0, ' ', false},
    };
    for (const Case& c : cases) {
        Merge m;
        if (c.conference >= 0 && c.conference < 10)
            m.limit(c.conference, c.max_messages, c.max_days);
        pg::Packet& p = m.packet();
        pg::Message keep = msg(0, "1");
        pg::Message test = msg(c.conference, "2");
        test.date = days_ago(c.age);
        test.status = c.status;
        p.messages = {keep, test, msg(0, "3")};
        Output out = m.run();
        std::vector<std::string> expected = {"1", "3"};
        if (c.kept)
            expected.insert(c.conference > 0 ? expected.end() : expected.begin() + 1, "2");
        EXPECT_EQ(out.numbers(), expected) << c.what;
        EXPECT_EQ(out.has("001.NDX"), c.kept && c.conference == 1) << c.what;
    }
}

TEST(MergeEngine, NamesFilterDecides) {
    Merge m;
    m.names = parse_names_file("EVERYONE, 0\r\nJANE DOE\r\n");
    pg::Packet& p = m.packet();
    pg::Message to_jane = msg(1, "2");
    to_jane.to = "jane doe";
    p.messages = {msg(0, "1"), to_jane, msg(1, "3")};
    EXPECT_EQ(m.run().numbers(), (std::vector<std::string>{"1", "2"}));
}

TEST(MergeEngine, DuplicateRules) {
    struct Case {
        bool dupe_check;
        std::vector<std::string> dest, source, kept;
    } cases[] = {
        // The source's repeat is dropped while unpacking when the check is on...
        {true, {"5"}, {"5", "6"}, {"5", "6"}},
        // ...and by packing when it is off.
        {false, {"5"}, {"5", "6"}, {"5", "6"}},
        // Within one stretch a repeat is always a dupe; blanks count.
        {false, {"7", "7", "123    ", "    123"}, {}, {"7", "123", "    123"}},
    };
    for (const Case& c : cases) {
        Merge m;
        m.dupe_check = c.dupe_check;
        for (const auto* list : {&c.dest, &c.source}) {
            pg::Packet& p = m.packet();
            for (const std::string& n : *list) {
                pg::Message x = msg(1, n);
                if (n.size() == 7)
                    x.number = n;
                p.messages.push_back(x);
            }
        }
        Output out = m.run();
        std::vector<std::string> numbers;
        for (const std::string& n : out.numbers())
            numbers.push_back(n);
        EXPECT_EQ(numbers.size(), c.kept.size());
        for (std::size_t i = 0; i < c.kept.size() && i < numbers.size(); ++i)
            EXPECT_EQ(numbers[i].substr(0, c.kept[i].size()), c.kept[i]);
        EXPECT_EQ(out.run_dupes, c.dupe_check ? 0u : (c.source.empty() ? 0u : 1u));
    }
}

TEST(MergeEngine, TalliesGiveEveryMessageOneReason) {
    Merge m;
    m.dupe_check = false;  // dupes found both while unpacking and while packing
    // Conference 2 only takes what is to or from Jane.
    m.names = parse_names_file("EVERYONE, 0, 1, 3, 12\r\nJANE DOE\r\n");
    m.limit(1, 2);
    m.limit(3, 0);
    pg::Packet& dest = m.packet();
    pg::Message old = msg(0, "1");
    old.date = days_ago(99);
    pg::Message flagged = msg(0, "2");
    flagged.status = 0x80;
    pg::Message to_jane = msg(2, "3");
    to_jane.to = "JANE DOE";
    dest.messages = {old, flagged, msg(0, "4"), msg(1, "5"), msg(2, "6"), to_jane, msg(3, "7")};
    pg::Packet& src = m.packet();
    src.messages = {msg(0, "4"), msg(0, "8"),  msg(0, "8"),
                    msg(1, "9"), msg(1, "10"), msg(12, "11")};
    Output out = m.run();

    struct Row {
        int conference;
        std::vector<std::uint32_t> read;
        std::uint32_t kept, too_old, names, maximum, duplicates, not_configured, flagged;
    } rows[] = {
        // 4 again (packing) and 8 twice in one stretch (unpacking)
        {0, {3, 3}, 2, 1, 0, 0, 2, 0, 1},  {1, {1, 2}, 2, 0, 0, 1, 0, 0, 0},
        {2, {2}, 1, 0, 1, 0, 0, 0, 0},     {3, {1}, 0, 0, 0, 1, 0, 0, 0},
        {12, {0, 1}, 0, 0, 0, 0, 0, 1, 0},
    };
    ASSERT_EQ(out.tallies.size(), std::size(rows));
    for (const Row& r : rows) {
        const ConferenceTally& t = out.tallies.at(r.conference);
        EXPECT_EQ(t.read, r.read) << r.conference;
        EXPECT_EQ(t.kept, r.kept) << r.conference;
        EXPECT_EQ(t.too_old, r.too_old) << r.conference;
        EXPECT_EQ(t.names, r.names) << r.conference;
        EXPECT_EQ(t.maximum, r.maximum) << r.conference;
        EXPECT_EQ(t.duplicates, r.duplicates) << r.conference;
        EXPECT_EQ(t.not_configured, r.not_configured) << r.conference;
        EXPECT_EQ(t.flagged, r.flagged) << r.conference;
    }
    EXPECT_EQ(out.numbers().size(), 5u);
}

TEST(MergeEngine, KeepsTheLastMessagesAfterDupesOfEachOther) {
    Merge m;
    m.dupe_check = false;
    m.limit(1, 3);
    pg::Packet& dest = m.packet();
    dest.messages = {msg(1, "1"), msg(1, "2"), msg(1, "3"), msg(1, "4")};
    pg::Packet& src = m.packet();
    src.messages = {msg(1, "4"), msg(1, "4")};  // the second is a dupe while unpacking
    Output out = m.run();
    // Work file: 1 2 3 4 4; the last three are 3 4 4, and the second 4 goes.
    EXPECT_EQ(out.numbers(), (std::vector<std::string>{"3", "4"}));
}

TEST(MergeEngine, ReaderMarksFollowTheMessages) {
    Merge m;
    m.limit(1, 30);
    m.limit(2, 30, 30);
    pg::Packet& dest = m.packet();
    dest.write_krd = true;
    pg::Message a = msg(1, "1"), b = msg(1, "2"), c = msg(1, "3"), d = msg(2, "4"), e = msg(1, "5");
    a.date = days_ago(99);  // dropped, but still counts for the marks
    c.marked = true;        // bit 2 of 001.KRD
    c.personal = true;
    e.marked = true;  // in a later stretch of conference 1: bit 3
    dest.messages = {a, b, c, d, e};
    Output out = m.run();
    ASSERT_EQ(out.numbers(), (std::vector<std::string>{"2", "3", "5", "4"}));
    EXPECT_EQ(out.header_at(out.result.messages[1].new_offset).mark_flag(), 1);  // personal
    EXPECT_EQ(out.header_at(out.result.messages[2].new_offset).mark_flag(), 0);
    EXPECT_EQ(out.header_at(out.result.messages[0].new_offset).mark_flag(), 0);
    // Conference mark files: max_messages / 8 + 1 bytes, bits of kept messages.
    EXPECT_EQ(out.files["001.KRD"], (Bytes{0x06, 0, 0, 0}));
    EXPECT_EQ(out.files["002.KRD"], (Bytes{0x00, 0, 0, 0}));
    EXPECT_EQ(out.files["PERSONAL.KRD"], (Bytes{0x01}));
}

// The mark files are found by one listing of the packet: in any spelling, and
// with no open for a conference that has none.
TEST(MergeEngine, MarkFilesAreTakenFromOneListing) {
    Merge m;
    testsupport::TestEnv env;
    m.env = &env;
    m.packet().messages = {msg(1, "1")};
    pg::Packet& source = m.packet();
    source.write_krd = true;
    pg::Message a = msg(1, "2"), b = msg(2, "3"), c = msg(3, "4");
    a.marked = b.marked = c.marked = true;
    source.messages = {a, b, c};
    m.write_all();
    const std::string d = m.dir(1) + "/";
    std::filesystem::rename(d + "001.KRD", d + "001.krd");
    std::filesystem::remove(d + "002.KRD");
    Output out = m.run_written();
    using Op = testsupport::TestEnv::Op;
    EXPECT_EQ(env.calls(Op::open, "NEW1/001.krd"), 1);
    EXPECT_EQ(env.calls(Op::open, "NEW1/002.krd"), 0);
    EXPECT_EQ(env.calls(Op::open, "NEW1/003.krd"), 1);
    Bytes first_marked(26, 0), none(26, 0);
    first_marked[0] = 0x02;
    EXPECT_EQ(out.files["001.KRD"], first_marked);
    EXPECT_EQ(out.files["002.KRD"], none);
    first_marked[0] = 0x01;
    EXPECT_EQ(out.files["003.KRD"], first_marked);
}

// A vote between two messages, as BBSes send them: in no index and no mark
// file. PERSONAL.NDX names the vote; the mark file marks the second indexed
// message.
TEST(MergeEngine, VotesAreKeptButListedInNoIndexAndNoMarkFile) {
    for (int limit : {30, 2}) {
        SCOPED_TRACE("maximum " + std::to_string(limit));
        Merge m;
        m.limit(1, limit);
        pg::Packet& dest = m.packet();
        dest.write_krd = true;
        pg::Message vote = msg(1, "2");
        vote.status = 'V';
        vote.personal = true;
        pg::Message marked = msg(1, "3");
        marked.marked = true;
        dest.messages = {msg(1, "1"), vote, marked};
        m.write_all();
        ASSERT_EQ(read_bytes(m.dir(0) + "/001.KRD"), (Bytes{0x02}));
        Output out = m.run_written();

        // The vote counts towards the maximum like any message.
        const std::vector<std::string> kept = limit == 30 ? std::vector<std::string>{"1", "2", "3"}
                                                          : std::vector<std::string>{"2", "3"};
        ASSERT_EQ(out.numbers(), kept);
        expect_indexes_sound(out);
        const std::uint64_t last = out.result.messages.back().new_offset;
        const auto encoded = index_entry_for(last, 1).encode();
        const Bytes last_entry(encoded.begin(), encoded.end());
        Bytes ndx = out.files["001.NDX"];
        ASSERT_EQ(ndx.size(), 5u * (kept.size() - 1));
        EXPECT_EQ(Bytes(ndx.end() - 5, ndx.end()), last_entry);
        EXPECT_EQ(out.files["PERSONAL.NDX"].size(), 0u);
        EXPECT_EQ(out.files["PERSONAL.KRD"], (Bytes{0x00}));
        // The mark stays with the second indexed message, the vote's header
        // loses the personal marker it had while merging.
        const std::uint8_t mark_bit = std::uint8_t(limit == 30 ? 0x02 : 0x01);
        Bytes krd(std::size_t(limit) / 8 + 1, 0);
        krd[0] = mark_bit;
        EXPECT_EQ(out.files["001.KRD"], krd);
        const std::size_t vote_at = kept.size() - 2;
        EXPECT_EQ(out.header_at(out.result.messages[vote_at].new_offset).status(), 'V');
        EXPECT_EQ(out.header_at(out.result.messages[vote_at].new_offset).active_flag(), 0xE1);
    }
}

TEST(MergeEngine, DamagedPacketsKeepTheirRemainders) {
    Merge m;
    pg::Packet& dest = m.packet();
    pg::Message bad = msg(1, "2");
    bad.blocks_override = 1000;  // four digits: invalid
    dest.messages = {msg(1, "1"), bad, msg(1, "3")};
    pg::Packet& src = m.packet();
    pg::Message bad2 = msg(2, "9");
    bad2.blocks_override = 1000;
    src.messages = {msg(2, "8"), bad2};
    m.write_all();
    Bytes dest_dat = read_bytes(m.dir(0) + "/MESSAGES.DAT");
    Bytes src_dat = read_bytes(m.dir(1) + "/MESSAGES.DAT");
    Output out = m.run_written();
    EXPECT_EQ(out.numbers(), (std::vector<std::string>{"1", "8"}));
    // Both remainders follow the last message, the destination's first.
    Bytes tail(dest_dat.begin() + 128 * 3, dest_dat.end());
    tail.insert(tail.end(), src_dat.begin() + 128 * 3, src_dat.end());
    ASSERT_GE(out.messages.size(), tail.size());
    EXPECT_EQ(Bytes(out.messages.end() - long(tail.size()), out.messages.end()), tail);
    EXPECT_EQ(out.messages.size(), 128 * 5 + tail.size());

    // The remainders kept in a run are bounded: one byte less fails the run
    // at the source, naming it.
    m.max_damaged_bytes = tail.size() - 1;
    std::filesystem::remove_all(m.tmp.file("WORK"));
    out = m.run(true);
    EXPECT_EQ(out.status.kind(), Failure::damaged);
    EXPECT_EQ(out.status.text(), "The damaged rest of " + m.dir(1) + "/MESSAGES.DAT, " +
                                     std::to_string(src_dat.size() - 384) +
                                     " bytes from byte 384, is more than the " +
                                     std::to_string(src_dat.size() - 385) +
                                     " bytes a merge keeps of damaged messages");
}

TEST(MergeEngine, LongAndRightJustifiedMessagesAreTaken) {
    Merge m;
    pg::Packet& p = m.packet();
    pg::Message longer = msg(1, "1", std::string(128 * 600, 'z'));
    pg::Message right = msg(1, "2");
    right.right_justified = true;
    p.messages = {longer, right, msg(1, "3")};
    Output out = m.run();
    EXPECT_EQ(out.numbers(), (std::vector<std::string>{"1", "      2", "3"}));
    EXPECT_EQ(out.header_at(128).block_count(), 602);
    expect_indexes_sound(out);
}

TEST(MergeEngine, OddSizedAndEmptyMessagesFiles) {
    Merge m;
    pg::Packet& p = m.packet();
    for (int i = 0; i < 31; ++i)
        p.messages.push_back(msg(1, std::to_string(i + 1)));  // 1 + 62 blocks
    m.packet();                                               // an empty source
    m.write_all();
    Bytes dat = read_bytes(m.dir(0) + "/MESSAGES.DAT");
    ASSERT_EQ(dat.size(), 63u * 128);
    dat.resize(4096 + 50, 0x77);  // half of a message and stale bytes after
    write_bytes(m.dir(0) + "/MESSAGES.DAT", dat);
    write_bytes(m.dir(1) + "/MESSAGES.DAT", {});
    Output out = m.run_written();
    EXPECT_EQ(out.result.messages.size(), 16u);  // 32 whole blocks: 16 messages
    EXPECT_EQ(out.messages.size(), 128u * 33);
    EXPECT_EQ(Bytes(out.messages.begin(), out.messages.begin() + 128),
              Bytes(dat.begin(), dat.begin() + 128));
}

TEST(MergeEngine, NoHeaderBlockGivesNulBlock) {
    Merge m;
    m.packet();
    m.write_all();
    write_bytes(m.dir(0) + "/MESSAGES.DAT", {});
    Output out = m.run_written();
    EXPECT_EQ(out.messages, Bytes(128, 0));
}

TEST(MergeEngine, BbsIdFromControlDat) {
    struct Case {
        const char* line5;
        const char* id;
    } cases[] = {
        {"00001, MYBBS", " MYBBS"},
        {"  MYBBS  ", "MYBBS"},
        {"0,A,B", "A,B"},
        {"0000,LONGERTHANNINE", "LONGERTHANNINE"},
    };
    for (const Case& c : cases) {
        TempDir t;
        testsupport::write_text(t.file("control.dat"),
                                std::string("a\r\nb\r\nc\r\nd\r\n") + c.line5 + "\r\nrest\r\n");
        BbsConfig config = new_bbs_config("X");
        NamesList names;
        MergeEngine engine(dos::system_env(), silent_progress(), config, names,
                           {t.path(), 0, true});
        EXPECT_OK(engine.read_bbs_id(t.path()));
        EXPECT_EQ(engine.packet_bbs_id(), c.id);
    }
    TempDir t;
    testsupport::write_text(t.file("CONTROL.DAT"), "a\r\nb\r\n0,ID\r\n");
    BbsConfig config = new_bbs_config("X");
    NamesList names;
    MergeEngine engine(dos::system_env(), silent_progress(), config, names, {t.path(), 0, true});
    EXPECT_OK(engine.read_bbs_id(t.path()));
    EXPECT_EQ(engine.packet_bbs_id(), "ID");  // the last line read stands in
    Status missing = engine.read_bbs_id(t.file("nowhere"));
    EXPECT_EQ(missing.text(), "Unable to access file: " + t.file("nowhere/CONTROL.DAT"));
    EXPECT_EQ(missing.error(), ENOENT);
}

// A work file left from before the run is read: its messages count toward the
// maximum and, with the duplicate check on, its numbers are dupes.
TEST(MergeEngine, WorkFileFromBeforeTheRunIsRead) {
    for (bool dupe_check : {true, false}) {
        Merge m;
        m.work_dir_emptied = false;
        m.dupe_check = dupe_check;
        m.limit(1, 4);
        pg::Packet stale;
        stale.messages = {msg(1, "1"), msg(1, "2", std::string(300, 's'))};
        Bytes dat = pg::messages_dat(stale);
        std::filesystem::create_directories(m.tmp.file("WORK"));
        write_bytes(m.tmp.file("WORK/001.MSG"), Bytes(dat.begin() + 128, dat.end()));
        m.packet().messages = {msg(1, "2"), msg(1, "3"), msg(1, "4")};
        // Off, the work file holds 1 2 2 3 4: the last four lose a 2 to packing.
        std::vector<std::string> kept = dupe_check ? std::vector<std::string>{"1", "2", "3", "4"}
                                                   : std::vector<std::string>{"2", "3", "4"};
        EXPECT_EQ(m.run().numbers(), kept) << dupe_check;
    }
}

std::uint64_t digest(const Output& out);

// A destination with marks in conferences 1 and 2 and a source, written.
void write_marked_pair(Merge& m) {
    m.limit(1, 4);
    pg::Packet& dest = m.packet();
    dest.write_krd = true;
    for (int i = 0; i < 6; ++i) {
        pg::Message x = msg(1 + i % 2, std::to_string(i + 1));
        x.marked = i % 3 == 0;
        x.personal = i == 2;
        dest.messages.push_back(x);
    }
    m.packet().messages = {msg(1, "9"), msg(2, "9")};
    m.write_all();
}

// The destination's index and mark files written over in place give the
// new packet they gave when deleted and created again: the same names, bytes
// and modes, whatever the old files were (longer, shorter, of a conference
// not packed, spelled in another case, links, read-only). Nothing is written
// through a link, not even a mark file's that no deletion would have found.
TEST(MergeEngine, FilesLeftForPackingGiveTheSamePacket) {
    struct Case {
        const char* what;
        std::function<void(const std::string& dest, const std::string& outside)> change;
    } cases[] = {
        {"as unpacked", [](const std::string&, const std::string&) {}},
        {"longer and shorter",
         [](const std::string& d, const std::string&) {
             write_bytes(d + "001.NDX", Bytes(400, 7));
             write_bytes(d + "001.KRD", Bytes(90, 0xFF));
             write_bytes(d + "PERSONAL.NDX", Bytes(50, 1));
             write_bytes(d + "002.NDX", Bytes{});
         }},
        {"conferences not packed",
         [](const std::string& d, const std::string&) {
             write_bytes(d + "007.NDX", Bytes(10, 1));
             write_bytes(d + "007.KRD", Bytes(2, 1));
             write_bytes(d + "notes.krd", Bytes(3, 1));
         }},
        {"other spellings",
         [](const std::string& d, const std::string&) {
             std::filesystem::rename(d + "001.NDX", d + "001.ndx");
             std::filesystem::rename(d + "002.KRD", d + "002.krd");
             write_bytes(d + "personal.krd", Bytes(9, 3));
             write_bytes(d + "Personal.Ndx", Bytes(15, 3));
         }},
        {"links",
         [](const std::string& d, const std::string& outside) {
             std::filesystem::remove(d + "001.NDX");
             std::filesystem::create_symlink(outside + "/THEIRS", d + "001.NDX");
             std::filesystem::remove(d + "002.KRD");
             std::filesystem::create_hard_link(outside + "/SHARED", d + "002.KRD");
             std::filesystem::remove(d + "001.KRD");
             std::filesystem::create_symlink(outside + "/MARKS", d + "001.krd");
         }},
        {"read-only",
         [](const std::string& d, const std::string&) {
             chmod((d + "001.NDX").c_str(), 0444);
             chmod((d + "002.KRD").c_str(), 0444);
         }},
    };
    auto run = [](const Case& c, bool leave, std::string& outside_text) {
        Merge m;
        m.leave_for_packing = leave;
        write_marked_pair(m);
        std::string outside = m.tmp.file("OUTSIDE");
        std::filesystem::create_directories(outside);
        write_bytes(outside + "/THEIRS", Bytes(5, 'T'));
        write_bytes(outside + "/SHARED", Bytes(5, 'S'));
        write_bytes(outside + "/MARKS", Bytes(5, 'M'));
        c.change(m.dir(0) + "/", outside);
        Output out = m.run_written(true);
        std::string modes;
        for (const auto& [name, bytes] : out.files) {
            struct stat st {};
            stat((m.dir(0) + "/" + name).c_str(), &st);
            modes += name + " " + std::to_string(st.st_mode & 07777) + "\n";
        }
        outside_text = testsupport::read_text(outside + "/THEIRS") +
                       testsupport::read_text(outside + "/SHARED") +
                       testsupport::read_text(outside + "/MARKS");
        return std::make_pair(out, modes);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string outside_before, outside_after;
        auto [deleted, deleted_modes] = run(c, false, outside_before);
        auto [left, left_modes] = run(c, true, outside_after);
        EXPECT_EQ(left.status.text(), deleted.status.text());
        EXPECT_EQ(digest(left), digest(deleted));
        EXPECT_EQ(left_modes, deleted_modes);
        EXPECT_EQ(outside_after, "TTTTTSSSSSMMMMM");
        EXPECT_EQ(outside_before, outside_after);
    }
}

// A left file that cannot be opened to be written over is deleted and made
// again, as it was before; one that cannot be cut to its new length is a
// failure naming it, never a file with old bytes at its end.
TEST(MergeEngine, FilesLeftForPackingThatFail) {
    using Op = testsupport::TestEnv::Op;
    Merge plain;
    plain.leave_for_packing = false;
    write_marked_pair(plain);
    write_bytes(plain.dir(0) + "/001.NDX", Bytes(400, 7));
    const std::uint64_t expected = digest(plain.run_written());
    struct Case {
        Op op;
        const char* name;  // in the destination
        bool fails;
    } cases[] = {
        {Op::open, "001.NDX", false},
        {Op::open, "002.KRD", false},
        {Op::truncate, "001.NDX", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Merge m;
        testsupport::TestEnv env;
        m.env = &env;
        write_marked_pair(m);
        write_bytes(m.dir(0) + "/001.NDX", Bytes(400, 7));
        m.before_pack = [&] { env.fail(c.op, std::string("OLD/") + c.name); };
        Output out = m.run_written(c.fails);
        EXPECT_EQ(env.failures(), 1);
        if (c.fails) {
            EXPECT_EQ(out.status.text(), "Unable to access file: " + m.dir(0) + "/" + c.name +
                                             " (Input/output error)");
            EXPECT_EQ(out.status.kind(), Failure::write);
        } else {
            EXPECT_EQ(digest(out), expected);
        }
    }
}

// A full disk while packing is a failure (which ends the program) instead of
// a short MESSAGES.DAT left behind.
TEST(MergeEngine, WriteFailureWhilePackingIsFatal) {
    Merge m;
    pg::Packet& p = m.packet();
    // Each work file stays below the limit; the merged file does not.
    for (int i = 0; i < 200; ++i)
        p.messages.push_back(msg(1 + i / 100, std::to_string(i), std::string(1000, 'w')));
    m.write_all();
    auto fill_disk = [&m] {
        dup2(2, 1);
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {150000, 150000};
        setrlimit(RLIMIT_FSIZE, &limit);
        Status s = m.run_written(true).status;
        std::fputs((s.text() + "\n").c_str(), stderr);
        std::exit(s.ok() ? 0 : 1);
    };
    EXPECT_EXIT(fill_disk(), testing::ExitedWithCode(1),
                "^Unable to access file: " + m.dir(0) + "/MESSAGES.DAT \\(File too large\\)\n$");
}

// Packing copies each message's text from its packet: text that cannot be
// read there is a failure instead of a message going out short.
TEST(MergeEngine, ReadFailureWhilePackingIsFatal) {
    Merge m;
    testsupport::TestEnv env;
    m.env = &env;
    m.limit(1, 200);
    m.packet().messages = {msg(1, "1")};
    pg::Packet& source = m.packet();
    // More than one window of the source lies before the messages kept.
    for (int i = 0; i < 300; ++i)
        source.messages.push_back(msg(1, std::to_string(i + 2), std::string(600, 's')));
    const std::string source_dat = m.dir(1) + "/MESSAGES.DAT";
    m.before_pack = [&env] {
        env.fail(testsupport::TestEnv::Op::read, "NEW1/MESSAGES.DAT", 1, EIO, true);
    };
    m.write_all();
    Status s = m.run_written(true).status;
    EXPECT_EQ(s.text(), "Unable to access file: " + source_dat + " (Input/output error)");
    EXPECT_EQ(s.kind(), Failure::read);
}

// A file of the run that cannot be created, written or read back is a
// failure naming the file and the system's reason: never a short file, a
// damaged remainder dropped or a conference missing from the new packet.
TEST(MergeEngine, FailingFilesOfTheRunAreFailuresNamingTheFile) {
    using Op = testsupport::TestEnv::Op;
    struct Case {
        Op op;
        const char* file;   // the end of the failing file's path
        int nth;            // which matching call fails
        bool when_packing;  // the rule is set once every packet is unpacked
        Failure kind;
        int err;
    } cases[] = {
        {Op::write, "OLD/MESSAGES.DAT", 2, true, Failure::write, ENOSPC},
        {Op::write, "OLD/001.NDX", 1, true, Failure::write, ENOSPC},
        {Op::write, "OLD/HEADERS.DAT", 1, true, Failure::write, EIO},
        {Op::create, "WORK/CRAP.BAD", 1, false, Failure::open, EACCES},
        {Op::open, "WORK/CRAP.BAD", 1, true, Failure::open, EIO},
        {Op::open, "WORK/002.MSG", 1, true, Failure::open, EMFILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Merge m;
        testsupport::TestEnv env;
        m.env = &env;
        m.extended = true;
        m.work_dir_emptied = false;
        // Conference 1 is taken from the packets, more than one window of it;
        // conference 2 goes through a work file left from before the run.
        pg::Packet& dest = m.packet();
        for (int i = 0; i < 100; ++i)
            dest.messages.push_back(msg(1, std::to_string(i + 1), std::string(1000, 'd')));
        dest.messages.push_back(msg(2, "1"));
        pg::Packet& source = m.packet();
        pg::Message bad = msg(2, "3");
        bad.blocks_override = 1000;  // fails its check: the rest is a remainder
        source.messages = {msg(2, "2"), bad, msg(2, "4")};
        m.write_all();
        testsupport::write_text(m.dir(0) + "/HEADERS.DAT", "[80]\nSubject: d\n");
        std::filesystem::create_directories(m.tmp.file("WORK"));
        write_bytes(m.tmp.file("WORK/002.MSG"), Bytes(pg::message_blocks(msg(2, "9"))));

        auto fail = [&env, &c] { env.fail(c.op, c.file, c.nth, c.err); };
        if (c.when_packing)
            m.before_pack = fail;
        else
            fail();
        Status s = m.run_written(true).status;
        EXPECT_EQ(env.failures(), 1);
        EXPECT_EQ(s.kind(), c.kind);
        EXPECT_EQ(s.error(), c.err);
        const std::string& path = s.path();
        std::size_t n = std::strlen(c.file);
        EXPECT_TRUE(path.size() >= n && path.compare(path.size() - n, n, c.file) == 0) << path;
        EXPECT_EQ(s.text(), "Unable to access file: " + path + " (" + std::strerror(c.err) + ")");
    }
}

}  // namespace

namespace {

// FNV-1a over everything a merge leaves behind: every file of the
// destination folder by name, the placements and the session counters.
struct Digest {
    std::uint64_t h = 1469598103934665603ULL;
    void add(const void* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            h ^= static_cast<const std::uint8_t*>(p)[i];
            h *= 1099511628211ULL;
        }
    }
    void add(std::uint64_t v) { add(&v, sizeof v); }
    void add(const std::string& s) {
        add(s.size());
        add(s.data(), s.size());
    }
};

std::uint64_t digest(const Output& out) {
    Digest d;
    for (const auto& [name, bytes] : out.files) {
        d.add(name);
        d.add(bytes.size());
        d.add(bytes.data(), bytes.size());
    }
    for (const PackedMessage& m : out.result.messages) {
        d.add(std::uint64_t(std::int64_t(m.origin)));
        d.add(m.origin_offset);
        d.add(m.new_offset);
    }
    d.add(out.run_total);
    d.add(out.run_dupes);
    return d.h;
}

// A merge of random packets: conferences in stretches, repeated numbers within
// and across packets, old, deleted, personal and marked messages, limits that
// trim, a names file, and packets that end inside a message or hold a header
// that is not valid. The `harder` ones add votes, HEADERS.DAT and VOTING.DAT
// sections for most messages, more marks, and packets cut just after a
// message's header or inside its text.
Output random_merge(unsigned seed, bool harder = false) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
    Merge m;
    m.work_dir_emptied = seed % 2 == 0;
    m.extended = harder;
    int conferences = 1 + pick(3) * 6;
    fit_to_conferences(m.config, conferences - 1);
    static const int limits[] = {0, 2, 7, 60, 300, 65535, 65535, 65535};
    for (int c = 0; c < conferences; ++c)
        m.limit(c, limits[pick(8)], pick(10) == 0 ? 0 : 30);
    m.dupe_check = pick(2) == 0;
    if (pick(4) == 0)
        m.names = parse_names_file("EVERYONE, 1\r\nALL\r\nsysop, 0, 2\r\n");
    static const char* names[] = {"ALL", "SYSOP", "JANE DOE", "BOB"};
    static const char* dates[] = {kToday, "01-30-26", kToday, "12-01-25"};
    int packets = 2 + pick(3);
    for (int p = 0; p < packets; ++p) {
        pg::Packet& packet = m.packet();
        packet.write_krd = pick(2) == 0;
        int count = pick(6) == 0 ? pick(3) : 10 + pick(pick(3) == 0 ? 1500 : 150);
        int conference = pick(conferences);
        for (int i = 0; i < count; ++i) {
            if (pick(6) == 0)
                conference = pick(conferences + 1) - (pick(20) == 0 ? 2 : 0);
            pg::Message x = msg(conference, std::to_string(1 + pick(p == 0 ? 400 : 600)),
                                std::string(std::size_t(pick(700)), char('a' + pick(26))));
            x.to = names[pick(4)];
            x.from = names[pick(4)];
            x.date = dates[pick(4)];
            x.status = pick(25) == 0 ? 0x80 : ' ';
            x.personal = pick(8) == 0;
            x.marked = pick(5) == 0;
            x.right_justified = pick(10) == 0;
            if (pick(1500) == 0)
                x.blocks_override = 600;
            if (harder) {
                x.marked = pick(2) == 0;
                if (pick(15) == 0)
                    x.status = 'V';
            }
            packet.messages.push_back(x);
        }
    }
    if (harder) {
        for (std::size_t p = 0; p < m.packets.size(); ++p) {
            pg::Packet& packet = m.packets[p];
            packet.write_krd = true;
            std::vector<std::uint64_t> offsets;
            pg::write_packet(packet, m.dir(p), &offsets);
            for (const char* name : {"HEADERS.DAT", "VOTING.DAT"}) {
                if (pick(4) == 0)
                    continue;
                std::string text = pick(2) ? "; made by the BBS\r\n" : "";
                for (std::size_t i = 0; i < offsets.size(); ++i)
                    if (pick(3) != 0)
                        text += "[" + offset_name(std::uint32_t(offsets[i])) +
                                "]\r\nSubject: " + std::to_string(p) + "/" + std::to_string(i) +
                                "\r\n";
                testsupport::write_text(m.dir(p) + "/" + name, text);
            }
            // Cut just after a header (the message has nothing but it) or
            // inside the text.
            if (offsets.size() > 1 && pick(2) == 0) {
                std::string path = m.dir(p) + "/MESSAGES.DAT";
                Bytes dat = read_bytes(path);
                std::size_t at =
                    std::size_t(offsets[1 + std::size_t(pick(int(offsets.size()) - 1))]);
                dat.resize(std::min(dat.size(), at + 128 + (pick(2) ? 0 : std::size_t(pick(300)))));
                write_bytes(path, dat);
            }
        }
        return m.run_written();
    }
    m.write_all();
    for (std::size_t p = 0; p < m.packets.size(); ++p) {
        if (pick(5) != 0)
            continue;
        std::string path = m.dir(p) + "/MESSAGES.DAT";
        Bytes dat = read_bytes(path);
        if (dat.size() > 200) {
            dat.resize(dat.size() - 1 - std::size_t(pick(int(dat.size()) - 200)));
            write_bytes(path, dat);
        }
    }
    return m.run_written();
}

// The random merges from seed `first` on, one for each digest expected.
template <std::size_t N>
void expect_digests(const std::uint64_t (&expected)[N], unsigned first, bool harder) {
    for (unsigned i = 0; i < N; ++i) {
        Output out = random_merge(first + i, harder);
        expect_indexes_sound(out);
        EXPECT_EQ(digest(out), expected[i]) << "seed " << first + i;
    }
}

// The bytes of thirty random merges, as the engine has always written them.
TEST(MergeEngine, RandomMergesKeepTheirBytes) {
    static const std::uint64_t expected[] = {
        0x322b37167131a3f0ULL, 0x4a990a1334a9034cULL, 0x097b5609267894eaULL, 0xae283d8ad8075a68ULL,
        0x7e2eaa65abf00ee9ULL, 0x279378fadc07ba96ULL, 0x83308ecbdd976eadULL, 0x7da664bff1157a7aULL,
        0xb58780b402274586ULL, 0x27de2a73660df357ULL, 0x41d1989a25e21920ULL, 0xfcd1cdc7290166f4ULL,
        0xa9fdd69867137d48ULL, 0x88b851d1bde7a8e6ULL, 0xb302b90d1d1d4d1aULL, 0x386c231c47397450ULL,
        0x6ab58f2bfa3615a2ULL, 0x3385af5405b99d20ULL, 0xdd6d63d4cdb64b2dULL, 0x231280a56d448c6bULL,
        0xb061081686b4b65dULL, 0x9353da384faeeb85ULL, 0xbf12a4bc926a8be0ULL, 0xf14ec169c89beff3ULL,
        0x2d0e23988c84cfc2ULL, 0xf4edec0e360dbff3ULL, 0x59233d32e79991b9ULL, 0x7313178ff9023297ULL,
        0x253c8743b41ff76fULL, 0xa5bb8300312b3176ULL,
    };
    expect_digests(expected, 0, false);
}

// The same for merges with HEADERS.DAT and VOTING.DAT, votes, many marks and
// packets cut inside a message.
TEST(MergeEngine, HarderRandomMergesKeepTheirBytes) {
    static const std::uint64_t expected[] = {
        0xf9699904371a2ad6ULL, 0x7baf6d3c69879b70ULL, 0xa910c81eea020277ULL, 0xde67f53aa9875e99ULL,
        0xb3331c9221b725bdULL, 0xbbf199d73f8358a0ULL, 0x8b6431d84a139389ULL, 0x85c0d74475559b7eULL,
        0x1cb377232887a2ceULL, 0xb445e69d27eb8a7aULL, 0xfa5b044ee74ef6ecULL, 0x2f370b9f2a4dd53eULL,
        0x93d08b2afb5c6ce2ULL, 0x63453adc6811fe21ULL, 0x821a5215283ddb9cULL, 0x79bbce69d7e5b9ccULL,
        0x306af30195bd7e4cULL, 0xeeba91b7e4e7b61fULL, 0xd4e3bd2c296b31c3ULL, 0x5d41eae867bba2a5ULL,
        0x018b83a027030664ULL, 0xe65abbfbf49d216eULL, 0x484b6ac38c0d6dd2ULL, 0x77ea264b1c66f019ULL,
        0x5d0b5f43a6584a5eULL, 0xb38abe34dc092810ULL, 0x0f39d7ba9720b0faULL, 0x9a8ff67bacebef47ULL,
        0xcc7bef5d1068f5b0ULL, 0x797d40da8a7d75d5ULL,
    };
    expect_digests(expected, 1000, true);
}

}  // namespace

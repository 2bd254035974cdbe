// Unpacking: what the rules take from each packet and what they drop, the
// reader marks and damaged packets, the BBS ID, work files from before.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/merge_engine.h"
#include "engine/unpack.h"
#include "tests/engine/merge_fixture.h"
#include "tests/support/system_env.h"

using namespace enginetest;

namespace {

// The tested message stands between two plain ones of conference 0, so a case also shows that
// refusing it leaves its neighbours alone.
TEST(Unpacking, UnpackingDropsWhatTheRulesRefuse) {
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
        // Conferences 12 and -5 get no limit here; their messages must be refused for the number
        // itself.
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
        // The output runs by conference, not by arrival: a kept message of conference 1 follows
        // both of conference 0, giving 1, 3, 2.
        if (c.kept)
            expected.insert(c.conference > 0 ? expected.end() : expected.begin() + 1, "2");
        EXPECT_EQ(out.numbers(), expected) << c.what;
        // A conference that keeps nothing must not leave an index file behind.
        EXPECT_EQ(out.has("001.NDX"), c.kept && c.conference == 1) << c.what;
    }
}

// EVERYONE opens conference 0 to all its messages. Conference 1 is not on that line, so a message
// there needs a listed name: 2 passes because "jane doe" matches whatever the case, and 3 is
// dropped.
TEST(Unpacking, NamesFilterDecides) {
    Merge m;
    m.names = parse_names_file("EVERYONE, 0\r\nJANE DOE\r\n");
    pg::Packet& p = m.packet();
    pg::Message to_jane = msg(1, "2");
    to_jane.to = "jane doe";
    p.messages = {msg(0, "1"), to_jane, msg(1, "3")};
    EXPECT_EQ(m.run().numbers(), (std::vector<std::string>{"1", "2"}));
}

TEST(Unpacking, DuplicateRules) {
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
                // A seven-character number fills the whole field, so it is set as it stands to
                // keep its blanks in place. That makes "123    " and "    123" two different
                // numbers.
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
        // The size check above does not stop the test when it fails, so the loop is bounded by
        // both lists. Only the expected prefix is compared, which leaves trailing blanks out of
        // it.
        for (std::size_t i = 0; i < c.kept.size() && i < numbers.size(); ++i)
            EXPECT_EQ(numbers[i].substr(0, c.kept[i].size()), c.kept[i]);
        // This count shows the repeats left for packing. With the check on, the source's 5 is gone
        // before that, so it is 0; with it off, packing finds the 5 and it is 1. The repeated 7 of
        // the last case goes while unpacking, so it is 0 again.
        EXPECT_EQ(out.run_dupes, c.dupe_check ? 0u : (c.source.empty() ? 0u : 1u));
    }
}

// For each conference the messages read must equal those kept plus those dropped for each reason.
// Conference 0 reads 3 + 3 = 6: 2 kept, 1 too old, 2 duplicates and 1 flagged. A message counted
// under two reasons, or under none, would break that sum.
TEST(Unpacking, TalliesGiveEveryMessageOneReason) {
    Merge m;
    m.dupe_check = false;  // dupes found both while unpacking and while packing
    // Conference 2 only takes what is to or from Jane.
    m.names = parse_names_file("EVERYONE, 0, 1, 3, 12\r\nJANE DOE\r\n");
    // Conference 1 keeps its last two messages, so 9 and 10 of the source push out 5, which counts
    // under the maximum. Conference 3 keeps none, and its single message counts under the maximum
    // too.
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
    // Conference 12 is on the EVERYONE line, so the names do not refuse message 11; the missing
    // configuration is the reason left to be counted.
    src.messages = {msg(0, "4"), msg(0, "8"),  msg(0, "8"),
                    msg(1, "9"), msg(1, "10"), msg(12, "11")};
    Output out = m.run();

    struct Row {
        int conference;
        // One count per packet, in the order unpacked. The list ends at the last packet that had a
        // message for the conference, so conference 2 has {2}, while conference 12, seen first in
        // the source, has {0, 1}.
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
    // The sum of the kept column: 2 + 2 + 1 + 0 + 0.
    EXPECT_EQ(out.numbers().size(), 5u);
}

// The mark files are found by one listing of the packet: in any spelling, and
// with no open for a conference that has none.
TEST(Unpacking, MarkFilesAreTakenFromOneListing) {
    // The environment counts the opens, so the test can tell a file found in the listing from one
    // tried by name.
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
    // One mark file changes its spelling and another disappears after the packet is written; the
    // third stays as a plain case to compare with.
    std::filesystem::rename(d + "001.KRD", d + "001.krd");
    std::filesystem::remove(d + "002.KRD");
    Output out = m.run_written();
    using Op = testsupport::TestEnv::Op;
    EXPECT_EQ(env.calls(Op::open, "NEW1/001.krd"), 1);
    EXPECT_EQ(env.calls(Op::open, "NEW1/002.krd"), 0);
    EXPECT_EQ(env.calls(Op::open, "NEW1/003.krd"), 1);
    Bytes first_marked(26, 0), none(26, 0);
    // Marks follow the message to its new place. In conference 1 the destination's message comes
    // first, so the marked one is second and has bit 1, 0x02. In conference 3 it is the first,
    // with bit 0, 0x01. Conference 2 lost its mark file, so its new one is written with no bit
    // set.
    first_marked[0] = 0x02;
    EXPECT_EQ(out.files["001.KRD"], first_marked);
    EXPECT_EQ(out.files["002.KRD"], none);
    first_marked[0] = 0x01;
    EXPECT_EQ(out.files["003.KRD"], first_marked);
}

// A mark file that is listed but cannot be opened or read fails the run,
// naming it: the reader's marks are never dropped without a word.
TEST(Unpacking, MarkFilesThatCannotBeReadFailTheRun) {
    using Op = testsupport::TestEnv::Op;
    const struct {
        Op op;
        int err;
        Failure kind;
    } cases[] = {{Op::open, EACCES, Failure::open}, {Op::read, EIO, Failure::read}};
    // Failing to open and failing to read give different kinds of failure but the same wording,
    // with the system's reason in brackets.
    for (const auto& c : cases) {
        Merge m;
        testsupport::TestEnv env;
        m.env = &env;
        m.packet().messages = {msg(1, "1")};
        pg::Packet& source = m.packet();
        source.write_krd = true;
        source.messages = {msg(1, "2")};
        m.write_all();
        env.fail(c.op, "NEW1/001.KRD", 1, c.err);
        Status s = m.run_written(true).status;
        EXPECT_EQ(s.kind(), c.kind);
        EXPECT_EQ(s.text(),
                  "Unable to access file: " + m.dir(1) + "/001.KRD (" + std::strerror(c.err) + ")");
    }
}

// A header with an invalid count does not tell where the next message starts. Unpacking therefore
// stops there, and the rest of the file is carried over as it stands, including message 3, which
// is sound but lies behind the bad one.
TEST(Unpacking, DamagedPacketsKeepTheirRemainders) {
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
    // Both rests start at block 3: one block of packet header and two of the first message come
    // before it, 384 bytes. The order matters, as the tail is compared byte for byte.
    tail.insert(tail.end(), src_dat.begin() + 128 * 3, src_dat.end());
    ASSERT_GE(out.messages.size(), tail.size());
    EXPECT_EQ(Bytes(out.messages.end() - long(tail.size()), out.messages.end()), tail);
    // Five blocks come before the tail: the packet header and two kept messages of two blocks
    // each.
    EXPECT_EQ(out.messages.size(), 128 * 5 + tail.size());

    // The remainders kept in a run are bounded: one byte less fails the run
    // at the source, naming it.
    m.max_damaged_bytes = tail.size() - 1;
    // The first run's work files must go, or the second would not start from the same state.
    std::filesystem::remove_all(m.tmp.file("WORK"));
    out = m.run(true);
    EXPECT_EQ(out.status.kind(), Failure::damaged);
    // The bound covers the whole run. The destination's rest is taken off first, which leaves one
    // byte less than the source's rest needs, so the text gives what remains of the bound and not
    // the bound itself.
    EXPECT_EQ(out.status.text(), "The damaged rest of " + m.dir(1) + "/MESSAGES.DAT, " +
                                     std::to_string(src_dat.size() - 384) +
                                     " bytes from byte 384, is more than the " +
                                     std::to_string(src_dat.size() - 385) +
                                     " bytes a merge keeps of damaged messages");
}

// A long message must not be taken for a damaged one: its count is past 512 but still has three
// digits. The right-justified number keeps its leading blanks in the output.
TEST(Unpacking, LongAndRightJustifiedMessagesAreTaken) {
    Merge m;
    pg::Packet& p = m.packet();
    pg::Message longer = msg(1, "1", std::string(128 * 600, 'z'));
    pg::Message right = msg(1, "2");
    right.right_justified = true;
    p.messages = {longer, right, msg(1, "3")};
    Output out = m.run();
    EXPECT_EQ(out.numbers(), (std::vector<std::string>{"1", "      2", "3"}));
    // The header's block, 600 blocks of text and one more. The count includes the header block
    // itself.
    EXPECT_EQ(out.header_at(128).block_count(), 602);
    expect_indexes_sound(out);
}

// A destination cut off within a message, and a source with no bytes at all, must both go through
// as ordinary input.
TEST(Unpacking, OddSizedAndEmptyMessagesFiles) {
    Merge m;
    pg::Packet& p = m.packet();
    for (int i = 0; i < 31; ++i)
        p.messages.push_back(msg(1, std::to_string(i + 1)));  // 1 + 62 blocks
    m.packet();                                               // an empty source
    m.write_all();
    Bytes dat = read_bytes(m.dir(0) + "/MESSAGES.DAT");
    ASSERT_EQ(dat.size(), 63u * 128);
    // 4096 bytes are 32 blocks: the packet header, 15 whole messages and the header of the
    // sixteenth. The 50 bytes after them are not a whole block.
    dat.resize(4096 + 50, 0x77);  // half of a message and stale bytes after
    write_bytes(m.dir(0) + "/MESSAGES.DAT", dat);
    write_bytes(m.dir(1) + "/MESSAGES.DAT", {});
    Output out = m.run_written();
    EXPECT_EQ(out.result.messages.size(), 16u);  // 32 whole blocks: 16 messages
    // The sixteenth message still takes its two blocks although its text was cut, so the file is 1
    // + 16 * 2 = 33 blocks.
    EXPECT_EQ(out.messages.size(), 128u * 33);
    // The new packet's first block is the destination's, taken over unchanged.
    EXPECT_EQ(Bytes(out.messages.begin(), out.messages.begin() + 128),
              Bytes(dat.begin(), dat.begin() + 128));
}

TEST(Unpacking, BbsIdFromControlDat) {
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
        // The lower-case name is part of the test: the file must be found in this spelling as well
        // as in capitals below.
        testsupport::write_text(t.file("control.dat"),
                                std::string("a\r\nb\r\nc\r\nd\r\n") + c.line5 + "\r\nrest\r\n");
        BbsConfig config = new_bbs_config("X");
        NamesList names;
        MergeEngine engine(testsupport::system_env(), silent_progress(), config, names,
                           {t.path(), 0, true});
        EXPECT_OK(engine.read_bbs_id(t.path()));
        EXPECT_EQ(engine.packet_bbs_id(), c.id);
    }
    TempDir t;
    testsupport::write_text(t.file("CONTROL.DAT"), "a\r\nb\r\n0,ID\r\n");
    BbsConfig config = new_bbs_config("X");
    NamesList names;
    MergeEngine engine(testsupport::system_env(), silent_progress(), config, names,
                       {t.path(), 0, true});
    EXPECT_OK(engine.read_bbs_id(t.path()));
    EXPECT_EQ(engine.packet_bbs_id(), "ID");  // the last line read stands in
    // A missing file is a failure of the step, not an empty ID, and the status keeps the system's
    // error number.
    Status missing = engine.read_bbs_id(t.file("nowhere"));
    EXPECT_EQ(missing.text(), "Unable to access file: " + t.file("nowhere/CONTROL.DAT"));
    EXPECT_EQ(missing.error(), ENOENT);
}

// A work file left from before the run is read: its messages count toward the
// maximum and, with the duplicate check on, its numbers are dupes.
TEST(Unpacking, WorkFileFromBeforeTheRunIsRead) {
    for (bool dupe_check : {true, false}) {
        Merge m;
        // With this off, the run has to read the work file it finds instead of taking the
        // directory as empty.
        m.work_dir_emptied = false;
        m.dupe_check = dupe_check;
        m.limit(1, 4);
        pg::Packet stale;
        stale.messages = {msg(1, "1"), msg(1, "2", std::string(300, 's'))};
        Bytes dat = pg::messages_dat(stale);
        std::filesystem::create_directories(m.tmp.file("WORK"));
        // A work file holds messages alone, so the 128-byte packet header is left out.
        write_bytes(m.tmp.file("WORK/001.MSG"), Bytes(dat.begin() + 128, dat.end()));
        m.packet().messages = {msg(1, "2"), msg(1, "3"), msg(1, "4")};
        // Off, the work file holds 1 2 2 3 4: the last four lose a 2 to packing.
        std::vector<std::string> kept = dupe_check ? std::vector<std::string>{"1", "2", "3", "4"}
                                                   : std::vector<std::string>{"2", "3", "4"};
        EXPECT_EQ(m.run().numbers(), kept) << dupe_check;
    }
}

// Unpacking alone: what it leaves for packing. A conference holds only the
// last messages it keeps, across packets; the older ones are counted, and
// the configuration's bits name the conferences taken.
TEST(Unpacking, LeavesTheLastMessagesEachConferenceKeeps) {
    // The unpacker is driven without the engine, so its own results can be checked before packing
    // turns them into files. It leaves them in the run object handed to it.
    TempDir t;
    BbsConfig config = new_bbs_config("DEMO");
    fit_to_conferences(config, 2);  // conference 3 is not configured
    // At most 3 messages, none older than 30 days. Six messages will pass the rules here, so the
    // maximum has to push some out.
    config.conferences[1] = {3, 30};
    config.conferences[2] = {5, 30};
    config.conference_bits.assign(1, 0);
    NamesList names;
    MergeSetup setup{t.file("WORK"), today(), true};
    setup.work_dir_emptied = true;
    PersonalIndex personal(testsupport::system_env());
    UnpackedRun run;
    Unpacker unpacker({testsupport::system_env(), silent_progress(), setup, personal, run}, config,
                      names);
    // Filled with the byte offset of each message as the packets are written, to be compared with
    // the places the unpacker records.
    std::vector<std::vector<std::uint64_t>> offsets(2);
    pg::Packet dest, source;
    dest.messages = {msg(1, "1"), msg(1, "2", std::string(400, 'x')), msg(2, "1"), msg(1, "3"),
                     msg(1, "4")};
    source.messages = {msg(1, "5"), msg(1, "4"), msg(3, "1"), msg(1, "6")};
    pg::write_packet(dest, t.file("OLD"), &offsets[0]);
    pg::write_packet(source, t.file("NEW"), &offsets[1]);
    EXPECT_OK(unpacker.unpack_messages(t.file("OLD/MESSAGES.DAT"), t.file("OLD")));
    EXPECT_OK(unpacker.unpack_messages(t.file("NEW/MESSAGES.DAT"), t.file("NEW")));
    EXPECT_EQ(unpacker.last_ordinal(), 1);
    // Nine messages are read and one is refused with conference 3. The repeated 4 still counts in
    // the total, and once more as a duplicate.
    EXPECT_EQ(unpacker.counts().run_total, 8u);  // the refused conference 3 is not counted
    EXPECT_EQ(unpacker.counts().run_dupes, 1u);

    const ConferenceWork& one = run.conferences.at(1);
    EXPECT_TRUE(one.own);
    // Messages 1 to 4, then 5 and 6, as the second 4 is dropped. Three of the six are held, so
    // three have been passed over.
    EXPECT_EQ(one.count, 6u);
    EXPECT_EQ(one.taken.passed(), 3u);
    // Held oldest first: 4 of the destination, then 5 and 6 of the source.
    const std::pair<int, std::uint64_t> held[] = {
        {0, offsets[0][4]}, {1, offsets[1][0]}, {1, offsets[1][3]}};
    ASSERT_EQ(one.taken.size(), std::size(held));
    for (std::size_t i = 0; i < one.taken.size(); ++i) {
        EXPECT_EQ(int(one.taken[i].ordinal), held[i].first) << i;
        // A held message is a packet's ordinal and a block number, not a copy of its text. Blocks
        // are 128 bytes, so the product is the offset of its header.
        EXPECT_EQ(one.taken[i].block * 128, held[i].second) << i;
    }
    EXPECT_EQ(run.conferences.at(2).taken.size(), 1u);
    // The refused conference gets no work entry, yet its message still shows in the tallies.
    EXPECT_EQ(run.conferences.count(3), 0u);
    // Bits 1 and 2 stand for the conferences taken; bit 3 stays clear.
    EXPECT_EQ(config.conference_bits[0], 0b110);
    EXPECT_EQ(run.tallies.at(3).not_configured, 1u);
    ASSERT_EQ(run.packets.size(), 2u);
    // Both files must still be open after unpacking, since the held entries point into them.
    EXPECT_TRUE(run.packets[0]->is_open() && run.packets[1]->is_open());
}

}  // namespace

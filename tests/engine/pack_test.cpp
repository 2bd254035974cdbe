// Packing: the new MESSAGES.DAT, its index and mark files, the files left
// for packing to write over, and failures while writing.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <sys/stat.h>
#include <cerrno>
#include <csignal>
#include <filesystem>

#include "engine/merge_engine.h"
#include "engine/pack.h"
#include "tests/engine/merge_fixture.h"
#include "tests/support/system_env.h"

using namespace enginetest;

namespace {

TEST(Packing, KeepsTheLastMessagesAfterDupesOfEachOther) {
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

TEST(Packing, ReaderMarksFollowTheMessages) {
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

// A vote between two messages, as BBSes send them: in no index and no mark
// file. PERSONAL.NDX names the vote; the mark file marks the second indexed
// message.
TEST(Packing, VotesAreKeptButListedInNoIndexAndNoMarkFile) {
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

TEST(Packing, NoHeaderBlockGivesNulBlock) {
    Merge m;
    m.packet();
    m.write_all();
    write_bytes(m.dir(0) + "/MESSAGES.DAT", {});
    Output out = m.run_written();
    EXPECT_EQ(out.messages, Bytes(128, 0));
}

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
TEST(Packing, FilesLeftForPackingGiveTheSamePacket) {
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
TEST(Packing, FilesLeftForPackingThatFail) {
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
TEST(Packing, WriteFailureWhilePackingIsFatal) {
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
TEST(Packing, ReadFailureWhilePackingIsFatal) {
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

// Packing alone, from a run made by hand: the messages listed are written
// in their order, copied from their packets as taken (mark and personal
// marker from the list, not the packet), and nothing else.
TEST(Packing, WritesWhatTheRunListsFromItsPackets) {
    TempDir t;
    BbsConfig config = new_bbs_config("DEMO");
    fit_to_conferences(config, 2);
    config.conferences[1] = {10, 30};
    config.conference_bits.assign(1, 0b010);
    MergeSetup setup{t.file("WORK"), today(), true};
    setup.work_dir = dos::with_slash(setup.work_dir);
    PersonalIndex personal(testsupport::system_env());
    UnpackedRun run;
    run.has_krd = true;
    pg::Packet p;
    p.messages = {msg(1, "1"), msg(1, "2", std::string(300, 'y')), msg(1, "3")};
    std::vector<std::uint64_t> offsets;
    pg::write_packet(p, t.file("IN"), &offsets);
    run.packets.push_back(std::make_unique<BufferedFile>(testsupport::system_env()));
    ASSERT_TRUE(run.packets[0]->open(t.file("IN/MESSAGES.DAT"), BufferedFile::read_only, 4096));
    ConferenceWork& work = run.conferences[1];
    work.own = true;
    work.count = 2;
    work.taken.add({offsets[1] / 128, 0, 1, 1}, 10);  // marked, personal
    work.taken.add({offsets[0] / 128, 0, 0, 0}, 10);
    std::filesystem::create_directories(t.file("OUT"));
    Packer packer({testsupport::system_env(), silent_progress(), setup, personal, run}, config);
    PackResult result;
    EXPECT_OK(packer.pack_messages(t.file("OUT"), t.file("OUT/MESSAGES.DAT"), result));

    Bytes in = read_bytes(t.file("IN/MESSAGES.DAT"));
    Bytes out = read_bytes(t.file("OUT/MESSAGES.DAT"));
    const std::size_t second = 128 + (offsets[2] - offsets[1]);  // after the header block, 2
    ASSERT_EQ(out.size(), second + (offsets[1] - offsets[0]));
    EXPECT_TRUE(std::equal(in.begin() + long(offsets[1]) + 128, in.begin() + long(offsets[2]),
                           out.begin() + 256));
    EXPECT_TRUE(std::equal(in.begin() + long(offsets[0]) + 128, in.begin() + long(offsets[1]),
                           out.begin() + long(second) + 128));
    MessageHeader first, other;
    std::copy_n(out.begin() + 128, 128, first.bytes.begin());
    std::copy_n(out.begin() + long(second), 128, other.bytes.begin());
    EXPECT_EQ(first.message_number().substr(0, 1), "2");
    EXPECT_EQ(first.mark_flag(), 1u);  // a marked personal message keeps its mark
    EXPECT_EQ(other.message_number().substr(0, 1), "1");
    EXPECT_EQ(read_bytes(t.file("OUT/001.NDX")).size(), 10u);
    EXPECT_EQ(read_bytes(t.file("OUT/PERSONAL.NDX")).size(), 5u);
    EXPECT_EQ(read_bytes(t.file("OUT/001.KRD")), (Bytes{0x01, 0x00}));
    ASSERT_EQ(result.messages.size(), 2u);
    EXPECT_EQ(result.messages[0].origin_offset, offsets[1]);
    EXPECT_EQ(packer.counts().run_total, 2u);
    EXPECT_TRUE(run.packets.empty() && run.conferences.empty());
}

}  // namespace

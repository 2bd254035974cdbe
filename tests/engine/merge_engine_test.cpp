// Whole merges through the engine: a destination and its sources, files of
// the run that fail, and random merges whose bytes never change.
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

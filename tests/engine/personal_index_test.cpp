// PERSONAL.NDX both ways: the markers an unpacked packet's index sets on its
// messages, and the new packet's index and mark file.
#include "engine/personal_index.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/engine/merge_fixture.h"
#include "tests/support/system_env.h"
#include "tests/support/test_env.h"

using namespace enginetest;

namespace {

TEST(PersonalIndex, PersonalMessagesAndActiveByte) {
    Merge m;
    pg::Packet& dest = m.packet();
    pg::Message a = msg(3, "1"), b = msg(3, "2"), c = msg(3, "3");
    a.personal = true;
    b.active = 0xFF;  // bit 3 set by a packer, but not listed: not personal
    c.active = 0x20;
    dest.messages = {a, b, c};
    Output out = m.run();
    ASSERT_EQ(out.result.messages.size(), 3u);
    Bytes ndx = out.files["003.NDX"], personal = out.files["PERSONAL.NDX"];
    ASSERT_EQ(personal.size(), 5u);
    EXPECT_EQ(personal, Bytes(ndx.begin(), ndx.begin() + 5));
    EXPECT_EQ(out.header_at(out.result.messages[0].new_offset).active_flag(), 0xE1);
    EXPECT_EQ(out.header_at(out.result.messages[1].new_offset).active_flag(), 0xF7);
    EXPECT_EQ(out.header_at(out.result.messages[2].new_offset).active_flag(), 0x20);
}

TEST(PersonalIndex, ScanPersonalChangesOnlyMessageHeaders) {
    // Entries for block 1, a block inside a message, beyond the end, and a
    // byte offset that only the "*.RD" form reads as the first message.
    struct Case {
        Bytes entry;
        bool rd_file;
        bool first_personal;
    } cases[] = {
        {{0, 0, 0, 0x82, 0}, false, true},
        {{0, 0, 0, 0x81, 0}, false, false},
        {{0, 0, 0x40, 0x82, 0}, false, false},  // block 3: text of the first message
        {{0, 0, 0x7A, 0x8A, 0}, false, false},  // block 1000
        {{0xFF, 0xFF, 0x7F, 0xFF, 0}, false, false},
        {{128, 0, 0, 0, 0}, true, true},
        {{129, 0, 0, 0, 0}, true, false},
    };
    for (const Case& c : cases) {
        Merge m;
        pg::Packet& p = m.packet();
        p.messages = {msg(1, "1", std::string(200, 'y')), msg(1, "2")};
        m.write_all();
        write_bytes(m.dir(0) + "/PERSONAL.NDX", c.entry);
        if (c.rd_file)
            write_bytes(m.dir(0) + "/000.RD", Bytes(3, 0));
        Bytes before = read_bytes(m.dir(0) + "/MESSAGES.DAT");
        {
            MergeEngine engine(testsupport::system_env(), silent_progress(), m.config, m.names,
                               {m.tmp.path(), today(), true});
            EXPECT_OK(engine.scan_personal(m.dir(0), m.dir(0) + "/MESSAGES.DAT"));
        }
        Bytes after = read_bytes(m.dir(0) + "/MESSAGES.DAT");
        Bytes expected = before;
        if (c.first_personal)
            expected[128 + 122] = 0xE9;
        EXPECT_EQ(after, expected) << int(c.entry[0]) << " " << int(c.entry[3]);
    }
}

// Markers are held for the file they were read for: its unpacking takes
// them, any other's writes them into it first, as the engine's end does.
TEST(PersonalIndex, MarkersHeldForTheirFileAlone) {
    Merge m;
    m.packet().messages = {msg(1, "1"), msg(1, "2")};
    m.write_all();
    const std::string d = m.dir(0) + "/";
    write_bytes(d + "PERSONAL.NDX", Bytes{0, 0, 0, 0x82, 0});  // block 1: the first message
    const Bytes before = read_bytes(d + "MESSAGES.DAT");
    Bytes marked = before;
    marked[128 + 122] = 0xE9;
    {
        PersonalIndex index(testsupport::system_env());
        EXPECT_OK(index.scan(d, d + "MESSAGES.DAT", false));
        std::optional<PersonalMarkers> taken;
        EXPECT_OK(index.take(d + "MESSAGES.DAT", taken));
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->offsets, (std::vector<long long>{128}));
        EXPECT_EQ(read_bytes(d + "MESSAGES.DAT"), before) << "taken, not written";
        EXPECT_OK(index.scan(d, d + "MESSAGES.DAT", false));
        EXPECT_OK(index.take(d + "OTHER.DAT", taken));
        EXPECT_FALSE(taken);
        EXPECT_EQ(read_bytes(d + "MESSAGES.DAT"), marked) << "written when another is taken";
    }
    write_bytes(d + "MESSAGES.DAT", before);
    {
        PersonalIndex index(testsupport::system_env());
        EXPECT_OK(index.scan(d, d + "MESSAGES.DAT", false));
    }
    EXPECT_EQ(read_bytes(d + "MESSAGES.DAT"), marked) << "written at the end";
    // The new packet's entries, one mark bit each.
    PersonalIndex index(testsupport::system_env());
    index.begin_new();
    for (bool mark : {true, false, false, true, false, false, false, false, true})
        index.add_entry(mark);
    EXPECT_EQ(index.marks(), (Bytes{0x09, 0x01}));
    index.begin_new();
    EXPECT_EQ(index.marks(), (Bytes{0x00})) << "a set of no entries is one byte";
}

// An index that cannot be read to its end is a warning of the run, said by
// the program, never a line the engine writes on a screen curses owns; the
// entries read before still mark their messages.
TEST(PersonalIndex, UnreadableIndexIsAWarningOfTheRun) {
    Merge m;
    pg::Packet& p = m.packet();
    p.messages = {msg(1, "1"), msg(1, "2")};
    m.write_all();
    write_bytes(m.dir(0) + "/PERSONAL.NDX", {0, 0, 0, 0x82, 0});
    testsupport::TestEnv env;
    env.fail(testsupport::TestEnv::Op::read, "PERSONAL.NDX", 1, EIO);
    MergeEngine engine(env, silent_progress(), m.config, m.names, {m.tmp.path(), today(), true});
    testing::internal::CaptureStderr();
    EXPECT_OK(engine.scan_personal(m.dir(0), m.dir(0) + "/MESSAGES.DAT"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(env.failures(), 1);
    EXPECT_EQ(engine.warnings(), std::vector<std::string>{"Read Failed! : Input/output error"});
}

}  // namespace

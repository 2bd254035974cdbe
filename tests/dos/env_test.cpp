#include "dos/env.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/support.h"
#include "tests/support/test_env.h"

using testsupport::TempDir;
using testsupport::TestEnv;
using testsupport::write_text;

namespace {

// Writes `n` one-byte records to a new file through `env`; returns how many
// writes succeeded.
int write_bytes(dos::Env& env, const std::string& path, int n) {
    int h = env.create_file(path);
    if (h < 0)
        return -1;
    int ok = 0;
    for (int i = 0; i < n; ++i)
        ok += env.write_file(h, "x", 1) == 1;
    (void)env.close_file(h);
    return ok;
}

TEST(TestEnv, FailsTheChosenCallOfTheChosenPathOnly) {
    TempDir dir;
    TestEnv env;
    env.fail(TestEnv::Op::write, "messages.dat", 3, ENOSPC);

    EXPECT_EQ(write_bytes(env, dir.file("OTHER.DAT"), 5), 5);
    errno = 0;
    int h = env.create_file(dir.file("MESSAGES.DAT"));
    ASSERT_GE(h, 0);
    EXPECT_EQ(env.write_file(h, "a", 1), 1);
    EXPECT_EQ(env.write_file(h, "b", 1), 1);
    EXPECT_EQ(env.write_file(h, "c", 1), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(env.write_file(h, "d", 1), 1);
    EXPECT_TRUE(env.close_file(h));
    EXPECT_EQ(env.file_size(dir.file("MESSAGES.DAT")), 3);  // the failed write reached nothing
    EXPECT_EQ(env.calls(TestEnv::Op::write, "MESSAGES.DAT"), 4);
    EXPECT_EQ(env.failures(), 1);
}

TEST(TestEnv, FailsEveryCallFromTheNthWhenAsked) {
    TempDir dir;
    TestEnv env;
    env.fail(TestEnv::Op::write, "", 2, EIO, true);
    EXPECT_EQ(write_bytes(env, dir.file("A"), 4), 1);

    write_text(dir.file("OLD"), "old");
    env.fail(TestEnv::Op::rename, "OLD");
    EXPECT_FALSE(env.rename_file(dir.file("OLD"), dir.file("NEW")));
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(env.exists(dir.file("OLD")));
}

TEST(TestEnv, ManualClockAndFixedToday) {
    TestEnv env;
    env.use_manual_clock(10);
    env.wait_ticks(5);
    EXPECT_EQ(env.ticks(), 15u);
    env.advance_clock(3);
    EXPECT_EQ(env.ticks(), 18u);
    env.set_today("02-29-96");
    EXPECT_EQ(env.today_mm_dd_yy(), "02-29-96");
    env.set_today(std::nullopt);
    EXPECT_EQ(env.today_mm_dd_yy(), dos::system_env().today_mm_dd_yy());
}

TEST(PosixEnv, FindGivesTheFindersEntries) {
    TempDir dir;
    testsupport::write_text(dir.file("B.QWK"), "b");
    testsupport::write_text(dir.file("a.qwk"), "a");
    testsupport::write_text(dir.file("C.TXT"), "c");
    auto found = dos::system_env().find(dir.file("*.QWK"));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "B.QWK");
    EXPECT_EQ(found[1].name, "a.qwk");
}

}  // namespace

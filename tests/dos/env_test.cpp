/*
 * Runs the Env layer against real files in temporary directories. The failure tests arm a rule on
 * a TestEnv, giving an operation, a path ending, a call number and an errno, then make the calls
 * and compare the results and errno with the env's own call and failure counters. The File tests
 * take a handle through writing, closing, reopening and moving. FindCounter sits beneath a plain
 * EnvWrapper to show which find call reaches the layer below.
 */
#include "dos/env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tests/support/system_env.h"
#include "tests/support/test_env.h"

using testsupport::TempDir;
using testsupport::TestEnv;
using testsupport::write_text;

namespace {

// Writes `n` one-byte records to a new file through `env`; returns how many
// writes succeeded.
int write_bytes(dos::Env& env, const std::string& path, int n) {
    dos::File f = env.create(path);
    // -1 keeps a file that could not be created apart from one on which no write succeeded, which
    // gives 0.
    if (!f)
        return -1;
    int ok = 0;
    // The loop goes on after a failed write, so a rule that fires once costs one from the count
    // and a lasting one costs all that follow.
    for (int i = 0; i < n; ++i)
        ok += f.write("x", 1).ok();
    (void)f.close();  // the count of writes is what is looked at
    return ok;
}

TEST(TestEnv, FailsTheChosenCallOfTheChosenPathOnly) {
    TempDir dir;
    TestEnv env;
    // The rule is in lower case and the file below in upper case, so the match has to ignore case.
    env.fail(TestEnv::Op::write, "messages.dat", 3, ENOSPC);

    // These five writes must neither fail nor use up the rule's count, or the third write to
    // MESSAGES.DAT would not be the one that fails.
    EXPECT_EQ(write_bytes(env, dir.file("OTHER.DAT"), 5), 5);
    dos::File f = env.create(dir.file("MESSAGES.DAT"));
    ASSERT_TRUE(f);
    EXPECT_TRUE(f.write("a", 1).ok());
    EXPECT_TRUE(f.write("b", 1).ok());
    EXPECT_EQ(f.write("c", 1).error(), ENOSPC);
    EXPECT_TRUE(f.write("d", 1).ok());
    EXPECT_TRUE(f.close().ok());
    EXPECT_EQ(env.file_size(dir.file("MESSAGES.DAT")), 3);  // the failed write reached nothing
    // The failed write is counted as a call too: four calls, three bytes on disk.
    EXPECT_EQ(env.calls(TestEnv::Op::write, "MESSAGES.DAT"), 4);
    EXPECT_EQ(env.failures(), 1);
}

TEST(TestEnv, FailsEveryCallFromTheNthWhenAsked) {
    TempDir dir;
    TestEnv env;
    // The last argument makes the rule go on firing from the second write, so of four writes just
    // the first succeeds.
    env.fail(TestEnv::Op::write, "", 2, EIO, true);
    EXPECT_EQ(write_bytes(env, dir.file("A"), 4), 1);

    write_text(dir.file("OLD"), "old");
    // With call number and errno left out, the rule hits the first call and gives EIO, as the
    // checks below require.
    env.fail(TestEnv::Op::rename, "OLD");
    EXPECT_FALSE(env.rename_file(dir.file("OLD"), dir.file("NEW")));
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(env.exists(dir.file("OLD")));
}

TEST(TestEnv, ManualClockAndFixedToday) {
    TestEnv env;
    env.use_manual_clock(10);
    // Waiting moves the manual clock itself, so the sums are exact: 10 + 5 = 15, then 3 more make
    // 18.
    env.wait_ticks(5);
    EXPECT_EQ(env.ticks(), 15u);
    env.advance_clock(3);
    EXPECT_EQ(env.ticks(), 18u);
    env.set_today("02-29-96");
    EXPECT_EQ(env.today_mm_dd_yy(), "02-29-96");
    // Clearing the fixed date brings back the system's own.
    env.set_today(std::nullopt);
    EXPECT_EQ(env.today_mm_dd_yy(), testsupport::system_env().today_mm_dd_yy());
}

TEST(PosixEnv, FindGivesTheFindersEntries) {
    TempDir dir;
    testsupport::write_text(dir.file("B.QWK"), "b");
    testsupport::write_text(dir.file("a.qwk"), "a");
    testsupport::write_text(dir.file("C.TXT"), "c");
    auto found = testsupport::system_env().find(dir.file("*.QWK"));
    ASSERT_EQ(found.size(), 2u);
    // The names keep their stored case, and 'B' (0x42) comes before 'a' (0x61); a case-blind order
    // would put a.qwk first.
    EXPECT_EQ(found[0].name, "B.QWK");
    EXPECT_EQ(found[1].name, "a.qwk");
}

// Each look-up a rule names fails on its path alone, with the rule's errno,
// and answers what the real call answers for a missing file.
TEST(TestEnv, FailsTheLookUpsOfAPath) {
    TempDir dir;
    write_text(dir.file("A.QWK"), "a");
    write_text(dir.file("B.QWK"), "b");
    using Op = TestEnv::Op;
    // Each look-up runs twice on one env: the first call must answer as for no file, the second
    // must find what is there. The files therefore have to exist, or the second check could not
    // tell a spent rule from a missing file. The lambdas hold dir by reference and must not
    // outlive it.
    const struct {
        Op op;
        std::string path_end;
        std::function<bool(dos::Env&)> answers;  // true: the call answered as for no file
    } cases[] = {
        {Op::stat, "A.QWK", [&](dos::Env& e) { return !e.exists(dir.file("A.QWK")); }},
        {Op::stat, "A.QWK", [&](dos::Env& e) { return !e.is_regular_file(dir.file("A.QWK")); }},
        {Op::stat, "A.QWK", [&](dos::Env& e) { return !e.file_stamp(dir.file("A.QWK")); }},
        {Op::stat, dir.path(), [&](dos::Env& e) { return !e.is_directory(dir.path()); }},
        {Op::size, "A.QWK", [&](dos::Env& e) { return !e.file_size(dir.file("A.QWK")); }},
        {Op::find, "*.QWK", [&](dos::Env& e) { return e.find(dir.file("*.QWK")).empty(); }},
        {Op::find, "*.QWK", [&](dos::Env& e) { return !e.any_file(dir.file("*.QWK")); }},
        {Op::find, "*.QWK", [&](dos::Env& e) { return e.find_names(dir.file("*.QWK")).empty(); }},
        // A failed listing hands its reason out as an unreadable directory's.
        {Op::find, "*.QWK",
         [&](dos::Env& e) {
             int error = 0;
             return e.find(dir.file("*.QWK"), false, &error).empty() && error == EACCES;
         }},
        {Op::find, "*.QWK",
         [&](dos::Env& e) {
             int error = 0;
             return !e.any_file(dir.file("*.QWK"), &error) && error == EACCES;
         }},
        {Op::find, "*.QWK",
         [&](dos::Env& e) {
             int error = 0;
             return e.find_names(dir.file("*.QWK"), &error).empty() && error == EACCES;
         }},
    };
    for (const auto& c : cases) {
        // A new env for each row keeps rules and counts from carrying over.
        TestEnv env;
        env.fail(c.op, c.path_end, 1, EACCES);
        // Cleared so that the EACCES seen below comes from this call and not from the row before.
        errno = 0;
        EXPECT_TRUE(c.answers(env)) << c.path_end;
        EXPECT_EQ(errno, EACCES) << c.path_end;
        EXPECT_EQ(env.failures(), 1) << c.path_end;
        EXPECT_FALSE(c.answers(env)) << "only the first call fails: " << c.path_end;
    }
    TestEnv env;
    // The rule is bound to both path and operation: a stat of B.QWK passes, and so does a size
    // query on A.QWK itself.
    env.fail(Op::stat, "A.QWK");
    EXPECT_TRUE(env.exists(dir.file("B.QWK")));
    EXPECT_EQ(env.file_size(dir.file("A.QWK")), 1);
}

// An Env that counts which of the find calls it was asked.
class FindCounter : public dos::EnvWrapper {
  public:
    using EnvWrapper::EnvWrapper;
    std::vector<dos::FindEntry> find(const std::string& pattern, bool dirs = false,
                                     int* error = nullptr) override {
        ++finds;
        return EnvWrapper::find(pattern, dirs, error);
    }
    bool any_file(const std::string& pattern, int* error = nullptr) override {
        ++any;
        return EnvWrapper::any_file(pattern, error);
    }
    std::vector<std::string> find_names(const std::string& pattern, int* error = nullptr) override {
        ++names;
        return EnvWrapper::find_names(pattern, error);
    }
    int finds = 0, any = 0, names = 0;
};

TEST(EnvWrapper, ForwardsEveryFindCallAsItIs) {
    TempDir dir;
    write_text(dir.file("A.QWK"), "a");
    FindCounter counter(testsupport::system_env());
    // Without the cast, overload resolution would prefer EnvWrapper's copy constructor, since
    // FindCounter derives from EnvWrapper, and the counter would not be the env underneath.
    dos::EnvWrapper wrapper(static_cast<dos::Env&>(counter));
    EXPECT_TRUE(wrapper.any_file(dir.file("*.QWK")));
    EXPECT_EQ(wrapper.find_names(dir.file("*.QWK")), std::vector<std::string>{"A.QWK"});
    EXPECT_EQ(counter.any, 1);
    EXPECT_EQ(counter.names, 1);
    // A wrapper that answered any_file or find_names through find would show up here.
    EXPECT_EQ(counter.finds, 0);
}

TEST(File, WritesReadsAndClosesThroughItsEnv) {
    TempDir dir;
    TestEnv env;
    {
        dos::File f = env.create(dir.file("F.DAT"));
        ASSERT_TRUE(f.is_open());
        EXPECT_TRUE(f.write("0123456789", 10).ok());
        EXPECT_EQ(f.seek(4, dos::Seek::set).value, 4);
        // The cut is at length 6, not at the position 4 just sought, so "012345" is left for the
        // next block to read.
        EXPECT_TRUE(f.truncate(6).ok());
        EXPECT_TRUE(f.sync().ok());
        EXPECT_TRUE(f.close().ok());
        EXPECT_TRUE(f.close().ok()) << "a second close does nothing";
        EXPECT_EQ(f.write("x", 1).error(), EBADF);
    }
    {
        dos::File f = env.open(dir.file("f.dat"), dos::Access::read);  // case-blind
        char buf[16];
        // Asking for 16 bytes of a 6-byte file is a success with a short count, not an error.
        dos::IoCount n = f.read(buf, sizeof buf);
        ASSERT_TRUE(n.ok());
        EXPECT_EQ(std::string(buf, std::size_t(n.value)), "012345");
        dos::File moved = std::move(f);
        EXPECT_FALSE(f.is_open());
        EXPECT_TRUE(moved.is_open());
    }  // closed when it goes
    // One close is the first block's first, the other comes when moved is destroyed; the repeated
    // close and the moved-from f add none.
    EXPECT_EQ(env.calls(TestEnv::Op::close, "F.DAT"), 2);

    dos::File none = env.open(dir.file("NONE"), dos::Access::read);
    EXPECT_FALSE(none);
    EXPECT_EQ(none.error(), ENOENT);
    // open_named takes the name exactly as given, so f.dat does not reach F.DAT as it did through
    // open.
    EXPECT_EQ(env.open_named(dir.file("f.dat"), dos::Access::read).error(), ENOENT);
}

// The failures of the calls under a file reach its caller as results.
TEST(File, FailuresAreResultsWithTheirReason) {
    TempDir dir;
    using Op = TestEnv::Op;
    for (Op op : {Op::write, Op::sync, Op::close}) {
        TestEnv env;
        env.fail(op, "F.DAT", 1, ENOSPC);
        dos::File f = env.create(dir.file("F.DAT"));
        dos::IoStatus wrote = f.write("abc", 3);
        dos::IoStatus synced = f.sync();
        dos::IoStatus closed = f.close();
        // All three calls are made in each round; this picks the result of the one the rule was
        // set on.
        dos::IoStatus failed = op == Op::write ? wrote : op == Op::sync ? synced : closed;
        EXPECT_FALSE(failed.ok()) << int(op);
        EXPECT_EQ(failed.error(), ENOSPC) << int(op);
        EXPECT_EQ(env.failures(), 1);
        EXPECT_FALSE(f.is_open()) << "a failed close still gives the handle back";
    }
}

}  // namespace

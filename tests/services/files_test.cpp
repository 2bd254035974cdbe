/*
 * Exercises the trimming of blank-padded path fields, and the copying and pattern-matched deleting
 * of files, on real files in a temporary directory. The file tests lay out a small tree, call the
 * functions through an environment object, then check the returned status and what is left on
 * disk. That object is either the system environment or a TestEnv told beforehand to fail the nth
 * call of one operation on one name, which reaches errors a healthy disk would not give. Failures
 * must come back as a status text, so the wording is compared exactly.
 */
#include "services/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "kit/kit.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"
#include "tests/support/test_env.h"
#include "tests/support/test_kit.h"

namespace fs = std::filesystem;
using testsupport::file_tree;
using testsupport::read_text;
using testsupport::TempDir;
using testsupport::write_text;
using weld::Status;

namespace {

// The field ends at its eighth byte or at an earlier zero byte, whichever comes first, and the
// blanks before that end go. In the third case the text stops at the zero, so the blank after B is
// trimmed, the inner blank stays and the bytes behind the zero are ignored.
TEST(PathNames, TrimBlankFieldStaysInsideTheField) {
    struct Case {
        const char* field;  // 8 bytes of field, then a guard byte
        const char* text;
    } cases[] = {
        {"ABC     #", "ABC"},
        {"        #", ""},
        {"A B \0xx #", "A B"},
        {"ABCDEFGH#", "ABCDEFGH#"},  // fills the field: nothing written past it
    };
    for (const auto& c : cases) {
        // Eight bytes of field, the guard at index 8 and a zero at index 9. The last zero is what
        // ends the string when the field is full, which is why that case expects the guard as part
        // of its text.
        char buffer[10] = {};
        std::memcpy(buffer, c.field, 9);
        weld::trim_blank_field(buffer, 8);
        EXPECT_STREQ(buffer, c.text) << c.field;
        EXPECT_EQ(buffer[8], '#');
    }
    std::string s = "WORK/   ";
    weld::trim_blank_field(s);
    EXPECT_EQ(s, "WORK/");
}

// Every test gets its own temporary directory, so names such as A.DAT can be reused between tests.
// The kit is made headless before the test body runs, because copy_files takes it as an argument.
class Files : public ::testing::Test {
  protected:
    testsupport::TestKit test_kit_;
    void SetUp() override { kit::use_headless(test_kit_.kit); }
    TempDir t_;
};

TEST_F(Files, CopyKeepsContentsAndDate) {
    std::string data;
    // The pattern repeats every 251 bytes, which does not divide a power-of-two buffer size, so a
    // block copied twice or out of order shows up: byte 512 holds 10, not the 0 of byte 0. It also
    // covers zero bytes and line ends.
    for (int i = 0; i < 5000; ++i)
        data += char(i % 251);
    write_text(t_.file("BIG.DAT"), data);
    write_text(t_.file("EMPTY.DAT"), "");
    for (std::string name : {"BIG.DAT", "EMPTY.DAT"}) {
        // A date far in the past, so a copy stamped with the current time cannot match by chance.
        testsupport::set_file_mtime(t_.file(name), 1000000000);
        EXPECT_TRUE(
            weld::copy_file(testsupport::system_env(), t_.file(name), t_.file("COPY-" + name))
                .ok());
        EXPECT_EQ(read_text(t_.file("COPY-" + name)), read_text(t_.file(name)));
        EXPECT_EQ(testsupport::file_mtime(t_.file("COPY-" + name)), 1000000000);
    }
}

TEST_F(Files, CopyOntoTheSameNameInAnotherCase) {
    write_text(t_.file("control.dat"), "old");
    write_text(t_.file("NEW"), "new");
    EXPECT_TRUE(
        weld::copy_file(testsupport::system_env(), t_.file("NEW"), t_.file("CONTROL.DAT")).ok());
    // Exactly two entries: the copy must go into the existing control.dat and keep that spelling,
    // not add a CONTROL.DAT beside it.
    std::map<std::string, std::string> want = {{"control.dat", "new"}, {"NEW", "new"}};
    EXPECT_EQ(file_tree(t_.path()), want);

    // Onto itself: nothing is lost.
    EXPECT_TRUE(
        weld::copy_file(testsupport::system_env(), t_.file("control.dat"), t_.file("Control.Dat"))
            .ok());
    EXPECT_EQ(read_text(t_.file("control.dat")), "new");
}

TEST_F(Files, CopyReadsAReadOnlySource) {
    write_text(t_.file("RO.DAT"), "read only");
    chmod(t_.file("RO.DAT").c_str(), 0444);
    EXPECT_TRUE(
        weld::copy_file(testsupport::system_env(), t_.file("RO.DAT"), t_.file("COPY.DAT")).ok());
    EXPECT_EQ(read_text(t_.file("COPY.DAT")), "read only");
}

// A copy that fails is a status naming both files and the system's reason;
// the program goes on, and no part of a copy is left under the name.
TEST_F(Files, CopyFailuresAreStatusesAndLeaveNoPartialCopy) {
    using Op = testsupport::TestEnv::Op;
    // Several buffers' worth, so the failing call comes after a good one.
    write_text(t_.file("A.DAT"), std::string(5000, 'a'));
    const std::string a = t_.file("A.DAT"), b = t_.file("B.DAT");
    // An nth of 0 injects nothing; the last two rows get their error from the file system itself,
    // through a missing source and a missing target directory.
    struct Case {
        Op op;
        const char* on;
        int nth;
        std::string from, to, reason;
    } cases[] = {
        {Op::open, "A.DAT", 1, a, b, "Permission denied"},
        {Op::create, "B.DAT", 1, a, b, "No space left on device"},
        {Op::read, "A.DAT", 2, a, b, "Input/output error"},
        {Op::write, "B.DAT", 2, a, b, "No space left on device"},
        {Op::close, "B.DAT", 1, a, b, "No space left on device"},
        {Op::open, "", 0, t_.file("MISSING.DAT"), b, "No such file or directory"},
        {Op::open, "", 0, a, t_.file("no/dir/B.DAT"), "No such file or directory"},
    };
    // Operations not listed here (create, write and close) fail with ENOSPC, so a new row with
    // another reason needs an entry.
    const std::map<Op, int> errors = {{Op::open, EACCES}, {Op::read, EIO}};
    for (const auto& c : cases) {
        testsupport::TestEnv env;
        if (c.nth > 0)
            env.fail(c.op, c.on, c.nth, errors.count(c.op) ? errors.at(c.op) : ENOSPC);
        Status copied = weld::copy_file(env, c.from, c.to);
        EXPECT_FALSE(copied.ok()) << c.on;
        EXPECT_EQ(copied.text(), "Unable to copy " + c.from + " to " + c.to + ": " + c.reason + ".")
            << c.on;
        // Also the starting state of the next case, as most of them share B.DAT as the target.
        EXPECT_FALSE(fs::exists(c.to)) << c.on;
        EXPECT_EQ(read_text(a), std::string(5000, 'a'));
    }
}

// A failed listing is not "no files": copy_files and delete_matching say
// the directory is unreadable; a copy that fails stops copy_files.
TEST_F(Files, ListingAndCopyFailuresReachTheCaller) {
    using Op = testsupport::TestEnv::Op;
    fs::create_directories(t_.file("NEW"));
    fs::create_directories(t_.file("OLD"));
    for (const char* name : {"1.TXT", "2.TXT", "3.TXT"})
        write_text(t_.file(std::string("NEW/") + name), name);
    // The directory is named with a closing slash whichever way the caller gave it: copy_files
    // below gets NEW, delete_matching gets NEW/.
    const std::string unreadable =
        "Unreadable directory " + t_.file("NEW/") + " (Permission denied).";
    {
        testsupport::TestEnv env;
        env.fail(Op::find, "NEW/*.*", 1, EACCES);
        EXPECT_EQ(
            weld::copy_files(test_kit_.kit, env, t_.file("NEW"), t_.file("OLD"), "*.*").text(),
            unreadable);
        env.fail(Op::find, "NEW/*.TXT", 1, EACCES);
        EXPECT_EQ(weld::delete_matching(env, t_.file("NEW/"), "*.TXT").text(), unreadable);
        EXPECT_EQ(file_tree(t_.file("NEW")).size(), 3u);
    }
    testsupport::TestEnv env;
    // 1.TXT is copied before the failure and 3.TXT must not be tried after it, so the expected
    // tree relies on the files being taken in name order.
    env.fail(Op::write, "OLD/2.TXT", 1, ENOSPC);
    Status copied = weld::copy_files(test_kit_.kit, env, t_.file("NEW"), t_.file("OLD"), "*.*");
    EXPECT_EQ(copied.text(), "Unable to copy " + t_.file("NEW/2.TXT") + " to " +
                                 t_.file("OLD/2.TXT") + ": No space left on device.");
    std::map<std::string, std::string> want = {{"1.TXT", "1.TXT"}};
    EXPECT_EQ(file_tree(t_.file("OLD")), want);
    // The early return on an error must not leave a window open either.
    EXPECT_EQ(kit::window_count(test_kit_.kit), 0);
}

// The status names the file that could not be deleted, yet the files after it are still removed.
TEST_F(Files, DeleteMatchingGoesOnPastAFileTheSystemKeeps) {
    for (const char* name : {"1.MSG", "2.MSG", "3.MSG"})
        write_text(t_.file(name), name);
    testsupport::TestEnv env;
    env.fail(testsupport::TestEnv::Op::remove, "2.MSG", 1, EBUSY);
    Status deleted = weld::delete_matching(env, t_.path(), "*.MSG");
    EXPECT_EQ(deleted.text(),
              "Unable to delete " + t_.file("2.MSG") + ": Device or resource busy.");
    std::map<std::string, std::string> want = {{"2.MSG", "2.MSG"}};
    EXPECT_EQ(file_tree(t_.path()), want);
    // One call for each file, the refused one included: 2.MSG is not tried a second time.
    EXPECT_EQ(env.calls(testsupport::TestEnv::Op::remove), 3);
}

// The pattern *.* follows the DOS meaning and takes NOTES, which has no dot. The subdirectory and
// the dot file are passed over, although SUB.DAT would match by name.
TEST_F(Files, CopyFilesTakesMatchingNormalFiles) {
    fs::create_directories(t_.file("NEW/SUB.DAT"));
    fs::create_directories(t_.file("OLD"));
    write_text(t_.file("NEW/CONTROL.DAT"), "source control");
    write_text(t_.file("NEW/BLT-1.TXT"), "bulletin");
    write_text(t_.file("NEW/.HIDDEN.DAT"), "hidden");
    write_text(t_.file("NEW/NOTES"), "no extension");
    write_text(t_.file("OLD/control.dat"), "dest control");
    write_text(t_.file("OLD/KEEP.DAT"), "kept");
    testsupport::set_file_mtime(t_.file("NEW/BLT-1.TXT"), 1000000000);

    EXPECT_TRUE(weld::copy_files(test_kit_.kit, testsupport::system_env(), t_.file("NEW"),
                                 t_.file("OLD") + "/", "*.*")
                    .ok());
    std::map<std::string, std::string> want = {{"control.dat", "source control"},
                                               {"BLT-1.TXT", "bulletin"},
                                               {"NOTES", "no extension"},
                                               {"KEEP.DAT", "kept"}};
    EXPECT_EQ(file_tree(t_.file("OLD")), want);
    EXPECT_EQ(testsupport::file_mtime(t_.file("OLD/BLT-1.TXT")), 1000000000);
    EXPECT_EQ(kit::window_count(test_kit_.kit), 0);

    // A pattern that matches nothing is a success and leaves the target as it was.
    EXPECT_TRUE(weld::copy_files(test_kit_.kit, testsupport::system_env(), t_.file("NEW"),
                                 t_.file("OLD"), "*.BAD")
                    .ok());
    EXPECT_EQ(file_tree(t_.file("OLD")), want);
}

TEST_F(Files, DeleteMatchingLeavesReadOnlyFilesDirectoriesAndLinks) {
    std::string d = t_.file("WORK");
    fs::create_directories(d + "/001.MSG");
    write_text(d + "/002.MSG", "");
    write_text(d + "/003.msg", "");
    write_text(d + "/KEEP.TXT", "keep");
    write_text(d + "/LOCKED.MSG", "locked");
    // Removing a file on a POSIX system depends on the directory's permissions, not the file's, so
    // the mode alone would not keep LOCKED.MSG; it has to be passed over deliberately.
    chmod((d + "/LOCKED.MSG").c_str(), 0444);
    write_text(d + "/.HIDDEN.MSG", "");
    write_text(t_.file("target.msg"), "outside");
    fs::create_symlink(t_.file("target.msg"), d + "/LINK.MSG");

    EXPECT_TRUE(weld::delete_matching(testsupport::system_env(), d, "*.MSG").ok());
    std::map<std::string, std::string> want = {{"001.MSG", "<dir>"},
                                               {"KEEP.TXT", "keep"},
                                               {"LOCKED.MSG", "locked"},
                                               {".HIDDEN.MSG", ""},
                                               {"LINK.MSG", "<link>"}};
    EXPECT_EQ(file_tree(d), want);
    EXPECT_EQ(read_text(t_.file("target.msg")), "outside");

    // Even the widest pattern takes only KEEP.TXT; the directory, the read-only file, the dot file
    // and the link survive again.
    EXPECT_TRUE(weld::delete_matching(testsupport::system_env(), d + "/", "*.*").ok());
    want.erase("KEEP.TXT");
    EXPECT_EQ(file_tree(d), want);
}

// The kept listing of the directory follows the files deleted: the names
// gone miss, with at most one more read of the directory for them all, and a
// file someone else then makes is still found.
TEST_F(Files, DeleteMatchingKeepsTheListingOfItsDirectory) {
    dos::PosixEnv& env = testsupport::system_env();
    std::string d = t_.file("WORK");
    fs::create_directories(d);
    for (const char* name : {"1.MSG", "2.MSG", "KEEP.TXT"})
        write_text(d + "/" + name, name);
    ASSERT_TRUE(env.exists(d + "/1.msg"));  // a case-blind look-up keeps the listing

    EXPECT_TRUE(weld::delete_matching(env, d, "*.MSG").ok());
    // Taken after the deletion, so only reads caused by the three look-ups below count towards the
    // limit of one.
    auto before = env.directory_reads();
    EXPECT_FALSE(env.exists(d + "/1.msg"));
    EXPECT_FALSE(env.exists(d + "/2.Msg"));
    EXPECT_TRUE(env.exists(d + "/keep.txt"));
    EXPECT_LE(env.directory_reads() - before, 1u);

    // Written without going through env, so the listing kept from the look-ups above is out of
    // date and has to be noticed as such.
    write_text(d + "/2.MSG", "theirs");
    EXPECT_TRUE(env.exists(d + "/2.msg"));
}

}  // namespace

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
#include "tests/support/test_env.h"
#include "tests/support/test_kit.h"

namespace fs = std::filesystem;
using testsupport::file_tree;
using testsupport::read_text;
using testsupport::TempDir;
using testsupport::write_text;

namespace {

// A fatal error ends the program with its text in the error window, or on
// standard output before the screen starts; both reach standard error here
// so a death test can match it.
void dump_screen() {
    for (int row = 0; row < kit::screen_rows(); ++row)
        std::fprintf(stderr, "%s\n", kit::screen_row(row).c_str());
}
void expose_fatal_text() {
    dup2(2, 1);
    std::atexit(dump_screen);
}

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

class Files : public ::testing::Test {
  protected:
    testsupport::TestKit test_kit_;
    void SetUp() override { kit::use_headless(); }
    TempDir t_;
};

TEST_F(Files, CopyKeepsContentsAndDate) {
    std::string data;
    for (int i = 0; i < 5000; ++i)
        data += char(i % 251);
    write_text(t_.file("BIG.DAT"), data);
    write_text(t_.file("EMPTY.DAT"), "");
    for (std::string name : {"BIG.DAT", "EMPTY.DAT"}) {
        testsupport::set_file_mtime(t_.file(name), 1000000000);
        EXPECT_EQ(weld::copy_file(dos::system_env(), t_.file(name), t_.file("COPY-" + name)), 1);
        EXPECT_EQ(read_text(t_.file("COPY-" + name)), read_text(t_.file(name)));
        EXPECT_EQ(testsupport::file_mtime(t_.file("COPY-" + name)), 1000000000);
    }
}

TEST_F(Files, CopyOntoTheSameNameInAnotherCase) {
    write_text(t_.file("control.dat"), "old");
    write_text(t_.file("NEW"), "new");
    weld::copy_file(dos::system_env(), t_.file("NEW"), t_.file("CONTROL.DAT"));
    std::map<std::string, std::string> want = {{"control.dat", "new"}, {"NEW", "new"}};
    EXPECT_EQ(file_tree(t_.path()), want);

    // Onto itself: nothing is lost.
    weld::copy_file(dos::system_env(), t_.file("control.dat"), t_.file("Control.Dat"));
    EXPECT_EQ(read_text(t_.file("control.dat")), "new");
}

TEST_F(Files, CopyReadsAReadOnlySource) {
    write_text(t_.file("RO.DAT"), "read only");
    chmod(t_.file("RO.DAT").c_str(), 0444);
    EXPECT_EQ(weld::copy_file(dos::system_env(), t_.file("RO.DAT"), t_.file("COPY.DAT")), 1);
    EXPECT_EQ(read_text(t_.file("COPY.DAT")), "read only");
}

TEST_F(Files, CopyFailuresEndTheProgramNamingTheFile) {
    write_text(t_.file("A.DAT"), "a");
    std::string missing = t_.file("MISSING.DAT");
    std::string nowhere = t_.file("no/dir/A.DAT");
    EXPECT_EXIT(
        (expose_fatal_text(), weld::copy_file(dos::system_env(), missing, t_.file("B.DAT"))),
        testing::ExitedWithCode(1), "Unable to access file: " + missing);
    EXPECT_EXIT(
        (expose_fatal_text(), weld::copy_file(dos::system_env(), t_.file("A.DAT"), nowhere)),
        testing::ExitedWithCode(1), "Unable to access file: " + nowhere);
}

TEST_F(Files, CopyEndsNamingTheFileWhoseReadOrWriteFailed) {
    using Op = testsupport::TestEnv::Op;
    // Several buffers' worth, so the failing call comes after a good one.
    write_text(t_.file("A.DAT"), std::string(5000, 'a'));
    struct Case {
        Op op;
        std::string on;
        std::string shown;
    } cases[] = {
        {Op::read, "A.DAT", "Unable to access file: " + t_.file("A.DAT")},
        {Op::write, "B.DAT", "Unable to access file: " + t_.file("B.DAT") + " \\(No space left"},
        {Op::close, "B.DAT", "Unable to access file: " + t_.file("B.DAT") + " \\(No space left"},
    };
    for (const auto& c : cases) {
        testsupport::TestEnv env;
        env.fail(c.op, c.on, c.op == Op::close ? 1 : 2, ENOSPC);
        EXPECT_EXIT((expose_fatal_text(), weld::copy_file(env, t_.file("A.DAT"), t_.file("B.DAT"))),
                    testing::ExitedWithCode(1), c.shown)
            << c.on;
    }
}

TEST_F(Files, DeleteMatchingGoesOnPastAFileTheSystemKeeps) {
    for (const char* name : {"1.MSG", "2.MSG", "3.MSG"})
        write_text(t_.file(name), name);
    testsupport::TestEnv env;
    env.fail(testsupport::TestEnv::Op::remove, "2.MSG", 1, EBUSY);
    weld::delete_matching(env, t_.path(), "*.MSG");
    std::map<std::string, std::string> want = {{"2.MSG", "2.MSG"}};
    EXPECT_EQ(file_tree(t_.path()), want);
    EXPECT_EQ(env.calls(testsupport::TestEnv::Op::remove), 3);
}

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

    weld::copy_files(dos::system_env(), t_.file("NEW"), t_.file("OLD") + "/", "*.*");
    std::map<std::string, std::string> want = {{"control.dat", "source control"},
                                               {"BLT-1.TXT", "bulletin"},
                                               {"NOTES", "no extension"},
                                               {"KEEP.DAT", "kept"}};
    EXPECT_EQ(file_tree(t_.file("OLD")), want);
    EXPECT_EQ(testsupport::file_mtime(t_.file("OLD/BLT-1.TXT")), 1000000000);
    EXPECT_EQ(kit::window_count(), 0);

    weld::copy_files(dos::system_env(), t_.file("NEW"), t_.file("OLD"), "*.BAD");
    EXPECT_EQ(file_tree(t_.file("OLD")), want);
}

TEST_F(Files, DeleteMatchingLeavesReadOnlyFilesDirectoriesAndLinks) {
    std::string d = t_.file("WORK");
    fs::create_directories(d + "/001.MSG");
    write_text(d + "/002.MSG", "");
    write_text(d + "/003.msg", "");
    write_text(d + "/KEEP.TXT", "keep");
    write_text(d + "/LOCKED.MSG", "locked");
    chmod((d + "/LOCKED.MSG").c_str(), 0444);
    write_text(d + "/.HIDDEN.MSG", "");
    write_text(t_.file("target.msg"), "outside");
    fs::create_symlink(t_.file("target.msg"), d + "/LINK.MSG");

    weld::delete_matching(dos::system_env(), d, "*.MSG");
    std::map<std::string, std::string> want = {{"001.MSG", "<dir>"},
                                               {"KEEP.TXT", "keep"},
                                               {"LOCKED.MSG", "locked"},
                                               {".HIDDEN.MSG", ""},
                                               {"LINK.MSG", "<link>"}};
    EXPECT_EQ(file_tree(d), want);
    EXPECT_EQ(read_text(t_.file("target.msg")), "outside");

    weld::delete_matching(dos::system_env(), d + "/", "*.*");
    want.erase("KEEP.TXT");
    EXPECT_EQ(file_tree(d), want);
}

}  // namespace

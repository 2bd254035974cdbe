#include "dos/dos.h"
#include "dos/env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "dos/command_line.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"

using testsupport::TempDir;
using testsupport::write_text;

namespace {

// One row: whether `name` fits `pattern`.
struct WildCase {
    const char* pattern;
    const char* name;
    bool match;
};

TEST(Wildcard, DosRules) {
    const WildCase cases[] = {
        {"*.*", "A.QWK", true},
        {"*.*", "README", true},
        {"*.*", "archive.tar.gz", true},
        {"*.Q??", "A.QWK", true},
        {"*.Q??", "A.Q1", true},
        {"*.Q??", "A.Q", true},
        {"*.Q??", "A.QWKE", false},
        {"*.q??", "a.qwk", true},
        {"*.QWK", "a.qwk", true},
        {"*.NDX", "4017.NDX", true},
        {"*.NDX", "PERSONAL.NDX", true},
        {"*.NDX", "NDX", false},
        {"*", "README", true},
        {"*", "A.QWK", false},
        {"???.NDX", "001.NDX", true},
        {"???.NDX", "01.NDX", true},
        {"???.NDX", "4017.NDX", false},
        {"A?C", "AC", false},
        {"A?C", "ABC", true},
        {"CONTROL.DAT", "control.dat", true},
        {"CONTROL.DAT", "CONTROL.DA", false},
        {"*.KRD", "personal.krd", true},
        {"W*X.SCN", "WELDSAVX.SCN", true},
        {"*.", "README", true},
        {"*.", "A.B", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dos::wildcard_match(c.pattern, c.name), c.match)
            << "pattern " << c.pattern << " name " << c.name;
    }
}

TEST(CaseBlind, LookUpAndCreate) {
    TempDir t;
    write_text(t.file("Control.Dat"), "x");
    write_text(t.file("MESSAGES.DAT"), "yy");
    struct LookCase {
        const char* asked;
        const char* found;  // nullptr: nothing
    };
    const LookCase cases[] = {
        {"CONTROL.DAT", "Control.Dat"}, {"control.dat", "Control.Dat"},
        {"Control.Dat", "Control.Dat"}, {"messages.dat", "MESSAGES.DAT"},
        {"PERSONAL.NDX", nullptr},
    };
    for (const auto& c : cases) {
        auto r = testsupport::system_env().resolve_case(t.file(c.asked));
        if (c.found) {
            ASSERT_TRUE(r) << c.asked;
            EXPECT_EQ(*r, t.file(c.found));
        } else {
            EXPECT_FALSE(r) << c.asked;
        }
    }
    EXPECT_EQ(testsupport::system_env().file_size(t.file("messages.dat")), 2);
    // Creating onto a name present in another case replaces that file.
    dos::File made = testsupport::system_env().create(t.file("CONTROL.DAT"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made.write("abc", 3).ok());
    EXPECT_TRUE(made.close().ok());
    EXPECT_EQ(testsupport::read_text(t.file("Control.Dat")), "abc");
    EXPECT_FALSE(testsupport::system_env().exists(t.file("CONTROL.DAT")) &&
                 access(t.file("CONTROL.DAT").c_str(), F_OK) == 0);
}

// Stamps a directory an hour back, as one nobody has touched lately.
void age_directory(const std::string& dir) {
    // Sets both the access and the modification time, 3600 seconds back.
    struct timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
}

// The kept listing of a directory sees what others do in it, whether the
// directory's stamp is old (trusted listing) or fresh.
TEST(CaseBlind, KeptListingSeesChangesMadeByOthers) {
    for (bool aged : {true, false}) {
        TempDir t;
        write_text(t.file("Control.Dat"), "x");
        if (aged)
            age_directory(t.path());
        EXPECT_FALSE(testsupport::system_env().exists(t.file("MESSAGES.DAT"))) << aged;
        write_text(t.file("messages.dat"), "y");
        EXPECT_EQ(testsupport::system_env().resolve_case(t.file("MESSAGES.DAT")),
                  t.file("messages.dat"))
            << aged;
        ASSERT_EQ(unlink(t.file("messages.dat").c_str()), 0);
        EXPECT_FALSE(testsupport::system_env().exists(t.file("MESSAGES.DAT"))) << aged;
        ASSERT_EQ(rename(t.file("Control.Dat").c_str(), t.file("CONTROL.dat").c_str()), 0);
        EXPECT_EQ(testsupport::system_env().resolve_case(t.file("control.dat")),
                  t.file("CONTROL.dat"))
            << aged;
        // A child program changes directories too.
        EXPECT_EQ(
            testsupport::system_env().run_child("sh", {"sh", "-c", "echo > " + t.file("a.ndx")}),
            0);
        EXPECT_EQ(testsupport::system_env().resolve_case(t.file("A.NDX")), t.file("a.ndx")) << aged;
    }
}

// A listing is trusted for misses once it was read more than one stamp tick
// after its directory's stamp: on the file systems whose stamps come from the
// kernel's clock a few milliseconds, not seconds. A miss right after a change
// still reads the directory again.
TEST(CaseBlind, ListingReadATickAfterItsStampIsTrustedForMisses) {
    TempDir t;
    struct statfs fs {};
    ASSERT_EQ(statfs(t.path().c_str(), &fs), 0);
    const auto type = static_cast<unsigned long>(fs.f_type);
    if (type != 0xEF53 && type != 0x58465342 && type != 0x9123683E && type != 0x01021994)
        GTEST_SKIP() << t.path() << " is on a file system whose stamp tick is not known here";
    write_text(t.file("Control.Dat"), "x");
    // A stamp not yet a tick old (here one ahead of the clock, so that no
    // slowness of the machine ages it) may still take a change of its tick.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const timespec stamps[2] = {now, {now.tv_sec + 1, now.tv_nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, t.path().c_str(), stamps, 0), 0);
    EXPECT_FALSE(testsupport::system_env().exists(t.file("MESSAGES.DAT")));
    auto before = testsupport::system_env().directory_reads();
    EXPECT_FALSE(testsupport::system_env().exists(t.file("MESSAGES.DAT")));
    EXPECT_EQ(testsupport::system_env().directory_reads() - before, 1u);
    // 50 ms later one read serves every miss.
    write_text(t.file("Other.Dat"), "x");
    usleep(50000);
    before = testsupport::system_env().directory_reads();
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(testsupport::system_env().exists(t.file("N" + std::to_string(i) + ".KRD")));
    EXPECT_EQ(testsupport::system_env().directory_reads() - before, 1u);
}

// Creating, renaming and deleting many files, each after a case-blind look-up
// of its name, reads their directory a few times in all, not once per file.
TEST(CaseBlind, OneReadOfADirectoryServesItsOwnChanges) {
    TempDir t;
    write_text(t.file("existing.ndx"), "x");
    age_directory(t.path());
    auto before = testsupport::system_env().directory_reads();
    for (int i = 0; i < 2000; ++i) {
        std::string name = t.file("F" + std::to_string(i) + ".NDX");
        ASSERT_FALSE(testsupport::system_env().exists(name));
        ASSERT_TRUE(testsupport::system_env().create(name).close().ok());
        ASSERT_TRUE(
            testsupport::system_env().rename_file(name, t.file("g" + std::to_string(i) + ".ndx")));
        ASSERT_EQ(testsupport::system_env().resolve_case(t.file("G" + std::to_string(i) + ".NDX")),
                  t.file("g" + std::to_string(i) + ".ndx"));
        ASSERT_TRUE(testsupport::system_env().make_directory(t.file("D" + std::to_string(i))));
        ASSERT_TRUE(testsupport::system_env().remove_directory(t.file("d" + std::to_string(i))));
    }
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(
            testsupport::system_env().delete_file(t.file("G" + std::to_string(i) + ".NDX")));
    EXPECT_EQ(testsupport::system_env().resolve_case(t.file("EXISTING.NDX")),
              t.file("existing.ndx"));
    EXPECT_FALSE(testsupport::system_env().exists(t.file("g1.NDX")));
    EXPECT_LE(testsupport::system_env().directory_reads() - before, 3u);
}

// Deleting, sizing and opening take a name as spelled when it is there and
// look it up case-blind otherwise; links answer for what they name, except
// that deleting one removes the link itself.
TEST(CaseBlind, NameAsSpelledOrFoundAnswersTheSame) {
    TempDir t;
    write_text(t.file("Marks.Krd"), "abc");
    write_text(t.file("FILE.NDX"), "12345");
    ASSERT_EQ(mkdir(t.file("SUB").c_str(), 0777), 0);
    ASSERT_EQ(symlink(t.file("SUB").c_str(), t.file("TODIR").c_str()), 0);
    ASSERT_EQ(symlink(t.file("FILE.NDX").c_str(), t.file("TOFILE").c_str()), 0);
    ASSERT_EQ(symlink(t.file("gone").c_str(), t.file("BROKEN").c_str()), 0);
    struct SizeCase {
        const char* name;
        std::optional<long long> size;
    };
    const SizeCase sizes[] = {
        {"Marks.Krd", 3},      {"MARKS.KRD", 3},         {"tofile", 5},
        {"TOFILE", 5},         {"BROKEN", std::nullopt}, {"broken", std::nullopt},
        {"SUB", std::nullopt}, {"none", std::nullopt},   {"FILE.NDX/", std::nullopt}};
    for (const auto& c : sizes)
        EXPECT_EQ(testsupport::system_env().file_size(t.file(c.name)), c.size) << c.name;
    struct OpenCase {
        const char* name;
        bool opens;
    };
    const OpenCase opens[] = {{"marks.krd", true}, {"tofile", true}, {"broken", false},
                              {"sub", false},      {"todir", false}, {"none", false}};
    for (const auto& c : opens) {
        dos::File opened = testsupport::system_env().open(t.file(c.name), dos::Access::read);
        EXPECT_EQ(opened.is_open(), c.opens) << c.name;
        if (!opened) {
            EXPECT_NE(opened.error(), 0) << c.name;
        }
    }
    struct DeleteCase {
        const char* name;
        bool deleted;
        const char* gone;  // the entry that is no more, when deleted
    };
    const DeleteCase deletes[] = {
        {"SUB", false, nullptr},          {"todir", false, nullptr},     {"TODIR", false, nullptr},
        {"FILE.NDX/", false, nullptr},    {"broken", true, "BROKEN"},    {"TOFILE", true, "TOFILE"},
        {"marks.krd", true, "Marks.Krd"}, {"Marks.Krd", false, nullptr},
    };
    for (const auto& c : deletes) {
        EXPECT_EQ(testsupport::system_env().delete_file(t.file(c.name)), c.deleted) << c.name;
        if (c.gone) {
            struct stat st {};
            EXPECT_NE(lstat(t.file(c.gone).c_str(), &st), 0) << c.name;
        }
    }
    struct stat st {};
    EXPECT_EQ(stat(t.file("SUB").c_str(), &st), 0);
    EXPECT_EQ(lstat(t.file("TODIR").c_str(), &st), 0);
    EXPECT_EQ(testsupport::system_env().file_size(t.file("FILE.NDX")),
              5);  // the link went, not its target
}

TEST(Find, NormalFilesOnly) {
    TempDir t;
    write_text(t.file("B.QWK"), "1");
    write_text(t.file("a.qwk"), "22");
    write_text(t.file(".hidden.qwk"), "3");
    mkdir(t.file("DIR.QWK").c_str(), 0777);
    symlink(t.file("B.QWK").c_str(), t.file("LINK.QWK").c_str());
    auto names = testsupport::system_env().find_names(t.dir() + "*.Q??");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "B.QWK");
    EXPECT_EQ(names[1], "a.qwk");
    auto all = testsupport::system_env().find(t.dir() + "*.*", true);
    ASSERT_FALSE(all.empty());
    int dirs = 0;
    for (const dos::FindEntry& e : all)
        dirs += e.directory;
    EXPECT_EQ(dirs, 1);
    EXPECT_TRUE(testsupport::system_env().find(t.dir() + "*.NDX").empty());
    EXPECT_TRUE(testsupport::system_env().find(t.file("nowhere") + "/*.*").empty());
    // any_file answers as find does, for the same normal files only.
    const std::pair<const char*, bool> any[] = {
        {"*.Q??", true},  {"b.qwk", true},  {"DIR.*", false},      {"LINK.*", false},
        {".hid*", false}, {"*.NDX", false}, {"nowhere/*.*", false}};
    for (const auto& [pattern, found] : any) {
        EXPECT_EQ(testsupport::system_env().any_file(t.dir() + pattern), found) << pattern;
        // find_names gives the names find gives, from the entries' types.
        std::vector<std::string> found_names;
        for (const dos::FindEntry& e : testsupport::system_env().find(t.dir() + pattern))
            found_names.push_back(e.name);
        EXPECT_EQ(testsupport::system_env().find_names(t.dir() + pattern), found_names) << pattern;
    }
}

TEST(Find, TellsAnUnreadableDirectoryFromOneWithNoMatch) {
    TempDir t;
    write_text(t.file("B.QWK"), "1");
    const std::pair<std::string, int> cases[] = {
        {t.dir() + "*.NDX", 0},
        {t.dir() + "*.QWK", 0},
        {t.file("nowhere") + "/*.*", ENOENT},
        {t.file("B.QWK") + "/*.*", ENOTDIR},
    };
    dos::Env& env = testsupport::system_env();
    for (const auto& [pattern, expected] : cases) {
        int find_error = -1, names_error = -1, any_error = -1;
        auto found = env.find(pattern, true, &find_error);
        auto names = env.find_names(pattern, &names_error);
        bool any = env.any_file(pattern, &any_error);
        EXPECT_EQ(find_error, expected) << pattern;
        EXPECT_EQ(names_error, expected) << pattern;
        EXPECT_EQ(any_error, expected) << pattern;
        if (expected != 0) {
            EXPECT_TRUE(found.empty() && names.empty() && !any) << pattern;
            EXPECT_EQ(errno, expected) << pattern;
        }
    }
}

TEST(Files, HandlesSeekAndDirectories) {
    TempDir t;
    dos::File f = testsupport::system_env().create(t.file("F.BIN"));
    ASSERT_TRUE(f);
    EXPECT_TRUE(f.write("0123456789", 10).ok());
    EXPECT_EQ(f.seek(4, dos::Seek::set).value, 4);
    char buf[8] = {};
    EXPECT_EQ(f.read(buf, 8).value, 6);
    EXPECT_EQ(std::string(buf, 6), "456789");
    EXPECT_EQ(f.read(buf, 8).value, 0);
    EXPECT_EQ(f.seek(-2, dos::Seek::end).value, 8);
    EXPECT_TRUE(f.close().ok());
    EXPECT_EQ(testsupport::system_env().open(t.file("none"), dos::Access::read).error(), ENOENT);
    EXPECT_TRUE(testsupport::system_env().make_directory(t.file("SUB/")));
    EXPECT_TRUE(testsupport::system_env().is_directory(t.file("sub")));
    EXPECT_FALSE(testsupport::system_env().is_directory(t.file("F.BIN")));
    EXPECT_FALSE(testsupport::system_env().open(t.file("SUB"), dos::Access::read));
    EXPECT_TRUE(testsupport::system_env().remove_directory(t.file("SUB/")));
    EXPECT_TRUE(testsupport::system_env().delete_file(t.file("f.bin")));
    EXPECT_FALSE(testsupport::system_env().exists(t.file("F.BIN")));
}

// Only a plain file of one link with its owner's write permission is written
// over in place, and it gets the mode of a new file; anything else is refused
// with a reason and left as it was.
TEST(Files, OpenInPlaceTakesOnlyAPlainFileOfItsOwn) {
    TempDir t;
    write_text(t.file("PLAIN"), "0123456789");
    chmod(t.file("PLAIN").c_str(), 0644);
    write_text(t.file("OUTSIDE"), "theirs");
    ASSERT_EQ(symlink(t.file("OUTSIDE").c_str(), t.file("LINK").c_str()), 0);
    write_text(t.file("TWICE"), "shared");
    ASSERT_EQ(link(t.file("TWICE").c_str(), t.file("OTHER").c_str()), 0);
    write_text(t.file("READONLY"), "kept");
    chmod(t.file("READONLY").c_str(), 0444);
    ASSERT_EQ(mkdir(t.file("DIR").c_str(), 0777), 0);
    ASSERT_EQ(mkfifo(t.file("FIFO").c_str(), 0600), 0);
    const struct {
        const char* name;
        int err;  // 0: opened
    } cases[] = {{"PLAIN", 0},      {"plain", ENOENT},    {"none", ENOENT}, {"LINK", ELOOP},
                 {"TWICE", EMLINK}, {"READONLY", EACCES}, {"DIR", EISDIR},  {"FIFO", ENXIO}};
    for (const auto& c : cases) {
        long long size = -1;
        errno = 0;
        dos::File f = testsupport::system_env().open_rewriting(t.file(c.name), size);
        if (c.err == 0) {
            ASSERT_TRUE(f) << c.name;
            EXPECT_EQ(size, 10);
            EXPECT_TRUE(f.write("ab", 2).ok());
            EXPECT_TRUE(f.close().ok());
        } else {
            EXPECT_FALSE(f) << c.name;
            EXPECT_EQ(f.error(), c.err) << c.name;
        }
    }
    EXPECT_EQ(testsupport::read_text(t.file("PLAIN")), "ab23456789");
    struct stat st {};
    ASSERT_EQ(stat(t.file("PLAIN").c_str(), &st), 0);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 07777, 0600 & ~mask);
    EXPECT_EQ(testsupport::read_text(t.file("OUTSIDE")), "theirs");
    EXPECT_EQ(testsupport::read_text(t.file("OTHER")), "shared");
    EXPECT_EQ(testsupport::read_text(t.file("READONLY")), "kept");
}

TEST(Clock, WaitingTicksLetsTheClockGoOn) {
    // A wait rounds its microseconds down, so three ticks waited are two
    // whole ticks at least.
    auto before = testsupport::system_env().ticks();
    testsupport::system_env().wait_ticks(3);
    EXPECT_GE(testsupport::system_env().ticks(), before + 2);
}

TEST(Child, ExitCodesAndSearch) {
    EXPECT_EQ(testsupport::system_env().run_child("true", {"true"}), 0);
    EXPECT_EQ(testsupport::system_env().run_child("sh", {"sh", "-c", "exit 3"}), 3);
    EXPECT_EQ(testsupport::system_env().run_child("sh", {"sh", "-c", "kill -9 $$"}), 128 + 9);
    EXPECT_EQ(testsupport::system_env().run_child("no-such-program-here", {"x"}), -1);
    TempDir t;
    write_text(t.file("tool"), "#!/bin/sh\nexit 7\n");
    chmod(t.file("tool").c_str(), 0755);
    std::string old = testsupport::system_env().current_directory();
    ASSERT_TRUE(testsupport::system_env().change_directory(t.path()));
    EXPECT_EQ(testsupport::system_env().run_child("tool", {"tool"}), 7);  // current directory first
    ASSERT_TRUE(testsupport::system_env().change_directory(old));
}

// Last comes the directory of the running program (the test's own, beside
// the build's commands): a build tree or an install works without PATH.
TEST(Child, FoundBesideTheRunningProgram) {
    std::string own = weld::running_program_directory();
    ASSERT_FALSE(own.empty());
    ASSERT_TRUE(testsupport::system_env().exists(own + "weldzip"));
    const char* old_path = std::getenv("PATH");
    std::string saved = old_path ? old_path : "";
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(testsupport::system_env().find_program("weldzip"), own + "weldzip");
    EXPECT_EQ(testsupport::system_env().run_child("sh", {"sh"}), -1);
    EXPECT_EQ(testsupport::system_env().child_error(), "not found");
    setenv("PATH", saved.c_str(), 1);
}

// With an output file the child's output and errors go there and it reads
// nothing from the terminal.
TEST(Child, OutputToAFile) {
    TempDir t;
    std::string out = t.file("OUT");
    write_text(out, "old text that must go\n");
    EXPECT_EQ(testsupport::system_env().run_child(
                  "sh", {"sh", "-c", "echo out; echo err >&2; read x || echo eof; exit 4"}, out),
              4);
    EXPECT_EQ(testsupport::read_text(out), "out\nerr\neof\n");
    EXPECT_EQ(
        testsupport::system_env().run_child("sh", {"sh", "-c", "true"}, t.file("no/such/dir/OUT")),
        -1);
    EXPECT_NE(testsupport::system_env().child_error().find("No such file"), std::string::npos)
        << testsupport::system_env().child_error();
}

}  // namespace

/*
 * Checks what a program works out as it starts: the number of a day, where its control and help
 * files lie, and whether a directory can be used. The date tests pass in their date or take it
 * from a test environment, while the lookups work on real scratch directories through the system
 * environment. Those lookups depend on the current directory and on WELDDIR, both shared by the
 * whole process, so the tests set them before the calls and put the directory back at the end.
 */
#include "services/startup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/dos.h"
#include "dos/env.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"
#include "tests/support/test_env.h"

using testsupport::TempDir;
using testsupport::write_text;

namespace {

// Day 1 is 01-01-80, and two-digit years 80 to 99 come before 00 to 79. So 12-31-99 is 20 * 365 +
// 5 leap days = 7305, and 03-01-00 is 7305 + 31 + 29 + 1 = 7366. A date that cannot be read gives
// the fallback passed in, not an error.
TEST(DayNumber, DatesAndUnreadableDates) {
    // Differs from every number expected of a readable date, so a fallback cannot be mistaken for
    // a computed day.
    const std::uint16_t today = 17000;
    struct Case {
        const char* date;
        int days;
    } cases[] = {
        {"01-01-80", 1},     {"12-31-91", 4383},  {"03-01-92", 4444},
        {"12-31-99", 7305},  {"01-01-00", 7306},  {"03-01-00", 7366},  // 2000 is a leap year
        {"01-15-26", 16817}, {"12-31-79", 36525},  // the last day the rule covers
        {" 1- 2-80", 2},                           // month and day read as atoi reads them
        {"13-01-90", today},                       // no month 13
        {"00-10-90", today}, {"02-32-90", today}, {"02-00-90", today},
        {"02-10-9x", today},  // year not two digits
        {"garbage!", today}, {"", today},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(weld::day_number(c.date, today), c.days) << c.date;
    }
}

TEST(DayNumber, TodayIsTheEnvsDate) {
    testsupport::TestEnv env;
    env.set_today("03-01-00");
    EXPECT_EQ(weld::today_day_number(env), 7366);
    env.set_today("01-15-26");
    EXPECT_EQ(weld::today_day_number(env), 16817);
}

TEST(FindProgramFile, CurrentDirectoryWinsOverVariable) {
    TempDir here, elsewhere;
    // The same name in both directories shows which one wins; the third file can be reached
    // through the variable alone.
    write_text(here.file("WELDPACK.CTL"), "a");
    write_text(elsewhere.file("WELDPACK.CTL"), "b");
    write_text(elsewhere.file("ONLY.THERE"), "c");
    std::string old = testsupport::system_env().current_directory();
    ASSERT_TRUE(testsupport::system_env().change_directory(here.path()));
    setenv("WELDDIR", elsewhere.path().c_str(), 1);
    EXPECT_EQ(weld::find_program_file(testsupport::system_env(), "WELDPACK.CTL", "WELDDIR"),
              here.file("WELDPACK.CTL"));
    // With and without a trailing separator the variable gives the same path.
    EXPECT_EQ(weld::find_program_file(testsupport::system_env(), "ONLY.THERE", "WELDDIR"),
              elsewhere.file("ONLY.THERE"));
    setenv("WELDDIR", elsewhere.dir().c_str(), 1);
    // The name is matched without regard to case, and the path returned carries the spelling found
    // on disk.
    EXPECT_EQ(weld::find_program_file(testsupport::system_env(), "only.there", "WELDDIR"),
              elsewhere.file("ONLY.THERE"));
    EXPECT_FALSE(weld::find_program_file(testsupport::system_env(), "MISSING.XYZ", "WELDDIR"));
    // A name with a directory must exist where it points.
    EXPECT_FALSE(
        weld::find_program_file(testsupport::system_env(), here.file("ONLY.THERE"), "WELDDIR"));
    unsetenv("WELDDIR");
    // Leaves the scratch directory before it is destroyed at the end of the test.
    ASSERT_TRUE(testsupport::system_env().change_directory(old));
}

TEST(CheckDirectory, Reasons) {
    TempDir t;
    write_text(t.file("plain"), "x");
    mkdir(t.file("sub").c_str(), 0777);
    // Paths are passed with their final slash, but the messages name them without it. Directory
    // names match in either case, as "SUB/" for "sub" shows, and so do the drive letters, which
    // have messages of their own.
    struct Case {
        std::string path;
        std::string unusable;  // the reason, as printed; empty: usable
    } cases[] = {
        {t.dir() + "sub/", ""},
        {t.dir() + "SUB/", ""},
        {"/", ""},
        {t.dir() + "none/", "\nDirectory " + t.dir() + "none not found!\n"},
        {t.dir() + "plain/", "\n" + t.dir() + "plain is not a valid directory!\n"},
        {"a:\\", "No floppy drives installed!\n"},
        {"B:\\", "Second foppy drive not installed!\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(weld::check_directory(testsupport::system_env(), c.path), c.unusable) << c.path;
}

// An installed program keeps its help files in PREFIX/share/weldpack, a build
// tree beside the programs; the user's own copy (current directory, PATH,
// WELDDIR) wins over both.
TEST(FindHelpFile, BesideTheProgramOrInItsShareDirectory) {
    TempDir prefix, here;
    // Built one level at a time because mkdir does not create missing parents.
    ASSERT_EQ(mkdir(prefix.file("bin").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(prefix.file("share").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(prefix.file("share/weldpack").c_str(), 0755), 0);
    write_text(prefix.file("share/weldpack/WELDPACK.HLP"), "installed");
    write_text(prefix.file("bin/WELDTUNE.HLP"), "built");
    std::string old = testsupport::system_env().current_directory();
    ASSERT_TRUE(testsupport::system_env().change_directory(here.path()));
    // A WELDDIR inherited from the caller's environment would be searched first and could hide the
    // installed file.
    unsetenv("WELDDIR");
    const std::string bin = prefix.file("bin/");

    // Only the program's own directory is passed; the share directory is reached from it as a
    // sibling of "bin".
    auto installed = weld::find_help_file(testsupport::system_env(), "WELDPACK.HLP", bin);
    ASSERT_TRUE(installed);
    EXPECT_EQ(testsupport::read_text(*installed), "installed");
    auto built = weld::find_help_file(testsupport::system_env(), "weldtune.hlp", bin);
    ASSERT_TRUE(built);
    EXPECT_EQ(testsupport::read_text(*built), "built");
    // Neither a scratch directory without help files nor an empty program directory leads to the
    // installed copy.
    EXPECT_FALSE(weld::find_help_file(testsupport::system_env(), "WELDPACK.HLP", here.dir()));
    EXPECT_FALSE(weld::find_help_file(testsupport::system_env(), "WELDPACK.HLP", ""));

    // Written only now, since a copy in the current directory would have answered all the lookups
    // above. The call that found "installed" before must now find this one.
    write_text(here.file("WELDPACK.HLP"), "own");
    auto own = weld::find_help_file(testsupport::system_env(), "WELDPACK.HLP", bin);
    ASSERT_TRUE(own);
    EXPECT_EQ(testsupport::read_text(*own), "own");
    ASSERT_TRUE(testsupport::system_env().change_directory(old));
}

}  // namespace

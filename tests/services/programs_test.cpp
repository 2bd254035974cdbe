/*
 * Runs real child processes and checks how a command becomes a word list, how a run returns its
 * result, and how the archiver and dearchiver calls arrange their arguments. Most tests go through
 * one fixture that moves into a scratch directory, puts a shell script there as the child and
 * reads back the log that script wrote, so arguments are checked as the child received them. A
 * test first sets the utility command in the shared settings, then makes the run, then reads the
 * log or output file. The current directory belongs to the whole process, so the fixture restores
 * it after each test.
 */
#include "services/programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "dos/dos.h"
#include "kit/kit.h"
#include "services/settings.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"
#include "tests/support/test_kit.h"

namespace fs = std::filesystem;
using testsupport::file_tree;
using testsupport::read_text;
using testsupport::TempDir;
using testsupport::write_text;

namespace {

// Runs in a scratch start directory on the headless kit, with a child that
// writes its arguments, whether the screen was saved, and its directory into
// CHILD.LOG, then leaves for "/" and exits with its first argument.
class Programs : public ::testing::Test {
  protected:
    testsupport::TestKit test_kit_;
    void SetUp() override {
        // Saved before anything moves. TearDown goes back there before the members are destroyed,
        // so the process is no longer inside the scratch directory when t_ goes away.
        old_cwd_ = fs::current_path();
        kit::use_headless(test_kit_.kit);
        // This is where a run returns to, whatever directory was current when it began;
        // RunsTheChildAndComesHome starts elsewhere to show it.
        s_.start_dir = t_.path();
        fs::current_path(t_.path());
        child_ = t_.file("child.sh");
        // The log is placed through $0, so it lands beside the script from any directory, while
        // WELDSAVX.SCN is looked for in the directory the child was started in. Every word is
        // closed with a bar, which keeps blanks inside a word visible: arguments 3 and two give
        // "3|two|", followed by "saved" if the screen file is there. The log is truncated on each
        // run, so it describes the latest child. The first argument has to be a number, since it
        // becomes the exit code.
        write_text(child_,
                   "#!/bin/sh\n"
                   "log=\"$(dirname \"$0\")/CHILD.LOG\"\n"
                   "for a in \"$@\"; do printf '%s|' \"$a\"; done > \"$log\"\n"
                   "if [ -f WELDSAVX.SCN ]; then echo saved >> \"$log\"; fi\n"
                   "cd /\n"
                   "exit \"${1:-0}\"\n");
        // The script is started by its path like any program, which needs the execute bit.
        chmod(child_.c_str(), 0755);
    }
    void TearDown() override { fs::current_path(old_cwd_); }
    std::string log() { return read_text(t_.file("CHILD.LOG")); }

    TempDir t_;
    std::string child_;
    fs::path old_cwd_;
    weld::ServiceSettings s_;
};

// No DOS limit of length or words: every word is kept, however many.
TEST(ArgumentList, SplitsAtBlanksWithoutLimits) {
    // The text ends in a blank, so this case also shows that a trailing blank does not add a
    // twenty-sixth word.
    std::string words25;
    std::vector<std::string> all25;
    for (int i = 1; i <= 25; ++i) {
        words25 += "w" + std::to_string(i) + " ";
        all25.push_back("w" + std::to_string(i));
    }

    // Runs of blanks separate once and blanks at the end add nothing, but a leading blank yields
    // an empty first word: " a b" gives "", "a", "b". A tab is part of a word, not a separator.
    struct Case {
        std::string command;
        std::vector<std::string> words;
        std::string console;
    } cases[] = {
        {"weldunzip -o P.QWK OLD/", {"weldunzip", "-o", "P.QWK", "OLD/"}, ""},
        {"a  b   c", {"a", "b", "c"}, ""},
        {" a b", {"", "a", "b"}, ""},
        {"a b  ", {"a", "b"}, ""},
        {"tab\tinside word", {"tab\tinside", "word"}, ""},
        {words25, all25, ""},
        {std::string(130, 'x'), {std::string(130, 'x')}, ""},
    };
    for (const auto& c : cases) {
        // Captured per case because splitting must print nothing, even for 25 words or a word of
        // 130 characters.
        testing::internal::CaptureStdout();
        weld::Command command = weld::build_argument_list(c.command);
        std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(command.words, c.words) << c.command;
        // The text keeps the command exactly as given, including the blanks that the word list
        // drops.
        EXPECT_EQ(command.text, c.command) << c.command;
        EXPECT_TRUE(command.output.empty()) << c.command;
        EXPECT_EQ(console, c.console) << c.command;
    }
    // The arguments follow as one word each, and in the text after a blank.
    weld::Command command = weld::build_argument_list("zip -a", {"/d d/P.QWK", "/w/*.*"});
    // Extra arguments bypass the splitting, so the blank in "/d d/P.QWK" survives in a single
    // word. The joined text cannot be turned back into the list: splitting it would give five
    // words instead of these four.
    EXPECT_EQ(command.words, (std::vector<std::string>{"zip", "-a", "/d d/P.QWK", "/w/*.*"}));
    EXPECT_EQ(command.text, "zip -a /d d/P.QWK /w/*.*");
}

// The pattern matches without regard to case, and the directory may be given with or without its
// final slash. Dot files and subdirectories do not count as matches, and a directory that does not
// exist gives 0, not an error.
TEST_F(Programs, FileExistsLooksForNormalFiles) {
    // Creates "dir" as well as a subdirectory whose name fits *.QWK, so that pattern has a match
    // by name that is not a normal file.
    fs::create_directories(t_.file("dir/SUB.QWK"));
    write_text(t_.file("dir/A.KRD"), "");
    write_text(t_.file("dir/.HIDDEN.NDX"), "");
    struct Case {
        std::string directory, pattern;
        int found;
    } cases[] = {
        {t_.file("dir"), "*.krd", 1}, {t_.file("dir") + "/", "A.KRD", 1},
        {t_.file("dir"), "*.NDX", 0}, {t_.file("dir"), "*.QWK", 0},
        {t_.file("none"), "*.*", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(weld::file_exists(testsupport::system_env(), c.directory, c.pattern), c.found)
            << c.directory << c.pattern;
}

// The child gets the words, runs with the screen saved beside it and gives
// its exit code; afterwards the start directory is current again, the
// screen is back and the save file is gone.
TEST_F(Programs, RunsTheChildAndComesHome) {
    fs::create_directory(t_.file("sub"));
    // The run begins outside the start directory; otherwise the check of the current directory
    // afterwards would pass even if nothing had changed it.
    fs::current_path(t_.file("sub"));
    // A marker to look for after the run, as proof that the saved screen was put back.
    kit::print_on_screen(test_kit_.kit, 5, 10, 0x1F, "desktop before");
    weld::ChildResult result =
        weld::run_program(test_kit_.kit, testsupport::system_env(), s_,
                          weld::build_argument_list(child_ + " 3 two  words"));
    EXPECT_EQ(result.code, 3);
    // A nonzero exit code is not a failure to start, so the failure text stays empty although the
    // code is 3.
    EXPECT_EQ(result.failure, "");
    // The two blanks between "two" and "words" produce no empty argument.
    EXPECT_EQ(read_text(t_.file("CHILD.LOG")), "3|two|words|saved\n");
    EXPECT_EQ(fs::current_path(), fs::path(t_.path()));
    EXPECT_FALSE(fs::exists(t_.file("sub/WELDSAVX.SCN")));
    EXPECT_NE(kit::screen_row(test_kit_.kit, 5).find("desktop before"), std::string::npos);
}

TEST_F(Programs, ReportsChildrenThatCannotStartOrAreKilled) {
    // The script sends itself signal 9, so it ends without an exit code of its own. The result is
    // then 128 plus the signal number, here 137, as shells report it.
    write_text(t_.file("killed.sh"), "#!/bin/sh\nkill -9 $$\n");
    chmod(t_.file("killed.sh").c_str(), 0755);
    struct Case {
        std::string command;
        int result;
    } cases[] = {
        {child_ + " 0", 0},
        {t_.file("killed.sh"), 128 + 9},
        {t_.file("missing.sh") + " x", -1},
        {"no-such-program-anywhere -o", -1},
        {" " + child_, -1},  // the empty first word is the program
    };
    for (const auto& c : cases) {
        weld::ChildResult run = weld::run_program(test_kit_.kit, testsupport::system_env(), s_,
                                                  weld::build_argument_list(c.command));
        EXPECT_EQ(run.code, c.result) << c.command;
        // The failure text is filled exactly when the code is -1, the child that never started. A
        // killed child did start, so it has a code and no text.
        EXPECT_EQ(run.failure.empty(), c.result != -1) << c.command;
    }
}

TEST_F(Programs, DearchiverCommandLine) {
    auto& s = s_;
    // The 0 is the child's first argument and so its exit code; it shows up at the head of each
    // logged line.
    std::string utility = child_ + " 0 -o";
    s.dearchive_utility = utility;
    // The call takes the directory before the packet, but the child receives the packet first,
    // then the directory. An empty last argument adds no word at all.
    EXPECT_EQ(weld::run_dearchiver(test_kit_.kit, testsupport::system_env(), s_, "/w/OLD/",
                                   "/d/P.QWK", "")
                  .code,
              0);
    EXPECT_EQ(log(), "0|-o|/d/P.QWK|/w/OLD/|saved\n");
    EXPECT_EQ(weld::run_dearchiver(test_kit_.kit, testsupport::system_env(), s_, "/w/", "/d/P.QWK",
                                   "CONTROL.DAT")
                  .code,
              0);
    EXPECT_EQ(log(), "0|-o|/d/P.QWK|/w/|CONTROL.DAT|saved\n");

    // A packet of 40 characters in a directory of 120 is passed whole.
    const std::string dir = "/" + std::string(119, 'd');
    // The name has 36 + 4 = 40 characters and the directory 1 + 119 = 120, which makes a path of
    // 161 with the slash. Neither has to exist, since the child just logs its words.
    const std::string packet = dir + "/" + std::string(36, 'p') + ".QWK";
    testing::internal::CaptureStdout();
    EXPECT_EQ(weld::run_dearchiver(test_kit_.kit, testsupport::system_env(), s_, dir + "/OLD/",
                                   packet, "")
                  .code,
              0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(log(), "0|-o|" + packet + "|" + dir + "/OLD/|saved\n");
}

// The packet path and the directory are one word each, whatever they hold;
// the configured command's own words are split at blanks.
TEST_F(Programs, PathsWithBlanksAreOneWordEach) {
    auto& s = s_;
    // The doubled blank in the configured command collapses, while blanks inside the paths passed
    // below must not.
    std::string unzip = child_ + " 0  -o";
    std::string zip = child_ + " 0 -a";
    s.dearchive_utility = unzip;
    s.archive_utility = zip;
    EXPECT_EQ(weld::run_dearchiver(test_kit_.kit, testsupport::system_env(), s_, "/w w/OLD/",
                                   "/d d/MY BBS.QWK", "")
                  .code,
              0);
    EXPECT_EQ(log(), "0|-o|/d d/MY BBS.QWK|/w w/OLD/|saved\n");
    EXPECT_EQ(weld::run_archiver(test_kit_.kit, testsupport::system_env(), s_, "/d d/MY BBS.QWK",
                                 "/w  w/OLD/", "*.*")
                  .code,
              0);
    EXPECT_EQ(log(), "0|-a|/d d/MY BBS.QWK|/w  w/OLD/*.*|saved\n");
}

// With an output file the screen stays as it is (nothing saved), the child's
// words go to the file, and its last lines can be told.
TEST_F(Programs, ChildrensOutputGoesToTheFile) {
    std::string talker = t_.file("talker.sh");
    // Writes more lines than the tail asks for, then one line to standard error holding an escape
    // character, a carriage return and a following empty line, so the cleaning of the tail can be
    // checked.
    write_text(talker,
               "#!/bin/sh\n"
               "if [ -f WELDSAVX.SCN ]; then echo saved; fi\n"
               "i=1; while [ $i -le 30 ]; do echo \"extracting: line $i\"; i=$((i+1)); done\n"
               "printf 'bad\\033[2Jname\\r\\n\\n' >&2\n"
               "exit 9\n");
    chmod(talker.c_str(), 0755);
    auto& s = s_;
    s.dearchive_utility = talker;
    std::string out = t_.file("ARCHIVER.OUT");
    kit::print_on_screen(test_kit_.kit, 5, 10, 0x1F, "status window");
    weld::ChildResult run = weld::run_dearchiver(test_kit_.kit, testsupport::system_env(), s_,
                                                 "/w/", "/d/P.QWK", "", out);
    EXPECT_EQ(run.code, 9);
    EXPECT_NE(kit::screen_row(test_kit_.kit, 5).find("status window"), std::string::npos);
    // The script would have printed "saved" had a screen file existed while it ran.
    EXPECT_EQ(read_text(out).find("saved"), std::string::npos);
    EXPECT_TRUE(run.failure.empty());
    EXPECT_EQ(
        weld::program_output_tail(testsupport::system_env(), out, 3),
        (std::vector<std::string>{"extracting: line 29", "extracting: line 30", "bad.[2Jname"}));
}

// A child that cannot start, or a command refused, is told naming the program.
TEST_F(Programs, StartFailuresNameTheProgram) {
    auto& s = s_;
    // An empty text stands for a run that must succeed. The message names the program alone,
    // without its "-o" option, and a packet path of 301 characters is no reason to refuse.
    struct Case {
        std::string utility, packet, text;
    } cases[] = {
        {"weldunzip-missing -o", "/d/P.QWK", "Unable to run weldunzip-missing: not found"},
        {child_ + " 0", "/d/P.QWK", ""},
        {child_ + " 0", "/" + std::string(300, 'p'), ""},
    };
    for (const Case& c : cases) {
        s.dearchive_utility = c.utility;
        // The same text is expected with the child's output on the screen and with it sent to a
        // file.
        for (const std::string& output : {std::string(), t_.file("OUT")}) {
            testing::internal::CaptureStdout();
            weld::ChildResult run = weld::run_dearchiver(test_kit_.kit, testsupport::system_env(),
                                                         s_, "/w/", c.packet, "", output);
            // The captured text is dropped on purpose; the call is needed because a new capture
            // cannot begin while one is active.
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(run.code != 0, !c.text.empty()) << c.utility;
            EXPECT_EQ(run.failure, c.text) << c.utility << " output " << output;
        }
    }
}

// The output file holds the last child's words only: one that does not
// start leaves none, not those of the child before it.
TEST_F(Programs, OutputFileStartsEmptyForEveryChild) {
    auto& s = s_;
    std::string out = t_.file("ARCHIVER.OUT");
    write_text(t_.file("talk.sh"), "#!/bin/sh\necho 'extracting: CONTROL.DAT'\n");
    chmod(t_.file("talk.sh").c_str(), 0755);
    s.dearchive_utility = t_.file("talk.sh");
    EXPECT_EQ(weld::run_dearchiver(test_kit_.kit, testsupport::system_env(), s_, "/w/", "/d/P.QWK",
                                   "", out)
                  .code,
              0);
    EXPECT_EQ(weld::program_output_tail(testsupport::system_env(), out, 5),
              std::vector<std::string>{"extracting: CONTROL.DAT"});
    // The same output path is used again, so lines of the first child would still be read below if
    // the file were not emptied before the failed start.
    s.dearchive_utility = "weldunzip-missing -o";
    EXPECT_EQ(weld::run_dearchiver(test_kit_.kit, testsupport::system_env(), s_, "/w/", "/d/P.QWK",
                                   "", out)
                  .code,
              -1);
    EXPECT_TRUE(weld::program_output_tail(testsupport::system_env(), out, 5).empty());
}

TEST_F(Programs, ArchiverCommandLineAndItsFailureBoxes) {
    auto& s = s_;
    std::string ok = child_ + " 0 -a";
    s.archive_utility = ok;
    EXPECT_EQ(weld::run_archiver(test_kit_.kit, testsupport::system_env(), s_, "/d/P.QWK",
                                 "/w/OLD/", "*.*")
                  .code,
              0);
    EXPECT_EQ(log(), "0|-a|/d/P.QWK|/w/OLD/*.*|saved\n");

    // Each box waits for a key; the headless screen shows the last one.
    std::string failing = child_ + " 7 -a";
    s.archive_utility = failing;
    // The child's code 7 is still returned after the failure box has been shown.
    EXPECT_EQ(weld::run_archiver(test_kit_.kit, testsupport::system_env(), s_, "/d/P.QWK",
                                 "/w/OLD/", "*.*")
                  .code,
              7);
    std::string shown;
    // The cells are flattened into one string without their colours, so the text is found wherever
    // the box was drawn, provided it sits on one row.
    const auto& cells = test_kit_.headless().shown();
    for (const auto& c : cells)
        shown += char(c.ch);
    EXPECT_NE(shown.find("Result: 7"), std::string::npos);
}

// The project's own commands, configured as a new control file names them,
// pack a directory and unpack it again, whole or by names.
TEST_F(Programs, PacksAndUnpacksWithTheProjectsCommands) {
    auto& s = s_;
    // Here the built programs run instead of the script, so they have to be present in the binary
    // directory.
    std::string zip = testsupport::bin_dir() + "/weldzip -a";
    std::string unzip = testsupport::bin_dir() + "/weldunzip -o";
    s.archive_utility = zip;
    s.dearchive_utility = unzip;
    fs::create_directories(t_.file("OLD"));
    write_text(t_.file("OLD/CONTROL.DAT"), "control\r\n");
    write_text(t_.file("OLD/MESSAGES.DAT"), std::string(5000, 'm'));
    write_text(t_.file("OLD/001.NDX"), "12345");
    std::string packet = t_.file("P.QWK");

    // Asserted, not just expected: the unpacking below has nothing to work on without this packet.
    ASSERT_EQ(weld::run_archiver(test_kit_.kit, testsupport::system_env(), s_, packet,
                                 t_.file("OLD") + "/", "*.*")
                  .code,
              0);
    fs::create_directories(t_.file("ALL"));
    ASSERT_EQ(weld::run_dearchiver(test_kit_.kit, testsupport::system_env(), s_,
                                   t_.file("ALL") + "/", packet, "")
                  .code,
              0);
    // Comparing whole trees catches extra files as well as missing or altered ones.
    EXPECT_EQ(file_tree(t_.file("ALL")), file_tree(t_.file("OLD")));

    fs::create_directories(t_.file("SOME"));
    // Two runs fill the same directory, one with an exact name and one with a pattern; the second
    // must leave the first one's file in place. MESSAGES.DAT matches neither and must not appear.
    ASSERT_EQ(weld::run_dearchiver(test_kit_.kit, testsupport::system_env(), s_,
                                   t_.file("SOME") + "/", packet, "CONTROL.DAT")
                  .code,
              0);
    ASSERT_EQ(weld::run_dearchiver(test_kit_.kit, testsupport::system_env(), s_,
                                   t_.file("SOME") + "/", packet, "*.NDX")
                  .code,
              0);
    std::map<std::string, std::string> want = {{"CONTROL.DAT", "control\r\n"},
                                               {"001.NDX", "12345"}};
    EXPECT_EQ(file_tree(t_.file("SOME")), want);
}

}  // namespace

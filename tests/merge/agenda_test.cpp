// Agenda mode on the real weldpack binary without a terminal: jobs run from
// agenda files, the log checked byte for byte, the merged packet unpacked
// with weldunzip and checked message by message, and the ways a run fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "dos/command_line.h"
#include "engine/packetgen/packetgen.h"
#include "formats/bbs_config.h"
#include "formats/control_record.h"
#include "merge/agenda.h"
#include "tests/merge/agenda_packets_helper.h"
#include "tests/merge/agenda_sandbox_helper.h"
#include "tests/support/agenda_log.h"
#include "tests/support/qwk_reader.h"
#include "tests/support/support.h"
#include "tests/support/test_env.h"

namespace pg = weld::packetgen;
using testsupport::Bytes;
using testsupport::TempDir;
using namespace mergetest;

namespace {

// Three jobs in one agenda show what carries over a B line: the configuration and the destination
// stay set, while the list of sources starts empty again. The second job therefore needs only its
// S line, and the third B, which has neither a C, a D nor an S line before it, fails just for want
// of a source.
TEST(Agenda, TwoJobsInLowerCaseTheSecondReusingConfigurationAndDestination) {
    Sandbox s;
    RunResult r = s.run(
        "c  DEMO.CFG\n"
        "d  DEMO.QWK\n"
        "s  ONE.QWK\n"
        "S  TWO.QWK\n"
        "B\n"
        "sk THREE.QWK\n"
        "b\n"
        "B\n");  // a third job: the sources of the second are not its own
    // The code is 1 because of the third B alone; the two jobs before it have run to the end, and
    // their results are checked below.
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.out.find('\033'), std::string::npos) << "screen output without a terminal";
    // The log shows a line as it was read except that the command letter is upper-cased: "sk
    // THREE.QWK" becomes "Sk THREE.QWK". The small k still counts as the delete flag, as the
    // missing THREE.QWK shows further down.
    EXPECT_EQ(s.log(), ok("C  DEMO.CFG") + ok("D  DEMO.QWK") + ok("S  ONE.QWK") + ok("S  TWO.QWK") +
                           s.kept_line() + ok("Sk THREE.QWK") + s.kept_line() +
                           failed("B", "the job has no S line of its own."));

    auto out = s.merged();
    // Job 1 gives 1-10 and 1-5; job 2 adds 11-15, and conference 1 keeps its last 12.
    EXPECT_EQ(numbers_of(out, 1), range(4, 15));
    EXPECT_EQ(numbers_of(out, 2), range(1, 5));
    ASSERT_EQ(out.personal.size(), 1u);
    EXPECT_EQ(out.at(out.personal[0])->number, "5");
    expect_sound(out);

    // Only the source marked K goes, and it goes although a later line of the agenda fails:
    // deletion belongs to the job that packed it, not to the run as a whole.
    EXPECT_TRUE(s.exists("SOURCE/ONE.QWK"));
    EXPECT_TRUE(s.exists("SOURCE/TWO.QWK"));
    EXPECT_FALSE(s.exists("SOURCE/THREE.QWK")) << "the K source is deleted once packed";
    EXPECT_FALSE(s.exists("WORK"));
    EXPECT_FALSE(s.exists("WELDDOSX.SCN"));
}

TEST(Agenda, DosLineEndsAndALastLineWithoutOne) {
    // CR LF line ends; the last line has no line end and keeps its "B"; a
    // Ctrl-Z ends the file.
    Sandbox s;
    RunResult r = s.run(
        "C  DEMO.CFG\r\nD  DEMO.QWK\r\nS  ONE.QWK\r\nB\x1A"
        "S  TWO.QWK\r\nB\r\n");
    // Nothing after the Ctrl-Z counts, so no unfinished job is reported and the code is 0. Had
    // TWO.QWK been merged as well, the conferences would end at 10 and 5 instead of 8 and 4.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(s.log(), ok("C  DEMO.CFG") + ok("D  DEMO.QWK") + ok("S  ONE.QWK") + s.kept_line());
    auto out = s.merged();
    EXPECT_EQ(numbers_of(out, 1), range(1, 8));
    EXPECT_EQ(numbers_of(out, 2), range(1, 4));
    expect_sound(out);
}

// One failing agenda and what it must leave in its logs. A case can name several log files, since
// an L line moves the entries that follow it. Names looked for in one of the configured
// directories are written with a leading @; names taken as typed have none.
struct EndCase {
    const char* name;
    std::string agenda;
    // log file -> its text (see Sandbox::with_directories)
    std::map<std::string, std::string> logs;
};

// Expected whenever a line ends before column 4, so for "C", "D " and also "S K", where the K is
// the flag in column 2 or 3 and not a name.
const char kNoName[] = "the line has no file name from column 4.";

// Each failure says why in the log, after the failed entry; the agenda
// ends there with exit code 1, and no job runs.
TEST(Agenda, AFailedLineEndsTheAgendaSayingWhy) {
    // The opening most cases share, together with its log, so that each case spells out only the
    // line that fails.
    const std::string job = "C  DEMO.CFG\nD  DEMO.QWK\n";
    const std::string job_log = ok("C  DEMO.CFG") + ok("D  DEMO.QWK");
    // The name is cut from column 4 whatever stands before it. In "S ONE.QWK" with one blank, the
    // O falls into column 3 and the name becomes NE.QWK, so the file is not found and this hint
    // follows the reason. A tab counts as one column and gives the same result.
    const std::string column3 = " Column 3 must be a blank (the name starts in column 4).";
    std::string many_sources;
    std::string many_log;
    // One S line more than a job may have. All of them name the same packet, so a repeated source
    // is neither refused nor folded into one; each takes a place, and the 27th fails at its own
    // line, before B is reached.
    for (int i = 0; i < 27; ++i)
        many_sources += "S  ONE.QWK\n";
    for (int i = 0; i < 26; ++i)
        many_log += ok("S  ONE.QWK");
    const EndCase cases[] = {
        {"blank line in the middle",
         "C  DEMO.CFG\n\nD  DEMO.QWK\nS  ONE.QWK\nB\n",
         {{"WELDPACK.LOG", ok("C  DEMO.CFG") + failed("", "an empty line.")}}},
        {"misspelt source packet: none of the job's sources is merged",
         job + "S  ONE.QWK\nS  ONE.QKW\nB\n",
         {{"WELDPACK.LOG", job_log + ok("S  ONE.QWK") +
                               failed("S  ONE.QKW", std::string("@SOURCE/ONE.QKW") + kNoFile)}}},
        {"configuration file missing",
         "C  NOSUCH.CFG\nD  DEMO.QWK\nS  ONE.QWK\nB\n",
         {{"WELDPACK.LOG", failed("C  NOSUCH.CFG", std::string("@CFG/NOSUCH.CFG") + kNoFile)}}},
        {"a name after ./ is looked for in the current directory",
         "C  ./DEMO.CFG\nD  DEMO.QWK\nS  ONE.QWK\nB\n",
         {{"WELDPACK.LOG", failed("C  ./DEMO.CFG", std::string("./DEMO.CFG") + kNoFile)}}},
        {"a tab for the blanks",
         job + "S\tONE.QWK\nB\n",
         {{"WELDPACK.LOG",
           job_log + failed("S\tONE.QWK", std::string("@SOURCE/NE.QWK") + kNoFile + column3)}}},
        {"one blank",
         job + "S ONE.QWK\nB\n",
         {{"WELDPACK.LOG",
           job_log + failed("S ONE.QWK", std::string("@SOURCE/NE.QWK") + kNoFile + column3)}}},
        {"trailing blanks",
         job + "S  ONE.QWK  \nB\n",
         {{"WELDPACK.LOG",
           job_log + failed("S  ONE.QWK  ",
                            std::string("@SOURCE/ONE.QWK  ") + kNoFile +
                                " The line ends in blanks, which are part of the name.")}}},
        {"a directory",
         job + "S  SUB.QWK\nB\n",
         {{"WELDPACK.LOG",
           job_log + failed("S  SUB.QWK", "@SOURCE/SUB.QWK: a directory, not a file.")}}},
        {"unknown command before the end",
         "C  DEMO.CFG\nX  DEMO.QWK\nB\n",
         {{"WELDPACK.LOG",
           ok("C  DEMO.CFG") + failed("X  DEMO.QWK", "\"X\" is no command (L, C, D, S or B).")}}},
        {"unknown command as the last line, after a job's lines",
         job + "Q\n",
         {{"WELDPACK.LOG",
           job_log + "Agenda lines 1 to 3 end without a B line: nothing merged from them.\r\n"}}},
        {"end of file before B",
         job + "S  ONE.QWK\n",
         {{"WELDPACK.LOG", job_log + ok("S  ONE.QWK") +
                               "Agenda lines 1 to 3 end without a B line: nothing merged from "
                               "them.\r\n"}}},
        {"B without a configuration",
         "D  DEMO.QWK\nS  ONE.QWK\nB\n",
         {{"WELDPACK.LOG", ok("D  DEMO.QWK") + ok("S  ONE.QWK") +
                               failed("B", "no C line names the job's configuration.")}}},
        {"B without a destination",
         "C  DEMO.CFG\nS  ONE.QWK\nb\n",
         {{"WELDPACK.LOG", ok("C  DEMO.CFG") + ok("S  ONE.QWK") +
                               failed("B", "no D line names the job's destination.")}}},
        {"B without a source",
         job + "B\n",
         {{"WELDPACK.LOG", job_log + failed("B", "the job has no S line of its own.")}}},
        {"C without argument", "C\n", {{"WELDPACK.LOG", failed("C", kNoName)}}},
        {"D without argument",
         "C  DEMO.CFG\nD \n",
         {{"WELDPACK.LOG", ok("C  DEMO.CFG") + failed("D ", kNoName)}}},
        {"S without argument",
         job + "S K\nB\n",
         {{"WELDPACK.LOG", job_log + failed("S K", kNoName)}}},
        {"27th source",
         job + many_sources + "B\n",
         {{"WELDPACK.LOG",
           job_log + many_log + failed("S  ONE.QWK", "a job merges at most 26 sources.")}}},
        {"L whose file cannot be opened",
         "L  NODIR/RUN.LOG\n" + job + "S  ONE.QWK\nB\n",
         {{"WELDPACK.LOG", failed("L  NODIR/RUN.LOG", std::string("NODIR/RUN.LOG") + kNoFile)}}},
        {"L without argument", "L\n" + job, {{"WELDPACK.LOG", failed("L", kNoName)}}},
        {"a second L that fails goes back to WELDPACK.LOG",
         "l  RUN.LOG\nC  DEMO.CFG\nL  NODIR/X.LOG\nD  DEMO.QWK\n",
         {{"RUN.LOG", ok("L  RUN.LOG") + ok("C  DEMO.CFG")},
          {"WELDPACK.LOG", failed("L  NODIR/X.LOG", std::string("NODIR/X.LOG") + kNoFile)}}},
    };
    for (const auto& c : cases) {
        // A new sandbox for each case, since logs are appended to and an earlier case's entries
        // would spoil the comparison.
        Sandbox s;
        // Needed by the case "a directory" only: the name exists, so the failure must come from
        // what it is and not from its absence.
        mkdir(s.t.file("SOURCE/SUB.QWK").c_str(), 0777);
        RunResult r = s.run(c.agenda);
        EXPECT_EQ(r.code, 1) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.name << ": nothing on standard output without a terminal";
        for (const auto& [name, text] : c.logs)
            EXPECT_EQ(s.log(name), s.with_directories(text)) << c.name << ": " << name;
        // The destination's bytes and the absence of WORK together show that the failure came
        // before any unpacking, even where S lines had been accepted.
        EXPECT_TRUE(s.dest_unchanged()) << c.name;
        EXPECT_FALSE(s.exists("WORK")) << c.name << ": a job ran";
        EXPECT_TRUE(s.exists("SOURCE/ONE.QWK")) << c.name;
    }
}

// What stays a clean end: an agenda whose every job ran, with nothing
// after its last B line but an empty or unknown last line.
TEST(Agenda, NothingLeftAfterTheLastJobEndsCleanly) {
    // With no lines waiting, an unknown last line ends the run with code 0 and leaves no trace in
    // the log. The same Q after a C and a D line is an error in the test above, so it is the
    // waiting lines that make the difference.
    for (const std::string tail : {"", "\n", "Q\n"}) {
        Sandbox s;
        RunResult r = s.run(kOneSourceJob + tail);
        EXPECT_EQ(r.code, 0) << tail << r.err;
        EXPECT_EQ(s.log(), one_source_job_log() + s.kept_line()) << tail;
    }
}

// A directory the run may not read: its reason is the system's.
TEST(Agenda, UnreadableDirectoryIsNamedWithTheSystemsReason) {
    // Permission bits do not hold root back, so the S line would succeed and the test would fail
    // for no reason of the program's.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every directory";
    Sandbox s;
    mkdir(s.t.file("LOCKED").c_str(), 0700);
    testsupport::write_text(s.t.file("LOCKED/ONE.QWK"), "");
    // Without search permission on the directory even looking up the name inside is refused, which
    // is a different reason from a file that does not exist. The packet's content does not matter,
    // as the S line fails first.
    chmod(s.t.file("LOCKED").c_str(), 0);
    RunResult r = s.run("C  DEMO.CFG\nD  DEMO.QWK\nS  LOCKED/ONE.QWK\nB\n");
    // Given back before the checks: with mode 0 its own user could not empty the directory when
    // the sandbox is cleared away.
    chmod(s.t.file("LOCKED").c_str(), 0700);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(s.log(), ok("C  DEMO.CFG") + ok("D  DEMO.QWK") +
                           failed("S  LOCKED/ONE.QWK", "LOCKED/ONE.QWK: Permission denied."));
}

// Every run starts its log with one line of its own; runs are appended.
TEST(Agenda, EachRunStartsItsLogWithItsHeading) {
    Sandbox s;
    s.run("C  NOSUCH.CFG\n");
    s.run("C  DEMO.CFG\n");
    // Read from the file itself, because the texts that other tests compare with s.log() hold no
    // headings, and here the headings are what is tested.
    std::string log = testsupport::read_text(s.t.file("WELDPACK.LOG"));
    std::vector<std::string> lines;
    // Only text closed by CR LF becomes a line. An entry that lacked its line end would not be
    // counted, and the size check below would catch it.
    for (std::size_t pos = 0, end; (end = log.find("\r\n", pos)) != std::string::npos;
         pos = end + 2)
        lines.push_back(log.substr(pos, end - pos));
    // Two lines from the first run, heading and failure, and three from the second: heading, the
    // accepted C line and the note that no B follows. The fixed indexes below rely on this count,
    // hence an assertion that stops the test.
    ASSERT_EQ(lines.size(), 5u) << log;
    const std::string agenda = std::string(", agenda ") + s.t.file("JOB.AGD") + ", ";
    for (std::size_t i : {0u, 2u}) {
        EXPECT_TRUE(testsupport::is_log_heading(lines[i])) << lines[i];
        EXPECT_EQ(lines[i].rfind(std::string("weldpack ") + weld::weld_version() + agenda, 0), 0u)
            << lines[i];
    }
    EXPECT_EQ(lines[1].rfind("Agenda line \"C  NOSUCH.CFG\" failed!", 0), 0u);
    EXPECT_EQ(lines[3], "Agenda line \"C  DEMO.CFG\" ok.");
    EXPECT_EQ(lines[4], "Agenda line 1 ends without a B line: nothing merged from it.");
}

TEST(Agenda, BbsIdMismatchEndsAtOnceLeavingTheDestinationAsItWas) {
    struct Case {
        const char* name;
        std::string agenda;
        std::string log;
    };
    // Both mismatches come to light at B, after every line was accepted. The expected texts are
    // built before a sandbox exists, so a path that lies under its folder is put in braces and
    // filled in later. CFG/DEMO.CFG in the first case has none, because a name typed with a
    // directory is logged as typed.
    const Case cases[] = {
        {"in the second source", "C  CFG/DEMO.CFG\nD  DEMO.QWK\nSK ONE.QWK\nS  OTHER.QWK\nB\n",
         ok("C  CFG/DEMO.CFG") + ok("D  DEMO.QWK") + ok("SK ONE.QWK") + ok("S  OTHER.QWK") +
             "BBS ID does not match configuration file! {SOURCE/OTHER.QWK} is of BBS \"ELSE\", "
             "CFG/DEMO.CFG of \"DEMO\".\r\n"},
        {"in the destination", "C  DEMO.CFG\nD  ELSE.QWK\nSK ONE.QWK\nB\n",
         ok("C  DEMO.CFG") + ok("D  ELSE.QWK") + ok("SK ONE.QWK") +
             "BBS ID does not match configuration file! {DEST/ELSE.QWK} is of BBS \"ELSE\", "
             "{CFG/DEMO.CFG} of \"DEMO\".\r\n"},
    };
    for (const auto& c : cases) {
        Sandbox s;
        // The second case has this packet as its destination, so its bytes are kept for comparison
        // beside those of the usual one.
        Bytes else_before = testsupport::read_bytes(s.t.file("DEST/ELSE.QWK"));
        RunResult r = s.run(c.agenda);
        EXPECT_EQ(r.code, 1) << c.name;
        std::string log = c.log;
        // Each round replaces one braced name, braces included, by its path in the sandbox:
        // {DEST/ELSE.QWK} becomes the full path of that file. The loop ends when no brace is left,
        // which requires that the sandbox's own path holds none.
        for (std::size_t at; (at = log.find('{')) != std::string::npos;) {
            std::size_t end = log.find('}', at);
            log.replace(at, end - at + 1, s.t.file(log.substr(at + 1, end - at - 1)));
        }
        EXPECT_EQ(s.log(), log) << c.name;
        // Nothing of either packet is left unpacked.
        EXPECT_FALSE(s.exists("WORK")) << c.name;
        EXPECT_TRUE(s.dest_unchanged()) << c.name;
        EXPECT_EQ(testsupport::read_bytes(s.t.file("DEST/ELSE.QWK")), else_before) << c.name;
        EXPECT_TRUE(s.exists("SOURCE/ONE.QWK")) << c.name << ": a K source of an unfinished job";
        EXPECT_FALSE(s.exists("WELDDOSX.SCN")) << c.name;
    }
}

TEST(Agenda, WorkDirectoryThatCannotBeMadeEndsTheRun) {
    // A read-only file where a directory must go: emptying leaves it, and the
    // directory cannot be created.
    const std::pair<const char*, std::string> cases[] = {
        {"WORK", "Unable to access Work directory!\r\n"},
        {"WORK/OLD", "Unable to access Destination Work directory!\r\n"},
        {"WORK/NEW", "Unable to access Source Work directory!\r\n"},
    };
    for (const auto& [blocker, text] : cases) {
        Sandbox s;
        // For the two inner directories WORK must exist first, or the blocking file could not be
        // put into it. For WORK itself the file takes the directory's name.
        if (std::string(blocker) != "WORK")
            mkdir(s.t.file("WORK").c_str(), 0777);
        testsupport::write_text(s.t.file(blocker), "x");
        chmod(s.t.file(blocker).c_str(), 0444);
        RunResult r = s.run("C  DEMO.CFG\nD  DEMO.QWK\nS  ONE.QWK\nB\n");
        EXPECT_EQ(r.code, 1) << blocker;
        // The work directories are wanted only at B, so all three lines before it are logged as
        // accepted, and the error follows as an entry without a line of its own.
        EXPECT_EQ(s.log(), ok("C  DEMO.CFG") + ok("D  DEMO.QWK") + ok("S  ONE.QWK") + text)
            << blocker;
        EXPECT_TRUE(s.dest_unchanged()) << blocker;
        EXPECT_FALSE(s.exists("WELDDOSX.SCN")) << blocker;
    }
}

TEST(Agenda, FailedArchiverKeepsPacketSourcesAndMergedMessages) {
    // The standard command false ends with a failure whatever its arguments, so merging succeeds
    // and just the packing fails. The second job in the agenda must not start: its S line is
    // absent from the expected log, and running it would empty the kept messages.
    Sandbox s("false -a");
    RunResult r = s.run("C  DEMO.CFG\nD  DEMO.QWK\nSK ONE.QWK\nB\nS  TWO.QWK\nB\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(s.log(), ok("C  DEMO.CFG") + ok("D  DEMO.QWK") + ok("SK ONE.QWK") +
                           "Unable to pack " + s.t.file("DEST/DEMO.QWK") +
                           "! The merged messages are kept in " + s.t.file("WORK/OLD") + ".\r\n");
    EXPECT_TRUE(s.dest_unchanged());
    EXPECT_TRUE(s.exists("SOURCE/ONE.QWK")) << "K source deleted although nothing was packed";
    // The merged messages are read from the work directory, as the packet still has its old
    // content. They run to 8 and 4, so ONE.QWK was merged in full before the archiver failed.
    auto kept = testsupport::read_qwk_dir(s.t.file("WORK/OLD"));
    EXPECT_EQ(numbers_of(kept, 1), range(1, 8));
    EXPECT_EQ(numbers_of(kept, 2), range(1, 4));
    expect_sound(kept);
}

// The bits of a mark file.
std::vector<int> marks_in(const std::string& path) {
    std::vector<int> on;
    Bytes b = testsupport::read_bytes(path);
    // Bit 0 of the first byte stands for the first message, with the lowest bit of a byte first. A
    // byte of 0x42 gives {1, 6}, the second and the seventh message, so the results are positions
    // counted from 0 and not message numbers.
    for (std::size_t i = 0; i < b.size() * 8; ++i)
        if (b[i / 8] >> (i % 8) & 1)
            on.push_back(int(i));
    return on;
}

TEST(Agenda, ReaderMarksOfDestinationAndSourcesSurvive) {
    struct Case {
        const char* name;
        bool dest_marks, source_marks;
        std::vector<int> expected;  // marked positions in 001.KRD
    };
    const Case cases[] = {
        // Message 2 of the destination and message 7 of the source are marked;
        // conference 1 ends as 1-8, so they are its 2nd and 7th messages.
        {"destination only", true, false, {1}},
        {"source only", false, true, {6}},
        {"both", true, true, {1, 6}},
    };
    for (const auto& c : cases) {
        Sandbox s;
        // Conference 1 from `from` to `to`, its second message marked when asked.
        auto add = [&s](int from, int to, bool marks, const std::string& target) {
            // Index 1 is the second message of the packet, so 2 in the destination with 1-5 and 7
            // in the source with 6-8. In the merged conference the source's messages come after
            // five others, which moves its mark from position 1 to position 6.
            auto p = packet(run_of(1, from, to));
            p.messages[1].marked = p.write_krd = marks;
            s.add_packet(p, target);
        };
        add(1, 5, c.dest_marks, "DEST/DEMO.QWK");
        add(6, 8, c.source_marks, "SOURCE/MARKS.QWK");

        RunResult r = s.run("C  DEMO.CFG\nD  DEMO.QWK\nS  MARKS.QWK\nB\n");
        ASSERT_EQ(r.code, 0) << c.name << r.err;
        // Unpacked by hand because the mark file itself is examined, and it lies beside the
        // message files in that directory.
        std::string dir = s.unzip("DEST/DEMO.QWK");
        auto out = testsupport::read_qwk_dir(dir);
        EXPECT_EQ(numbers_of(out, 1), range(1, 8)) << c.name;
        EXPECT_EQ(marks_in(dir + "/001.KRD"), c.expected) << c.name;
    }
}

// A de-archiver that leaves a link (symbolic or hard) under a mark file's
// name, in the destination's or the source's files: no marks are read from
// what it names, and the marks go into a new mark file of the packet, never
// through the link into the file it names.
TEST(Agenda, MarkFileThatIsALinkIsReplacedNotWrittenThrough) {
    // WORK/OLD takes the destination's files and WORK/NEW the source's. The source has a mark file
    // with no message marked, so the only mark that can survive is the destination's second
    // message: it is lost when the link displaced the destination's mark file, and stays when the
    // link is on the source's side.
    const struct {
        const char* name;
        const char* dir;   // where the link is left
        const char* link;  // the command that makes it
        std::vector<int> marks;
    } cases[] = {
        // The destination's own marks went with its mark file.
        {"symbolic link in the destination", "OLD", "ln -s", {}},
        {"hard link in the destination", "OLD", "ln", {}},
        {"symbolic link in the source", "NEW", "ln -s", {1}},
        {"hard link in the source", "NEW", "ln", {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox s;
        auto p = packet(run_of(1, 1, 5));
        p.messages[1].marked = p.write_krd = true;
        s.add_packet(p, "DEST/DEMO.QWK");
        auto source = packet(run_of(1, 6, 8));
        source.write_krd = true;  // the run carries marks
        s.add_packet(source, "SOURCE/MARKS.QWK");
        // Every bit is set, so marks read through the link would show up as extra positions in the
        // result, and marks written through it would change these bytes. Either mistake is
        // therefore visible.
        const std::string outside = s.t.file("OUTSIDE");
        const Bytes foreign(2, 0xFF);
        testsupport::write_bytes(outside, foreign);
        const std::string unzipper = s.t.file("unzipper");
        // The script unpacks with the real program first and passes on its failure. The loop then
        // leaves the last argument, the target directory, in d; if that is the directory of this
        // case, the unpacked mark file is removed and a link put in its place. The trailing slash
        // is part of the pattern.
        testsupport::write_text(
            unzipper, "#!/bin/sh\n" +
                          testsupport::shell_quote(testsupport::bin_dir() + "/weldunzip") +
                          " \"$@\" || exit $?\n"
                          "for a; do d=$a; done\n"
                          "case $d in */" +
                          c.dir + "/) rm -f \"$d/001.KRD\"; " + c.link + " " +
                          testsupport::shell_quote(outside) + " \"$d/001.KRD\";; esac\n");
        chmod(unzipper.c_str(), 0755);
        // The control file is read, one field replaced and the whole written back, so that every
        // other setting of the sandbox stays as it was.
        Bytes ctl = testsupport::read_bytes(s.t.file("WELDPACK.CTL"));
        weld::CtlRecord r;
        std::copy(ctl.begin(), ctl.end(), r.bytes().begin());
        r.set_text(weld::CtlRecord::kDearchiveUtility, weld::CtlRecord::kCommandWidth,
                   "unzipper -o");
        testsupport::write_bytes(s.t.file("WELDPACK.CTL"),
                                 Bytes(r.bytes().begin(), r.bytes().end()));

        RunResult run = s.run("C  DEMO.CFG\nD  DEMO.QWK\nS  MARKS.QWK\nB\n");
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(testsupport::read_bytes(outside), foreign);
        std::string dir = s.unzip("DEST/DEMO.QWK");
        EXPECT_EQ(numbers_of(testsupport::read_qwk_dir(dir), 1), range(1, 8));
        EXPECT_EQ(testsupport::read_bytes(dir + "/001.KRD").size(), 2u);  // 12 / 8 + 1 bytes
        EXPECT_EQ(marks_in(dir + "/001.KRD"), c.marks);
    }
}

TEST(Agenda, KSourceThatIsTheDestinationIsNotDeleted) {
    Sandbox s;
    // The source is the destination under another spelling, so comparing the names as typed would
    // not reveal it. Deleting the K source after packing would then remove the packet just
    // written.
    RunResult r = s.run("C  DEMO.CFG\nD  DEMO.QWK\nSK DEST/demo.qwk\nB\n");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(s.log(),
              ok("C  DEMO.CFG") + ok("D  DEMO.QWK") + ok("SK DEST/demo.qwk") + s.kept_line());
    ASSERT_TRUE(s.exists("DEST/DEMO.QWK"));
    auto out = s.merged();
    // Merging the packet with itself adds nothing: the numbers stay 1-5 and 1-3, with no message
    // twice.
    EXPECT_EQ(numbers_of(out, 1), range(1, 5));
    EXPECT_EQ(numbers_of(out, 2), range(1, 3));
}

// Names typed in another letter case find their files, and the packet that
// is written again keeps the spelling of the one it replaces.
TEST(Agenda, NamesInAnotherCaseFindTheirFilesAndKeepTheirSpelling) {
    Sandbox s;
    RunResult r = s.run("c  demo.cfg\nd  demo.qwk\nsk one.qwk\nS  SOURCE/two.qwk\nb\n", "job.agd");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(s.log(), ok("C  demo.cfg") + ok("D  demo.qwk") + ok("Sk one.qwk") +
                           ok("S  SOURCE/two.qwk") + s.kept_line());
    // The directories are listed because the exact spelling matters here. The order of such a
    // listing is not defined, so both lists are sorted before they are compared.
    std::vector<std::string> dest, source;
    for (const auto& e : std::filesystem::directory_iterator(s.t.file("DEST")))
        dest.push_back(e.path().filename().string());
    for (const auto& e : std::filesystem::directory_iterator(s.t.file("SOURCE")))
        source.push_back(e.path().filename().string());
    std::sort(dest.begin(), dest.end());
    std::sort(source.begin(), source.end());
    // DEMO.QWK keeps its capitals although the agenda says demo.qwk, and the old packet stays
    // beside it as a hidden file. In the other list ONE.QWK is gone, so the k flag also works on a
    // name found in another case.
    EXPECT_EQ(dest, (std::vector<std::string>{".DEMO.QWK.weldbak", "DEMO.QWK", "ELSE.QWK"}));
    EXPECT_EQ(source, (std::vector<std::string>{"OTHER.QWK", "THREE.QWK", "TWO.QWK"}));
    auto out = s.merged();
    EXPECT_EQ(numbers_of(out, 1), range(1, 10));
    EXPECT_EQ(numbers_of(out, 2), range(1, 5));
    expect_sound(out);
}

TEST(Agenda, WithoutAnyLogFileTheEntriesGoToStandardError) {
    Sandbox s;
    // A directory under the log's name rules out WELDPACK.LOG, and the L line names a file in a
    // directory that does not exist. With both gone, standard error takes the entries, which end
    // in a plain line feed there.
    mkdir(s.t.file("WELDPACK.LOG").c_str(), 0777);  // cannot be opened for appending
    RunResult r = s.run("C  DEMO.CFG\nL  NODIR/X.LOG\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(testsupport::without_log_headings(r.err),
              "WELDPACK.LOG: not a regular file, so not a log. The log goes to standard error.\n"
              "Agenda line \"C  DEMO.CFG\" ok.\n"
              "Agenda line \"L  NODIR/X.LOG\" failed! NODIR/X.LOG: No such file or directory.\n");
}

TEST(Agenda, EntriesTheLogCannotTakeGoToStandardError) {
    Sandbox s;
    testsupport::TestEnv env;  // a full disk under the log
    env.fail(testsupport::TestEnv::Op::write, "FULL.LOG", 1, ENOSPC, true);
    RunResult r = s.run_on(env, "L  FULL.LOG\nC  DEMO.CFG\nD  DEMO.QWK\nS  ONE.QWK\nB\n");
    // The code stays 0: losing the log does not fail a merge. The L line is logged as ok too,
    // because opening the file works and only the writing fails. No entry is lost, not even the
    // one on the kept old packet.
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(testsupport::without_log_headings(r.err),
              "Agenda line \"L  FULL.LOG\" ok.\nAgenda line \"C  DEMO.CFG\" ok.\n"
              "Agenda line \"D  DEMO.QWK\" ok.\nAgenda line \"S  ONE.QWK\" ok.\n" +
                  s.with_directories("The old packet is kept as @DEST/.DEMO.QWK.weldbak.\n"));
}

TEST(Agenda, AgendaFileIsReadWholeOrRefused) {
    testsupport::TempDir t;
    testsupport::write_text(t.file("JOB.AGD"), "C  DEMO.CFG\nB\n");
    mkdir(t.file("DIR.AGD").c_str(), 0777);
    testsupport::TestEnv env;
    // The file is found in another letter case and returned unchanged. An empty optional stands
    // for every refusal: a directory, a missing file and, below, a read that fails halfway.
    EXPECT_EQ(weld::read_agenda_file(env, t.file("job.agd")), "C  DEMO.CFG\nB\n");
    EXPECT_EQ(weld::read_agenda_file(env, t.file("DIR.AGD")), std::nullopt);
    EXPECT_EQ(weld::read_agenda_file(env, t.file("NONE.AGD")), std::nullopt);
    // A read error is no shorter agenda.
    env.fail(testsupport::TestEnv::Op::read, "JOB.AGD");
    EXPECT_EQ(weld::read_agenda_file(env, t.file("JOB.AGD")), std::nullopt);
}

// Lines as the agenda reader hands them out: pieces of at most 99
// characters, only a line end dropped, the command upper-cased.
TEST(AgendaLines, PiecesLineEndsAndColumns) {
    const std::string long_arg(96, 'x');  // "C  " + 96 characters: a 99-character piece
    struct Expect {
        std::string shown;
        char command;
        bool delete_flag;
        std::string argument;
        bool at_end;
    };
    weld::AgendaReader reader;
    reader.assign("sk A.QWK\r\nC  " + long_arg + "\nb\n\nL  LAST.LOG");
    // The second line fills a piece exactly, 3 + 96 = 99 characters, so its line end is left over
    // and comes out as an empty line with command 0. The fifth entry is a truly empty line and
    // looks the same. at_end turns true together with the last piece, before next() has returned
    // false.
    const Expect expected[] = {
        {"Sk A.QWK", 'S', true, "A.QWK", false},
        {"C  " + long_arg, 'C', false, long_arg, false},
        {"", 0, false, "", false},  // the rest of that line: its line end
        {"B", 'B', false, "", false},
        {"", 0, false, "", false},
        {"L  LAST.LOG", 'L', false, "LAST.LOG", true},
    };
    std::string raw;
    // The order of the entries matters, as one reader moves on with each round; a missing piece
    // would shift all the rest, so the test stops there.
    for (const auto& e : expected) {
        ASSERT_TRUE(reader.next(raw)) << e.shown;
        weld::AgendaLine line = weld::parse_agenda_line(raw);
        EXPECT_EQ(line.shown, e.shown);
        EXPECT_EQ(line.command, e.command) << e.shown;
        EXPECT_EQ(line.delete_flag, e.delete_flag) << e.shown;
        EXPECT_EQ(line.argument, e.argument) << e.shown;
        EXPECT_EQ(reader.at_end(), e.at_end) << e.shown;
    }
    EXPECT_FALSE(reader.next(raw));
}

}  // namespace

namespace {

// A stand-in for weldunzip or weldzip in the folder: it notes whether a swap
// file lies beside it while it runs, then hands over to the real program.
void write_wrapper(const std::string& dir, const std::string& name, const std::string& real) {
    // The pattern is tried in the directory the child runs in, and the result is appended, so
    // CHILDREN.LOG lists the calls in order. exec makes the real program's exit code the wrapper's
    // own. The name goes into the script unquoted, so it must be a plain word.
    std::string path = dir + "/" + name;
    testsupport::write_text(path,
                            "#!/bin/sh\n"
                            "if ls WSWP[0-9][0-9][0-9][0-9] >/dev/null 2>&1; then s=swapped;"
                            " else s=plain; fi\n"
                            "echo \"" +
                                name +
                                " $s\" >> CHILDREN.LOG\n"
                                "exec " +
                                testsupport::shell_quote(testsupport::bin_dir() + "/" + real) +
                                " \"$@\"\n");
    chmod(path.c_str(), 0755);
}

}  // namespace

// With "Swap during shell" the de-archiver and the archiver run swapped: the
// swap file exists while each runs and is gone afterwards, and the merge is
// the same.
TEST(Agenda, SwappedChildrenMergeAsUnswappedOnes) {
    Sandbox s;
    write_wrapper(s.t.path(), "unzipper", "weldunzip");
    write_wrapper(s.t.path(), "zipper", "weldzip");
    Bytes ctl = testsupport::read_bytes(s.t.file("WELDPACK.CTL"));
    weld::CtlRecord r;
    std::copy(ctl.begin(), ctl.end(), r.bytes().begin());
    r.set_text(weld::CtlRecord::kArchiveUtility, weld::CtlRecord::kCommandWidth, "zipper -a");
    r.set_text(weld::CtlRecord::kDearchiveUtility, weld::CtlRecord::kCommandWidth, "unzipper -o");
    r.bytes()[weld::CtlRecord::kSwapShell] = 'Y';
    testsupport::write_bytes(s.t.file("WELDPACK.CTL"), Bytes(r.bytes().begin(), r.bytes().end()));

    RunResult run = s.run("C  DEMO.CFG\nD  DEMO.QWK\nS  ONE.QWK\nS  TWO.QWK\nB\n");
    EXPECT_EQ(run.code, 0) << run.err;
    // One line for each child in the order of the work: the destination and the two sources are
    // unpacked, then the result is packed once. "plain" in any line would mean that this child ran
    // without a swap file.
    EXPECT_EQ(testsupport::read_text(s.t.file("CHILDREN.LOG")),
              "unzipper swapped\nunzipper swapped\nunzipper swapped\nzipper swapped\n");
    auto leftovers = testsupport::file_tree(s.t.path());
    for (const auto& [name, contents] : leftovers)
        EXPECT_NE(name.rfind("WSWP", 0), 0u) << name << " left behind";
    auto out = s.merged();
    // The same numbers as an unswapped merge of these two sources gives: 1-10 and 1-5.
    EXPECT_EQ(numbers_of(out, 1), range(1, 10));
    EXPECT_EQ(numbers_of(out, 2), range(1, 5));
    expect_sound(out);
}

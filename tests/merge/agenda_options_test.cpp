// weldpack's options of an agenda run: --dry-run goes up to the replacement
// of each packet and changes nothing; --summary prints each job's table on
// standard output also without a terminal.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "formats/control_record.h"
#include "tests/merge/agenda_packets_helper.h"
#include "tests/merge/agenda_sandbox_helper.h"
#include "tests/support/support.h"

using namespace mergetest;

namespace {

// One job of two sources, the first deleted once merged.
const char kJob[] = "C  DEMO.CFG\nD  DEMO.QWK\nSK ONE.QWK\nS  TWO.QWK\nB\n";

// Every file of the folder but the log, which a dry run writes, and what
// the test itself writes.
std::map<std::string, std::string> tree_without_log(const Sandbox& s) {
    auto tree = testsupport::file_tree(s.t.path());
    // Before the first run none of the three files exists, and erasing a missing name does
    // nothing, so the same call serves before and after a run.
    for (const char* name : {"WELDPACK.LOG", "stderr.txt", "JOB.AGD"})
        tree.erase(name);
    return tree;
}

// The names whose contents differ between two trees.
std::string differences(const std::map<std::string, std::string>& a,
                        const std::map<std::string, std::string>& b) {
    std::string names;
    // This pass covers the names in `a`, whether missing from `b` or with other contents. With a =
    // {x:1, y:2} and b = {y:3, z:4} it gives "x y ", and the pass below adds "z ".
    for (const auto& [name, text] : a) {
        auto it = b.find(name);
        if (it == b.end() || it->second != text)
            names += name + " ";
    }
    for (const auto& entry : b) {
        if (!a.count(entry.first))
            names += entry.first + " ";
    }
    return names;
}

// The tables of the printed report: its lines without those naming a job,
// the dry run or the backup.
std::string tables_of(const std::string& out) {
    std::string tables;
    std::size_t pos = 0;
    while (pos < out.size()) {
        std::size_t end = out.find('\n', pos);
        // The newline stays with its line. A last line without one ends at out.size(), which also
        // ends the loop: "a\nb" gives "a\n", then "b".
        end = end == std::string::npos ? out.size() : end + 1;
        std::string line = out.substr(pos, end - pos);
        // rfind with position 0 can match only at the start of the line, so a table row that holds
        // these words further on is kept.
        if (line.rfind("Job ", 0) != 0 && line.rfind("The old packet", 0) != 0)
            tables += line;
        pos = end;
    }
    return tables;
}

// The dry run has to come first: the real run deletes ONE.QWK and replaces DEMO.QWK, and the
// tables can only be compared if both runs start from the same packets.
TEST(AgendaOptions, DryRunChangesNothingAndPrintsWhatTheRealRunPrints) {
    Sandbox s;
    const auto before = tree_without_log(s);
    s.options = "--dry-run";
    RunResult dry = s.run(kJob);
    ASSERT_EQ(dry.code, 0) << dry.err;
    EXPECT_EQ(differences(tree_without_log(s), before), "") << "a dry run changed these";
    EXPECT_NE(dry.out.find("Job 1: " + s.t.file("DEST/DEMO.QWK") + " (dry run: not replaced)\n"),
              std::string::npos)
        << dry.out;
    const std::string log = s.log();
    // Log lines end in "\r\n", the printed ones in "\n". The heading has two Src columns because
    // kJob names two sources.
    EXPECT_NE(log.find("Dry run: " + s.t.file("DEST/DEMO.QWK") +
                       " is not replaced, no source deleted.\r\n"
                       " Conf Before  Src 1  Src 2   Kept"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("The old packet is kept"), std::string::npos) << log;

    s.options = "--summary";
    RunResult real = s.run(kJob);
    ASSERT_EQ(real.code, 0) << real.err;
    EXPECT_FALSE(s.exists("SOURCE/ONE.QWK"));
    EXPECT_NE(real.out.find("Job 1: " + s.t.file("DEST/DEMO.QWK") +
                            "\n Conf Before  Src 1  Src 2   Kept"),
              std::string::npos)
        << real.out;
    EXPECT_NE(real.out.find("The old packet is kept as " + s.t.file("DEST/.DEMO.QWK.weldbak")),
              std::string::npos)
        << real.out;
    // The runs differ in the ending of the job line and in the line about the old packet, so both
    // are dropped before comparing.
    EXPECT_EQ(tables_of(real.out), tables_of(dry.out));
    // DEMO.QWK brings 1-5, ONE.QWK 4-8 and TWO.QWK 9-10. With the repeated 4 and 5 merged that is
    // 1 to 10, below the limit of 12, so no message is dropped for number.
    EXPECT_EQ(numbers_of(s.merged(), 1), range(1, 10));
}

TEST(AgendaOptions, SummaryTellsAFailedJobAndWithoutItNothingIsPrinted) {
    Sandbox s;
    s.options = "--summary";
    // OTHER.QWK is made with the id ELSE while the job's target is DEMO.QWK, and the run is
    // expected to end with 1.
    RunResult r = s.run("C  DEMO.CFG\nD  DEMO.QWK\nS  OTHER.QWK\nB\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "Job 1 failed, see WELDPACK.LOG.\n");

    Sandbox quiet;
    RunResult q = quiet.run(kJob);
    EXPECT_EQ(q.code, 0) << q.err;
    EXPECT_EQ(q.out, "");
}

// Sandbox::run puts the options unquoted before the argument, so the shell splits them and each
// case hands weldpack two agenda names. The expected end is code 2 with DEMO.QWK untouched.
TEST(AgendaOptions, OptionsNeedOneAgenda) {
    struct Case {
        std::string options, argument;
    } cases[] = {{"--dry-run JOB.AGD", "JOB.AGD"}, {"--summary extra.agd", "JOB.AGD"}};
    for (const Case& c : cases) {
        Sandbox s;
        s.options = c.options;
        RunResult r = s.run(kJob, c.argument);
        EXPECT_EQ(r.code, 2) << c.options;
        EXPECT_NE(r.err.find("need one AGENDA"), std::string::npos) << r.err;
        EXPECT_TRUE(s.dest_unchanged());
    }
}

}  // namespace

namespace {

// A control file found through WELDDIR takes its relative directories from
// its own directory, whatever the current one is.
TEST(AgendaOptions, RelativeDirectoriesOfAControlFileFoundThroughWelddir) {
    // Sandbox::run can't serve here, as it changes to the sandbox folder and removes WELDDIR; the
    // command is built by hand below.
    Sandbox s;
    auto ctl = testsupport::read_bytes(s.t.file("WELDPACK.CTL"));
    weld::CtlRecord r;
    // The constructor wrote exactly one record's bytes, so the copy fits. Starting from them keeps
    // the archiver and option bytes while only the four directories change.
    std::copy(ctl.begin(), ctl.end(), r.bytes().begin());
    using R = weld::CtlRecord;
    for (const auto& [offset, name] : {std::pair<std::size_t, const char*>{R::kDestPath, "DEST/"},
                                       {R::kSourcePath, "SOURCE/"},
                                       {R::kWorkPath, "WORK/"},
                                       {R::kCfgPath, "CFG/"}})
        r.set_text(offset, R::kPathWidth, name);
    testsupport::write_bytes(s.t.file("WELDPACK.CTL"),
                             testsupport::Bytes(r.bytes().begin(), r.bytes().end()));
    testsupport::write_text(s.t.file("JOB.AGD"), kOneSourceJob);
    const std::string elsewhere = s.t.file("elsewhere");
    ASSERT_EQ(testsupport::run_command("mkdir " + testsupport::shell_quote(elsewhere)), 0);
    std::string out;
    // The agenda is named by its full path because the current directory is elsewhere. Standard
    // error joins `out`, so a failure shows its message.
    int code = testsupport::run_command(
        "cd " + testsupport::shell_quote(elsewhere) +
            " && env PATH=" + testsupport::shell_quote(testsupport::bin_dir() + ":/usr/bin:/bin") +
            " WELDDIR=" + testsupport::shell_quote(s.t.path()) + " " +
            testsupport::shell_quote(testsupport::bin_dir() + "/weldpack") + " " +
            testsupport::shell_quote(s.t.file("JOB.AGD")) + " </dev/null 2>&1",
        &out);
    EXPECT_EQ(code, 0) << out << testsupport::read_text(elsewhere + "/WELDPACK.LOG");
    EXPECT_FALSE(s.exists("SOURCE/ONE.QWK"));
    // The sandbox doesn't create WORK, so finding none means the run left none behind.
    EXPECT_FALSE(s.exists("WORK"));
    EXPECT_EQ(numbers_of(s.merged(), 1), range(1, 8));
}

}  // namespace

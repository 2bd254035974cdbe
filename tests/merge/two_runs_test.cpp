// Two agenda runs of the real weldpack at once: on one work directory, and
// on one destination packet from two work directories. One merges; the
// other stops at once with exit code 1, naming the run that holds what it
// needs, and touches nothing of it. AgendaRun again on its own, it merges: no
// message is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "tests/merge/agenda_packets_helper.h"
#include "tests/merge/agenda_sandbox_helper.h"
#include "tests/support/support.h"

using namespace mergetest;
using testsupport::shell_quote;

namespace {

// An archiver that holds the run, and so its locks, until the other run has
// said why it stopped (a line in one of the runs' error files under `root`),
// however slowly the machine starts that run; after a minute it packs
// anyway, so two runs that both merge still end. It is found in the run's
// current directory.
void make_archiver_slow(const std::string& dir, const std::string& root) {
    const std::string one = shell_quote(root + "/run1.err"), two = shell_quote(root + "/run2.err");
    testsupport::write_text(dir + "/slowzip", "#!/bin/sh\nn=0\nwhile [ ! -s " + one +
                                                  " ] && [ ! -s " + two +
                                                  " ] && [ $n -lt 1200 ]; do\n"
                                                  "    sleep 0.05; n=$((n + 1))\ndone\n"
                                                  "exec weldzip \"$@\"\n");
    chmod((dir + "/slowzip").c_str(), 0755);
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct AgendaRun {
    std::string dir;     // where it starts (its WELDPACK.CTL)
    std::string agenda;  // a file name in `dir`
    int code = -1;
    long pid = 0;
    std::string err = {};
};

// Starts the two runs `delay_ms` apart and waits for both.
void run_both(Sandbox& s, AgendaRun& a, AgendaRun& b, int delay_ms) {
    std::string script;
    int n = 0;
    for (AgendaRun* r : {&a, &b}) {
        const std::string tag = s.t.file("run" + std::to_string(++n));
        if (n == 2)
            script += "sleep " + std::to_string(delay_ms / 1000.0) + "\n";
        script += "(cd " + shell_quote(r->dir) + " && exec env -u WELDDIR PATH=" +
                  shell_quote(testsupport::bin_dir() + ":/usr/bin:/bin") + " " +
                  shell_quote(testsupport::bin_dir() + "/weldpack") + " " + shell_quote(r->agenda) +
                  " </dev/null >/dev/null 2>" + shell_quote(tag + ".err") + ") &\np" +
                  std::to_string(n) + "=$!\necho $p" + std::to_string(n) + " >" +
                  shell_quote(tag + ".pid") + "\n";
    }
    script += "wait $p1; echo $? >" + shell_quote(s.t.file("run1.code")) + "\n";
    script += "wait $p2; echo $? >" + shell_quote(s.t.file("run2.code")) + "\n";
    testsupport::write_text(s.t.file("both.sh"), script);
    ASSERT_EQ(testsupport::run_command("sh " + shell_quote(s.t.file("both.sh"))), 0);
    n = 0;
    for (AgendaRun* r : {&a, &b}) {
        const std::string tag = s.t.file("run" + std::to_string(++n));
        r->code = std::stoi(testsupport::read_text(tag + ".code"));
        r->pid = std::stol(testsupport::read_text(tag + ".pid"));
        r->err = testsupport::read_text(tag + ".err");
    }
}

// Which of the two merged; the other must have stopped, naming the winner
// as the holder of `what` (a path of the winner's run, given the runs).
void expect_one_merged(const AgendaRun& a, const AgendaRun& b, const std::string& what_a,
                       const std::string& what_b, const AgendaRun*& winner,
                       const AgendaRun*& loser) {
    ASSERT_TRUE((a.code == 0) != (b.code == 0)) << a.code << " " << b.code << a.err << b.err;
    winner = a.code == 0 ? &a : &b;
    loser = a.code == 0 ? &b : &a;
    EXPECT_EQ(loser->code, 1);
    EXPECT_EQ(winner->err, "");
    const std::string& what = winner == &a ? what_a : what_b;
    EXPECT_EQ(loser->err, what + " is in use by another run (weldpack " + winner->agenda +
                              ", process " + std::to_string(winner->pid) +
                              "). The job is not run.\n");
}

TEST(TwoRuns, OnOneWorkDirectoryOneMergesTheOtherStops) {
    for (int delay : {0, 5, 50}) {
        SCOPED_TRACE("second run " + std::to_string(delay) + " ms later");
        Sandbox s("slowzip -a");
        make_archiver_slow(s.t.path(), s.t.path());
        // A second destination of the same BBS, as the first was.
        testsupport::write_bytes(s.t.file("DEST/COPY.QWK"), s.dest_before);
        testsupport::write_text(s.t.file("ONE.AGD"), "C  DEMO.CFG\nD  DEMO.QWK\nSK ONE.QWK\nB\n");
        testsupport::write_text(s.t.file("TWO.AGD"), "C  DEMO.CFG\nD  COPY.QWK\nSK TWO.QWK\nB\n");
        AgendaRun a{s.t.path(), "ONE.AGD"}, b{s.t.path(), "TWO.AGD"};
        run_both(s, a, b, delay);
        const AgendaRun *winner, *loser;
        expect_one_merged(a, b, s.t.file("WORK"), s.t.file("WORK"), winner, loser);
        if (!winner)
            continue;

        // The loser's destination and source are as they were; the winner's
        // merge is whole.
        const bool one_won = winner == &a;
        const std::string lost_dest = one_won ? "DEST/COPY.QWK" : "DEST/DEMO.QWK";
        const std::string won_dest = one_won ? "DEST/DEMO.QWK" : "DEST/COPY.QWK";
        EXPECT_EQ(testsupport::read_bytes(s.t.file(lost_dest)), s.dest_before);
        EXPECT_TRUE(s.exists(one_won ? "SOURCE/TWO.QWK" : "SOURCE/ONE.QWK"));
        EXPECT_FALSE(s.exists(one_won ? "SOURCE/ONE.QWK" : "SOURCE/TWO.QWK"));
        auto won = testsupport::read_qwk_dir(s.unzip(won_dest));
        EXPECT_EQ(numbers_of(won, 1), one_won ? range(1, 8) : range(1, 5) + range(9, 10));
        expect_sound(won);

        // The loser's job, run again alone, merges.
        EXPECT_EQ(s.run(testsupport::read_text(s.t.file(loser->agenda))).code, 0);
        auto late = testsupport::read_qwk_dir(s.unzip(lost_dest));
        EXPECT_EQ(numbers_of(late, 1), one_won ? range(1, 5) + range(9, 10) : range(1, 8));
        for (auto name : {"DEST/.demo.qwk.weldlock", "DEST/.copy.qwk.weldlock", "WORK"})
            EXPECT_FALSE(s.exists(name)) << name;
    }
}

TEST(TwoRuns, OnOneDestinationFromTwoWorkDirectoriesOneMergesTheOtherStops) {
    for (int delay : {0, 5, 50}) {
        SCOPED_TRACE("second run " + std::to_string(delay) + " ms later");
        Sandbox s("slowzip -a");
        make_archiver_slow(s.t.path(), s.t.path());
        // A second set-up with a work directory of its own; the same DEST/.
        mkdir(s.t.file("B").c_str(), 0777);
        make_archiver_slow(s.t.file("B"), s.t.path());
        testsupport::Bytes ctl = testsupport::read_bytes(s.t.file("WELDPACK.CTL"));
        const std::string work = s.t.file("B/WORK/");
        std::fill(ctl.begin() + 110, ctl.begin() + 156, 0);
        std::copy(work.begin(), work.end(), ctl.begin() + 110);
        testsupport::write_bytes(s.t.file("B/WELDPACK.CTL"), ctl);
        testsupport::write_text(s.t.file("ONE.AGD"), "C  DEMO.CFG\nD  DEMO.QWK\nSK ONE.QWK\nB\n");
        testsupport::write_text(s.t.file("B/TWO.AGD"), "C  DEMO.CFG\nD  DEMO.QWK\nSK TWO.QWK\nB\n");
        AgendaRun a{s.t.path(), "ONE.AGD"}, b{s.t.file("B"), "TWO.AGD"};
        run_both(s, a, b, delay);
        const AgendaRun *winner, *loser;
        const std::string dest = s.t.file("DEST/DEMO.QWK");
        expect_one_merged(a, b, dest, dest, winner, loser);
        if (!winner)
            continue;
        const bool one_won = winner == &a;
        EXPECT_TRUE(s.exists(one_won ? "SOURCE/TWO.QWK" : "SOURCE/ONE.QWK"));
        EXPECT_EQ(numbers_of(s.merged(), 1), one_won ? range(1, 8) : range(1, 5) + range(9, 10));
        EXPECT_FALSE(s.exists(one_won ? "B/WORK" : "WORK")) << "the loser made its work directory";

        // Both sources in the end: no lost update.
        const AgendaRun& again = *loser;
        std::string out;
        EXPECT_EQ(
            testsupport::run_command("cd " + shell_quote(again.dir) + " && env -u WELDDIR PATH=" +
                                         shell_quote(testsupport::bin_dir() + ":/usr/bin:/bin") +
                                         " weldpack " + again.agenda + " </dev/null 2>&1",
                                     &out),
            0)
            << out << testsupport::read_text(again.dir + "/WELDPACK.LOG");
        auto merged = s.merged();
        auto numbers = numbers_of(merged, 1);  // in the order the jobs ran
        std::sort(numbers.begin(), numbers.end(), [](const std::string& a, const std::string& b) {
            return std::stoi(a) < std::stoi(b);
        });
        EXPECT_EQ(numbers, range(1, 10));
        expect_sound(merged);
        EXPECT_FALSE(s.exists("SOURCE/ONE.QWK"));
        EXPECT_FALSE(s.exists("SOURCE/TWO.QWK"));
    }
}

}  // namespace

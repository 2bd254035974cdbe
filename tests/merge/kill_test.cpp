// Every state a crash can leave a merge in. A real agenda merge and an
// interactive one are killed with SIGKILL at every call that changes a file
// (counted in the program and the archivers it starts, by a preloaded
// library); both, on an Env that models a power cut, are cut after every
// sync point, with all that was not yet durable dropped, and so is each rerun
// that finishes a job a cut left half done. After each,
// the destination holds the old packet or the complete new one, no source is
// gone unless the job got that far, and running the merge again gives what a
// run never stopped gives. The kills are dealt out to a few shards, each a
// test of its own, so that they run side by side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <tuple>

#include "tests/merge/agenda_packets_helper.h"
#include "tests/merge/agenda_sandbox_helper.h"
#include "tests/merge/interactive_merge_helper.h"
#include "tests/support/power_cut_env.h"
#include "tests/support/support.h"

using namespace mergetest;
using testsupport::shell_quote;

namespace {

const char kJob[] = "C  DEMO.CFG\nD  DEMO.QWK\nSK ONE.QWK\nS  TWO.QWK\nB\n";
constexpr int kShards = 6;

std::string shim() {
    return testsupport::bin_dir() + "/libweld_kill_shim.so";
}

// Runs `run` with the shim counting (and killing at call `at`, when not 0)
// in the environment `run` is handed; returns the number of calls counted.
std::uint64_t run_counted(Sandbox& s, std::uint64_t at,
                          const std::function<void(const std::string&)>& run) {
    std::string counter = s.t.file("calls");
    testsupport::write_bytes(counter, testsupport::Bytes(8, 0));
    std::string prefix = "setsid -w env LD_PRELOAD=" + shell_quote(shim()) +
                         " WELD_KILL_COUNTER=" + shell_quote(counter) +
                         " ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0";
    if (at)
        prefix += " WELD_KILL_AT=" + std::to_string(at);
    run(prefix);
    testsupport::Bytes b = testsupport::read_bytes(counter);
    std::uint64_t n = 0;
    for (int i = 7; i >= 0; --i)
        n = n << 8 | b[std::size_t(i)];
    return n;
}

void run_agenda(Sandbox& s, const std::string& prefix) {
    s.run(kJob, "JOB.AGD", prefix);
}

// The interactive merges of `sources` (SOURCE/ONE.QWK unless told) into
// DEST/DEMO.QWK, every question answered yes
// (tests/merge/interactive_merge_driver.cpp); its exit code.
int run_interactive(Sandbox& s, const std::string& prefix,
                    const std::vector<std::string>& sources = {}) {
    std::string names;
    for (const std::string& name : sources)
        names += " " + shell_quote(name);
    return testsupport::run_command(
        "cd " + shell_quote(s.t.path()) +
        " && env -u WELDDIR PATH=" + shell_quote(testsupport::bin_dir() + ":/usr/bin:/bin") + " " +
        prefix + " " + shell_quote(testsupport::bin_dir() + "/interactive_merge_driver") + " " +
        shell_quote(s.t.path()) + names + " </dev/null >/dev/null 2>" +
        shell_quote(s.t.file("stderr.txt")));
}

// The files of the destination packet, unpacked.
std::map<std::string, std::string> dest_files(Sandbox& s) {
    return testsupport::file_tree(s.unzip("DEST/DEMO.QWK"));
}

// Hidden files beside the packets (leftovers of the run).
std::vector<std::string> hidden_in_dest(Sandbox& s) {
    std::vector<std::string> names;
    for (const auto& [name, contents] : testsupport::file_tree(s.t.file("DEST")))
        if (name[0] == '.')
            names.push_back(name);
    return names;
}

// What a stopped run left: the old packet or the whole new one, the sources
// as far as the job got; then the merge run again (`rerun`, giving its exit
// code) ends as a run never stopped. `deleted` are the sources the merge
// deletes (SOURCE/TWO.QWK it only reads).
using Tree = std::map<std::string, std::string>;

void expect_recovers(Sandbox& s, const Tree& expected, const std::function<int()>& rerun,
                     const std::vector<std::string>& deleted = {"ONE.QWK"},
                     const std::vector<Tree>& between = {}) {
    ASSERT_TRUE(s.exists("DEST/DEMO.QWK")) << "no destination packet";
    bool replaced = !s.dest_unchanged();
    if (replaced) {
        Tree found = dest_files(s);
        bool whole = found == expected;
        for (const Tree& t : between)
            whole = whole || found == t;
        EXPECT_TRUE(whole) << "neither the old packet nor a new one";
    }
    std::size_t left = 0;
    for (const std::string& name : deleted) {
        if (s.exists("SOURCE/" + name))
            ++left;
        else
            EXPECT_TRUE(replaced) << name << " deleted before its job succeeded";
    }
    EXPECT_TRUE(s.exists("SOURCE/TWO.QWK"));

    if (left > 0) {
        EXPECT_EQ(rerun(), 0) << testsupport::read_text(s.t.file("stderr.txt"));
    }
    EXPECT_TRUE(dest_files(s) == expected) << "the rerun differs from a run never stopped\n"
                                           << s.log();
    for (const std::string& name : deleted)
        EXPECT_FALSE(s.exists("SOURCE/" + name)) << name;
    EXPECT_TRUE(s.exists("SOURCE/TWO.QWK"));
    // Only the job's note, the backup, or the lock file of a killed run that
    // no rerun took over, may be left beside the packet.
    for (const std::string& name : hidden_in_dest(s)) {
        if (name == ".demo.qwk.weldlock")
            continue;
        if (name == ".DEMO.QWK.weldbak") {
            // The one backup: the packet before the job, whenever the run
            // was stopped (before the second job, the first job's packet).
            bool old = testsupport::read_bytes(s.t.file("DEST/" + name)) == s.dest_before;
            if (!old) {
                Tree backup = testsupport::file_tree(s.unzip("DEST/" + name));
                old = std::find(between.begin(), between.end(), backup) != between.end();
            }
            EXPECT_TRUE(old) << "the backup is not a packet before a job";
            continue;
        }
        EXPECT_EQ(name, ".DEMO.QWK.weldjob") << "left beside the packet";
    }
}

int rerun_agenda(Sandbox& s, const char* agenda = kJob) {
    return s.run(agenda).code;
}

// Kills a merge (`run`) at every call of this shard (every kShards-th from
// 1 + shard) and checks what each kill left.
void kill_at_every_call(Sandbox& s, int shard, const std::function<void(const std::string&)>& run,
                        const std::function<int()>& rerun) {
    const auto start = testsupport::file_tree(s.t.path());
    run("");
    ASSERT_FALSE(s.dest_unchanged()) << testsupport::read_text(s.t.file("stderr.txt"));
    ASSERT_FALSE(s.exists("SOURCE/ONE.QWK"));
    const auto expected = dest_files(s);

    testsupport::put_tree(s.t.path(), start);
    const std::uint64_t total = run_counted(s, 0, run);
    ASSERT_GT(total, 30u) << "the shim counted nothing";
    EXPECT_EQ(dest_files(s), expected) << "the shim changed the run";

    int tried = 0;
    for (std::uint64_t at = 1 + std::uint64_t(shard); at <= total; at += kShards) {
        SCOPED_TRACE("killed at call " + std::to_string(at) + " of " + std::to_string(total));
        testsupport::put_tree(s.t.path(), start);
        run_counted(s, at, run);
        expect_recovers(s, expected, rerun);
        ++tried;
        if (::testing::Test::HasFailure())
            break;
    }
    std::cout << "killed at " << tried << " of " << total << " calls (shard " << shard + 1 << " of "
              << kShards << ")\n";
}

bool have_shim() {
    return access(shim().c_str(), R_OK) == 0;
}

// (dupe check, shard)
class KillAtEveryCall : public ::testing::TestWithParam<std::tuple<char, int>> {};

TEST_P(KillAtEveryCall, AgendaMerge) {
    if (!have_shim())
        GTEST_SKIP() << "kill shim not built";
    const auto [dupe_check, shard] = GetParam();
    Sandbox s("weldzip -a", dupe_check);
    kill_at_every_call(
        s, shard, [&](const std::string& prefix) { run_agenda(s, prefix); },
        [&] { return rerun_agenda(s); });
}

INSTANTIATE_TEST_SUITE_P(Shards, KillAtEveryCall,
                         ::testing::Combine(::testing::Values('Y', 'N'),
                                            ::testing::Range(0, kShards)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == 'Y' ? "DupeCheck"
                                                                               : "NoDupeCheck") +
                                    std::to_string(std::get<1>(info.param) + 1);
                         });

class KillInteractive : public ::testing::TestWithParam<int> {};

// A source the interactive merge merged is deleted only when the user says
// so after the packet is replaced; until then the job's note tells a rerun
// that it is merged (the duplicate check is on, as by default).
TEST_P(KillInteractive, MergeFromTheMenu) {
    if (!have_shim())
        GTEST_SKIP() << "kill shim not built";
    Sandbox s("weldzip -a", 'Y');
    auto run = [&](const std::string& prefix) { run_interactive(s, prefix); };
    kill_at_every_call(s, GetParam(), run, [&] { return run_interactive(s, ""); });
}

INSTANTIATE_TEST_SUITE_P(Shards, KillInteractive, ::testing::Range(0, kShards),
                         [](const auto& info) { return std::to_string(info.param + 1); });

// Two jobs on one destination, on an Env that keeps what a power cut would
// leave: after each sync point, that state is put back and the run made
// again. The second job syncs the destination's directory again after the
// first job's note is gone, which makes that removal last.
const char kSecondJob[] = "C  DEMO.CFG\nD  DEMO.QWK\nSK THREE.QWK\nB\n";
const std::string kTwoJobs = std::string(kJob) + kSecondJob;
const char* const kCutSources[] = {"ONE.QWK", "TWO.QWK", "THREE.QWK"};

struct CutRun {
    std::function<int()> first;                 // the first job alone
    std::function<int()> both;                  // both jobs
    std::function<RunResult(dos::Env&)> on;     // both jobs on the Env
    std::function<int()> rerun;                 // what is left of them, after a cut
    std::function<RunResult(dos::Env&)> again;  // the same on the Env
};

// The sources of the run itself, kept for every state put back: a power cut
// leaves a file that was there the same file (the job note knows a source by
// its inode and time), which a copy would not be.
class RunSources {
  public:
    explicit RunSources(Sandbox& s) : s_(s) {
        for (const char* name : kCutSources)
            EXPECT_EQ(
                link(s.t.file(std::string("SOURCE/") + name).c_str(), kept_.file(name).c_str()), 0);
    }
    // The state a cut left, put back under the sandbox.
    void put_back(const Tree& state) {
        testsupport::put_tree(s_.t.path(), state);
        for (const char* name : kCutSources) {
            std::string at = s_.t.file(std::string("SOURCE/") + name);
            if (s_.exists(std::string("SOURCE/") + name) &&
                testsupport::read_text(at) == testsupport::read_text(kept_.file(name))) {
                EXPECT_EQ(unlink(at.c_str()), 0);
                EXPECT_EQ(link(kept_.file(name).c_str(), at.c_str()), 0);
            }
        }
    }

  private:
    Sandbox& s_;
    testsupport::TempDir kept_;
};

// Runs `on` on the power-cut Env from the sandbox as it is; the states after
// its sync points, oldest first.
std::vector<Tree> cut_states(Sandbox& s, const std::function<RunResult(dos::Env&)>& on) {
    testsupport::TempDir images;
    {
        testsupport::PowerCutEnv env(s.t.path(), images.path());
        RunResult r = on(env);
        EXPECT_EQ(r.code, 0) << r.err;
    }
    std::vector<Tree> states;
    while (std::filesystem::exists(images.file(std::to_string(states.size() + 1))))
        states.push_back(testsupport::file_tree(images.file(std::to_string(states.size() + 1))));
    return states;
}

// Cuts the run after every sync point of this shard (every kCutShards-th
// from 1 + shard); from each state where a job's note was left, the rerun
// that finishes it is cut after every sync point too.
constexpr int kCutShards = 3;

void cut_at_every_sync_point(Sandbox& s, int shard, const CutRun& run) {
    const auto start = testsupport::file_tree(s.t.path());
    ASSERT_EQ(run.first(), 0) << testsupport::read_text(s.t.file("stderr.txt"));
    const std::vector<Tree> first_job = {dest_files(s)};
    testsupport::put_tree(s.t.path(), start);
    ASSERT_EQ(run.both(), 0) << testsupport::read_text(s.t.file("stderr.txt"));
    ASSERT_FALSE(s.exists("SOURCE/THREE.QWK"));
    const auto expected = dest_files(s);

    testsupport::put_tree(s.t.path(), start);
    RunSources sources(s);
    const std::vector<Tree> states = cut_states(s, run.on);
    EXPECT_EQ(dest_files(s), expected) << "the Env changed the run";
    ASSERT_GT(states.size(), 3u);
    const std::vector<std::string> deleted = {"ONE.QWK", "THREE.QWK"};
    int tried = 0, in_reruns = 0;
    for (std::size_t cut = std::size_t(shard); cut < states.size(); cut += kCutShards) {
        SCOPED_TRACE("power cut after sync point " + std::to_string(cut + 1) + " of " +
                     std::to_string(states.size()));
        sources.put_back(states[cut]);
        const bool rerun = std::any_of(deleted.begin(), deleted.end(), [&](const std::string& n) {
            return s.exists("SOURCE/" + n);
        });
        if (rerun && s.exists("DEST/.DEMO.QWK.weldjob")) {
            const std::vector<Tree> again = cut_states(s, run.again);
            for (std::size_t cut2 = 0; cut2 < again.size() && !::testing::Test::HasFailure();
                 ++cut2) {
                SCOPED_TRACE("and in the rerun after sync point " + std::to_string(cut2 + 1) +
                             " of " + std::to_string(again.size()));
                sources.put_back(again[cut2]);
                expect_recovers(s, expected, run.rerun, deleted, first_job);
                ++in_reruns;
            }
            sources.put_back(states[cut]);
        }
        expect_recovers(s, expected, run.rerun, deleted, first_job);
        ++tried;
        if (::testing::Test::HasFailure())
            break;
    }
    std::cout << "cut at " << tried << " of " << states.size() << " sync points, and at "
              << in_reruns << " in the reruns that finished a job (shard " << shard + 1 << " of "
              << kCutShards << ")\n";
}

// The jobs of kTwoJobs whose source is still there.
const char* left_of_two_jobs(Sandbox& s) {
    return s.exists("SOURCE/ONE.QWK") ? kTwoJobs.c_str() : kSecondJob;
}

// (dupe check, shard)
class PowerCut : public ::testing::TestWithParam<std::tuple<char, int>> {};

TEST_P(PowerCut, AgendaMergeAtEverySyncPoint) {
    const auto [dupe_check, shard] = GetParam();
    Sandbox s("weldzip -a", dupe_check);
    testsupport::write_text(s.t.file("JOB.AGD"), kTwoJobs);
    cut_at_every_sync_point(s, shard,
                            {[&] { return s.run(kJob).code; }, [&] { return s.run(kTwoJobs).code; },
                             [&](dos::Env& env) { return s.run_on(env, kTwoJobs); },
                             // Once the first job's source is gone, the user runs the second
                             // job alone.
                             [&] { return rerun_agenda(s, left_of_two_jobs(s)); },
                             [&](dos::Env& env) { return s.run_on(env, left_of_two_jobs(s)); }});
}

// The user merges ONE.QWK and then THREE.QWK from the menu in one run,
// deleting each source when asked; after a cut, merges what is left again.
TEST_P(PowerCut, InteractiveMergeAtEverySyncPoint) {
    const auto [dupe_check, shard] = GetParam();
    Sandbox s("weldzip -a", dupe_check);
    const std::vector<std::string> both = {"ONE.QWK", "THREE.QWK"};
    auto on_env = [&](dos::Env& env) {
        return s.in_child([&] { merge_interactively(env, s.t.path(), both); });
    };
    cut_at_every_sync_point(s, shard,
                            {[&] { return run_interactive(s, "", {"ONE.QWK"}); },
                             [&] { return run_interactive(s, "", both); }, on_env,
                             [&] { return run_interactive(s, "", both); }, on_env});
}

// The same, and after a cut the agenda (run by cron, say) has the jobs of
// the sources that are left: a source merged from the menu but not yet
// asked about is one the agenda's job deletes, not merges again.
TEST_P(PowerCut, InteractiveMergeThenAgendaAtEverySyncPoint) {
    const auto [dupe_check, shard] = GetParam();
    Sandbox s("weldzip -a", dupe_check);
    const std::vector<std::string> both = {"ONE.QWK", "THREE.QWK"};
    const std::string two_jobs = std::string(kOneSourceJob) + kSecondJob;
    auto left = [&] { return s.exists("SOURCE/ONE.QWK") ? two_jobs : std::string(kSecondJob); };
    cut_at_every_sync_point(
        s, shard,
        {[&] { return run_interactive(s, "", {"ONE.QWK"}); },
         [&] { return run_interactive(s, "", both); },
         [&](dos::Env& env) {
             return s.in_child([&] { merge_interactively(env, s.t.path(), both); });
         },
         [&] { return rerun_agenda(s, left().c_str()); },
         [&](dos::Env& env) { return s.run_on(env, left()); }});
}

INSTANTIATE_TEST_SUITE_P(DupeCheck, PowerCut,
                         ::testing::Combine(::testing::Values('Y', 'N'),
                                            ::testing::Range(0, kCutShards)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == 'Y' ? "On" : "Off") +
                                    std::to_string(std::get<1>(info.param) + 1);
                         });

}  // namespace

// A real agenda merge killed with SIGKILL at every call that changes a file
// (counted in weldpack and the archivers it starts, by a preloaded library):
// after every kill the destination holds the old packet or the complete new
// one, no source is gone unless the job got that far, and running the agenda
// again gives what a run never killed gives. The calls are dealt out to a few
// shards, each a test of its own, so that they run side by side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <tuple>

#include "tests/merge/agenda_packets_helper.h"
#include "tests/merge/agenda_sandbox_helper.h"
#include "tests/support/support.h"

using namespace mergetest;
using testsupport::shell_quote;

namespace {

const char kJob[] = "C  DEMO.CFG\nD  DEMO.QWK\nSK ONE.QWK\nS  TWO.QWK\nB\n";
constexpr int kShards = 6;

std::string shim() {
    return testsupport::bin_dir() + "/libweld_kill_shim.so";
}

// Runs the job with the shim counting (and killing at call `at`, when not 0);
// returns the number of calls counted.
std::uint64_t run_counted(Sandbox& s, std::uint64_t at) {
    std::string counter = s.t.file("calls");
    testsupport::write_bytes(counter, testsupport::Bytes(8, 0));
    std::string prefix = "setsid -w env LD_PRELOAD=" + shell_quote(shim()) +
                         " WELD_KILL_COUNTER=" + shell_quote(counter) +
                         " ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0";
    if (at)
        prefix += " WELD_KILL_AT=" + std::to_string(at);
    s.run(kJob, "JOB.AGD", prefix);
    testsupport::Bytes b = testsupport::read_bytes(counter);
    std::uint64_t n = 0;
    for (int i = 7; i >= 0; --i)
        n = n << 8 | b[std::size_t(i)];
    return n;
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

// What a killed run left: the old packet or the whole new one, the sources
// as far as the job got; then the job run again ends as a run never killed.
void expect_recovers(Sandbox& s, const std::map<std::string, std::string>& expected) {
    ASSERT_TRUE(s.exists("DEST/DEMO.QWK")) << "no destination packet";
    bool replaced = !s.dest_unchanged();
    if (replaced) {
        EXPECT_EQ(dest_files(s), expected) << "neither the old packet nor the new one";
    }
    if (!s.exists("SOURCE/ONE.QWK")) {
        EXPECT_TRUE(replaced) << "a source deleted before its job succeeded";
    }
    EXPECT_TRUE(s.exists("SOURCE/TWO.QWK"));

    if (s.exists("SOURCE/ONE.QWK")) {
        RunResult again = s.run(kJob);
        EXPECT_EQ(again.code, 0) << again.err;
    }
    EXPECT_EQ(dest_files(s), expected) << "the rerun differs from a run never killed";
    EXPECT_FALSE(s.exists("SOURCE/ONE.QWK"));
    EXPECT_TRUE(s.exists("SOURCE/TWO.QWK"));
    // Only the job's note, the backup, or the lock file of a killed run that
    // no rerun took over, may be left beside the packet.
    for (const std::string& name : hidden_in_dest(s)) {
        if (name == ".demo.qwk.weldlock")
            continue;
        if (name == ".DEMO.QWK.weldbak") {
            // The one backup: the packet before the job, whenever the run
            // was stopped.
            EXPECT_EQ(testsupport::read_bytes(s.t.file("DEST/" + name)), s.dest_before);
            continue;
        }
        EXPECT_EQ(name, ".DEMO.QWK.weldjob") << "left beside the packet";
    }
}

// (dupe check, shard)
class KillAtEveryCall : public ::testing::TestWithParam<std::tuple<char, int>> {};

TEST_P(KillAtEveryCall, AgendaMerge) {
    if (access(shim().c_str(), R_OK) != 0)
        GTEST_SKIP() << "kill shim not built";
    const auto [dupe_check, shard] = GetParam();
    Sandbox s("weldzip -a", dupe_check);
    const auto start = testsupport::file_tree(s.t.path());
    ASSERT_EQ(s.run(kJob).code, 0);
    const auto expected = dest_files(s);

    testsupport::put_tree(s.t.path(), start);
    const std::uint64_t total = run_counted(s, 0);
    ASSERT_GT(total, 100u) << "the shim counted nothing";
    EXPECT_EQ(dest_files(s), expected) << "the shim changed the run";

    int tried = 0;
    for (std::uint64_t at = 1 + std::uint64_t(shard); at <= total; at += kShards) {
        SCOPED_TRACE("killed at call " + std::to_string(at) + " of " + std::to_string(total));
        testsupport::put_tree(s.t.path(), start);
        run_counted(s, at);
        expect_recovers(s, expected);
        ++tried;
        if (HasFailure())
            break;
    }
    std::cout << "killed at " << tried << " of " << total << " calls (shard " << shard + 1 << " of "
              << kShards << ")\n";
}

INSTANTIATE_TEST_SUITE_P(Shards, KillAtEveryCall,
                         ::testing::Combine(::testing::Values('Y', 'N'),
                                            ::testing::Range(0, kShards)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == 'Y' ? "DupeCheck"
                                                                               : "NoDupeCheck") +
                                    std::to_string(std::get<1>(info.param) + 1);
                         });

}  // namespace

// The README's main job: scripts/run-demo.sh on the built programs sets up a
// sample tree, merges two packets into a third with the bundled agenda and
// prints the log and a per-conference summary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "tests/support/agenda_log.h"
#include "tests/support/qwk_reader.h"
#include "tests/support/support.h"

namespace {

TEST(MainJob, SampleMergeRunsAndReportsWhatItMerged) {
    testsupport::TempDir t;
    std::string run_dir = t.file("demo-run");
    std::string out;
    int code = testsupport::run_command(
        "sh " + testsupport::shell_quote(testsupport::source_dir() + "/scripts/run-demo.sh") + " " +
            testsupport::shell_quote(testsupport::bin_dir()) + " " +
            testsupport::shell_quote(run_dir) + " 2>&1",
        &out);
    ASSERT_EQ(code, 0) << out;

    EXPECT_NE(out.find("weldpack DEMO.AGD: exit code 0\n"), std::string::npos) << out;
    // The log: its heading, then a line for each line of the agenda.
    const std::size_t log_at = out.find("WELDPACK.LOG:\n    ");
    ASSERT_NE(log_at, std::string::npos) << out;
    const std::size_t heading_at = log_at + std::string("WELDPACK.LOG:\n    ").size();
    const std::size_t heading_end = out.find('\n', heading_at);
    EXPECT_TRUE(testsupport::is_log_heading(out.substr(heading_at, heading_end - heading_at)))
        << out;
    EXPECT_EQ(out.substr(heading_end + 1)
                  .rfind("    Agenda line \"C  DEMO.CFG\" ok.\n"
                         "    Agenda line \"D  DEMO.QWK\" ok.\n"
                         "    Agenda line \"S  DEMO.QW1\" ok.\n"
                         "    Agenda line \"SK DEMO.QW2\" ok.\n",
                         0),
              0u)
        << out;

    // The summary's "after" column is the merged packet: conference 2 keeps
    // 25, conference 4 none, the rest everything of the destination and
    // DEMO.QW1 (DEMO.QW2 repeats DEMO.QW1 and adds nothing).
    auto merged = testsupport::read_qwk_dir(run_dir + "/gen/after");
    auto before = testsupport::read_qwk_dir(run_dir + "/gen/dest").counts();
    auto added = testsupport::read_qwk_dir(run_dir + "/gen/qw1").counts();
    auto after = merged.counts();
    for (int c = 0; c <= 4; ++c) {
        int expected = c == 4 ? 0 : before[c] + added[c];
        if (c == 2)
            expected = std::min(expected, 25);
        EXPECT_EQ(after[c], expected) << "conference " << c;
        char row[80];
        std::snprintf(row, sizeof row, "%10d %12d %12d %12d %12d", c, before[c], added[c], added[c],
                      after[c]);
        EXPECT_NE(out.find(row), std::string::npos) << row << "\n" << out;
    }
    EXPECT_TRUE(merged.index_problems().empty());
    EXPECT_NE(out.find("Left in SOURCE/: DEMO.QW1\n"), std::string::npos) << out;
}

}  // namespace

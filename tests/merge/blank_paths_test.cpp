// The agenda with blanks in every directory and in the BBS ID: the packet
// path and the directory reach the archivers as one argument each.
#include <gtest/gtest.h>

#include <filesystem>

#include "dos/env.h"
#include "formats/bbs_config.h"
#include "formats/control_record.h"
#include "services/shell.h"
#include "tests/merge/agenda_packets_helper.h"
#include "tests/merge/e2e_tree_helper.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"

namespace fs = std::filesystem;
using mergetest::packet;
using mergetest::run_of;

namespace {

// Runs the built weldpack on a tree where the root, the four configured directories, the file
// names and the BBS ID all hold a blank, then checks the merged messages and what is left on disk.
TEST(BlankPaths, AgendaMergesWithBlanksEverywhere) {
    testsupport::TempDir t;
    const std::string root = t.file("a b");
    weld::CtlRecord ctl;
    weld::set_control_defaults(ctl, root);
    weld::default_option_bytes(ctl, true);
    const std::pair<std::size_t, const char*> dirs[] = {{weld::CtlRecord::kDestPath, "my dest"},
                                                        {weld::CtlRecord::kSourcePath, "my src"},
                                                        {weld::CtlRecord::kWorkPath, "my work"},
                                                        {weld::CtlRecord::kCfgPath, "my cfg"}};
    for (const auto& [offset, name] : dirs) {
        // The first pass also creates the root itself, which the control file and the agenda
        // written below need.
        fs::create_directories(root + "/" + name);
        ctl.set_text(offset, weld::CtlRecord::kPathWidth, root + "/" + name + "/");
    }
    const auto& b = ctl.bytes();
    testsupport::write_bytes(root + "/WELDPACK.CTL", testsupport::Bytes(b.begin(), b.end()));
    // The ID has to equal the one given to both packets, as a source whose ID differs from the
    // configuration's fails the job.
    weld::BbsConfig c = weld::new_bbs_config("MY BBS");
    weld::fit_to_conferences(c, 2);
    for (auto& e : c.conferences)
        e = {200, 3650};  // the messages' date is early 2026
    ASSERT_TRUE(weld::store_bbs_config(testsupport::system_env(), root + "/my cfg/MY BBS.CFG", c));
    e2e::MergeTree zipper;  // for its packet writer only
    zipper.make_packet(packet(run_of(1, 1, 2), "MY BBS"), root + "/my dest/MY BBS.QWK");
    // Message 2 is in both packets: the destination has 1 and 2, the source 2 and 3, so a right
    // merge gives 1, 2, 3 with 2 only once.
    zipper.make_packet(packet(run_of(1, 2, 3), "MY BBS"), root + "/my src/MY BBS.QW1");
    testsupport::write_text(root + "/AGENDA.TXT",
                            "C  MY BBS.CFG\r\nD  MY BBS.QWK\r\nSK MY BBS.QW1\r\nB\r\n");

    std::string out;
    // The cd lets the agenda be named without a path, and /dev/null as input means a prompt would
    // meet end of file instead of hanging the test.
    int code = testsupport::run_command(
        "cd " + weld::shell_quote(root) +
            " && env PATH=" + weld::shell_quote(e2e::MergeTree::path_with_programs()) +
            " WELDDIR=" + weld::shell_quote(testsupport::bin_dir()) + " " +
            weld::shell_quote(testsupport::bin_dir() + "/weldpack") + " AGENDA.TXT </dev/null 2>&1",
        &out);
    EXPECT_EQ(code, 0) << out << testsupport::read_text(root + "/WELDPACK.LOG");
    fs::create_directories(t.file("scratch"));
    auto merged = testsupport::read_qwk_file(root + "/my dest/MY BBS.QWK", t.file("scratch"));
    EXPECT_EQ(mergetest::numbers_of(merged, 1), mergetest::range(1, 3));
    EXPECT_FALSE(fs::exists(root + "/my src/MY BBS.QW1"));
    // The loop above created this directory, so its absence shows that the run removed it.
    EXPECT_FALSE(fs::exists(root + "/my work"));
}

}  // namespace

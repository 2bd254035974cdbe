// What an agenda run tells on the user's terminal once the screen is given
// back: the summary of every job, or where to read why one failed; and that
// a run without a terminal prints nothing of it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "formats/control_record.h"
#include "tests/merge/agenda_packets_helper.h"
#include "tests/merge/e2e_tree_helper.h"
#include "tests/support/tmux_harness.h"

namespace pg = weld::packetgen;
using mergetest::packet;
using mergetest::run_of;
using mergetest::operator+;

namespace {

const char* const kAgenda[] = {
    "C  DEMO.CFG", "D  DEMO.QWK", "S  DEMO.QW1", "S  DEMO.QW2", "B", "S  OTHER.QWK", "B"};

// Every reason to drop a message, over one destination and two sources;
// then a job whose source is of another BBS.
std::unique_ptr<e2e::MergeTree> every_reason_tree() {
    auto tree = std::make_unique<e2e::MergeTree>();
    tree->write_config("DEMO", 2, 3, 3650, "DEMO.CFG");
    // Conference 2 takes only what is to or from Jane.
    testsupport::write_text(tree->file("CFG/DEMO.NMS"), "EVERYONE, 0, 1\r\nJANE DOE\r\n");
    auto dest = run_of(1, 1, 3) + run_of(2, 1, 2);
    dest[4].to = "JANE DOE";
    auto old = run_of(1, 6, 6);
    old[0].date = "01-01-90";
    auto flagged = run_of(1, 7, 7);
    flagged[0].status = 0x80;
    tree->make_packet(packet(dest), tree->file("DEST/DEMO.QWK"));
    tree->make_packet(packet(run_of(1, 3, 5)), tree->file("SOURCE/DEMO.QW1"));
    tree->make_packet(packet(old + flagged + run_of(9, 1, 1)), tree->file("SOURCE/DEMO.QW2"));
    tree->make_packet(packet(run_of(1, 8, 8), "OTHER"), tree->file("SOURCE/OTHER.QWK"));
    testsupport::write_text(tree->file("AGENDA.TXT"), [] {
        std::string text;
        for (const char* line : kAgenda)
            text += std::string(line) + "\r\n";
        return text;
    }());
    return tree;
}

const char* const kSummary[] = {
    " Conf Before  Src 1  Src 2   Kept    Old  Names    Max  Dupes No cfg  Other",
    "    1      3      3      2      3      1      0      2      1      0      1",
    "    2      2      0      0      1      0      1      0      0      0      0",
    "    9      0      0      1      0      0      0      0      0      1      0",
    "Total      5      3      3      4      1      1      2      1      1      1",
};

// weldpack AGENDA.TXT of the tree on a terminal: its exit code and what the
// terminal shows once it ended.
std::pair<std::optional<int>, std::string> run_on_terminal(const e2e::MergeTree& tree) {
    testsupport::TmuxOptions o;
    o.working_dir = tree.root();
    o.env = tree.env();
    // A blank row first: the pane of a finished program loses its first row.
    testsupport::TmuxSession s(
        {"/bin/sh", "-c", "echo; exec \"$0\" AGENDA.TXT", testsupport::bin_dir() + "/weldpack"}, o);
    if (!s.started())
        return {std::nullopt, "not started"};
    std::optional<int> code = s.wait_exit(20000);
    return {code, s.screen()};
}

TEST(AgendaSummary, PrintedOnTheTerminalAfterTheScreenIsBack) {
    WELD_REQUIRE_TMUX();
    auto tree = every_reason_tree();
    const auto [code, screen] = run_on_terminal(*tree);
    EXPECT_EQ(code, 1) << screen;
    EXPECT_NE(screen.find("Job 1: " + tree->file("DEST/DEMO.QWK")), std::string::npos) << screen;
    for (const char* line : kSummary)
        EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
    EXPECT_NE(screen.find("Job 2 failed, see WELDPACK.LOG."), std::string::npos) << screen;
    // The program's own screen is gone.
    EXPECT_EQ(screen.find("\xE2\x96\x93"), std::string::npos) << screen;  // the desktop's ▓
    // The log holds only its own texts.
    std::string log = testsupport::read_text(tree->file("WELDPACK.LOG"));
    EXPECT_EQ(log.find("Kept"), std::string::npos) << log;
    EXPECT_NE(log.find("BBS ID does not match configuration file!"), std::string::npos) << log;
}

// A line that fails is named by its number, and the exit code says it.
TEST(AgendaSummary, FailedLineIsNamedOnTheTerminal) {
    WELD_REQUIRE_TMUX();
    auto tree = every_reason_tree();
    testsupport::write_text(tree->file("AGENDA.TXT"),
                            "C  DEMO.CFG\r\nD  DEMO.QWK\r\nS DEMO.QW1\r\nB\r\n");
    const auto [code, screen] = run_on_terminal(*tree);
    EXPECT_EQ(code, 1) << screen;
    EXPECT_NE(screen.find("Agenda line 3 failed, see WELDPACK.LOG."), std::string::npos) << screen;
}

TEST(AgendaSummary, NothingPrintedWithoutATerminal) {
    auto tree = every_reason_tree();
    std::vector<std::string> lines(std::begin(kAgenda), std::end(kAgenda));
    std::string out;
    EXPECT_EQ(tree->run_agenda(lines, &out), 1);
    // No table: only the failed job's reason, on standard error.
    EXPECT_EQ(out.rfind("BBS ID does not match configuration file! ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    auto merged = testsupport::read_qwk_file(tree->file("DEST/DEMO.QWK"), tree->scratch());
    EXPECT_EQ(mergetest::numbers_of(merged, 1), mergetest::range(3, 5));
}

// A de-archiver that fails: its last lines follow the failure in the log
// (and, after the reason, on standard error).
TEST(AgendaSummary, FailingDearchiverLogsItsLastLines) {
    auto tree = every_reason_tree();
    // Found in the current directory before the build's.
    const std::string fake = tree->file("weldunzip");
    testsupport::write_text(fake,
                            "#!/bin/sh\necho 'extracting: CONTROL.DAT'\n"
                            "echo 'weldunzip: damaged archive' >&2\nexit 2\n");
    chmod(fake.c_str(), 0755);
    std::vector<std::string> lines(std::begin(kAgenda), std::end(kAgenda));
    std::string out;
    EXPECT_EQ(tree->run_agenda(lines, &out), 1);
    EXPECT_EQ(out.find("extracting:"), out.find("\n  extracting:") + 3) << out;  // indented
    std::string log = testsupport::read_text(tree->file("WELDPACK.LOG"));
    EXPECT_NE(log.find("weldunzip ended with result 2\r\n"
                       "  extracting: CONTROL.DAT\r\n"
                       "  weldunzip: damaged archive\r\n"),
              std::string::npos)
        << log;
}

// An archiver that cannot start is named in the log, with the system's
// reason as one sentence, swapped or not.
TEST(AgendaSummary, ArchiverThatCannotStartIsNamedInTheLog) {
    const struct {
        char swap;
        const char* archiver;
        const char* told;
    } cases[] = {
        {'N', "weldzip -a", "! Unable to run weldzip: Exec format error. The merged"},
        {'Y', "no-such-zip -a", "! Unable to run no-such-zip: File not found. The merged"},
    };
    for (const auto& c : cases) {
        auto tree = every_reason_tree();
        // Found in the current directory before the build's, and no program.
        const std::string fake = tree->file("weldzip");
        testsupport::write_text(fake, "exit 0\n");
        chmod(fake.c_str(), 0755);
        testsupport::Bytes bytes = testsupport::read_bytes(tree->file("WELDPACK.CTL"));
        weld::CtlRecord r;
        std::copy(bytes.begin(), bytes.end(), r.bytes().begin());
        r.byte(weld::CtlRecord::kSwapShell) = std::uint8_t(c.swap);
        r.set_text(weld::CtlRecord::kArchiveUtility, weld::CtlRecord::kCommandWidth, c.archiver);
        testsupport::write_bytes(tree->file("WELDPACK.CTL"),
                                 testsupport::Bytes(r.bytes().begin(), r.bytes().end()));
        std::vector<std::string> lines(std::begin(kAgenda), std::end(kAgenda));
        EXPECT_EQ(tree->run_agenda(lines), 1) << c.archiver;
        std::string log = testsupport::read_text(tree->file("WELDPACK.LOG"));
        EXPECT_NE(log.find(c.told), std::string::npos) << log;
    }
}

}  // namespace

// weldtune --init and --configure: a whole set-up and merge without a
// terminal, the refusals, and a control file in a deep directory.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/bbs_config.h"
#include "formats/control_record.h"
#include "tests/config/dated_packet_helper.h"
#include "tests/config/tune_terminal_helper.h"
#include "tests/support/agenda_log.h"
#include "tests/support/qwk_reader.h"
#include "tests/support/support.h"
#include "tests/support/tmux_harness.h"

using testsupport::Bytes;
using testsupport::read_bytes;
using testsupport::shell_quote;
using testsupport::TempDir;

namespace {

namespace fs = std::filesystem;

std::string program(const std::string& name) {
    return testsupport::bin_dir() + "/" + name;
}

// How a run ended: its exit code, and the two output streams apart, so that a test can ask for a
// message on one and silence on the other.
struct Ran {
    int code;
    std::string out, err;
};

// A program of the build run in `dir` with no terminal, the build's
// archivers on PATH; `welddir` empty: none.
Ran run_in(const std::string& dir, const std::string& name, const std::string& args,
           const std::string& welddir = "") {
    // The streams go to a directory of their own, not to `dir`, whose file tree some tests compare
    // before and after a run. Both files are read into the result before this directory is
    // removed.
    TempDir streams;
    // A WELDDIR inherited from whoever runs the tests is taken out, or weldtune could find a
    // control file other than the one in `dir`.
    const std::string env =
        welddir.empty() ? "env -u WELDDIR" : "env WELDDIR=" + shell_quote(welddir);
    // `args` is the one part not quoted, so that the shell splits it into words; a caller with a
    // path in it quotes that path itself.
    int code = testsupport::run_command(
        "cd " + shell_quote(dir) + " && " + env +
        " PATH=" + shell_quote(testsupport::bin_dir() + ":/usr/bin:/bin") + " " +
        shell_quote(program(name)) + " " + args + " </dev/null >" +
        shell_quote(streams.file("out")) + " 2>" + shell_quote(streams.file("err")));
    return {code, testsupport::read_text(streams.file("out")),
            testsupport::read_text(streams.file("err"))};
}

// The control file expected of --init, built with the formats library. The directories in it come
// from `dir`, so pass the same path that weldtune worked in, links resolved.
Bytes defaults_for(const std::string& dir) {
    weld::CtlRecord r;
    weld::set_control_defaults(r, dir);
    weld::default_option_bytes(r, true);
    return Bytes(r.bytes().begin(), r.bytes().end());
}

// Conferences 0 to `last`, each keeping `messages` of at most `days`.
Bytes every_conference(const std::string& bbs_id, int last, int messages, int days) {
    weld::BbsConfig c = weld::new_bbs_config(bbs_id);
    weld::fit_to_conferences(c, last);
    // The casts are needed: an int that is not a constant may not be narrowed inside braces.
    // `last` is a conference number and not a count, so 3 fits a packet of four conferences.
    for (auto& e : c.conferences)
        e = {std::uint16_t(messages), std::uint16_t(days)};
    return weld::encode_bbs_config(c);
}

// The destination and a newer source of one BBS in DEST/ and SOURCE/ of `dir`.
void put_packets(const std::string& dir, const std::string& dest_name = "TUNEBBS.QWK",
                 const std::string& source_name = "TUNEBBS.QWK") {
    // The source's numbers begin at 41, after the destination's 1 to 40, so no message repeats
    // another and a merge that cuts nothing holds 40 + 30 = 70. Tests run --init first, which
    // makes DEST/ and SOURCE/; only the scratch directories are made here.
    const auto dest = configtest::dated_packet("TUNEBBS", 4, 1, 1, 40);
    const auto source = configtest::dated_packet("TUNEBBS", 4, 2, 41, 30);
    TempDir scratch;
    fs::create_directories(scratch.file("dest"));
    fs::create_directories(scratch.file("source"));
    configtest::zip_packet(dest, scratch.file("dest"), dir + "/DEST/" + dest_name);
    configtest::zip_packet(source, scratch.file("source"), dir + "/SOURCE/" + source_name);
}

bool programs_built() {
    // The archivers count too, since weldtune and weldpack find them on the PATH that run_in sets.
    for (auto name : {"weldtune", "weldpack", "weldzip", "weldunzip"})
        if (!fs::exists(program(name)))
            return false;
    return true;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave only the helper, and the test would go on.
#define REQUIRE_PROGRAMS()                        \
    do {                                          \
        if (!programs_built())                    \
            GTEST_SKIP() << "programs not built"; \
    } while (0)

// Both packets have the same bare name; the letter before it decides whether it is looked for in
// DEST/ or SOURCE/.
const char kAgenda[] = "C  TUNEBBS.CFG\r\nD  TUNEBBS.QWK\r\nS  TUNEBBS.QWK\r\nB\r\n";

TEST(TuneUnattended, InitConfigureAndAnAgendaMergeFromAnEmptyDirectory) {
    REQUIRE_PROGRAMS();
    TempDir t;
    // Paths in messages are compared letter by letter, so symbolic links in the temporary path are
    // resolved first. The set-up gets a subdirectory, which leaves room beside it for the unpacked
    // result.
    const std::string mail = fs::canonical(t.path()).string() + "/mail";
    fs::create_directories(mail);

    Ran init = run_in(mail, "weldtune", "--init");
    ASSERT_EQ(init.code, 0) << init.err;
    EXPECT_NE(init.out.find("Wrote " + mail + "/WELDPACK.CTL"), std::string::npos) << init.out;
    EXPECT_EQ(read_bytes(mail + "/WELDPACK.CTL"), defaults_for(mail));
    for (auto d : {"DEST", "SOURCE", "CFG"})
        EXPECT_TRUE(fs::is_directory(mail + "/" + d)) << d;
    EXPECT_FALSE(fs::exists(mail + "/WORK")) << "each merge makes its own";

    ASSERT_NO_FATAL_FAILURE(put_packets(mail));
    // The packet is given by its path from the current directory here; the other tests give the
    // bare name, which is found in DEST/.
    Ran configure = run_in(mail, "weldtune", "--configure DEST/TUNEBBS.QWK --max 500 --days 9999");
    ASSERT_EQ(configure.code, 0) << configure.err;
    EXPECT_NE(configure.out.find("Wrote " + mail + "/CFG/TUNEBBS.CFG"), std::string::npos)
        << configure.out;
    // What Message Packets writes after F3 with the same numbers.
    EXPECT_EQ(read_bytes(mail + "/CFG/TUNEBBS.CFG"), every_conference("TUNEBBS", 3, 500, 9999));
    EXPECT_FALSE(fs::exists(mail + "/WORK"));

    testsupport::write_text(mail + "/AGENDA.TXT", kAgenda);
    Ran merge = run_in(mail, "weldpack", "AGENDA.TXT");
    ASSERT_EQ(merge.code, 0) << merge.out << merge.err;
    EXPECT_EQ(testsupport::without_log_headings(testsupport::read_text(mail + "/WELDPACK.LOG")),
              "Agenda line \"C  TUNEBBS.CFG\" ok.\r\n"
              "Agenda line \"D  TUNEBBS.QWK\" ok.\r\n"
              "Agenda line \"S  TUNEBBS.QWK\" ok.\r\n"
              "The old packet is kept as " +
                  mail + "/DEST/.TUNEBBS.QWK.weldbak.\r\n");
    fs::create_directories(t.file("merged"));
    auto merged = testsupport::read_qwk_file(mail + "/DEST/TUNEBBS.QWK", t.file("merged"));
    // 40 from the destination and 30 from the source: a maximum of 500 for each conference cuts
    // none of them.
    EXPECT_EQ(merged.messages.size(), 70u);
}

// Goes through both files twice: refused with code 1 and left byte for byte as they were, then
// replaced with --force.
TEST(TuneUnattended, AFileThereAlreadyIsReplacedOnlyWithForce) {
    REQUIRE_PROGRAMS();
    TempDir t;
    const std::string dir = fs::canonical(t.path()).string();
    ASSERT_EQ(run_in(dir, "weldtune", "--init").code, 0);
    ASSERT_NO_FATAL_FAILURE(put_packets(dir));
    ASSERT_EQ(run_in(dir, "weldtune", "--configure TUNEBBS.QWK").code, 0);
    // With neither --max nor --days, each conference gets 200 messages and 30 days.
    EXPECT_EQ(read_bytes(dir + "/CFG/TUNEBBS.CFG"), every_conference("TUNEBBS", 3, 200, 30));

    // Both changed since, as the screens would change them.
    Bytes ctl = defaults_for(dir);
    // Flipping a bit makes the file differ from the defaults whatever the default colour is; a
    // fixed value could happen to equal it.
    ctl[weld::CtlRecord::kBarColor] ^= 0x10;
    const Bytes cfg = every_conference("TUNEBBS", 3, 1, 2);
    testsupport::write_bytes(dir + "/WELDPACK.CTL", ctl);
    testsupport::write_bytes(dir + "/CFG/TUNEBBS.CFG", cfg);
    Ran again = run_in(dir, "weldtune", "--init");
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err,
              "weldtune: " + dir + "/WELDPACK.CTL exists; --force replaces it with the defaults\n");
    EXPECT_EQ(read_bytes(dir + "/WELDPACK.CTL"), ctl);
    again = run_in(dir, "weldtune", "--configure TUNEBBS.QWK");
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err, "weldtune: " + dir + "/CFG/TUNEBBS.CFG exists; --force replaces it\n");
    EXPECT_EQ(read_bytes(dir + "/CFG/TUNEBBS.CFG"), cfg);
    EXPECT_FALSE(fs::exists(dir + "/WORK"));

    // The result has 200 messages and not the 1 of the file replaced: --force starts again from
    // the defaults and does not edit what was there. The options may stand on either side of the
    // packet's name.
    EXPECT_EQ(run_in(dir, "weldtune", "--configure --force TUNEBBS.QWK --days 7").code, 0);
    EXPECT_EQ(read_bytes(dir + "/CFG/TUNEBBS.CFG"), every_conference("TUNEBBS", 3, 200, 7));
    EXPECT_EQ(run_in(dir, "weldtune", "--force --init").code, 0);
    EXPECT_EQ(read_bytes(dir + "/WELDPACK.CTL"), defaults_for(dir));
}

// Each refusal is checked for its code, its message, an empty standard output and an unchanged
// directory.
TEST(TuneUnattended, RefusalsSayWhyAndTouchNothing) {
    REQUIRE_PROGRAMS();
    TempDir t;
    const std::string dir = fs::canonical(t.path()).string();
    ASSERT_EQ(run_in(dir, "weldtune", "--init").code, 0);
    ASSERT_NO_FATAL_FAILURE(put_packets(dir));
    // One broken input for each way a packet can be refused: no archive at all, a directory with a
    // packet's name and, below, a good archive whose BBS ID is empty. FILE serves the case of
    // --init on something that is not a directory.
    testsupport::write_text(dir + "/DEST/BAD.QWK", "not an archive");
    fs::create_directories(dir + "/DEST/DIR.QWK");
    testsupport::write_text(dir + "/FILE", "");
    {
        TempDir scratch;
        configtest::zip_packet(configtest::dated_packet("", 2, 3, 1, 4), scratch.path(),
                               dir + "/DEST/NOID.QWK");
    }
    // Code 1 is for a value, packet or directory that cannot be used, code 2 for options that do
    // not go together or a wrong number of names. A --max with its number missing counts as a bad
    // value, so it gives 1.
    const struct {
        const char* args;
        int code;
        std::string err;  // the start of standard error
    } cases[] = {
        {"--configure TUNEBBS.QWK --max 10000", 1,
         "weldtune: --max takes a number from 0 to 9999, not \"10000\""},
        {"--configure TUNEBBS.QWK --days 3x", 1,
         "weldtune: --days takes a number from 0 to 9999, not \"3x\""},
        {"--configure TUNEBBS.QWK --max", 1,
         "weldtune: --max takes a number from 0 to 9999, not nothing"},
        {"--configure NONE.QWK", 1, "weldtune: no such packet: NONE.QWK\n"},
        {"--configure DEST/DIR.QWK", 1, "weldtune: DEST/DIR.QWK is a directory, not a packet\n"},
        {"--configure BAD.QWK", 1, "weldtune: Unable to unpack " + dir + "/DEST/BAD.QWK"},
        {"--configure NOID.QWK", 1,
         "weldtune: the CONTROL.DAT of " + dir + "/DEST/NOID.QWK names no BBS ID (line 5)"},
        {"--init FILE", 1, "weldtune: FILE is not a directory\n"},
        {"--init --configure TUNEBBS.QWK", 2, "weldtune: --init and --configure are run one at"},
        {"--configure", 2, "weldtune: --configure takes one packet"},
        {"--init a b", 2, "weldtune: --init takes one directory"},
        {"--max 5", 2, "weldtune: --force, --max and --days go with --init or --configure"},
        {"--days 5 --init", 2, "weldtune: --max and --days go with --configure"},
    };
    // Taken after all the inputs are in place and compared after every case, so a file left behind
    // is reported under the arguments that left it.
    const auto before = testsupport::file_tree(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Ran r = run_in(dir, "weldtune", c.args);
        EXPECT_EQ(r.code, c.code);
        // Only as much of the message as the table gives is compared; the entries ending in a line
        // break also fix where the first line ends.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(testsupport::file_tree(dir), before);
    }

    // No control file in the directory and no WELDDIR: --configure must refuse and must not make a
    // control file on its own.
    TempDir empty;
    Ran none = run_in(empty.path(), "weldtune", "--configure TUNEBBS.QWK");
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err, "weldtune: Unable to locate WELDPACK.CTL (weldtune --init makes one)\n");
    EXPECT_TRUE(testsupport::file_tree(empty.path()).empty());
}

// Where the directory with "DEST/" takes 46 bytes, the defaults are relative
// names, each field judged by its own length, and weldtune says so. Found
// through WELDDIR, such a set-up works from the root directory.
TEST(TuneUnattended, InitInADeepDirectoryWritesRelativeDirectoriesAndSaysSo) {
    REQUIRE_PROGRAMS();
    TempDir t;
    std::string deep = fs::canonical(t.path()).string() + "/";
    // The start has to be shorter than the 40 characters aimed at, because the subtraction below
    // is unsigned. A start of 12 characters gets 28 times "d", and "/DEST/" adds 6 to the 40,
    // which makes 46.
    ASSERT_LT(deep.size(), 39u);
    deep += std::string(40 - deep.size(), 'd');
    ASSERT_EQ((deep + "/DEST/").size(), 46u);

    // `deep` does not exist yet; --init has to make it, and the "Made" line is checked below.
    Ran init = run_in(t.path(), "weldtune", "--init " + shell_quote(deep));
    ASSERT_EQ(init.code, 0) << init.err;
    weld::CtlRecord r;
    const Bytes ctl = read_bytes(deep + "/WELDPACK.CTL");
    // The size is settled before the copy, which writes as many bytes as the file has into a
    // record of fixed size.
    ASSERT_EQ(ctl.size(), weld::CtlRecord::kSize);
    std::copy(ctl.begin(), ctl.end(), r.bytes().begin());
    EXPECT_EQ(r.text(weld::CtlRecord::kDestPath, 46), "DEST/");
    EXPECT_EQ(r.text(weld::CtlRecord::kSourcePath, 46), "SOURCE/");
    EXPECT_EQ(r.text(weld::CtlRecord::kWorkPath, 46), "WORK/");
    // With "/CFG/" the path takes 45 bytes, one less than with "/DEST/" or "/WORK/", so it alone
    // stays absolute; "/SOURCE/" would take 48.
    EXPECT_EQ(r.text(weld::CtlRecord::kCfgPath, 46), deep + "/CFG/");
    EXPECT_NE(init.out.find("Made " + deep + "/\n"), std::string::npos) << init.out;
    EXPECT_NE(init.out.find("DEST/ (relative: " + deep + "/DEST/; made)"), std::string::npos)
        << init.out;
    EXPECT_NE(init.out.find("WELDPACK.CTL holds relative directories (DEST/, SOURCE/, WORK/): "
                            "they are taken from its own directory, " +
                            deep + "/."),
              std::string::npos)
        << init.out;
    for (auto d : {"DEST", "SOURCE", "CFG"})
        EXPECT_TRUE(fs::is_directory(deep + "/" + d)) << d;

    ASSERT_NO_FATAL_FAILURE(put_packets(deep));
    // From the root only WELDDIR leads to the control file, and its "DEST/" must be taken from
    // that file's directory: taken from the current one it would mean /DEST/.
    Ran configure = run_in("/", "weldtune", "--configure TUNEBBS.QWK", deep);
    ASSERT_EQ(configure.code, 0) << configure.err;
    EXPECT_EQ(read_bytes(deep + "/CFG/TUNEBBS.CFG"), every_conference("TUNEBBS", 3, 200, 30));
    // weldpack starts its log in the current directory: one made in the
    // root is removed again.
    const std::string root_log = "/WELDPACK.LOG";
    // This comes before weldpack is run, so that a log already in the root is neither written to
    // nor removed below. The checks of weldtune above have been made by then.
    if (fs::exists(root_log))
        GTEST_SKIP() << root_log << " is there: weldpack is not run from the root";
    // The L line stands first, so that the results of the lines after it go to a log in the test's
    // own directory.
    testsupport::write_text(t.file("AGENDA.TXT"),
                            "L  " + t.file("WELDPACK.LOG") + "\r\n" + kAgenda);
    Ran merge = run_in("/", "weldpack", shell_quote(t.file("AGENDA.TXT")), deep);
    // Removed before the checks, so that none of them can end the test with the file still there;
    // removing a file that does not exist is no error.
    fs::remove(root_log);
    EXPECT_EQ(merge.code, 0) << merge.out << merge.err
                             << testsupport::read_text(t.file("WELDPACK.LOG"));
    EXPECT_TRUE(fs::exists(deep + "/DEST/.TUNEBBS.QWK.weldbak"));
    EXPECT_FALSE(fs::exists(deep + "/WORK"));
}

// A set-up in a directory of 120 characters, a packet name of 40: every
// directory of the control file relative, each path passed whole to the
// archivers, the merge done by agenda and on the terminal alike.
class LongPaths : public ::testing::TestWithParam<bool> {};

TEST_P(LongPaths, AWholeMergeFromADeepDirectoryWithALongPacketName) {
    REQUIRE_PROGRAMS();
    const bool on_terminal = GetParam();
    // Only the terminal run needs tmux; the agenda run goes ahead without it.
    if (on_terminal && !testsupport::tmux_available())
        GTEST_SKIP() << "tmux not found on PATH: terminal test skipped";
    TempDir t;
    std::string deep = fs::canonical(t.path()).string() + "/";
    // Each turn adds 31 characters, thirty "d" and a slash, while more than 31 are wanted, so 1 to
    // 31 are left for the last name. From 12 the length goes to 43, 74 and 105, and fifteen "e"
    // make 120. The last name has no slash after it, as the paths built from `deep` bring their
    // own.
    while (120 - deep.size() > 31)
        deep += std::string(30, 'd') + "/";
    deep += std::string(120 - deep.size(), 'e');
    ASSERT_EQ(deep.size(), 120u);
    fs::create_directories(deep);
    const std::string name = "NIGHTLY_FETCH_OF_THE_BBS_WITH_A_NAME.QWK";
    ASSERT_EQ(name.size(), 40u);

    ASSERT_EQ(run_in(deep, "weldtune", "--init").code, 0);
    ASSERT_NO_FATAL_FAILURE(put_packets(deep, name, name));
    Ran configure = run_in(deep, "weldtune", "--configure " + name);
    ASSERT_EQ(configure.code, 0) << configure.err;
    // The configuration is named after the BBS ID in the packet and not after the packet's file,
    // so the long name does not appear here.
    ASSERT_TRUE(fs::exists(deep + "/CFG/TUNEBBS.CFG"));

    if (!on_terminal) {
        // kAgenda will not do here, as both packets have the long name; the configuration's line
        // is the same.
        testsupport::write_text(deep + "/AGENDA.TXT",
                                "C  TUNEBBS.CFG\r\nD  " + name + "\r\nS  " + name + "\r\nB\r\n");
        Ran merge = run_in(deep, "weldpack", "AGENDA.TXT");
        ASSERT_EQ(merge.code, 0) << merge.out << merge.err
                                 << testsupport::read_text(deep + "/WELDPACK.LOG");
    } else {
        testsupport::TmuxOptions options;
        options.working_dir = deep;
        options.env = {{"PATH", testsupport::bin_dir() + ":/usr/bin:/bin"}, {"WELDDIR", ""}};
        testsupport::TmuxSession s({program("weldpack")}, options);
        ASSERT_TRUE(s.started());
        // The first three numbers are the messages put_packets makes, 40 and 30, and their sum.
        // "End" in each list finds the right file because --init and put_packets left just one of
        // each kind.
        ASSERT_NO_FATAL_FAILURE(configtest::merge_last_files(
            s, "Total     40     30     70      0      0      0      0      0      0"));
        ASSERT_NO_FATAL_FAILURE(configtest::keep_source_and_quit(s));
    }
    // From here on both ways of merging must have left the same: the old packet kept under its
    // long name, no WORK directory and all 70 messages.
    EXPECT_TRUE(fs::exists(deep + "/DEST/." + name + ".weldbak"));
    EXPECT_FALSE(fs::exists(deep + "/WORK"));
    fs::create_directories(t.file("merged"));
    auto merged = testsupport::read_qwk_file(deep + "/DEST/" + name, t.file("merged"));
    EXPECT_EQ(merged.messages.size(), 70u);
}

// Names the two runs for what they do; without this function they would be listed as 0 and 1.
INSTANTIATE_TEST_SUITE_P(Modes, LongPaths, ::testing::Values(false, true), [](const auto& info) {
    return info.param ? "OnTheTerminal" : "ByAgenda";
});

}  // namespace

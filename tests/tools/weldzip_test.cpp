/*
 * Checks the packets that weldzip writes: which files it takes, how it treats an archive already
 * there and what remains after a failure. Each test fills a temporary directory, runs the built
 * program with a packet and a quoted pattern, and reads the result back with Info-ZIP's unzip,
 * with weldunzip or with both. Names are compared in archive order through zip_names, and contents
 * through file_tree, which also brings stray files to light.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/tools/tools_support.h"

namespace fs = std::filesystem;
using testsupport::file_tree;
using testsupport::read_text;
using testsupport::shell_quote;
using testsupport::TempDir;
using testsupport::write_text;
using toolstest::run_shell;
using toolstest::run_tool;

namespace {

// The entry names of an archive in their order, as Info-ZIP sees them.
std::string zip_names(const std::string& packet) {
    // The -Z1 option prints one bare name per line. Errors land in the same text, so a packet that
    // unzip cannot read fails the comparison instead of passing for an empty one.
    return run_shell("unzip -Z1 " + shell_quote(packet)).output;
}

// Both ways: our archive read by Info-ZIP, and our archive read by ourselves,
// with contents and modification times kept.
TEST(Weldzip, ArchivesReadBackByUnzipAndWeldunzip) {
    TempDir t;
    fs::create_directory(t.file("src"));
    std::string binary;
    for (int i = 0; i < 70000; ++i)
        binary += char((i * 7919) >> 3);
    write_text(t.file("src/MESSAGES.DAT"), binary);
    write_text(t.file("src/CONTROL.DAT"), "HispaMSX BBS\r\n");
    write_text(t.file("src/PERSONAL.NDX"), "");
    write_text(t.file("src/001.ndx"), std::string(3000, 'A'));
    // A fixed time long past cannot be mistaken for the time of extraction, so the checks at the
    // end show that it really travelled through the packet.
    testsupport::set_file_mtime(t.file("src/CONTROL.DAT"), 1000000000);

    auto r = run_tool("weldzip", {"-a", t.file("P.QWK"), t.file("src") + "/*.*"});
    ASSERT_EQ(r.code, 0) << r.output;
    // unzip -t unpacks each entry and compares its checksum without writing files. The "Defl:"
    // looked for next shows that at least one entry was compressed and not merely stored.
    auto test = run_shell("unzip -t " + shell_quote(t.file("P.QWK")));
    EXPECT_EQ(test.code, 0) << test.output;
    EXPECT_NE(run_shell("unzip -v " + shell_quote(t.file("P.QWK"))).output.find("Defl:"),
              std::string::npos);

    fs::create_directory(t.file("byunzip"));
    ASSERT_EQ(run_shell("unzip -o -q " + shell_quote(t.file("P.QWK")) + " -d " +
                        shell_quote(t.file("byunzip")))
                  .code,
              0);
    EXPECT_EQ(file_tree(t.file("byunzip")), file_tree(t.file("src")));

    fs::create_directory(t.file("byweld"));
    r = run_tool("weldunzip", {"-o", t.file("P.QWK"), t.file("byweld") + "/"});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(file_tree(t.file("byweld")), file_tree(t.file("src")));
    // ZIP keeps even seconds.
    EXPECT_NEAR(double(testsupport::file_mtime(t.file("byweld/CONTROL.DAT"))), 1000000000.0, 2.0);
    EXPECT_NEAR(double(testsupport::file_mtime(t.file("byunzip/CONTROL.DAT"))), 1000000000.0, 2.0);
}

TEST(Weldzip, AddsOnlyNormalFilesMatchingThePattern) {
    TempDir t;
    fs::create_directory(t.file("src"));
    for (std::string name : {"A.QWK", "B.q1", "C.Q", "D.QWKE", "E.TXT", ".HIDDEN.QWK"})
        write_text(t.file("src/" + name), name);
    fs::create_directory(t.file("src/SUB.QWK"));
    fs::create_symlink(t.file("src/A.QWK"), t.file("src/LINK.QWK"));
    auto r = run_tool("weldzip", {"-a", t.file("P.ZIP"), t.file("src") + "/*.Q??"});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(zip_names(t.file("P.ZIP")), "A.QWK\nB.q1\nC.Q\n");
}

// An existing archive keeps its other entries; one of the same name in
// another case is replaced where it stood, and the packet keeps its spelling.
TEST(Weldzip, ReplacesEntriesOfTheSameNameInAnExistingArchive) {
    TempDir t;
    fs::create_directory(t.file("old"));
    write_text(t.file("old/control.dat"), "old control");
    write_text(t.file("old/KEEP.TXT"), "kept");
    ASSERT_EQ(run_shell("cd " + shell_quote(t.file("old")) +
                        " && zip -q ../dest.qwk control.dat KEEP.TXT")
                  .code,
              0);
    fs::create_directory(t.file("new"));
    write_text(t.file("new/CONTROL.DAT"), "new control");
    write_text(t.file("new/MESSAGES.DAT"), "messages");

    // The packet on disk is dest.qwk but is asked for as DEST.QWK: it must be found without regard
    // to case and updated under its own name, not joined by a second file.
    auto r = run_tool("weldzip", {"-a", t.file("DEST.QWK"), t.file("new") + "/*.*"});
    ASSERT_EQ(r.code, 0) << r.output;
    // CONTROL.DAT comes first because it took the place of control.dat, in the spelling of the new
    // file; MESSAGES.DAT, which had no forerunner, goes to the end.
    EXPECT_EQ(zip_names(t.file("dest.qwk")), "CONTROL.DAT\nKEEP.TXT\nMESSAGES.DAT\n");
    fs::create_directory(t.file("out"));
    ASSERT_EQ(run_tool("weldunzip", {"-o", t.file("dest.qwk"), t.file("out") + "/"}).code, 0);
    std::map<std::string, std::string> want = {
        {"CONTROL.DAT", "new control"}, {"KEEP.TXT", "kept"}, {"MESSAGES.DAT", "messages"}};
    EXPECT_EQ(file_tree(t.file("out")), want);
    EXPECT_EQ(file_tree(t.path()).count("DEST.QWK"), 0u);
}

TEST(Weldzip, LeavesItsOwnPacketOutWhenItLiesInTheDirectory) {
    TempDir t;
    write_text(t.file("MESSAGES.DAT"), "messages");
    // In the second round P.QWK already lies in the directory and fits *.*, so it would pack
    // itself. That round also has to replace MESSAGES.DAT and not list it twice.
    for (int run = 0; run < 2; ++run) {
        auto r = run_tool("weldzip", {"-a", t.file("P.QWK"), t.dir() + "*.*"});
        ASSERT_EQ(r.code, 0) << r.output;
    }
    EXPECT_EQ(zip_names(t.file("P.QWK")), "MESSAGES.DAT\n");
}

// A failure never leaves a half-written packet or a temporary file behind.
TEST(Weldzip, FailureLeavesThePacketAsItWas) {
    TempDir t;
    fs::create_directory(t.file("src"));
    write_text(t.file("src/MESSAGES.DAT"), "messages");
    write_text(t.file("GARBAGE.QWK"), "this is not an archive");

    auto r = run_tool("weldzip", {"-a", t.file("GARBAGE.QWK"), t.file("src") + "/*.*"});
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("weldzip: "), std::string::npos);
    EXPECT_EQ(read_text(t.file("GARBAGE.QWK")), "this is not an archive");

    // Neither a pattern without a match nor a missing directory may create the packet, not even an
    // empty one.
    r = run_tool("weldzip", {"-a", t.file("NEW.QWK"), t.file("src") + "/*.BAD"});
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("no file matches"), std::string::npos) << r.output;
    r = run_tool("weldzip", {"-a", t.file("NEW.QWK"), t.file("missing") + "/*.*"});
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("cannot read the directory " + t.file("missing") +
                            "/: No such file or directory"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(t.file("NEW.QWK")));
    // A packet that cannot be finished (here no file may grow) says why.
    r = run_shell("trap '' XFSZ; ulimit -f 0; " + shell_quote(testsupport::bin_dir() + "/weldzip") +
                  " -a " + shell_quote(t.file("NEW.QWK")) + " " +
                  shell_quote(t.file("src") + "/*.*"));
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("weldzip: cannot finish " + t.file("NEW.QWK") + ": "),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("File too large"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(t.file("NEW.QWK")));

    // The whole temporary directory is compared, with "<dir>" standing for a directory, so a
    // temporary file left beside the packet or in src by any of the four runs would show.
    std::map<std::string, std::string> left = {{"GARBAGE.QWK", "this is not an archive"},
                                               {"src", "<dir>"},
                                               {"src/MESSAGES.DAT", "messages"}};
    EXPECT_EQ(file_tree(t.path()), left);
}

}  // namespace

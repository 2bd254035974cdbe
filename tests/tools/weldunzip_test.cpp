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
using toolstest::Entry;
using toolstest::make_archive;
using toolstest::run_shell;
using toolstest::run_tool;

namespace {

// A small packet's worth of files: binary, empty, compressible, mixed case.
void fill_packet_dir(const std::string& dir) {
    fs::create_directories(dir);
    std::string binary;
    for (int i = 0; i < 70000; ++i)
        binary += char((i * 7919) >> 3);
    write_text(dir + "/MESSAGES.DAT", binary);
    write_text(dir + "/CONTROL.DAT", "HispaMSX BBS\r\nMadrid\r\n");
    write_text(dir + "/PERSONAL.NDX", "");
    write_text(dir + "/001.ndx", std::string(3000, 'A'));
}

TEST(Weldunzip, ReadsInfoZipArchivesLikeUnzip) {
    TempDir t;
    fill_packet_dir(t.file("src"));
    ASSERT_EQ(run_shell("cd " + shell_quote(t.file("src")) + " && zip -q -X ../P.QWK *").code, 0);
    fs::create_directory(t.file("ours"));
    auto r = run_tool("weldunzip", {"-o", t.file("P.QWK"), t.file("ours") + "/"});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(file_tree(t.file("ours")), file_tree(t.file("src")));
}

TEST(Weldunzip, ExtractsCorpusPacketsLikeUnzip) {
    WELD_REQUIRE_CORPUS();
    for (std::string name :
         {"hispamsx/HISPAMSX.qwk", "vision3/TESTBBS.QWK", "vision3/VISION3.QWK"}) {
        TempDir t;
        auto packet = testsupport::copy_from_corpus(name, t.path());
        ASSERT_TRUE(packet);
        fs::create_directory(t.file("ours"));
        fs::create_directory(t.file("theirs"));
        auto r = run_tool("weldunzip", {"-o", *packet, t.file("ours") + "/"});
        ASSERT_EQ(r.code, 0) << name << ": " << r.output;
        ASSERT_EQ(run_shell("unzip -o -q " + shell_quote(*packet) + " -d " +
                            shell_quote(t.file("theirs")))
                      .code,
                  0);
        auto ours = file_tree(t.file("ours"));
        EXPECT_FALSE(ours.empty()) << name;
        EXPECT_EQ(ours, file_tree(t.file("theirs"))) << name;
    }
}

TEST(Weldunzip, ReadsOtherArchiveFormats) {
    for (std::string format : {"tar", "tar.gz", "7zip"}) {
        TempDir t;
        make_archive(t.file("P.QWK"), format,
                     {{Entry::file, "CONTROL.DAT", "line\r\n"},
                      {Entry::directory, "sub/", ""},
                      {Entry::file, "sub/001.NDX", std::string(5000, '\x01')}});
        fs::create_directory(t.file("out"));
        auto r = run_tool("weldunzip", {"-o", t.file("P.QWK"), t.file("out") + "/"});
        ASSERT_EQ(r.code, 0) << format << ": " << r.output;
        std::map<std::string, std::string> want = {{"CONTROL.DAT", "line\r\n"},
                                                   {"001.NDX", std::string(5000, '\x01')}};
        EXPECT_EQ(file_tree(t.file("out")), want) << format;
    }
}

// Entries that would land outside the target or make links or devices are
// skipped with a warning; the good entries still come out.
TEST(Weldunzip, NeverWritesOutsideTheTarget) {
    for (std::string format : {"zip", "tar"}) {
        TempDir t;
        std::string outside = t.file("outside");
        fs::create_directories(outside);
        fs::create_directories(t.file("target"));
        std::vector<Entry> entries = {
            {Entry::file, "../ESCAPED.TXT", "up"},
            {Entry::file, "sub/../../ESCAPED2.TXT", "up"},
            {Entry::file, outside + "/ABSOLUTE.TXT", "abs"},
            {Entry::symlink, "LINK", outside},
            {Entry::file, "LINK/THROUGH.TXT", "via link"},
            {Entry::file, "GOOD.TXT", "good"},
        };
        if (format == "tar") {
            entries.push_back({Entry::hardlink, "HARD", outside + "/victim"});
            entries.push_back({Entry::device, "TTY", ""});
            entries.push_back({Entry::fifo, "PIPE", ""});
        }
        make_archive(t.file("BAD.QWK"), format, entries);
        write_text(outside + "/victim", "untouched");

        auto r = run_tool("weldunzip", {"-o", t.file("BAD.QWK"), t.file("target") + "/"});
        EXPECT_EQ(r.code, 0) << format << ": " << r.output;
        std::map<std::string, std::string> want = {{"GOOD.TXT", "good"},
                                                   {"THROUGH.TXT", "via link"}};
        EXPECT_EQ(file_tree(t.file("target")), want) << format;
        std::map<std::string, std::string> untouched = {{"victim", "untouched"}};
        EXPECT_EQ(file_tree(outside), untouched) << format;
        EXPECT_FALSE(fs::exists(t.file("ESCAPED.TXT")));
        EXPECT_FALSE(fs::exists(t.file("ESCAPED2.TXT")));
        for (std::string skipped : {"../ESCAPED.TXT", "/ABSOLUTE.TXT", "skipped LINK"})
            EXPECT_NE(r.output.find(skipped), std::string::npos) << format << ": " << r.output;
    }
}

// Names beyond ASCII come out as their bytes: CP437 ones as stored, names
// flagged as UTF-8 (as Python writes them) in UTF-8; both survive weldzip
// adding to such an archive.
TEST(Weldunzip, KeepsNamesAsTheirBytes) {
    TempDir t;
    ASSERT_EQ(run_shell("cd " + shell_quote(t.path()) +
                        " && python3 -c \"import zipfile; z = zipfile.ZipFile('P.QWK', 'w'); "
                        "z.writestr('CAF\\u00c9.TXT', 'utf'); z.close()\"")
                  .code,
              0);
    fs::create_directory(t.file("src"));
    write_text(t.file("src/A\x82"
                      "B.TXT"),
               "cp437");
    auto r = run_tool("weldzip", {"-a", t.file("P.QWK"), t.file("src") + "/*.*"});
    ASSERT_EQ(r.code, 0) << r.output;

    fs::create_directory(t.file("out"));
    r = run_tool("weldunzip", {"-o", t.file("P.QWK"), t.file("out") + "/"});
    ASSERT_EQ(r.code, 0) << r.output;
    std::map<std::string, std::string> want = {{"CAF\xC3\x89.TXT", "utf"},
                                               {"A\x82"
                                                "B.TXT",
                                                "cp437"}};
    EXPECT_EQ(file_tree(t.file("out")), want);
}

TEST(Weldunzip, ReplacesALinkInTheTargetInsteadOfFollowingIt) {
    TempDir t;
    write_text(t.file("victim"), "untouched");
    fs::create_directory(t.file("target"));
    fs::create_symlink(t.file("victim"), t.file("target/CONTROL.DAT"));
    make_archive(t.file("P.QWK"), "zip", {{Entry::file, "CONTROL.DAT", "new"}});
    auto r = run_tool("weldunzip", {"-o", t.file("P.QWK"), t.file("target") + "/"});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(read_text(t.file("victim")), "untouched");
    EXPECT_FALSE(fs::is_symlink(t.file("target/CONTROL.DAT")));
    EXPECT_EQ(read_text(t.file("target/CONTROL.DAT")), "new");
}

TEST(Weldunzip, ExtractsOnlyNamedEntriesAndOverwritesCaseBlind) {
    TempDir t;
    make_archive(t.file("P.QWK"), "zip",
                 {{Entry::file, "CONTROL.DAT", "new control"},
                  {Entry::file, "MESSAGES.DAT", "messages"},
                  {Entry::file, "001.NDX", "one"},
                  {Entry::file, "002.ndx", "two"},
                  {Entry::file, "001.NDXX", "not an index"}});
    fs::create_directory(t.file("work"));
    write_text(t.file("work/control.dat"), "old control");
    auto r = run_tool("weldunzip", {"-o", t.file("P.QWK"), t.file("work") + "/", "Control.Dat",
                                    "*.NDX", "*.BAD"});
    ASSERT_EQ(r.code, 0) << r.output;
    std::map<std::string, std::string> want = {
        {"control.dat", "new control"}, {"001.NDX", "one"}, {"002.ndx", "two"}};
    EXPECT_EQ(file_tree(t.file("work")), want);
    EXPECT_NE(r.output.find("no entry matches *.BAD"), std::string::npos) << r.output;
}

TEST(Weldunzip, ListsEntriesWithSizeAndDate) {
    TempDir t;
    make_archive(t.file("P.QWK"), "zip",
                 {{Entry::file, "CONTROL.DAT", "12345"}, {Entry::file, "MESSAGES.DAT", "1234567"}});
    auto r = run_tool("weldunzip", {"-v", t.file("P.QWK")});
    ASSERT_EQ(r.code, 0) << r.output;
    // 1000000000 seconds is 09-09-01, 01:46 UTC; the listing shows local time.
    EXPECT_NE(r.output.find("        5  09-0"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("CONTROL.DAT"), std::string::npos);
    EXPECT_NE(r.output.find("        7  "), std::string::npos);
    EXPECT_NE(r.output.find("2 files"), std::string::npos);
}

TEST(Weldunzip, FailsOnWhatItCannotRead) {
    TempDir t;
    fs::create_directory(t.file("out"));
    write_text(t.file("TEXT.QWK"), "just some text, no archive at all\n");
    write_text(t.file("EMPTY.QWK"), "");
    write_text(t.file("OLD.ARJ"),
               std::string("\x60\xEA\x26\x00\x22\x0B\x01\x02", 8) + std::string(40, '\0'));
    make_archive(t.file("GOOD.QWK"), "zip", {{Entry::file, "A.TXT", std::string(20000, 'x')}});
    std::string broken = read_text(t.file("GOOD.QWK"));
    for (std::size_t i = 60; i < 90; ++i)
        broken[i] = char(broken[i] ^ 0x5A);  // inside the compressed data
    write_text(t.file("BROKEN.QWK"), broken);

    struct Case {
        std::string packet, dir, says;
    } cases[] = {
        {"MISSING.QWK", "out/", "cannot open"},
        {"TEXT.QWK", "out/", "not an archive"},
        {"EMPTY.QWK", "out/", "empty"},
        {"OLD.ARJ", "out/", "arj e -y"},
        {"BROKEN.QWK", "out/", "cannot extract A.TXT"},
        {"GOOD.QWK", "nowhere/", "not a directory"},
    };
    for (const auto& c : cases) {
        auto r = run_tool("weldunzip", {"-o", t.file(c.packet), t.file(c.dir)});
        EXPECT_EQ(r.code, 1) << c.packet << ": " << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.packet << ": " << r.output;
    }
    EXPECT_TRUE(fs::is_empty(t.file("out")));
}

TEST(ArchiverCommands, PrintUsageForWrongCommandLines) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
    } cases[] = {
        {"weldzip", {}},
        {"weldzip", {"-a", "P.QWK"}},
        {"weldzip", {"-x", "P.QWK", "dir/*.*"}},
        {"weldzip", {"-a", "P.QWK", "dir/*.*", "more"}},
        {"weldunzip", {}},
        {"weldunzip", {"-o", "P.QWK"}},
        {"weldunzip", {"-v"}},
        {"weldunzip", {"-v", "P.QWK", "extra"}},
        {"weldunzip", {"-x", "P.QWK", "dir/"}},
    };
    for (const auto& c : cases) {
        auto r = run_tool(c.program, c.args);
        EXPECT_EQ(r.code, 2) << c.program << " " << c.args.size();
        EXPECT_NE(r.output.find("usage: " + c.program), std::string::npos) << r.output;
    }
}

}  // namespace

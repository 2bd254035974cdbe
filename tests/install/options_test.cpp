// --help and --version on every program, before anything else happens (no
// control file needed, nothing written); any other "-" argument is refused
// with one line on standard error; files named like options stay reachable.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/support.h"

using testsupport::TempDir;

namespace {

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// Runs a built program in `dir` with the given shell words, no terminal.
Outcome run(const TempDir& dir, const std::string& program, const std::string& words) {
    std::string command = "cd " + testsupport::shell_quote(dir.path()) + " && " +
                          testsupport::shell_quote(testsupport::bin_dir() + "/" + program) + " " +
                          words + " </dev/null 2>" + testsupport::shell_quote(dir.file(".err"));
    Outcome r;
    r.code = testsupport::run_command(command, &r.out);
    r.err = testsupport::read_text(dir.file(".err"));
    std::remove(dir.file(".err").c_str());
    return r;
}

const char* const kPrograms[] = {"weldpack", "weldtune", "weldzip", "weldunzip"};

TEST(ProgramOptions, HelpAndVersionOnStandardOutput) {
    for (const char* program : kPrograms) {
        SCOPED_TRACE(program);
        TempDir empty;  // no WELDPACK.CTL anywhere near
        Outcome version = run(empty, program, "--version");
        EXPECT_EQ(version.code, 0);
        EXPECT_EQ(version.out, std::string(program) + " 0.24\n");
        EXPECT_EQ(version.err, "");

        Outcome help = run(empty, program, "--help");
        EXPECT_EQ(help.code, 0);
        EXPECT_EQ(help.out.rfind("usage: " + std::string(program), 0), 0u) << help.out;
        EXPECT_NE(help.out.find("See " + std::string(program) + "(1)."), std::string::npos);
        EXPECT_EQ(help.err, "");
        // -h is --help and -V --version (but for weldunzip, whose -v is a
        // command of its own, case-blind as its other options).
        EXPECT_EQ(run(empty, program, "-h").out, help.out);
        if (std::string(program) != "weldunzip") {
            EXPECT_EQ(run(empty, program, "-V").out, version.out);
        }
        // --help wins wherever it stands, up to "--"; nothing was created or started.
        EXPECT_EQ(run(empty, program, "./x --help").out, help.out);
        EXPECT_NE(run(empty, program, "-- --help").out, help.out);
        EXPECT_TRUE(testsupport::file_tree(empty.path()).empty());
    }
}

TEST(ProgramOptions, OtherOptionsAreRefusedWithOneLine) {
    struct Case {
        const char* program;
        const char* words;
    } cases[] = {
        {"weldpack", "-H"},
        {"weldpack", "-x -- A.AGD"},
        {"weldpack", "--agenda=x"},
        {"weldpack", "A.AGD -x"},  // with two arguments, too
        {"weldtune", "-v"},
        {"weldzip", "-a -x.zip 'dir/*.*'"},
        {"weldzip", "-x"},
        {"weldunzip", "-o PACKET.QWK -dir/"},
        {"weldunzip", "-x PACKET.QWK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.words);
        TempDir empty;
        Outcome r = run(empty, c.program, c.words);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.find("unknown option -"), r.err.find(": ") + 2) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_NE(r.err.find("usage: " + std::string(c.program)), std::string::npos) << r.err;
        EXPECT_TRUE(testsupport::file_tree(empty.path()).empty());
    }
}

TEST(ProgramOptions, FilesNamedLikeOptionsAreReachedAsDotSlash) {
    TempDir t;
    testsupport::write_text(t.file("-in.txt"), "hello");
    Outcome zip = run(t, "weldzip", "-a ./-x.zip './-in.*'");
    EXPECT_EQ(zip.code, 0) << zip.err;
    Outcome list = run(t, "weldunzip", "-v ./-x.zip");
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_NE(list.out.find("-in.txt"), std::string::npos) << list.out;
    ASSERT_EQ(testsupport::run_command("mkdir " + testsupport::shell_quote(t.file("-out"))), 0);
    Outcome unzip = run(t, "weldunzip", "-o ./-x.zip ./-out/");
    EXPECT_EQ(unzip.code, 0) << unzip.err;
    EXPECT_EQ(testsupport::read_text(t.file("-out/-in.txt")), "hello");

    // After "--" a name like an option is a file name.
    Outcome zip2 = run(t, "weldzip", "-a -- -y.zip './-in.*'");
    EXPECT_EQ(zip2.code, 0) << zip2.err;
    Outcome list2 = run(t, "weldunzip", "-v -- -y.zip");
    EXPECT_EQ(list2.code, 0) << list2.err;
    EXPECT_NE(list2.out.find("-in.txt"), std::string::npos) << list2.out;

    // weldpack takes ./-name, or -name after "--" (its own option names
    // included), as its agenda file: past the options, it looks for its
    // control file (there is none here).
    for (const char* words : {"./-jobs.agd", "-- -jobs.agd", "-- --dry-run"}) {
        Outcome merge = run(t, "weldpack", words);
        EXPECT_EQ(merge.code, 1) << words;
        EXPECT_NE(merge.out.find("Unable to locate WELDPACK.CTL"), std::string::npos) << merge.out;
    }
}

}  // namespace

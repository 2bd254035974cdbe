// Installed like any other program: `cmake --install` lays the files out, the
// Debian package made by CPack holds them, names its libraries and passes
// lintian, the manual pages render without a warning, and the README's main
// job runs with the installed programs only, which find their help files
// where they were put.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/support.h"
#include "tests/support/tmux_harness.h"

namespace fs = std::filesystem;
using testsupport::run_command;
using testsupport::shell_quote;
using testsupport::TempDir;

namespace {

// These names also build the paths of the binaries and manual pages, and their number must match
// the count of files expected in bin.
const char* const kPrograms[] = {"weldpack", "weldtune", "weldzip", "weldunzip"};

// The programs lie one level below the build directory, where the install and CPack steps find
// their configuration.
std::string build_dir() {
    return fs::path(testsupport::bin_dir()).parent_path().string();
}

// The name goes into the shell command unquoted, so pass plain program names only.
bool have(const std::string& program) {
    return run_command("command -v " + program + " >/dev/null 2>&1") == 0;
}

// The files an installation under `prefix` must hold: both kinds hold the
// programs, their help files, the compressed manual pages, README and NEWS.
void expect_installed_tree(const std::string& prefix) {
    for (const char* program : kPrograms) {
        struct stat st {};
        std::string path = prefix + "/bin/" + program;
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        EXPECT_TRUE(st.st_mode & S_IXOTH) << path;
        std::string page = prefix + "/share/man/man1/" + program + ".1.gz";
        std::string text;
        EXPECT_EQ(run_command("gzip -dc " + shell_quote(page), &text), 0) << page;
        EXPECT_EQ(text,
                  testsupport::read_text(testsupport::source_dir() + "/docs/man/" + program + ".1"))
            << page;
    }
    for (const char* help : {"WELDPACK.HLP", "WELDTUNE.HLP"}) {
        EXPECT_EQ(testsupport::read_text(prefix + "/share/weldpack/" + help),
                  testsupport::read_text(testsupport::source_dir() + "/help/" + help))
            << help;
    }
    EXPECT_TRUE(fs::is_regular_file(prefix + "/share/doc/weldpack/README.md"));
    EXPECT_TRUE(fs::is_regular_file(prefix + "/share/doc/weldpack/NEWS"));
    // Nothing but the programs in bin: the help files live in share.
    int in_bin = 0;
    for (const auto& entry : fs::directory_iterator(prefix + "/bin"))
        in_bin += entry.is_regular_file();
    EXPECT_EQ(in_bin, 4);
}

TEST(ManualPages, RenderWithoutWarnings) {
    if (!have("groff"))
        GTEST_SKIP() << "groff not found: manual pages not checked";
    for (const char* program : kPrograms) {
        SCOPED_TRACE(program);
        std::string page = testsupport::source_dir() + "/docs/man/" + program + ".1";
        std::string out;
        // With -z groff prints no page, so whatever is captured is a warning. It can warn and
        // still exit with 0, hence the separate check for empty output.
        EXPECT_EQ(run_command("groff -man -ww -z " + shell_quote(page) + " 2>&1", &out), 0);
        EXPECT_EQ(out, "");
        if (have("man")) {
            // The order of the redirections matters: standard error goes to the captured output
            // first, then the page itself is dropped. The other way round both would vanish.
            EXPECT_EQ(run_command("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " +
                                      shell_quote(page) + " 2>&1 >/dev/null",
                                  &out),
                      0);
            EXPECT_EQ(out, "");
            // The page is the program's own.
            run_command("LC_ALL=C.UTF-8 MANWIDTH=80 man -l " + shell_quote(page) + " 2>/dev/null",
                        &out);
            // The search relies on the heading and a seven-blank indent, which the fixed locale
            // and width keep the same on every machine.
            EXPECT_NE(out.find("NAME\n       " + std::string(program) + " - "), std::string::npos)
                << out;
        }
    }
}

TEST(Install, PutsProgramsHelpManualPagesReadmeAndLicenseUnderThePrefix) {
    TempDir t;
    std::string out;
    ASSERT_EQ(run_command("cmake --install " + shell_quote(build_dir()) + " --prefix " +
                              shell_quote(t.file("usr")) + " 2>&1",
                          &out),
              0)
        << out;
    expect_installed_tree(t.file("usr"));
    const std::string doc = t.file("usr/share/doc/weldpack/");
    EXPECT_EQ(testsupport::read_text(doc + "LICENSE"),
              testsupport::read_text(testsupport::source_dir() + "/LICENSE"));
    EXPECT_FALSE(fs::exists(doc + "copyright"));
    EXPECT_FALSE(fs::exists(doc + "changelog.Debian.gz"));
}

bool can_build_package() {
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"}) {
        if (!have(tool)) {
            std::printf("%s not found: the package is not built here\n", tool);
            return false;
        }
    }
    return true;
}

// The Maintainer a real package would name, in place of the placeholder of
// WELD_DEB_MAINTAINER, which lintian refuses.
const std::string kMaintainer = "Jane Doe <jane.doe@example.org>";

// The Debian package of the build, made in `dir`; its path.
std::string build_package(const std::string& dir) {
    std::string out;
    EXPECT_EQ(
        run_command("cpack -G DEB --config " + shell_quote(build_dir() + "/CPackConfig.cmake") +
                        " -B " + shell_quote(dir) + " -D " +
                        shell_quote("CPACK_DEBIAN_PACKAGE_MAINTAINER=" + kMaintainer) + " 2>&1",
                    &out),
        0)
        << out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".deb")
            return entry.path().string();
    }
    ADD_FAILURE() << "no .deb made: " << out;
    return "";
}

TEST(DebianPackage, PassesLintian) {
    if (!can_build_package())
        GTEST_SKIP();
    if (!have("lintian"))
        GTEST_SKIP() << "lintian not found: the package is not checked";
    TempDir t;
    std::string deb = build_package(t.file("pkg"));
    ASSERT_FALSE(deb.empty());
    std::string out;
    EXPECT_EQ(run_command("lintian --fail-on error,warning " + shell_quote(deb) + " 2>&1", &out), 0)
        << out;
}

TEST(DebianPackage, InstalledIntoAScratchRootRunsTheMainJob) {
    if (!can_build_package())
        GTEST_SKIP();
    TempDir t;
    std::string deb = build_package(t.file("pkg"));
    ASSERT_FALSE(deb.empty());
    std::string out;
    ASSERT_EQ(run_command("dpkg-deb -f " + shell_quote(deb) + " Package Version Maintainer Depends",
                          &out),
              0);
    EXPECT_NE(out.find("Package: weldpack\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Version: 0.24-1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Maintainer: " + kMaintainer + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("libarchive"), std::string::npos) << out;
    EXPECT_NE(out.find("libncursesw"), std::string::npos) << out;

    const std::string root = t.file("root");
    ASSERT_EQ(run_command("dpkg -x " + shell_quote(deb) + " " + shell_quote(root)), 0);
    expect_installed_tree(root + "/usr");
    if (have("man")) {
        for (const char* program : kPrograms) {
            run_command("man -M " + shell_quote(root + "/usr/share/man") + " -w " + program, &out);
            EXPECT_EQ(out, root + "/usr/share/man/man1/" + program + ".1.gz\n");
        }
    }
    // The licence as Debian wants it, the changelog from NEWS, no LICENSE.
    const std::string doc = root + "/usr/share/doc/weldpack/";
    const std::string copyright = testsupport::read_text(doc + "copyright");
    EXPECT_NE(copyright.find("\nFiles: *\nCopyright: 2026-2027 The Weldpack authors\n"
                             "License: Expat\n Permission is hereby granted"),
              std::string::npos)
        << copyright;
    EXPECT_FALSE(fs::exists(doc + "LICENSE"));
    ASSERT_EQ(run_command("gzip -dc " + shell_quote(doc + "changelog.Debian.gz"), &out), 0);
    EXPECT_EQ(out.rfind("weldpack (0.24-1) unstable; urgency=medium\n", 0), 0u) << out;
    EXPECT_NE(out.find("\n -- " + kMaintainer + "  "), std::string::npos) << out;
    // Stripped programs; the archivers on the system's shared libarchive.
    for (const char* program : kPrograms) {
        run_command("file -b " + shell_quote(root + "/usr/bin/" + program), &out);
        EXPECT_NE(out.find(", stripped"), std::string::npos) << program << ": " << out;
    }
    for (const char* program : {"weldzip", "weldunzip"}) {
        run_command("ldd " + shell_quote(root + "/usr/bin/" + program), &out);
        EXPECT_NE(out.find("libarchive.so"), std::string::npos) << program << ": " << out;
    }

    // The README's main job with nothing but the installed programs and the
    // system's on PATH (the sample makers come from the build tree by path).
    const std::string bin = root + "/usr/bin";
    const std::string path = bin + ":/usr/bin:/bin";
    const std::string run_dir = t.file("demo-run");
    int code = run_command("env -u WELDDIR PATH=" + shell_quote(path) + " sh " +
                               shell_quote(testsupport::source_dir() + "/scripts/run-demo.sh") +
                               " " + shell_quote(bin) + " " + shell_quote(run_dir) + " " +
                               shell_quote(testsupport::bin_dir()) + " 2>&1",
                           &out);
    ASSERT_EQ(code, 0) << out;
    EXPECT_NE(out.find("weldpack DEMO.AGD: exit code 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    Agenda line \"SK DEMO.QW2\" ok.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Left in SOURCE/: DEMO.QW1\n"), std::string::npos) << out;

    // Both programs, started from PATH, find their help in share/weldpack.
    if (!testsupport::tmux_available())
        GTEST_SKIP() << "tmux not found on PATH: installed help not checked";
    struct Help {
        const char* program;
        const char* text;  // from its help file
    } helps[] = {{"weldpack", "Shows this help window."},
                 {"weldtune", "Weldtune writes WELDPACK.CTL"}};
    for (const auto& [program, text] : helps) {
        SCOPED_TRACE(program);
        testsupport::TmuxOptions options;
        options.working_dir = run_dir;
        options.env = {{"PATH", path}, {"WELDDIR", ""}};
        testsupport::TmuxSession s({"sh", "-c", std::string("exec ") + program}, options);
        ASSERT_TRUE(s.started());
        ASSERT_TRUE(s.wait_for("Main Menu ]", 10000)) << s.screen();
        s.key("H");
        EXPECT_TRUE(s.wait_for(text)) << s.screen();
        s.key("Escape");
        EXPECT_TRUE(s.wait_gone(text)) << s.screen();
        s.key("Q");
        EXPECT_TRUE(s.wait_exit()) << s.screen();
    }
}

}  // namespace

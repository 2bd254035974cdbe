// Only the programs that draw on a terminal link ncursesw: the kit and the
// services draw headless unless a program hands them the terminal's back end
// (weld_terminal), so the libraries under the programs, and the fuzz replays
// built on them, link no terminal library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/support.h"

namespace fs = std::filesystem;
using testsupport::run_command;
using testsupport::shell_quote;

namespace {

bool links_ncurses(const std::string& program, std::string& ldd) {
    EXPECT_EQ(run_command("ldd " + shell_quote(program) + " 2>&1", &ldd), 0) << ldd;
    return ldd.find("libncurses") != std::string::npos;
}

TEST(TerminalLibrary, TheKitAndServicesLinkNoneButTheProgramsDo) {
    for (const char* library : {"weld_kit", "weld_services"}) {
        fs::path closure = fs::path(WELD_LINK_CLOSURE_DIR) / (std::string(library) + ".txt");
        std::ifstream in(closure);
        ASSERT_TRUE(in) << closure;
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find("weld_dos\n"), std::string::npos) << library;
        EXPECT_EQ(text.str().find("NCURSES"), std::string::npos) << library << ":\n" << text.str();
        EXPECT_EQ(text.str().find("weld_terminal"), std::string::npos) << library;
    }
    if (run_command("command -v ldd >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ldd not found: the programs' libraries not checked";
    std::string ldd;
    for (const char* program : {"weldpack", "weldtune"})
        EXPECT_TRUE(links_ncurses(testsupport::bin_dir() + "/" + program, ldd)) << ldd;
    int replays = 0;
    for (const auto& entry : fs::directory_iterator(testsupport::bin_dir())) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 7 || name.compare(name.size() - 7, 7, "_replay") != 0)
            continue;
        ++replays;
        EXPECT_FALSE(links_ncurses(entry.path().string(), ldd)) << name << ":\n" << ldd;
    }
    EXPECT_GT(replays, 0) << "no fuzz replay programs in " << testsupport::bin_dir();
}

}  // namespace

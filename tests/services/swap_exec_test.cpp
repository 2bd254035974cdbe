#include "services/swap_exec.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <vector>

#include "kit/kit.h"
#include "services/programs.h"
#include "services/settings.h"
#include "services/shell.h"
#include "services/windows.h"
#include "swap/program_image.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"
#include "tests/support/test_kit.h"

namespace fs = std::filesystem;
using testsupport::read_text;
using testsupport::TempDir;
using testsupport::write_text;

namespace {

// Swapping on, the start directory a scratch one, the headless kit keeping
// the text of every window it waited in.
class SwapExec : public ::testing::Test {
  protected:
    testsupport::TestKit test_kit_;
    void SetUp() override {
        old_cwd_ = fs::current_path();
        auto& headless = kit::use_headless(test_kit_.kit);
        headless.on_wait = [this](int) {
            for (int r = 0; r < kit::screen_rows(test_kit_.kit); ++r)
                seen_ += kit::screen_row(test_kit_.kit, r) + "\n";
        };
        s_.start_dir = t_.path();
        s_.swap_shell = 'Y';
        s_.machine = machine_.get();
        fs::current_path(t_.path());
        if (const char* v = getenv("VORKDIR"))
            vorkdir_ = v;
    }
    void TearDown() override {
        fs::current_path(old_cwd_);
        test_kit_.headless().on_wait = nullptr;
        if (vorkdir_)
            setenv("VORKDIR", vorkdir_->c_str(), 1);
        else
            unsetenv("VORKDIR");
    }
    std::string script(const std::string& path, const std::string& body) {
        write_text(path, "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
        return path;
    }
    bool seen(const std::string& text) { return seen_.find(text) != std::string::npos; }
    // The two callers that run a child swapped when the settings say so:
    // run_program and run_shell, each on `child` alone.
    std::vector<std::function<weld::ChildResult()>> swapping_callers(const std::string& child) {
        return {
            [this, child] {
                return weld::run_program(test_kit_.kit, testsupport::system_env(), s_,
                                         weld::build_argument_list(child));
            },
            [this, child] {
                return weld::run_shell(test_kit_.kit, testsupport::system_env(), s_, child);
            },
        };
    }

    TempDir t_;
    fs::path old_cwd_;
    // The test's own machine, as a program's main makes one.
    std::unique_ptr<swap::Machine> machine_ = swap::make_program_machine("WELDPACK");
    weld::ServiceSettings s_;
    std::optional<std::string> vorkdir_;
    std::string seen_;
};

// The swap file lies in the directory current when the run starts and
// exists while the child runs; the child starts in the start directory,
// found through VORKDIR, and its exit code comes back as a signed byte.
TEST_F(SwapExec, ChildRunsSwappedFromTheStartDirectory) {
    fs::create_directories(t_.file("sub"));
    fs::create_directories(t_.file("tools"));
    setenv("VORKDIR", t_.file("tools").c_str(), 1);
    script(t_.file("tools/vchild"),
           "{ pwd; ls sub; printf '%s|' \"$@\"; } > CHILD.LOG\n"
           "exit 200\n");
    fs::current_path(t_.file("sub"));
    std::string name = weld::swap_file_name(testsupport::system_env());
    EXPECT_TRUE(std::regex_match(name, std::regex(".*/sub/WSWP[0-9]{4}"))) << name;
    EXPECT_EQ(weld::swap_file_name(testsupport::system_env()), name);
    EXPECT_EQ(weld::swap_exec(test_kit_.kit, testsupport::system_env(), s_, "vchild a  b").code,
              -56);
    EXPECT_EQ(read_text(t_.file("CHILD.LOG")),
              t_.path() + "\n" + fs::path(name).filename().string() + "\na|b|");
    EXPECT_FALSE(fs::exists(name));
    EXPECT_EQ(fs::current_path(), fs::path(t_.path()));
    EXPECT_EQ(seen_, "");
}

// A child that cannot be started is told in the error window and in the
// result, and the program goes on; a reason without a text is returned as
// the exit code.
TEST_F(SwapExec, StartFailuresAreToldAndTheProgramGoesOn) {
    std::string child = script(t_.file("child"), "exit 0\n");
    struct Case {
        std::string command;
        swap::Word code;
        const char* text;
        int result;
    } cases[] = {
        {"no-such-editor NAMES.NMS", 0, "File not found.", -1},
        {child, 1, "Bad function.", -1},
        {child, 2, "File not found.", -1},
        {child, 5, "Access denied.", -1},
        {child, 8, "Insufficient memory.", -1},
        {child, 10, "Bad environment.", -1},
        {child, 11, "Bad format.", -1},
        {child + "/x", 0, nullptr, 3},  // not a directory: a path not found
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + std::to_string(c.code));
        seen_.clear();
        machine_->fail_start = c.code;
        weld::ChildResult run =
            weld::swap_exec(test_kit_.kit, testsupport::system_env(), s_, c.command);
        EXPECT_EQ(run.code, c.result);
        EXPECT_TRUE(seen("EXEC call failed.  DOS error is: "));
        if (c.text) {
            EXPECT_TRUE(seen(c.text));
            // The caller gets the reason with the result, naming the program as the command does.
            EXPECT_EQ(run.failure,
                      "Unable to run " + c.command.substr(0, c.command.find(' ')) + ": " + c.text);
        } else {
            EXPECT_EQ(run.failure, "");
        }
    }
}

// No medium takes the copy (the swap file's name is taken by a directory):
// told, nothing run, and the program goes on.
TEST_F(SwapExec, NoMediumIsToldAndTheProgramGoesOn) {
    std::string child = script(t_.file("child"), "touch RAN\n");
    fs::create_directory(weld::swap_file_name(testsupport::system_env()));
    weld::ChildResult run = weld::swap_exec(test_kit_.kit, testsupport::system_env(), s_, child);
    EXPECT_EQ(run.code, -1);
    EXPECT_TRUE(seen("Unable to save program."));
    EXPECT_EQ(run.failure, "Unable to run " + child + ": Unable to save program.");
    EXPECT_FALSE(fs::exists(t_.file("RAN")));
    EXPECT_TRUE(fs::is_directory(weld::swap_file_name(testsupport::system_env())));
}

// Both callers run a child that ended with exit code 2 once more, unswapped:
// the second run sees no swap file.
TEST_F(SwapExec, ExitCode2RunsOnceMoreUnswapped) {
    std::string child = script(t_.file("twice"),
                               "cd \"$(dirname \"$0\")\"\n"
                               "if ls WSWP* >/dev/null 2>&1; then echo swapped; else echo plain; fi"
                               " >> RUNS.LOG\n"
                               "exit 2\n");
    struct Case {
        const char* caller;
        std::function<int()> run;
    } cases[] = {
        {"run_program",
         [&] {
             return weld::run_program(test_kit_.kit, testsupport::system_env(), s_,
                                      weld::build_argument_list(child + " x"))
                 .code;
         }},
        {"run_shell",
         [&] {
             return weld::run_shell(test_kit_.kit, testsupport::system_env(), s_, child + " x")
                 .code;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caller);
        fs::remove(t_.file("RUNS.LOG"));
        EXPECT_EQ(c.run(), 2);
        EXPECT_EQ(read_text(t_.file("RUNS.LOG")), "swapped\nplain\n");
    }
}

// An argument reaches a swapped child as one word whatever it holds, and an
// argument text longer than a swapped child can be given is never cut: both
// callers then run it unswapped, whole.
TEST_F(SwapExec, ArgumentsArriveWholeSwappedOrNot) {
    std::string child = script(t_.file("long"),
                               "cd \"$(dirname \"$0\")\"\n"
                               "if ls WSWP* >/dev/null 2>&1; then echo swapped; else echo plain; fi"
                               " > RUN.LOG\n"
                               "printf '%s' \"$1\" >> RUN.LOG\n");
    auto program = [&](const std::string& argument) {
        return weld::run_program(test_kit_.kit, testsupport::system_env(), s_,
                                 weld::build_argument_list(child, {argument}))
            .code;
    };
    auto shell = [&](const std::string& argument) {
        return weld::run_shell(test_kit_.kit, testsupport::system_env(), s_, child + " " + argument)
            .code;
    };
    struct Case {
        std::function<int(const std::string&)> run;
        std::string argument;
        bool swapped;
    } cases[] = {
        {program, "a b's \\ \"c\"", true},
        {program, std::string(40, '\'') + " x", false},  // 164 characters once quoted
        {shell, std::string(127, 'a'), true},
        {shell, std::string(128, 'a'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(c.run(c.argument), 0);
        EXPECT_EQ(read_text(t_.file("RUN.LOG")),
                  (c.swapped ? "swapped\n" : "plain\n") + c.argument);
    }
}

// Memory that cannot be given back, or a copy of the program that cannot be
// read back, is not the end of a child's run alone: both callers hand up how
// the program must end, and nothing of the child ran.
TEST_F(SwapExec, MemoryNotGivenBackOrACopyLostEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string child = script(t_.file("child"), "touch RAN\n");
    swap::Machine& m = *machine_;
    const swap::Word own = swap::Word(m.prefix_segment() - 1);
    const swap::Word owner = m.block_owner(own);
    struct Case {
        const char* name;
        std::function<void()> fail;
        int code;
        const char* told;  // on standard error
        bool ran;
    } cases[] = {
        {"main block of a foreign owner", [&] { m.set_block_owner(own, 0x0060); }, 1,
         "Unable to shrink DOS memory block\\.\n", false},
        {"the copy cannot be read back",
         [&] {
             m.install_xms(4096);
             m.xms.fail_move = m.xms.moves + 4;  // three parts out, the first one back
         },
         255, "", true},
    };
    const auto callers = swapping_callers(child);
    for (const auto& c : cases) {
        for (const auto& caller : callers) {
            SCOPED_TRACE(c.name);
            m.set_block_owner(own, owner);
            m.install_xms(0);
            fs::remove(t_.file("RAN"));
            c.fail();
            testing::internal::CaptureStderr();
            weld::ChildResult run = caller();
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(said.find("SWAP: Unable to reload program.") != std::string::npos,
                      c.code == 255);
            EXPECT_EQ(run.code, -1);
            EXPECT_EQ(fs::exists(t_.file("RAN")), c.ran);
            ASSERT_TRUE(run.ending);
            // Carried out as the program does, on its screen: here the test's kit.
            weld::ProgramScreen screen;
            screen.kit = &test_kit_.kit;
            EXPECT_EXIT(std::exit(run.ending->carry_out(screen)), testing::ExitedWithCode(c.code),
                        c.told);
        }
    }
    m.set_block_owner(own, owner);
    m.install_xms(0);
}

// Swapping asked for with no machine handed over is the program's fault:
// neither caller runs the child, swapped or plain, and the program ends
// with the reason.
TEST_F(SwapExec, NoMachineRunsNothingAndEndsTheProgram) {
    std::string child = script(t_.file("child"), "touch RAN\n");
    s_.machine = nullptr;
    const auto callers = swapping_callers(child);
    for (const auto& caller : callers) {
        weld::ChildResult run = caller();
        EXPECT_EQ(run.code, -1);
        EXPECT_FALSE(fs::exists(t_.file("RAN")));
        ASSERT_TRUE(run.ending);
        EXPECT_EQ(run.ending->text(), "Unable to swap: the program has no machine to swap out of.");
    }
}

}  // namespace

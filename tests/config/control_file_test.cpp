// Weldtune's opening of WELDPACK.CTL: where a missing one is made, and a file
// that cannot be read or opened.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "config/tune_state.h"
#include "config/weldtune.h"
#include "dos/dos.h"
#include "dos/env.h"
#include "formats/control_record.h"
#include "services/settings.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"
#include "tests/support/test_env.h"

using testsupport::Bytes;
using testsupport::TempDir;

namespace {

class ControlFileOpen : public ::testing::Test {
  protected:
    void SetUp() override {
        old_ = testsupport::system_env().current_directory();
        ASSERT_TRUE(testsupport::system_env().change_directory(dir_.path()));
        unsetenv("WELDDIR");
        setenv("PATH", "/nonexistent", 1);
    }
    void TearDown() override {
        (void)testsupport::system_env().change_directory(old_);
        setenv("PATH", saved_path_.c_str(), 1);
    }
    TempDir dir_;
    std::string old_;
    std::string saved_path_ = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
};

// A missing file is made where WELDDIR points, else here; never beside the
// programs, even when they are on PATH. Its settings reach the services.
TEST_F(ControlFileOpen, NewFileInWelddirOrHereNeverBesideTheProgram) {
    TempDir elsewhere;
    struct Case {
        bool welddir;
        std::string made;
    } cases[] = {{true, elsewhere.file("WELDPACK.CTL")}, {false, dir_.file("WELDPACK.CTL")}};
    for (const Case& c : cases) {
        if (c.welddir)
            setenv("WELDDIR", elsewhere.path().c_str(), 1);
        setenv("PATH", testsupport::bin_dir().c_str(), 1);  // where weldpack is
        weld::ProgramScreen screen;
        weld::TuneState state;
        state.program = &screen;
        state.start_dir = dir_.path();
        weld::open_control_file(testsupport::system_env(), state);
        unsetenv("WELDDIR");
        EXPECT_TRUE(testsupport::system_env().exists(c.made)) << c.made;
        EXPECT_FALSE(testsupport::system_env().exists(testsupport::bin_dir() + "/WELDPACK.CTL"));
        EXPECT_EQ(state.settings.dearchive_utility, "weldunzip -o");
        std::filesystem::remove(c.made);
    }
}

// In-process, on an Env that fails the calls on the file: a record that
// cannot be read is a read error with the system's reason, never a first
// start whose defaults a save would write over the user's settings.
TEST_F(ControlFileOpen, FileThatCannotBeReadOrOpenedEndsTheProgram) {
    using Op = testsupport::TestEnv::Op;
    weld::CtlRecord r;
    weld::set_control_defaults(r, dir_.path());
    Bytes mine(r.bytes().begin(), r.bytes().end());
    const std::string path = dir_.file("WELDPACK.CTL");
    testsupport::write_bytes(path, mine);
    const struct {
        Op op;
        int err;
        std::string out;
    } cases[] = {
        {Op::read, EIO, "\nError reading WELDPACK.CTL: " + path + " (Input/output error)\n"},
        {Op::open, EACCES, "\nUnable to access " + path + "!\n"},
    };
    for (const auto& c : cases) {
        testsupport::TestEnv env;
        env.fail(c.op, "WELDPACK.CTL", 1, c.err);
        EXPECT_EXIT(
            {
                dup2(2, 1);  // standard output is what the death test compares
                weld::ProgramScreen screen;
                weld::TuneState state;
                state.program = &screen;
                state.start_dir = dir_.path();
                weld::open_control_file(env, state);
            },
            testing::ExitedWithCode(1), testing::Eq(c.out));
        EXPECT_EQ(testsupport::read_bytes(path), mine);
    }
}

}  // namespace

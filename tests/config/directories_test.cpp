/*
 * Runs the directory checks and the saving of the control record against a temporary directory,
 * with scripted keys in place of a user. A test starts the fixture with the keys it expects to
 * need, calls the function, then compares the result, the text on the screen and what is on disk.
 * The script has to be set before the call that asks, since the questions take their answers from
 * it in order.
 */
#include "config/directories.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/tune_state.h"
#include "dos/dos.h"
#include "dos/env.h"
#include "formats/control_record.h"
#include "services/files.h"
#include "services/run_locks.h"
#include "tests/config/tune_helper.h"
#include "tests/support/other_run.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"

using tunetest::key;
using tunetest::TuneFixture;

namespace weld {
namespace {

// "/tmp/../" is the root under another spelling, so comparing the text with "/" would not be
// enough. An empty path gains no slash: with one, a path left blank would turn into the root.
TEST(Directories, RootAndTrailingSlash) {
    EXPECT_TRUE(is_root_directory("/"));
    EXPECT_TRUE(is_root_directory("//"));
    EXPECT_TRUE(is_root_directory("/tmp/../"));
    EXPECT_FALSE(is_root_directory("/tmp/"));
    EXPECT_FALSE(is_root_directory(""));
    EXPECT_FALSE(is_root_directory("WORK/"));
    EXPECT_EQ(with_slash("/a/b"), "/a/b/");
    EXPECT_EQ(with_slash("/a/b/"), "/a/b/");
    EXPECT_EQ(with_slash(""), "");
}

TEST(Directories, ConfirmReportsEveryProblem) {
    TuneFixture f;
    testsupport::write_text(f.tmp.file("PLAIN"), "x");
    struct Case {
        std::string path;
        int result;
        const char* shown;
    };
    // PLAIN exists but is an ordinary file, and its message drops the trailing slash of the path
    // given. NO/SUCH cannot be made because its parent NO was never created.
    const Case cases[] = {
        {"a:/", 0, "No floppy drives installed!"},
        {"B:/", 0, "Second foppy drive not installed!"},
        {"D:/", 0, "Invalid drive!"},
        {f.tmp.file("PLAIN") + "/", 0, "/PLAIN is not a directory."},
        {f.tmp.file("NO/SUCH") + "/", 0, "Unable to create directory "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The last case is asked first whether to create the directory.
        f.start({kit::key::Enter, kit::key::Enter});
        EXPECT_EQ(confirm_directory(f.state.screen(), f.state.os(), c.path, 105), c.result);
        EXPECT_NE(f.shown().find(c.shown), std::string::npos) << f.shown();
    }
}

// Saying no still returns 1: a missing directory is accepted as a path, unlike the cases above
// that return 0.
TEST(Directories, MissingDirectoryIsCreatedOrLeftOnRequest) {
    TuneFixture f;
    std::string dir = f.tmp.file("DEST") + "/";
    f.start({key('n')});
    EXPECT_EQ(confirm_directory(f.state.screen(), f.state.os(), dir, 105), 1);
    EXPECT_NE(f.shown().find("Create directory " + dir + "?"), std::string::npos);
    EXPECT_FALSE(testsupport::system_env().is_directory(f.tmp.file("DEST")));
    f.start({kit::key::Enter});
    EXPECT_EQ(confirm_directory(f.state.screen(), f.state.os(), dir, 105), 1);
    EXPECT_TRUE(testsupport::system_env().is_directory(f.tmp.file("DEST")));
    EXPECT_EQ(confirm_directory(f.state.screen(), f.state.os(), dir, 105),
              1);  // exists now: nothing asked
    // The one Enter went to the second call, so a question from the third would have found the
    // script empty.
    EXPECT_FALSE(f.backend->ran_dry());
}

// The refusal has to come before any writing, so the control file still holds no bytes afterwards.
TEST(Directories, SaveRefusesTheRootAsWorkingPath) {
    TuneFixture f;
    f.start({});
    f.ctl().set_text(CtlRecord::kWorkPath, CtlRecord::kPathWidth, "/");
    save_control(f.state);
    EXPECT_NE(f.shown().find("Work Path may not be a root directory!"), std::string::npos);
    EXPECT_EQ(testsupport::read_bytes(f.tmp.file("WELDPACK.CTL")).size(), 0u);
}

TEST(Directories, SaveWhileAnotherRunHoldsTheControlFileIsToldAndLeftUndone) {
    TuneFixture f;
    f.start({kit::key::Enter});
    const std::string path = f.state.control.path();
    const testsupport::Bytes before = testsupport::read_bytes(path);
    f.ctl().set_text(CtlRecord::kArchiveUtility, CtlRecord::kCommandWidth, "zip -j");
    {
        // The name given here is the one the message must show, and the lock lasts until this
        // block ends.
        testsupport::OtherRun other(lock_beside(path), "weldtune");
        ASSERT_TRUE(other.held());
        save_control(f.state);
        EXPECT_NE(f.shown().find("WELDPACK.CTL is in use by another run (weldtune, process"),
                  std::string::npos)
            << f.shown();
        EXPECT_NE(f.shown().find(std::to_string(other.pid()) + ")."), std::string::npos);
        EXPECT_EQ(testsupport::read_bytes(path), before);
    }
    // Once that run is gone (killed, its lock file left), the save goes through.
    save_control(f.state);
    // The same state is saved again, so a refused save must return to its caller and not end the
    // program.
    EXPECT_NE(testsupport::read_bytes(path), before);
    // A finished save leaves no lock file, neither its own nor the one the other run left behind.
    EXPECT_FALSE(testsupport::system_env().exists(lock_beside(path)));
}

}  // namespace
}  // namespace weld

// The merge program's start-up failures, run on the real binary.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "formats/bbs_config.h"
#include "formats/control_record.h"
#include "merge/ending.h"
#include "merge/run_state.h"
#include "merge/selection.h"
#include "services/control_file.h"
#include "services/startup.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"
#include "tests/support/test_env.h"
#include "tests/support/tmux_harness.h"

using testsupport::Bytes;
using testsupport::TempDir;

namespace {

// Compared byte for byte with the program's output, so \xE1 stands for one raw byte; the full stop
// after it is no hex digit and ends the escape.
const char kUpdate[] =
    "\nWELDPACK.CTL needs to be updated.\n\nRun Weldtune to convert to Weldpack   0.17\xE1.\n";

// A control record that names directories under t. Tests write it whole for a start that gets past
// the control file, or spoil a copy of it.
Bytes good_record(const TempDir& t) {
    weld::CtlRecord r;
    weld::set_control_defaults(r, t.path());
    r.byte(weld::CtlRecord::kSwapShell) = 'N';
    return Bytes(r.bytes().begin(), r.bytes().end());
}

// Makes the directories a start looks for. Results are not checked: a directory that failed to
// appear shows up as a different message in the test that needed it.
void make_dirs(const TempDir& t) {
    for (auto d : {"DEST", "SOURCE", "WORK", "CFG"})
        mkdir(t.file(d).c_str(), 0777);
}

struct RunResult {
    int code;
    std::string out;
};

// Runs the real binary inside t and returns its exit code and standard output alone, since
// standard error is discarded. args goes to the shell unquoted, so "" passes no argument at all
// and words separated by blanks become separate arguments.
RunResult run_weldpack(const TempDir& t, const std::string& args) {
    std::string out;
    int code = testsupport::run_command(
        "cd '" + t.path() + "' && env -u WELDDIR PATH=/usr/bin:/bin '" + testsupport::bin_dir() +
            "/weldpack' " + args + " </dev/null 2>/dev/null",
        &out);
    return {code, out};
}

// expected is a function because many of the messages contain the path of the temporary directory,
// which exists only once the loop has made it.
struct StartCase {
    const char* name;
    std::function<void(const TempDir&)> setup;
    std::string args;
    std::function<std::string(const TempDir&)> expected;
};

TEST(WeldpackStartup, EveryFailurePrintsItsTextAndExitsOne) {
    const StartCase cases[] = {
        {"no control file", [](const TempDir&) {}, "",
         [](const TempDir&) {
             return std::string(
                 "\nUnable to locate WELDPACK.CTL\n\nRun Weldtune to configure Weldpack.\n");
         }},
        {"empty control file",
         [](const TempDir& t) { testsupport::write_text(t.file("WELDPACK.CTL"), ""); }, "",
         [](const TempDir& t) {
             return "\nWELDPACK.CTL is empty: " + t.file("WELDPACK.CTL") +
                    " holds none of its 296 bytes.\n\nRun Weldtune to configure Weldpack.\n";
         }},
        {"short control file",
         [](const TempDir& t) {
             Bytes b = good_record(t);
             // Ten bytes are left, which is reported as damage with both sizes; a file of no bytes
             // gets the "is empty" text of the case above.
             b.resize(10);
             testsupport::write_bytes(t.file("WELDPACK.CTL"), b);
         },
         "",
         [](const TempDir& t) {
             return "\nWELDPACK.CTL is damaged: " + t.file("WELDPACK.CTL") +
                    " holds 10 of its 296 bytes.\nPlease delete WELDPACK.CTL and rerun Weldtune.\n";
         }},
        {"old version",
         [](const TempDir& t) {
             Bytes b = good_record(t);
             // Only one byte changes and the length stays whole, so the answer is the update text
             // and not the damage text. Counted from 0, position 14 in "Weldpack   0.17" is the
             // last digit.
             b[14] = '0';
             testsupport::write_bytes(t.file("WELDPACK.CTL"), b);
         },
         "", [](const TempDir&) { return std::string(kUpdate); }},
        {"destination missing",
         [](const TempDir& t) { testsupport::write_bytes(t.file("WELDPACK.CTL"), good_record(t)); },
         "", [](const TempDir& t) { return "\nDirectory " + t.file("DEST") + " not found!\n"; }},
        {"source is a file",
         [](const TempDir& t) {
             make_dirs(t);
             // The directory is still empty, so rmdir succeeds and frees the name for a plain
             // file. The path then exists but is no directory, which has a text of its own, unlike
             // the "not found" of a missing one.
             rmdir(t.file("SOURCE").c_str());
             testsupport::write_text(t.file("SOURCE"), "x");
             testsupport::write_bytes(t.file("WELDPACK.CTL"), good_record(t));
         },
         "",
         [](const TempDir& t) { return "\n" + t.file("SOURCE") + " is not a valid directory!\n"; }},
        {"configuration directory missing",
         [](const TempDir& t) {
             make_dirs(t);
             rmdir(t.file("CFG").c_str());
             testsupport::write_bytes(t.file("WELDPACK.CTL"), good_record(t));
         },
         "", [](const TempDir& t) { return "\nDirectory " + t.file("CFG") + " not found!\n"; }},
        {"agenda missing",
         [](const TempDir& t) {
             make_dirs(t);
             testsupport::write_bytes(t.file("WELDPACK.CTL"), good_record(t));
         },
         "NOSUCH.AGD",
         [](const TempDir&) { return std::string("Unable to access NOSUCH.AGD!\n"); }},
        {"agenda is a directory",
         [](const TempDir& t) {
             // CFG, given as the agenda, is one of the directories just made: the name exists, yet
             // it must be refused with the same text as a missing agenda.
             make_dirs(t);
             testsupport::write_bytes(t.file("WELDPACK.CTL"), good_record(t));
         },
         "CFG", [](const TempDir&) { return std::string("Unable to access CFG!\n"); }},
    };
    for (const auto& c : cases) {
        // A new directory for each case, so no file of one case can change the outcome of the
        // next.
        TempDir t;
        c.setup(t);
        RunResult r = run_weldpack(t, c.args);
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_EQ(r.out, c.expected(t)) << c.name;
    }
}

TEST(WeldpackStartup, ControlFileThatCannotBeOpened) {
    TempDir t;
    make_dirs(t);
    std::string ctl = t.file("WELDPACK.CTL");
    testsupport::write_bytes(ctl, good_record(t));
    // Not writable, even for root: the immutable attribute; for others, no permissions.
    bool immutable = testsupport::run_command("chattr +i '" + ctl + "' 2>/dev/null") == 0;
    if (!immutable) {
        // Root passes over permission bits, so chmod 0 would not stop it from opening the file and
        // the test would prove nothing.
        if (geteuid() == 0)
            GTEST_SKIP() << "cannot make a file unopenable here: running as root, and chattr +i "
                            "is missing, not allowed or not supported on this file system";
        chmod(ctl.c_str(), 0);
    }
    RunResult r = run_weldpack(t, "");
    // Taken off before the checks, because a file with this attribute cannot be deleted, not even
    // by root, and the temporary directory has to be cleared.
    if (immutable)
        testsupport::run_command("chattr -i '" + ctl + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "\nUnable to access WELDPACK.CTL\n");
}

// In-process, on an Env that fails the calls on one file: a file read at the
// start that cannot be read is told as a read error with the system's reason
// (not as a control file to be updated), and one that cannot be opened as
// before.
TEST(WeldpackStartup, FilesThatCannotBeReadOrOpenedInProcess) {
    using Op = testsupport::TestEnv::Op;
    TempDir t;
    make_dirs(t);
    const std::string ctl = t.file("WELDPACK.CTL"), cfg = t.file("CFG/DEMO.CFG");
    testsupport::write_bytes(ctl, good_record(t));
    // A complete configuration for two conferences is stored, so that the failure set on the Env
    // is what stops the load and not a fault in the file.
    weld::BbsConfig c = weld::new_bbs_config("DEMO");
    weld::fit_to_conferences(c, 2);
    ASSERT_TRUE(weld::store_bbs_config(testsupport::system_env(), cfg, c));
    // Should the load succeed, the lambda returns, the death test's statement runs to its end
    // without an exit, and EXPECT_EXIT reports that as a failure.
    auto load_control = [](dos::Env& env) {
        weld::CtlRecord r;
        weld::ProgramScreen screen;
        if (weld::Status loaded = weld::load_control_file(env, r); !loaded.ok())
            weld::end_weldpack(screen, weld::Ending::at_start(loaded));
    };
    // Unlike load_control, this does not look at a result: load_configuration itself has to end
    // the program, through the screen that s.program points to.
    auto load_config = [&](dos::Env& env) {
        weld::ProgramScreen screen;
        weld::RunState s;
        s.program = &screen;
        s.cfg_file_name = cfg;
        weld::load_configuration(env, s);
    };
    const struct {
        Op op;
        const char* file;
        int err;
        std::function<void(dos::Env&)> start;
        std::string out;
    } cases[] = {
        {Op::read, "WELDPACK.CTL", EIO, load_control,
         "\nError reading WELDPACK.CTL: " + ctl + " (Input/output error)\n"},
        {Op::open, "WELDPACK.CTL", EACCES, load_control, "\nUnable to access WELDPACK.CTL\n"},
        {Op::read, "DEMO.CFG", EIO, load_config,
         "Error reading BBS configuration file! (Input/output error)\n"},
        {Op::open, "DEMO.CFG", EACCES, load_config, "Unable to access file: " + cfg + "\n"},
    };
    for (const auto& k : cases) {
        testsupport::TestEnv env;
        env.fail(k.op, k.file, 1, k.err);
        // The statement runs in a child process, so the redirection and the change of directory do
        // not reach the other tests. If chdir fails, nothing exits and the case fails. Eq compares
        // the whole output, so extra text fails too.
        EXPECT_EXIT(
            {
                // Standard output is what the death test compares.
                dup2(2, 1);
                if (chdir(t.path().c_str()) == 0)
                    k.start(env);
            },
            testing::ExitedWithCode(1), testing::Eq(k.out))
            << k.file;
    }
}

TEST(WeldpackStartup, MissingAgendaStillCreatesTheLog) {
    TempDir t;
    make_dirs(t);
    testsupport::write_bytes(t.file("WELDPACK.CTL"), good_record(t));
    RunResult r = run_weldpack(t, "NOSUCH.AGD");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "Unable to access NOSUCH.AGD!\n");
    struct stat st {};
    // An ASSERT because st starts zeroed: with the log missing, the size check below would still
    // find 0 and pass.
    ASSERT_EQ(stat(t.file("WELDPACK.LOG").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
}

TEST(WeldpackStartup, UnattendedFatalErrorTellsItsReasonOnStandardError) {
    TempDir t;
    make_dirs(t);
    testsupport::write_bytes(t.file("WELDPACK.CTL"), good_record(t));
    Bytes old_cfg(29 + 4, 0);
    // Seventeen bytes are the 15 characters up to "0.10", the byte \xE1 and the literal's closing
    // zero. The other 16 of the 33 bytes stay zero.
    std::memcpy(old_cfg.data(), "Weldpack   0.10\xE1", 17);
    testsupport::write_bytes(t.file("CFG/OLD.CFG"), old_cfg);
    testsupport::write_text(t.file("DEST/X.QWK"), "");
    testsupport::write_text(t.file("SOURCE/Y.QWK"), "");
    testsupport::write_text(t.file("JOB.AGD"), "C  OLD.CFG\r\nD  X.QWK\r\nS  Y.QWK\r\nB\r\n");
    std::string err;
    // The order of the redirections matters: standard error first takes over the captured output,
    // then standard output alone goes to /dev/null. The other way round both would be discarded
    // and err would stay empty.
    int code = testsupport::run_command("cd '" + t.path() + "' && PATH=/usr/bin:/bin '" +
                                            testsupport::bin_dir() +
                                            "/weldpack' JOB.AGD </dev/null 2>&1 >/dev/null",
                                        &err);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err, "Run Weldtune to convert this QWK configuration file.\n");
}

// An interactive start with nothing to draw on says on standard error what
// it needs and why the terminal will not do (exit 2); two or more arguments
// are an interactive start too. Nothing is drawn or left behind.
TEST(WeldpackStartup, WithoutTerminalSaysWhatItNeeds) {
    TempDir t;
    make_dirs(t);
    testsupport::write_bytes(t.file("WELDPACK.CTL"), good_record(t));
    // No list has exactly one argument, since a single one is taken as an agenda file and would
    // not start interactively.
    for (std::string args : {"", "one two", "a b c"}) {
        std::string err;
        int code =
            testsupport::run_command("cd '" + t.path() + "' && '" + testsupport::bin_dir() +
                                         "/weldpack' " + args + " </dev/null 2>&1 >/dev/null",
                                     &err);
        EXPECT_EQ(code, 2) << args;
        EXPECT_EQ(err,
                  "weldpack: needs a terminal or an agenda file (standard input is not a "
                  "terminal).\n")
            << args;
        EXPECT_NE(access(t.file("WELDDOSX.SCN").c_str(), F_OK), 0) << "screen file left behind";
    }

    // Placed after the checks that need no terminal, so those run on a machine without tmux as
    // well.
    WELD_REQUIRE_TMUX();
    const std::pair<std::string, std::string> terms[] = {
        {"dumb", "TERM is \"dumb\""},
        {"vt999x", "TERM \"vt999x\" is not known to this system"},
    };
    for (const auto& [term, why] : terms) {
        testsupport::TmuxOptions options;
        options.working_dir = t.path();
        options.term = term;
        options.cols = 200;  // the message on one row
        // Standard input and output stay the terminal; the message goes to a file.
        testsupport::TmuxSession s(
            {"/bin/sh", "-c", "exec \"$0\" 2>err.txt", testsupport::bin_dir() + "/weldpack"},
            options);
        // The shell gets the program's path as $0, which spares quoting it inside the command, and
        // exec puts weldpack in the shell's place, so the exit code waited for is weldpack's own.
        ASSERT_TRUE(s.started());
        EXPECT_EQ(s.wait_exit(), 2) << term;
        EXPECT_EQ(testsupport::read_text(t.file("err.txt")),
                  "weldpack: needs a terminal or an agenda file (" + why + ").\n");
    }
}

// An allocation that cannot be met ends weldpack with its message. The
// address sanitizer ends a failed new itself before any handler runs, so
// under it the installed handler is called directly.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test for __has_feature stands in an #if of its own, because a compiler without it could not
// parse the call even behind a defined() check on the same line.
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Meant for the child process of a death test: it redirects standard output and should not return.
// The guard has to be prepared before the allocation, or no handler would be there to print the
// message.
void allocate_too_much() {
    dup2(2, 1);
    weld::HeapGuard guard;
    guard.prepare(weld::weldpack_out_of_memory);
    if (kAddressSanitizer) {
        std::get_new_handler()();
        return;
    }
    std::vector<char> huge;
    // 2^62 bytes is more than any system can give but still below the largest size a vector<char>
    // accepts. A larger request, such as 2^63, would throw length_error before operator new was
    // called, and the handler would never run.
    huge.reserve(std::size_t(1) << 62);
}

TEST(WeldpackStartup, AllocationThatCannotBeMetEndsWithTheMessage) {
    // The anchors make the message the entire output, with nothing before or after it.
    EXPECT_EXIT(allocate_too_much(), testing::ExitedWithCode(1),
                "^Insufficient memory available!\n$");
}

}  // namespace

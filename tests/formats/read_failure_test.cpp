// The program's own files when the system fails a call on them: a failed read
// is a read error with the system's reason, never a file of another version,
// an empty file or a shorter list; a failed open keeps its text and reason.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "formats/bbs_config.h"
#include "formats/control_record.h"
#include "formats/names_file.h"
#include "tests/support/support.h"
#include "tests/support/test_env.h"

using testsupport::Bytes;
using testsupport::TempDir;
using testsupport::TestEnv;
using Op = testsupport::TestEnv::Op;
using namespace weld;

namespace {

// Depends on the directory alone, so it can be built again after a run to compare with what is on
// disk.
Bytes good_record(const TempDir& t) {
    CtlRecord r;
    set_control_defaults(r, t.path());
    return Bytes(r.bytes().begin(), r.bytes().end());
}

Bytes good_config() {
    BbsConfig c = new_bbs_config("MYBBS");
    // Three conferences give the file a table behind its header, which the case failing the second
    // read of MYBBS.CFG aims at.
    fit_to_conferences(c, 3);
    return encode_bbs_config(c);
}

// The expected text and the call are functions because each case gets its own temporary directory,
// so no full path is known when the table is built.
struct FailureCase {
    const char* name;
    Op op;
    const char* file;  // the end of the path whose call fails
    int nth;           // which matching call
    int err;
    Failure kind;
    // The text the program shows, for the files made in the fixture's directory.
    std::function<std::string(const TempDir&)> text;
    std::function<Status(TestEnv&, const TempDir&)> run;
};

Status merge_read(TestEnv& env, const TempDir& t) {
    CtlRecord r;
    return read_control_file(env, t.file("WELDPACK.CTL"), r);
}

// Reads the same file as merge_read, but through ControlFile. Both report a failed read in the
// same words; for a failed open only this one names the full path.
Status tune_open(TestEnv& env, const TempDir& t) {
    ControlFile f;
    return f.open(env, t.file("WELDPACK.CTL"), t.path());
}

// One call loads the configuration and the names file beside it, so a failure on either comes back
// in this status. In every case the list must stay unloaded, or messages would be judged by a
// partial one.
Status load_cfg(TestEnv& env, const TempDir& t) {
    BbsConfig c;
    NamesList n;
    Status s = load_bbs_config(env, t.file("MYBBS.CFG"), c, n);
    EXPECT_FALSE(n.loaded);
    return s;
}

TEST(ReadFailure, EachFileTellsTheFailureAndTheReason) {
    const FailureCase cases[] = {
        {"control file read (merge)", Op::read, "WELDPACK.CTL", 1, EIO, Failure::read,
         [](const TempDir& t) {
             return "\nError reading WELDPACK.CTL: " + t.file("WELDPACK.CTL") +
                    " (Input/output error)\n";
         },
         merge_read},
        {"control file open (merge)", Op::open, "WELDPACK.CTL", 1, EACCES, Failure::open,
         [](const TempDir&) { return std::string("\nUnable to access WELDPACK.CTL\n"); },
         merge_read},
        {"control file read (configuration)", Op::read, "WELDPACK.CTL", 1, EIO, Failure::read,
         [](const TempDir& t) {
             return "\nError reading WELDPACK.CTL: " + t.file("WELDPACK.CTL") +
                    " (Input/output error)\n";
         },
         tune_open},
        {"control file open (configuration)", Op::open, "WELDPACK.CTL", 1, EACCES, Failure::open,
         [](const TempDir& t) { return "\nUnable to access " + t.file("WELDPACK.CTL") + "!\n"; },
         tune_open},
        {"configuration header read", Op::read, "MYBBS.CFG", 1, EIO, Failure::read,
         [](const TempDir&) {
             return std::string("Error reading BBS configuration file! (Input/output error)");
         },
         load_cfg},
        {"configuration table read", Op::read, "MYBBS.CFG", 2, EIO, Failure::read,
         [](const TempDir&) {
             return std::string("Error reading BBS configuration file! (Input/output error)");
         },
         load_cfg},
        {"configuration open", Op::open, "MYBBS.CFG", 1, EACCES, Failure::open,
         [](const TempDir& t) { return "Unable to access file: " + t.file("MYBBS.CFG"); },
         load_cfg},
        {"names file read", Op::read, "MYBBS.NMS", 1, EIO, Failure::read,
         [](const TempDir& t) {
             return "Error reading file: " + t.file("MYBBS.NMS") + " (Input/output error)";
         },
         load_cfg},
        {"names file open", Op::open, "MYBBS.NMS", 1, EACCES, Failure::open,
         [](const TempDir& t) { return "Unable to access file: " + t.file("MYBBS.NMS"); },
         load_cfg},
    };
    for (const FailureCase& c : cases) {
        // Each case starts with a new directory, a new environment and three good files, so the
        // armed failure is the only thing that can go wrong.
        TempDir t;
        testsupport::write_bytes(t.file("WELDPACK.CTL"), good_record(t));
        testsupport::write_bytes(t.file("MYBBS.CFG"), good_config());
        testsupport::write_text(t.file("MYBBS.NMS"), "ALL\r\n");
        TestEnv env;
        env.fail(c.op, c.file, c.nth, c.err);
        Status s = c.run(env, t);
        // Shows that the armed call was reached once, so the status checked below comes from it.
        EXPECT_EQ(env.failures(), 1) << c.name;
        EXPECT_EQ(s.kind(), c.kind) << c.name;
        EXPECT_EQ(s.text(), c.text(t)) << c.name;
        EXPECT_EQ(s.path(), t.file(c.file)) << c.name;
        // The open texts in the table give no reason, so for them the error number is the only
        // place where it can be checked.
        EXPECT_EQ(s.error(), c.err) << c.name;
        // Nothing written over what could not be read.
        EXPECT_EQ(testsupport::read_bytes(t.file("WELDPACK.CTL")), good_record(t)) << c.name;
    }
}

// The configuration program never takes a record it could not read for a
// first start: saving would write the defaults over the user's settings.
TEST(ReadFailure, ConfigurationProgramKeepsTheRecordItCouldNotRead) {
    TempDir t;
    Bytes mine = good_record(t);
    // The defaults leave the text editor empty, so this byte sets the record apart from them and a
    // rewrite with defaults would show.
    mine[CtlRecord::kTextEditor] = 'v';
    testsupport::write_bytes(t.file("WELDPACK.CTL"), mine);
    TestEnv env;
    env.fail(Op::read, "WELDPACK.CTL");
    ControlFile f;
    ASSERT_FALSE(f.open(env, t.file("WELDPACK.CTL"), t.path()).ok());
    // A rewrite with identical bytes would pass the comparison below; counting the replace calls
    // catches that too.
    EXPECT_EQ(env.calls(Op::replace, "WELDPACK.CTL"), 0);
    EXPECT_EQ(testsupport::read_bytes(t.file("WELDPACK.CTL")), mine);
}

TEST(ReadFailure, SavesThatFailTellTheReasonAndLeaveTheOldFile) {
    TempDir t;
    Bytes before = good_record(t);
    testsupport::write_bytes(t.file("WELDPACK.CTL"), before);
    TestEnv env;
    ControlFile f;
    ASSERT_TRUE(f.open(env, t.file("WELDPACK.CTL"), t.path()).ok());
    // The new editor exists only in memory until a store succeeds.
    f.record().set_text(CtlRecord::kTextEditor, CtlRecord::kCommandWidth, "vi");
    env.fail(Op::replace, "WELDPACK.CTL", 1, ENOSPC);
    Status s = f.store(env);
    EXPECT_EQ(s.kind(), Failure::write);
    EXPECT_EQ(s.text(),
              "Unable to access file: " + t.file("WELDPACK.CTL") + " (No space left on device)");
    // A failed store must not mark the record as saved, or the edit would pass for stored and be
    // lost.
    EXPECT_TRUE(f.record_changed());
    EXPECT_EQ(testsupport::read_bytes(t.file("WELDPACK.CTL")), before);

    env.fail(Op::replace, "MYBBS.CFG", 1, ENOSPC);
    // The result here is only tested as true or false and the reason is read from errno. The store
    // above already failed with ENOSPC, so a leftover value could pass for this one.
    errno = 0;
    EXPECT_FALSE(store_bbs_config(env, t.file("MYBBS.CFG"), new_bbs_config("X")));
    EXPECT_EQ(errno, ENOSPC);
}

}  // namespace

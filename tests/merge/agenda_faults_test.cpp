// An agenda job whose calls to the system fail at the steps that decide what
// becomes of the user's packets: putting an old packet back, replacing the
// destination, deleting the unfinished new packet and the sources marked "K".
// Each run is in a child of the test on a TestEnv; the log says what failed
// and the packets are as they were (the old destination or the complete new
// one, and every source not known to be merged).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tests/merge/agenda_packets_helper.h"
#include "tests/merge/agenda_sandbox_helper.h"
#include "tests/merge/fault_env_helper.h"
#include "tests/support/support.h"
#include "tests/support/test_env.h"

using testsupport::TestEnv;
using namespace mergetest;

namespace {

const char kEio[] = "Input/output error";

// The text with each "{NAME}" replaced by the sandbox's file NAME.
std::string with_files(Sandbox& s, std::string text) {
    for (std::size_t at; (at = text.find('{')) != std::string::npos;) {
        std::size_t end = text.find('}', at);
        text.replace(at, end - at + 1, s.t.file(text.substr(at + 1, end - at - 1)));
    }
    return text;
}

// A second run of the same agenda on the real program: a job whose packet
// was replaced deletes its "K" source and merges nothing again.
void expect_next_run_finishes_the_job(Sandbox& s, const testsupport::Bytes& merged) {
    RunResult again = s.run(kOneSourceJob);
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_NE(s.log().find("Deleted " + s.t.file("SOURCE/ONE.QWK") + ", merged into " +
                           s.t.file("DEST/DEMO.QWK") + " by an earlier run"),
              std::string::npos)
        << s.log();
    EXPECT_NE(s.log().find(s.t.file("DEST/DEMO.QWK") + " already holds this job's messages."),
              std::string::npos);
    EXPECT_FALSE(s.exists("SOURCE/ONE.QWK"));
    EXPECT_FALSE(s.exists("DEST/.DEMO.QWK.weldjob"));
    EXPECT_EQ(testsupport::read_bytes(s.t.file("DEST/DEMO.QWK")), merged);
}

TEST(AgendaFaults, SourceThatCannotBeDeletedIsKeptAndTheNextRunDeletesIt) {
    Sandbox s;
    TestEnv env;
    env.fail(TestEnv::Op::remove, "SOURCE/ONE.QWK");
    RunResult r = s.run_on(env, kOneSourceJob);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(s.log(), one_source_job_log() + s.kept_line() + "Unable to delete " +
                           s.t.file("SOURCE/ONE.QWK") + ": " + kEio + ".\r\n");
    EXPECT_TRUE(s.exists("SOURCE/ONE.QWK"));
    EXPECT_TRUE(s.exists("DEST/.DEMO.QWK.weldjob")) << "the note of the job must stay";
    EXPECT_EQ(numbers_of(s.merged(), 1), range(1, 8));
    expect_next_run_finishes_the_job(s, testsupport::read_bytes(s.t.file("DEST/DEMO.QWK")));
}

TEST(AgendaFaults, NoteOfAnOlderVersionIsStillRead) {
    // Older versions began the note with the packet's size and its 64-bit
    // FNV-1a sum. Such a note still finishes its job; one whose sum is not
    // the packet's is of a packet never put in place.
    for (bool matching : {true, false}) {
        Sandbox s;
        TestEnv env;
        env.fail(TestEnv::Op::remove, "SOURCE/ONE.QWK");
        ASSERT_EQ(s.run_on(env, kOneSourceJob).code, 1);
        const std::string note = s.t.file("DEST/.DEMO.QWK.weldjob");
        const testsupport::Bytes packet = testsupport::read_bytes(s.t.file("DEST/DEMO.QWK"));
        std::uint64_t sum = 1469598103934665603ULL;
        for (std::uint8_t b : packet)
            sum = (sum ^ b) * 1099511628211ULL;
        std::string text = testsupport::read_text(note);
        text.replace(0, text.find('\n'),
                     std::to_string(packet.size()) + " " + std::to_string(sum + !matching));
        testsupport::write_text(note, text);
        if (matching) {
            expect_next_run_finishes_the_job(s, packet);
        } else {
            RunResult again = s.run(kOneSourceJob);
            EXPECT_EQ(again.code, 0) << again.err;
            EXPECT_EQ(again.err, "");
            EXPECT_EQ(s.log().find("already holds this job's messages"), std::string::npos);
            EXPECT_FALSE(s.exists("DEST/.DEMO.QWK.weldjob"));
        }
    }
}

TEST(AgendaFaults, NewPacketRenamedInButNotSyncedKeepsItsSourcesAndNote) {
    Sandbox s;
    UnsyncedReplace env;
    RunResult r = s.run_on(env, kOneSourceJob);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(s.log(), one_source_job_log() + s.t.file("DEST/DEMO.QWK") +
                           " holds the new packet, but the system could not confirm it is on "
                           "disk: " +
                           kEio + ". Its sources are kept. The merged messages are kept in " +
                           s.t.file("WORK/OLD") + ".\r\n");
    EXPECT_TRUE(s.exists("SOURCE/ONE.QWK"));
    EXPECT_TRUE(s.exists("DEST/.DEMO.QWK.weldjob"));
    EXPECT_FALSE(s.exists("DEST/.DEMO.QWK.weldnew"));
    EXPECT_EQ(numbers_of(s.merged(), 1), range(1, 8));
    EXPECT_EQ(numbers_of(testsupport::read_qwk_dir(s.t.file("WORK/OLD")), 1), range(1, 8));
    expect_next_run_finishes_the_job(s, testsupport::read_bytes(s.t.file("DEST/DEMO.QWK")));
}

TEST(AgendaFaults, OldPacketThatCannotBePutBackEndsTheRunSayingWhereItIs) {
    Sandbox s;
    const std::string packet = s.t.file("DEST/DEMO.QWK");
    ASSERT_EQ(rename(packet.c_str(), (packet + ".weldold").c_str()), 0);
    TestEnv env;
    env.fail(TestEnv::Op::rename, "DEMO.QWK.weldold", 1, EACCES);
    RunResult r = s.run_on(env, kOneSourceJob);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(s.log(), ok("C  DEMO.CFG") + "Unable to put back " + packet + " from " + packet +
                           ".weldold: Permission denied. The packet is kept as " + packet +
                           ".weldold.\r\n");
    EXPECT_EQ(testsupport::read_bytes(packet + ".weldold"), s.dest_before);
    EXPECT_FALSE(s.exists("DEST/DEMO.QWK"));
    EXPECT_TRUE(s.exists("SOURCE/ONE.QWK"));
    EXPECT_FALSE(s.exists("WORK")) << "no job may start";
}

// Failures before the new packet is in place: the old one stays, the source
// stays, and the log says what failed beside the merged messages' place.
TEST(AgendaFaults, FailureBeforeTheReplaceLeavesTheOldPacket) {
    struct Case {
        const char* name;
        const char* archiver;
        TestEnv::Op op;
        const char* path_end;
        std::string why;  // after "Unable to pack DEST/DEMO.QWK! "
        bool new_packet_left;
    };
    const std::string temp = "DEST/.DEMO.QWK.weldnew";
    const Case cases[] = {
        // The new packet's sync or its rename over the old one.
        {"replace fails", "weldzip -a", TestEnv::Op::replace, "DEST/DEMO.QWK",
         "Unable to replace {DEST/DEMO.QWK}: " + std::string(kEio) + ". ", false},
        // The archiver wrote part of a packet and failed; it cannot be
        // deleted, and the next run clears it.
        {"unfinished new packet not deleted", "partzip -a", TestEnv::Op::remove, temp.c_str(),
         "Unable to delete {" + temp + "}, the unfinished new packet: " + kEio + ". ", true},
    };
    for (const Case& c : cases) {
        Sandbox s(c.archiver);
        testsupport::write_text(s.t.file("partzip"), "#!/bin/sh\necho partial > \"$2\"\nexit 1\n");
        chmod(s.t.file("partzip").c_str(), 0755);
        TestEnv env;
        env.fail(c.op, c.path_end);
        RunResult r = s.run_on(env, kOneSourceJob);
        const std::string why = with_files(s, c.why);
        EXPECT_EQ(r.code, 1) << c.name;
        // The archiver's last lines follow.
        const std::string told =
            one_source_job_log() + "Unable to pack " + s.t.file("DEST/DEMO.QWK") + "! " + why +
            "The merged messages are kept in " + s.t.file("WORK/OLD") + ".\r\n";
        EXPECT_EQ(s.log().substr(0, told.size()), told) << c.name;
        EXPECT_TRUE(s.dest_unchanged()) << c.name;
        EXPECT_TRUE(s.exists("SOURCE/ONE.QWK")) << c.name;
        EXPECT_EQ(s.exists(temp), c.new_packet_left) << c.name;
        EXPECT_FALSE(s.exists("DEST/.DEMO.QWK.weldjob")) << c.name;
        EXPECT_EQ(numbers_of(testsupport::read_qwk_dir(s.t.file("WORK/OLD")), 1), range(1, 8))
            << c.name;
    }
}

// A work file or a file of the new packet that cannot be written or read
// back ends the job; the log and standard error name it with the system's
// reason.
TEST(AgendaFaults, FileOfTheMergeThatFailsEndsTheJob) {
    struct Case {
        TestEnv::Op op;
        const char* path_end;  // in WORK/
        int nth;
        bool damaged = false;  // the source's remainder goes to CRAP.BAD
        bool headers = false;  // the destination has a HEADERS.DAT
    };
    const Case cases[] = {
        {TestEnv::Op::create, "OLD/MESSAGES.DAT", 1},
        {TestEnv::Op::write, "OLD/MESSAGES.DAT", 1},
        {TestEnv::Op::write, "OLD/001.NDX", 1},
        {TestEnv::Op::write, "OLD/HEADERS.DAT", 1, false, true},
        // Once the remainder of a damaged packet was dropped without a word.
        {TestEnv::Op::create, "CRAP.BAD", 1, true},
        {TestEnv::Op::read, "CRAP.BAD", 1, true},
    };
    for (const Case& c : cases) {
        Sandbox s;
        if (c.damaged) {
            auto p = packet(run_of(1, 4, 8));
            p.messages[2].conference = -1;  // stops the unpacking there
            s.add_packet(p, "SOURCE/ONE.QWK");
        }
        if (c.headers) {
            const std::string dir = s.t.file("withheaders");
            weld::packetgen::write_packet(packet(run_of(1, 1, 5) + run_of(2, 1, 3)), dir);
            testsupport::write_text(dir + "/HEADERS.DAT", "[80]\r\nSubject: A longer one\r\n");
            ASSERT_EQ(unlink(s.t.file("DEST/DEMO.QWK").c_str()), 0);
            s.zip_dir(dir, "DEST/DEMO.QWK");
            s.dest_before = testsupport::read_bytes(s.t.file("DEST/DEMO.QWK"));
        }
        TestEnv env;
        env.fail(c.op, c.path_end, c.nth);
        RunResult r = s.run_on(env, kOneSourceJob);
        const std::string told =
            "Unable to access file: " + s.t.file("WORK/" + std::string(c.path_end)) + " (" + kEio +
            ")";
        EXPECT_EQ(r.code, 1) << c.path_end;
        EXPECT_EQ(s.log(), one_source_job_log() + told + "\r\n") << c.path_end;
        EXPECT_EQ(r.err, told + "\n") << c.path_end;
        EXPECT_TRUE(s.dest_unchanged()) << c.path_end;
        EXPECT_TRUE(s.exists("SOURCE/ONE.QWK")) << c.path_end;
        EXPECT_FALSE(s.exists("DEST/.DEMO.QWK.weldnew")) << c.path_end;
    }
}

// A new packet an earlier run left unfinished must go before the archiver
// writes another under its name (it would add to it). Once it cannot be
// removed, the job says so and does not pack.
TEST(AgendaFaults, LeftNewPacketThatCannotBeRemoved) {
    for (bool every_time : {false, true}) {
        Sandbox s;
        const std::string temp = s.t.file("DEST/.DEMO.QWK.weldnew");
        testsupport::write_text(temp, "half a packet");
        TestEnv env;
        env.fail(TestEnv::Op::remove, ".DEMO.QWK.weldnew", 1, EACCES, every_time);
        RunResult r = s.run_on(env, kOneSourceJob);
        const std::string refused = "Unable to remove " + temp +
                                    ", a new packet an earlier run left unfinished: "
                                    "Permission denied.\r\n";
        const std::string lines =
            ok("C  DEMO.CFG") + refused + ok("D  DEMO.QWK") + ok("SK ONE.QWK");
        if (!every_time) {
            // The job's own try succeeds.
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(s.log(), lines + s.kept_line());
            EXPECT_EQ(numbers_of(s.merged(), 1), range(1, 8));
            continue;
        }
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(s.log(), lines + "Unable to pack " + s.t.file("DEST/DEMO.QWK") +
                               "! Unable to delete " + temp +
                               ": Permission denied. The merged messages are kept in " +
                               s.t.file("WORK/OLD") + ".\r\n");
        EXPECT_TRUE(s.dest_unchanged());
        EXPECT_TRUE(s.exists("SOURCE/ONE.QWK"));
        EXPECT_EQ(testsupport::read_text(temp), "half a packet");
    }
}

}  // namespace
namespace {

// A written file of the new packet that does not close is a failed job: the
// log and standard error name it with the system's reason, the destination is
// as it was and the source is kept.
TEST(AgendaFaults, WrittenFileThatDoesNotCloseFailsTheJob) {
    for (const char* name : {"MESSAGES.DAT", "CONTROL.DAT", "PERSONAL.NDX", "001.NDX"}) {
        Sandbox s;
        TestEnv env;
        env.fail(TestEnv::Op::close, std::string("WORK/OLD/") + name, 1, ENOSPC, true);
        RunResult r = s.run_on(env, kOneSourceJob);
        // The source's CONTROL.DAT is copied over the destination's.
        const std::string error =
            std::string(name) == "CONTROL.DAT"
                ? "Unable to copy " + s.t.file("WORK/NEW/CONTROL.DAT") + " to " +
                      s.t.file("WORK/OLD/CONTROL.DAT") + ": No space left on device."
                : std::string("Unable to access file: ") + s.t.file("WORK/OLD/") + name +
                      " (No space left on device)";
        EXPECT_EQ(r.code, 1) << name;
        EXPECT_EQ(s.log(), one_source_job_log() + error + "\r\n") << name;
        EXPECT_NE(r.err.find(error), std::string::npos) << r.err;
        EXPECT_TRUE(s.dest_unchanged()) << name;
        EXPECT_TRUE(s.exists("SOURCE/ONE.QWK")) << name;
    }
}

// A source's PERSONAL.NDX that cannot be read to its end: the job goes on
// and the reason is in the log and on standard error, once each.
TEST(AgendaFaults, UnreadablePersonalIndexIsLoggedAndTheJobGoesOn) {
    Sandbox s;
    TestEnv env;
    env.fail(TestEnv::Op::read, "PERSONAL.NDX", 1, EIO);
    RunResult r = s.run_on(env, "C  DEMO.CFG\nD  DEMO.QWK\nSK TWO.QWK\nB\n");
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string told = std::string("Read Failed! : ") + kEio;
    EXPECT_NE(s.log().find(told + "\r\n"), std::string::npos) << s.log();
    EXPECT_EQ(r.err, told + "\n");
    EXPECT_FALSE(s.exists("SOURCE/TWO.QWK"));
}

}  // namespace

namespace {

// Every failure that ends a job, at each stage, gives its reason in the log
// and on standard error; the destination and the "K" source stay.
TEST(AgendaFaults, EveryFailureIsInTheLogAndOnStandardError) {
    struct Case {
        const char* name;
        const char* archiver;
        TestEnv::Op op;
        const char* path_end;  // nothing: no call fails
        int err;
        std::string reason;  // {NAME} is the sandbox's file NAME
        int nth = 1;         // which call on the path fails
    };
    const Case cases[] = {
        {"bulletin unreadable", "weldzip -a", TestEnv::Op::read, "WORK/NEW/BLT-0.1", EIO,
         "Unable to copy {WORK/NEW/BLT-0.1} to {WORK/OLD/BLT-0.1}: Input/output error."},
        {"disk full copying a bulletin", "weldzip -a", TestEnv::Op::write, "WORK/OLD/BLT-0.1",
         ENOSPC, "Unable to copy {WORK/NEW/BLT-0.1} to {WORK/OLD/BLT-0.1}: No space left"},
        {"source work directory unreadable", "weldzip -a", TestEnv::Op::find, "WORK/NEW/*.*", EIO,
         "Unreadable directory {WORK/NEW}/ (Input/output error)."},
        // Once the marks were lost without a word (the set zero-filled first).
        {"mark file unreadable", "weldzip -a", TestEnv::Op::read, "WORK/NEW/001.KRD", EIO,
         "{WORK/NEW/001.KRD} (Input/output error)"},
        // A listing that fails is no directory without marks or indexes:
        // the read marks or the old index files would be lost.
        {"mark files not listed", "weldzip -a", TestEnv::Op::find, "WORK/NEW/*.KRD", EIO,
         "Unreadable directory {WORK/NEW}/ (Input/output error)."},
        {"mark files not listed for unpacking", "weldzip -a", TestEnv::Op::find, "WORK/NEW/*.KRD",
         EIO, "Unreadable directory {WORK/NEW}/ (Input/output error).", 2},
        {"personal files not listed", "weldzip -a", TestEnv::Op::find, "WORK/NEW/*.RD", EIO,
         "Unreadable directory {WORK/NEW}/ (Input/output error)."},
        {"old index files not listed", "weldzip -a", TestEnv::Op::find, "WORK/OLD/*.NDX", EIO,
         "Unreadable directory {WORK/OLD}/ (Input/output error)."},
        {"disk full writing MESSAGES.DAT", "weldzip -a", TestEnv::Op::write,
         "WORK/OLD/MESSAGES.DAT", ENOSPC, "{WORK/OLD/MESSAGES.DAT} (No space left on device)"},
        {"disk full at the archiver", "fullzip -a", TestEnv::Op::open, nullptr, 0,
         "fullzip: cannot write: No space left on device"},
        {"failing archiver", "false", TestEnv::Op::open, nullptr, 0,
         "Unable to pack {DEST/DEMO.QWK}! "},
        {"archiver not found", "nosuchzip -a", TestEnv::Op::open, nullptr, 0, "nosuchzip"},
        {"archiver leaving an empty packet", "emptyzip -a", TestEnv::Op::open, nullptr, 0,
         "The new packet cannot be read back"},
    };
    for (const Case& c : cases) {
        Sandbox s(c.archiver);
        testsupport::write_text(
            s.t.file("fullzip"),
            "#!/bin/sh\necho 'fullzip: cannot write: No space left on device'\nexit 1\n");
        testsupport::write_text(s.t.file("emptyzip"), "#!/bin/sh\n: > \"$2\"\nexit 0\n");
        chmod(s.t.file("fullzip").c_str(), 0755);
        chmod(s.t.file("emptyzip").c_str(), 0755);
        const std::string dir = s.t.file("withbulletin");
        auto source = packet(run_of(1, 4, 8) + run_of(2, 4, 4));
        source.write_krd = true;
        weld::packetgen::write_packet(source, dir);
        testsupport::write_text(dir + "/BLT-0.1", "A bulletin of the BBS.\r\n");
        ASSERT_EQ(unlink(s.t.file("SOURCE/ONE.QWK").c_str()), 0);
        s.zip_dir(dir, "SOURCE/ONE.QWK");
        TestEnv env;
        if (c.path_end)
            env.fail(c.op, c.path_end, c.nth, c.err);
        RunResult r = s.run_on(env, kOneSourceJob);
        const std::string reason = with_files(s, c.reason);
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_NE(s.log().find(reason), std::string::npos) << c.name << "\n" << s.log();
        EXPECT_NE(r.err.find(reason), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_TRUE(s.dest_unchanged()) << c.name;
        EXPECT_TRUE(s.exists("SOURCE/ONE.QWK")) << c.name;
    }
}

// A log that does not close when the next L line takes over is said in the
// next log and on standard error.
TEST(AgendaFaults, LogThatDoesNotCloseIsSaid) {
    Sandbox s;
    TestEnv env;
    env.fail(TestEnv::Op::close, "FIRST.LOG", 2, EIO);  // the first closes it new and empty
    RunResult r = s.run_on(env, "L  FIRST.LOG\nL  SECOND.LOG\nC  DEMO.CFG\n");
    const std::string said = "Unable to close the log FIRST.LOG: Input/output error.\n";
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    std::string logged = said;
    logged.insert(logged.size() - 1, "\r");
    EXPECT_EQ(s.log("SECOND.LOG").rfind(logged, 0), 0u) << s.log("SECOND.LOG");
}

}  // namespace

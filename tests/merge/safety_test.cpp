// What keeps the user's mail whole on the real weldpack binary: the
// de-archiver's result, damaged sources, the new packet checked before it
// replaces the old one, leftovers of an earlier run, and work directories
// that hold links planted by someone else.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>

#include "dos/env.h"
#include "merge/packet_safety.h"
#include "tests/merge/agenda_packets_helper.h"
#include "tests/merge/agenda_sandbox_helper.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"
#include "tests/support/test_env.h"

using testsupport::Bytes;
using namespace mergetest;

namespace {

// A program in the sandbox (found in the current directory) that runs
// `body` as a shell script.
void add_script(Sandbox& s, const std::string& name, const std::string& body) {
    testsupport::write_text(s.t.file(name), "#!/bin/sh\n" + body + "\n");
    chmod(s.t.file(name).c_str(), 0755);
}

// A sandbox whose de-archiver is `command` (its WELDPACK.CTL rewritten).
void set_dearchiver(Sandbox& s, const std::string& command) {
    Bytes ctl = testsupport::read_bytes(s.t.file("WELDPACK.CTL"));
    std::fill(ctl.begin() + 222, ctl.begin() + 242, 0);
    std::copy(command.begin(), command.end(), ctl.begin() + 222);
    testsupport::write_bytes(s.t.file("WELDPACK.CTL"), ctl);
}

int mode_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

TEST(MergeSafety, DearchiverFailingAfterControlDatCameOutFailsTheJob) {
    // Everything came out but the de-archiver says a member was bad.
    Sandbox s;
    add_script(s, "halfunzip",
               "weldunzip \"$@\" >/dev/null; case \"$2\" in *ONE.QWK) exit 3;; esac");
    set_dearchiver(s, "halfunzip -o");
    RunResult r = s.run(kOneSourceJob);
    const std::string why =
        "Unable to unpack " + s.t.file("SOURCE/ONE.QWK") + ": halfunzip ended with result 3";
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(s.log(), one_source_job_log() + why + "\r\n");
    EXPECT_EQ(r.err, why + "\n");
    EXPECT_TRUE(s.dest_unchanged());
    EXPECT_TRUE(s.exists("SOURCE/ONE.QWK"));
}

TEST(MergeSafety, DamagedSourceIsMergedButKept) {
    struct Case {
        const char* name;
        std::function<void(weld::packetgen::Packet&)> damage;
        std::string why;  // after "<path> is kept: "
        std::vector<std::string> conference1;
    };
    const Case cases[] = {
        // The first message's block count swallows the rest of the file and
        // runs past its end: the rest becomes its text, as the rules say.
        {"block count past the end",
         [](weld::packetgen::Packet& p) { p.messages[0].blocks_override = 999; },
         "the message at byte 128 runs past the end of MESSAGES.DAT", range(1, 5)},
        // A header whose conference reads 65535 (-1) stops the unpacking; it
        // and the rest go to the end of MESSAGES.DAT as they stand.
        {"conference 65535",
         [](weld::packetgen::Packet& p) { p.messages[2].conference = -1; },
         "the message header at byte 640 failed its check",
         {"1", "2", "3", "4", "5", "7", "8"}},
    };
    for (const auto& c : cases) {
        Sandbox s;
        auto p = packet(run_of(1, 4, 8));
        c.damage(p);
        s.add_packet(p, "SOURCE/ONE.QWK");
        RunResult r = s.run(kOneSourceJob);
        EXPECT_EQ(r.code, 0) << c.name << r.err;
        EXPECT_EQ(s.log(), one_source_job_log() + s.kept_line() + s.t.file("SOURCE/ONE.QWK") +
                               " is kept: " + c.why + ".\r\n")
            << c.name;
        EXPECT_TRUE(s.exists("SOURCE/ONE.QWK")) << c.name;
        EXPECT_EQ(numbers_of(s.merged(), 1), c.conference1) << c.name;
    }
}

TEST(MergeSafety, NewPacketWithoutTheMergedMessagesNeverReplacesTheOld) {
    // An archiver that "succeeds" but leaves MESSAGES.DAT out.
    Sandbox s("thinzip -a");
    add_script(s, "thinzip", "exec weldzip -a \"$2\" \"$(dirname \"$3\")/CONTROL.DAT\" >/dev/null");
    RunResult r = s.run(kOneSourceJob);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(s.log(), one_source_job_log() + "Unable to pack " + s.t.file("DEST/DEMO.QWK") +
                           "! The new packet does not hold the MESSAGES.DAT the merge wrote. "
                           "The merged messages are kept in " +
                           s.t.file("WORK/OLD") + ".\r\n");
    EXPECT_TRUE(s.dest_unchanged());
    EXPECT_TRUE(s.exists("SOURCE/ONE.QWK"));
    EXPECT_FALSE(s.exists("DEST/.DEMO.QWK.weldnew"));
}

TEST(MergeSafety, NewPacketThatDoesNotReadBackNeverReplacesTheOld) {
    // Archivers that exit 0 but leave no packet to read. Only a file that
    // carries the signature of a format this program cannot read (ARJ) is
    // taken as the packet, on the archiver's word.
    std::string noise(4096, '\0');
    std::uint32_t x = 2463534242u;  // xorshift: the same bytes on every run
    for (char& c : noise) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = char(x >> 24);
    }
    struct Case {
        const char* name;
        std::string left;  // what the archiver leaves as the new packet
        std::string why;   // after "The new packet cannot be read back: "
    };
    const Case cases[] = {
        {"empty file", "", "is empty, not an archive"},
        {"random bytes", noise, "is not an archive this program reads"},
        {"ARJ signature", std::string("\x60\xEA\x26\x00", 4) + noise, ""},
    };
    for (const auto& c : cases) {
        Sandbox s("liarzip -a");
        testsupport::write_text(s.t.file("left.bin"), c.left);
        add_script(s, "liarzip",
                   "cp " + testsupport::shell_quote(s.t.file("left.bin")) + " \"$2\"");
        RunResult r = s.run(kOneSourceJob);
        if (c.why.empty()) {
            EXPECT_EQ(r.code, 0) << c.name << r.err;
            EXPECT_EQ(testsupport::read_text(s.t.file("DEST/DEMO.QWK")), c.left) << c.name;
            EXPECT_FALSE(s.exists("SOURCE/ONE.QWK")) << c.name;
            continue;
        }
        EXPECT_EQ(r.code, 1) << c.name;
        // libarchive's own words after ours vary with its version.
        const std::string head =
            one_source_job_log() + "Unable to pack " + s.t.file("DEST/DEMO.QWK") +
            "! The new packet cannot be read back: " + s.t.file("DEST/.DEMO.QWK.weldnew") + " " +
            c.why;
        const std::string tail =
            ". The merged messages are kept in " + s.t.file("WORK/OLD") + ".\r\n";
        const std::string log = s.log();
        EXPECT_EQ(log.substr(0, head.size()), head) << c.name;
        EXPECT_TRUE(log.ends_with(tail)) << c.name << log;
        EXPECT_TRUE(s.dest_unchanged()) << c.name;
        EXPECT_TRUE(s.exists("SOURCE/ONE.QWK")) << c.name;
        EXPECT_FALSE(s.exists("DEST/.DEMO.QWK.weldnew")) << c.name;
        EXPECT_TRUE(s.exists("WORK/OLD/MESSAGES.DAT")) << c.name;
    }
}

TEST(MergeSafety, NewPacketChangedByOneByteAtAnyStageNeverReplacesTheOld) {
    // Each archiver script changes one byte of what becomes the new packet:
    // MESSAGES.DAT before it is archived, its bytes in the archive, or the
    // CRC-32 the archive keeps for it (its central directory entry, which
    // names it last). The packet's bytes go through perl, which every
    // Debian system has.
    struct Case {
        const char* name;
        const char* before;  // run before weldzip
        const char* after;   // run on the archive after it
    };
    const char* flip =
        "perl -e 'open(F, \"+<\", $ARGV[0]) or die; binmode F; "
        "local $/; my $d = <F>; my $at = eval $ARGV[1]; "
        "substr($d, $at, 1) = chr(ord(substr($d, $at, 1)) ^ 1); "
        "seek(F, 0, 0); print F $d;' ";
    const Case cases[] = {
        {"MESSAGES.DAT after packing", "\"$(dirname \"$3\")/MESSAGES.DAT\" 200", nullptr},
        {"MESSAGES.DAT in the archive", nullptr,
         "\"$2\" '$i = index($d, \"MESSAGES.DAT\"); "
         "$i + 12 + unpack(\"v\", substr($d, $i - 2, 2)) + 200'"},
        {"its CRC-32 in the central directory", nullptr,
         "\"$2\" 'rindex($d, \"MESSAGES.DAT\") - 30'"},
    };
    for (const Case& c : cases) {
        Sandbox s("flipzip -a");
        std::string body;
        if (c.before)
            body += flip + std::string(c.before) + " || exit 9\n";
        body += "weldzip \"$@\" >/dev/null || exit 8\n";
        if (c.after)
            body += flip + std::string(c.after) + " || exit 9\n";
        add_script(s, "flipzip", body);
        RunResult r = s.run(kOneSourceJob);
        EXPECT_EQ(r.code, 1) << c.name << r.err;
        EXPECT_NE(s.log().find("! The new packet does not hold the MESSAGES.DAT the merge wrote."),
                  std::string::npos)
            << c.name << s.log();
        EXPECT_TRUE(s.dest_unchanged()) << c.name;
        EXPECT_TRUE(s.exists("SOURCE/ONE.QWK")) << c.name;
        EXPECT_FALSE(s.exists("DEST/.DEMO.QWK.weldnew")) << c.name;
        EXPECT_FALSE(s.exists("DEST/.DEMO.QWK.weldjob")) << c.name;
    }
}

// The packet a merge replaced is kept beside it, byte for byte, as one
// backup generation that the next merge replaces; nothing else is left.
TEST(MergeSafety, ReplacedPacketKeepsItsModeAndOneBackup) {
    Sandbox s;
    chmod(s.t.file("DEST/DEMO.QWK").c_str(), 0640);
    RunResult r = s.run(kOneSourceJob);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(mode_of(s.t.file("DEST/DEMO.QWK")), 0640);
    EXPECT_FALSE(s.exists("SOURCE/ONE.QWK"));
    auto tree = testsupport::file_tree(s.t.file("DEST"));
    EXPECT_EQ(tree.size(), 3u) << "only DEMO.QWK, its backup and ELSE.QWK";
    const std::string backup = s.t.file("DEST/.DEMO.QWK.weldbak");
    EXPECT_EQ(testsupport::read_bytes(backup), s.dest_before);
    EXPECT_EQ(s.log(), one_source_job_log() + s.kept_line());
    EXPECT_EQ(numbers_of(s.merged(), 1), range(1, 8));

    const Bytes first_merge = testsupport::read_bytes(s.t.file("DEST/DEMO.QWK"));
    ASSERT_EQ(s.run("C  DEMO.CFG\nD  DEMO.QWK\nS  TWO.QWK\nB\n").code, 0);
    EXPECT_EQ(testsupport::read_bytes(backup), first_merge);
    EXPECT_EQ(testsupport::file_tree(s.t.file("DEST")).size(), 3u);
}

// A backup that cannot be made is told, and the merge goes on.
TEST(MergeSafety, BackupThatCannotBeMadeIsToldAndTheMergeGoesOn) {
    Sandbox s;
    testsupport::TestEnv env;
    env.fail(testsupport::TestEnv::Op::link, ".DEMO.QWK.weldbak", 1, EXDEV);
    RunResult r = s.run_on(env, kOneSourceJob);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(s.log(), one_source_job_log() + "Unable to keep the old packet as " +
                           s.t.file("DEST/.DEMO.QWK.weldbak") + ": " + std::strerror(EXDEV) +
                           "; no backup is kept.\r\n");
    EXPECT_FALSE(s.exists("DEST/.DEMO.QWK.weldbak"));
    EXPECT_FALSE(s.exists("SOURCE/ONE.QWK"));
    EXPECT_EQ(numbers_of(s.merged(), 1), range(1, 8));
}

TEST(MergeSafety, LeftoversOfAnEarlierRunAreClearedWhenThePacketIsNextMerged) {
    // Packet present: a half-written new packet, the archiver's temporary
    // files of it (and one in the form older versions named) and an old copy
    // go; another packet's archiver file in the same directory stays.
    {
        Sandbox s;
        for (auto name : {"DEST/.DEMO.QWK.weldnew", "DEST/..DEMO.QWK.weldnew.weldzip.Ab12Cd",
                          "DEST/.weldzip.Ef34Gh", "DEST/DEMO.QWK.weldold",
                          "DEST/..OTHER.QWK.weldnew.weldzip.Ij56Kl"})
            testsupport::write_text(s.t.file(name), "partial");
        RunResult r = s.run(kOneSourceJob);
        ASSERT_EQ(r.code, 0) << r.err;
        auto removed_archiver_file = [&](const char* name) {
            return "Removed " + s.t.file(name) + ", a file an earlier archiver run left.\r\n";
        };
        EXPECT_EQ(s.log(), ok("C  DEMO.CFG") + "Removed " + s.t.file("DEST/.DEMO.QWK.weldnew") +
                               ", a new packet an earlier run left unfinished.\r\n" +
                               removed_archiver_file("DEST/..DEMO.QWK.weldnew.weldzip.Ab12Cd") +
                               removed_archiver_file("DEST/.weldzip.Ef34Gh") + "Removed " +
                               s.t.file("DEST/DEMO.QWK.weldold") +
                               ", an old copy an earlier run left behind.\r\n" + ok("D  DEMO.QWK") +
                               ok("SK ONE.QWK") + s.kept_line());
        EXPECT_TRUE(s.exists("DEST/..OTHER.QWK.weldnew.weldzip.Ij56Kl"));
        EXPECT_EQ(testsupport::file_tree(s.t.file("DEST")).size(), 4u);
    }
    // Packet missing, only its old copy left: it is put back and merged.
    {
        Sandbox s;
        rename(s.t.file("DEST/DEMO.QWK").c_str(), s.t.file("DEST/DEMO.QWK.weldold").c_str());
        RunResult r = s.run(kOneSourceJob);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(s.log(), ok("C  DEMO.CFG") + "Put back " + s.t.file("DEST/DEMO.QWK") + " from " +
                               s.t.file("DEST/DEMO.QWK.weldold") +
                               ", where an earlier run had left it.\r\n" + ok("D  DEMO.QWK") +
                               ok("SK ONE.QWK") + s.kept_line());
        EXPECT_EQ(numbers_of(s.merged(), 1), range(1, 8));
    }
}

// A note a stopped run left between replacing the packet and deleting its
// "K" source names that source by its identity: only that very file counts
// as merged, never a new packet fetched under its name since, even of the
// same size.
TEST(MergeSafety, NoteOfAStoppedRunKnowsItsSourceByItsIdentity) {
    enum class Note { of_an_earlier_file, by_size_alone, of_this_file };
    struct Case {
        const char* name;
        Note note;
        bool merged;  // the source's messages 6 to 8 are in the packet
    };
    const Case cases[] = {
        {"a new source of the same size", Note::of_an_earlier_file, true},
        {"a note of an earlier version", Note::by_size_alone, true},
        {"the very source merged", Note::of_this_file, false},
    };
    for (const auto& c : cases) {
        Sandbox s;
        dos::Env& env = testsupport::system_env();
        const std::string dest = s.t.file("DEST/DEMO.QWK");
        const std::string source = s.t.file("SOURCE/ONE.QWK");
        const std::string note = s.t.file("DEST/.DEMO.QWK.weldjob");
        const Bytes fetched = testsupport::read_bytes(source);
        if (c.note == Note::of_an_earlier_file)  // the file merged then, of the same size
            testsupport::write_bytes(source, Bytes(fetched.size(), 0x5A));
        ASSERT_TRUE(
            weld::write_job_note(env, dest, *weld::file_digest(env, dest), {{source, true, {}}}));
        if (c.note == Note::of_an_earlier_file) {
            testsupport::write_bytes(s.t.file("fetched"), fetched);
            ASSERT_EQ(rename(s.t.file("fetched").c_str(), source.c_str()), 0);
        }
        if (c.note == Note::by_size_alone) {
            std::string text = testsupport::read_text(note);
            text = text.substr(0, text.find('\n') + 1) + "K " + std::to_string(fetched.size()) +
                   " " + source + "\n";
            testsupport::write_text(note, text);
        }
        // The stopped run's work copy.
        mkdir(s.t.file("WORK").c_str(), 0700);
        mkdir(s.t.file("WORK/OLD").c_str(), 0700);
        testsupport::write_text(s.t.file("WORK/OLD/MESSAGES.DAT"), "merged");

        RunResult r = s.run(kOneSourceJob);
        EXPECT_EQ(r.code, 0) << c.name << r.err;
        std::string told;
        if (c.note == Note::by_size_alone)
            told = note +
                   " is the note of an earlier version, which knew its sources by name and size "
                   "alone: it is removed, and no source is deleted on its word.\r\n";
        if (c.note == Note::of_this_file)
            told = "Deleted " + source + ", merged into " + dest +
                   " by an earlier run that ended before deleting it.\r\n" + dest +
                   " already holds this job's messages.\r\n";
        if (c.note != Note::of_this_file)
            told += s.kept_line();  // this run replaced the packet
        EXPECT_EQ(s.log(), one_source_job_log() + told) << c.name;
        EXPECT_FALSE(s.exists("SOURCE/ONE.QWK")) << c.name;
        EXPECT_FALSE(s.exists("DEST/.DEMO.QWK.weldjob")) << c.name;
        EXPECT_FALSE(s.exists("WORK")) << c.name;
        if (c.merged)
            EXPECT_EQ(numbers_of(s.merged(), 1), range(1, 8)) << c.name;
        else
            EXPECT_TRUE(s.dest_unchanged()) << c.name;
    }
}

TEST(MergeSafety, LinksPlantedInTheWorkDirectoriesAreNeverWrittenThrough) {
    struct Case {
        const char* link;  // made before the run
        bool to_dir;       // the link points at a directory of the victim's
        int code;
        std::string log_tail;
    };
    const Case cases[] = {
        {"WORK/001.MSG", false, 0, ""},
        {"WORK/OLD/PERSONAL.NDX", false, 0, ""},
        {"WORK/OLD/CONTROL.DAT", false, 0, ""},
        {"WORK/OLD", true, 0, ""},  // the link goes, a directory of our own is made
        {"WORK", true, 1, "Unable to access Work directory!\r\n"},
    };
    for (const auto& c : cases) {
        Sandbox s;
        mkdir(s.t.file("WORK").c_str(), 0777);
        mkdir(s.t.file("WORK/OLD").c_str(), 0777);
        mkdir(s.t.file("victim").c_str(), 0777);
        testsupport::write_text(s.t.file("victim/precious.txt"), "keep me");
        std::string link = s.t.file(c.link);
        rmdir(link.c_str());
        if (std::string(c.link) == "WORK") {
            rmdir(s.t.file("WORK/OLD").c_str());
            rmdir(link.c_str());
        }
        ASSERT_EQ(
            symlink(s.t.file(c.to_dir ? "victim" : "victim/precious.txt").c_str(), link.c_str()),
            0);
        RunResult r = s.run(kOneSourceJob);
        EXPECT_EQ(r.code, c.code) << c.link << r.err;
        std::string tail = c.log_tail;
        if (c.code != 0)
            tail += s.t.file("WORK") +
                    " is a symbolic link, not a directory of its own: it is not used.\r\n";
        EXPECT_EQ(s.log(), one_source_job_log() + (c.code == 0 ? s.kept_line() : "") + tail)
            << c.link;
        EXPECT_EQ(testsupport::read_text(s.t.file("victim/precious.txt")), "keep me") << c.link;
        EXPECT_EQ(testsupport::file_tree(s.t.file("victim")).size(), 1u) << c.link;
        if (c.code == 0)
            EXPECT_EQ(numbers_of(s.merged(), 1), range(1, 8)) << c.link;
        else
            EXPECT_TRUE(s.dest_unchanged()) << c.link;
    }
}

TEST(MergeSafety, NewWorkDirectoriesAndFilesAreTheUsersAlone) {
    Sandbox s("false -a");  // the work directories stay
    s.run(kOneSourceJob);
    EXPECT_EQ(mode_of(s.t.file("WORK")), 0700);
    EXPECT_EQ(mode_of(s.t.file("WORK/OLD")), 0700);
    EXPECT_EQ(mode_of(s.t.file("WORK/OLD/MESSAGES.DAT")), 0600);
}

}  // namespace

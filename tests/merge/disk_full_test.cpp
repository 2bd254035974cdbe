// A full disk on the real weldpack binary: the merge's work directory (and
// then the destination's) on a small file system, filled to several levels,
// so that writing fails at different steps, the new MESSAGES.DAT among them.
// Every time: exit code 1, the system's reason on standard error and in the
// log, the destination packet unchanged and the "K" source kept. Where root
// may not mount a file system, a limit on the size of files stands in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "dos/env.h"
#include "formats/bbs_config.h"
#include "tests/merge/agenda_packets_helper.h"
#include "tests/merge/agenda_sandbox_helper.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"

using namespace mergetest;
using testsupport::shell_quote;

namespace {

// A tmpfs of `kib` KiB mounted on `dir` for the object's life, when allowed.
class SmallDisk {
  public:
    SmallDisk(const std::string& dir, int kib) : dir_(dir) {
        mkdir(dir.c_str(), 0777);
        mounted_ = geteuid() == 0 &&
                   testsupport::run_command("mount -t tmpfs -o size=" + std::to_string(kib) +
                                            "k tmpfs " + shell_quote(dir) + " 2>/dev/null") == 0;
    }
    ~SmallDisk() {
        if (mounted_)
            testsupport::run_command("umount " + shell_quote(dir_));
    }
    bool mounted() const { return mounted_; }

  private:
    std::string dir_;
    bool mounted_ = false;
};

// Messages with some text, so that the packets take room, half of them in
// each of two conferences: where only the size of each file is limited, the
// conferences' work files then fit where the new MESSAGES.DAT does not.
std::vector<weld::packetgen::Message> long_run(int from, int to) {
    std::vector<weld::packetgen::Message> run;
    for (int i = from; i <= to; ++i)
        run.push_back(run_of(1 + i % 2, i, i).front());
    unsigned x = unsigned(from);
    for (auto& m : run) {
        // Letters that do not compress much, so the packets keep their size.
        m.text += "\n";
        for (int i = 0; i < 700; ++i) {
            x = x * 1103515245u + 12345u;
            m.text += char('a' + (x >> 16) % 26);
        }
    }
    return run;
}

struct Outcome {
    RunResult r;
    std::string log;
    bool dest_unchanged = false, source_kept = false;
};

// A sandbox whose packets take some room and whose configuration keeps
// every message.
void fill_sandbox(Sandbox& s) {
    s.add_packet(packet(long_run(1, 120)), "DEST/DEMO.QWK");
    s.add_packet(packet(long_run(100, 220)), "SOURCE/ONE.QWK");
    s.dest_before = testsupport::read_bytes(s.t.file("DEST/DEMO.QWK"));
    weld::BbsConfig c = weld::new_bbs_config("DEMO");
    weld::fit_to_conferences(c, 2);
    for (auto& e : c.conferences)
        e = {999, 60000};  // every message is kept
    EXPECT_TRUE(weld::store_bbs_config(testsupport::system_env(), s.t.file("CFG/DEMO.CFG"), c));
}

// True when a small file system can be mounted here.
bool can_mount() {
    testsupport::TempDir t;
    return SmallDisk(t.file("disk"), 40).mounted();
}

// One run with WORK/OLD (where the destination is unpacked and the new
// MESSAGES.DAT written) on a file system of `kib` KiB, or, with `mount`
// false, with files limited to `kib` KiB.
std::optional<Outcome> run_full(int kib, bool mount) {
    Sandbox s;
    fill_sandbox(s);
    mkdir(s.t.file("WORK").c_str(), 0700);
    std::optional<SmallDisk> disk;
    if (mount) {
        disk.emplace(s.t.file("WORK/OLD"), kib);
        EXPECT_TRUE(disk->mounted());
    }
    std::string prefix;
    if (!mount)
        prefix = "sh -c " + shell_quote("trap '' XFSZ; ulimit -f " + std::to_string(kib * 2) +
                                        "; exec \"$0\" \"$@\"");
    Outcome o;
    o.r = s.run(kOneSourceJob, "JOB.AGD", prefix);
    o.log = s.log();
    o.dest_unchanged = s.dest_unchanged();
    o.source_kept = s.exists("SOURCE/ONE.QWK");
    return o;
}

TEST(DiskFull, EveryLevelFailsCleanlyAndSaysWhy) {
    const bool mounted = can_mount();
    // A limit on each file's size stops only a file larger than it, and the
    // largest, the new MESSAGES.DAT, is below 200 KiB.
    std::vector<int> levels = {40, 80, 120, 160};
    if (mounted)
        levels.push_back(200);
    bool messages_dat_failed = false;
    for (int kib : levels) {
        SCOPED_TRACE(std::to_string(kib) + " KiB" + (mounted ? "" : " per file"));
        auto o = run_full(kib, mounted);
        std::string reason = mounted ? "No space left on device" : "File too large";
        EXPECT_EQ(o->r.code, 1) << o->log;
        EXPECT_NE(o->r.err.find(reason), std::string::npos) << o->r.err;
        EXPECT_NE(o->log.find(reason), std::string::npos) << o->log;
        EXPECT_TRUE(o->dest_unchanged);
        EXPECT_TRUE(o->source_kept);
        if (o->log.find("OLD/MESSAGES.DAT (" + reason) != std::string::npos)
            messages_dat_failed = true;
    }
    EXPECT_TRUE(messages_dat_failed) << "no level failed while MESSAGES.DAT was written";
}

TEST(DiskFull, NoRoomForTheNewPacketLeavesTheOldOne) {
    Sandbox s;
    fill_sandbox(s);
    // DEST on a file system with room for what it holds and a little more.
    auto dest = testsupport::read_bytes(s.t.file("DEST/DEMO.QWK"));
    auto other = testsupport::read_bytes(s.t.file("DEST/ELSE.QWK"));
    int kib = int((dest.size() + other.size()) / 1024) + 24;
    SmallDisk disk(s.t.file("DEST"), kib);
    if (!disk.mounted())
        GTEST_SKIP() << "no file system can be mounted here";
    testsupport::write_bytes(s.t.file("DEST/DEMO.QWK"), dest);
    testsupport::write_bytes(s.t.file("DEST/ELSE.QWK"), other);
    // libarchive keeps its compressor's buffers when a write fails; a leak
    // report would push weldzip's reason out of the lines the log keeps.
    RunResult r = s.run(kOneSourceJob, "JOB.AGD", "ASAN_OPTIONS=detect_leaks=0");
    EXPECT_EQ(r.code, 1);
    std::string log = s.log();
    EXPECT_NE(log.find("Unable to pack " + s.t.file("DEST/DEMO.QWK") + "! "), std::string::npos)
        << log;
    EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;
    // The archiver stage's reason reaches standard error as well.
    EXPECT_NE(r.err.find("Unable to pack " + s.t.file("DEST/DEMO.QWK") + "! "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_TRUE(s.dest_unchanged());
    EXPECT_TRUE(s.exists("SOURCE/ONE.QWK"));
    EXPECT_EQ(testsupport::file_tree(s.t.file("DEST")).size(), 2u) << "nothing left beside";
}

}  // namespace

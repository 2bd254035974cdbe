// Hostile archives as the source packet of a real weldpack job: what the job
// ends with, what the log says, and that nothing of the user's is lost (the
// destination unchanged unless the job succeeded; a "K" source deleted only
// when all of it came out).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "engine/packetgen/packetgen.h"
#include "tests/merge/agenda_packets_helper.h"
#include "tests/merge/agenda_sandbox_helper.h"
#include "tests/support/archives.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;
namespace pg = weld::packetgen;
using testsupport::Entry;
using testsupport::OnRamDisk;
using namespace mergetest;

namespace {

// The files of the source packet the sandbox makes, as archive entries.
std::vector<Entry> source_entries(Sandbox& s) {
    std::string dir = s.t.file("source-files");
    pg::write_packet(packet(run_of(1, 4, 8) + run_of(2, 4, 4)), dir);
    std::vector<Entry> entries;
    for (const auto& e : fs::directory_iterator(dir))
        entries.push_back(
            {Entry::file, e.path().filename().string(), testsupport::read_text(e.path().string())});
    fs::remove_all(dir);
    return entries;
}

std::vector<Entry> plus(std::vector<Entry> a, const std::vector<Entry>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Entry> many(int n) {
    std::vector<Entry> list;
    for (int i = 0; i < n; ++i)
        list.push_back({Entry::file, "F" + std::to_string(i) + ".TXT", "x"});
    return list;
}

std::string unpack_failed(Sandbox& s, int result) {
    return "Unable to unpack " + s.t.file("SOURCE/ONE.QWK") + ": weldunzip ended with result " +
           std::to_string(result) + "\r\n";
}

struct Row {
    const char* name;
    std::function<void(Sandbox&, const std::string& packet)> make;
    int code;
    // The log's last lines, from the first of them.
    std::function<std::string(Sandbox&)> log_from;
    bool merged;
};

TEST(BadArchive, HostileSourcePackets) {
    auto merged = [](Sandbox&) { return std::string(); };
    const Row rows[] = {
        // Entries that would land outside the work directory, links and
        // devices are skipped; the packet's own files all come out.
        {"../, absolute names, links",
         [](Sandbox& s, const std::string& p) {
             testsupport::make_archive(
                 p, "zip",
                 plus(source_entries(s), {{Entry::file, "../../ESCAPED.DAT", "up"},
                                          {Entry::file, s.t.file("ABSOLUTE.DAT"), "abs"},
                                          {Entry::symlink, "CONTROL.LNK", "/etc/passwd"}}));
         },
         0, merged, true},
        {"devices, fifos and hard links in a tar",
         [](Sandbox& s, const std::string& p) {
             testsupport::make_archive(
                 p, "tar",
                 plus(source_entries(s), {{Entry::device, "TTY", ""},
                                          {Entry::fifo, "PIPE", ""},
                                          {Entry::hardlink, "HARD", s.t.file("CFG/DEMO.CFG")}}));
         },
         0, merged, true},
        {"tar.gz",
         [](Sandbox& s, const std::string& p) {
             testsupport::make_archive(p, "tar.gz", source_entries(s));
         },
         0, merged, true},
        {"7z",
         [](Sandbox& s, const std::string& p) {
             testsupport::make_archive(p, "7zip", source_entries(s));
         },
         0, merged, true},
        {"cpio",
         [](Sandbox& s, const std::string& p) {
             testsupport::make_archive(p, "cpio", source_entries(s));
         },
         0, merged, true},
        // The second MESSAGES.DAT would have replaced the real one.
        {"MESSAGES.DAT and messages.dat",
         [](Sandbox& s, const std::string& p) {
             auto entries = source_entries(s);
             entries.push_back({Entry::file, "messages.dat", std::string(512, ' ')});
             testsupport::make_archive(p, "zip", entries);
         },
         1, [](Sandbox& s) { return unpack_failed(s, 1); }, false},
        {"4 MB expanding to 4 GiB",
         [](Sandbox&, const std::string& p) {
             testsupport::make_zip_bomb(p, "MESSAGES.DAT", 4096);
         },
         1, [](Sandbox& s) { return unpack_failed(s, 1); }, false},
        // Its holes would have put 64 MiB of zeros into the destination.
        {"a tar whose sparse MESSAGES.DAT declares 64 MiB",
         [](Sandbox& s, const std::string& p) {
             auto entries = source_entries(s);
             for (auto& e : entries) {
                 if (e.name == "MESSAGES.DAT")
                     e = {Entry::sparse, e.name, e.data, 64 << 20};
             }
             testsupport::make_archive(p, "tar", entries);
         },
         1, [](Sandbox& s) { return unpack_failed(s, 1); }, false},
        {"100,000 entries",
         [](Sandbox& s, const std::string& p) {
             testsupport::make_archive(p, "zip", plus(source_entries(s), many(100000)));
         },
         1, [](Sandbox& s) { return unpack_failed(s, 1); }, false},
    };
    OnRamDisk ram;
    for (const Row& row : rows) {
        Sandbox s;
        row.make(s, s.t.file("SOURCE/ONE.QWK"));
        std::string cfg_before = testsupport::read_text(s.t.file("CFG/DEMO.CFG"));
        RunResult r = s.run(kOneSourceJob);
        EXPECT_EQ(r.code, row.code) << row.name << "\n" << r.err;
        std::string log = s.log();
        std::string tail = row.log_from(s);
        if (tail.empty()) {
            EXPECT_EQ(log, one_source_job_log() + (row.merged ? s.kept_line() : "")) << row.name;
        } else {
            EXPECT_EQ(log.substr(0, one_source_job_log().size()), one_source_job_log()) << row.name;
            EXPECT_NE(log.find(tail, one_source_job_log().size()), std::string::npos)
                << row.name << "\n"
                << log;
        }
        // A source is deleted only when the job went through.
        EXPECT_EQ(s.exists("SOURCE/ONE.QWK"), !row.merged) << row.name;
        EXPECT_FALSE(fs::exists(s.t.file("ESCAPED.DAT"))) << row.name;
        EXPECT_FALSE(fs::exists(s.t.file("ABSOLUTE.DAT"))) << row.name;
        EXPECT_EQ(testsupport::read_text(s.t.file("CFG/DEMO.CFG")), cfg_before) << row.name;
        if (!row.merged) {
            EXPECT_TRUE(s.dest_unchanged()) << row.name;
            continue;
        }
        auto out = s.merged();
        EXPECT_EQ(numbers_of(out, 1), range(1, 8)) << row.name;
        EXPECT_EQ(numbers_of(out, 2), range(1, 4)) << row.name;
    }
}

// A source of 20,000 entries merges, in time linear in the entries: it is
// unpacked, its files copied to the destination's and archived again.
TEST(BadArchive, SourceOfTwentyThousandEntries) {
    OnRamDisk ram;
    std::map<int, double> seconds;
    for (int n : {5000, 20000}) {
        Sandbox s;
        testsupport::make_archive(s.t.file("SOURCE/ONE.QWK"), "zip",
                                  plus(source_entries(s), many(n)));
        auto start = std::chrono::steady_clock::now();
        RunResult r = s.run(kOneSourceJob);
        seconds[n] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(s.log(), one_source_job_log() + s.kept_line());
        EXPECT_FALSE(s.exists("SOURCE/ONE.QWK"));
        std::string out = s.unzip("DEST/DEMO.QWK");
        int extra = 0;
        for (const auto& e : fs::directory_iterator(out))
            extra += e.path().extension() == ".TXT";
        EXPECT_EQ(extra, n);
        EXPECT_EQ(numbers_of(s.merged(), 1), range(1, 8));
    }
    std::printf("merge of a source of 5,000 entries %.1f s, of 20,000 %.1f s; per entry 1 : %.2f\n",
                seconds[5000], seconds[20000], seconds[20000] / 4 / seconds[5000]);
}

}  // namespace

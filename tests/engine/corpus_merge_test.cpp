// Merges of the real packets of the shared corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "dos/dos.h"
#include "dos/env.h"
#include "engine/merge_engine.h"
#include "tests/engine/status_expect.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"

using testsupport::Bytes;
using testsupport::read_bytes;
using testsupport::TempDir;
using namespace weld;

namespace {

// The packet unpacked (or copied) into `dir`.
std::string unpack(const std::string& corpus_name, const std::string& dir) {
    // Works on a staging copy, so the corpus stays as it is; a folder is copied file by file,
    // anything else goes to unzip.
    TempDir staging;
    auto copy = testsupport::copy_from_corpus(corpus_name, staging.path());
    std::filesystem::create_directories(dir);
    if (std::filesystem::is_directory(*copy)) {
        for (const auto& e : std::filesystem::directory_iterator(*copy))
            std::filesystem::copy(e.path(), dir + "/" + e.path().filename().string());
    } else {
        EXPECT_EQ(testsupport::run_command("unzip -qq -o '" + *copy + "' -d '" + dir + "'"), 0);
    }
    return dir + "/";
}

// Message headers from block 2 on: (offset, conference, block count).
struct Walked {
    std::uint64_t offset;
    int conference, blocks;
    bool vote;
};
std::vector<Walked> walk(const Bytes& dat) {
    std::vector<Walked> out;
    // Block 1 is the packet's own header, so messages start at offset 128. The bound asks for a
    // full 128-byte header before any of it is read.
    for (std::uint64_t off = 128; off + 128 <= dat.size();) {
        // An invalid header, or a zero byte where the message number begins, ends the walk:
        // without a sound block count there is no way to find the next header.
        if (!header_valid(&dat[off]) || dat[off + 1] == 0)
            break;
        MessageHeader h;
        std::copy(dat.begin() + long(off), dat.begin() + long(off) + 128, h.bytes.begin());
        fix_old_style_conference(h.data());
        out.push_back({off, h.conference(), h.block_count(), h.is_vote()});
        // The block count includes the header block, so a message of 3 blocks at 128 is followed
        // by one at 128 + 3 * 128 = 512.
        off += std::uint64_t(h.block_count()) * 128;
    }
    return out;
}

TEST(CorpusMerge, EveryMessageArrivesAndEveryIndexRecordPointsAtItsConference) {
    WELD_REQUIRE_CORPUS();
    TempDir t;
    // The order matters: dirs[0] is the destination, and the position in this list is the origin
    // number the packed messages carry, which indexes originals below.
    std::vector<std::string> dirs = {unpack("hispamsx/HISPAMSX.qwk", t.file("OLD")),
                                     unpack("vision3/VISION3.QWK", t.file("NEW1")),
                                     unpack("vision3/TESTBBS.QWK", t.file("NEW2")),
                                     unpack("pcboard15", t.file("NEW3"))};
    std::vector<std::vector<Walked>> before;
    std::vector<Bytes> originals;
    std::size_t expected = 0, votes = 0;
    for (const std::string& d : dirs) {
        originals.push_back(
            read_bytes(*testsupport::system_env().resolve_case(d + "MESSAGES.DAT")));
        before.push_back(walk(originals.back()));
        expected += before.back().size();
        for (const Walked& w : before.back())
            votes += w.vote;
    }
    EXPECT_EQ(votes, 157u);
    ASSERT_EQ(before[0].size(), 2037u);

    BbsConfig config = new_bbs_config("HISPAMSX");
    fit_to_conferences(config, 4017);
    // Both values at 65535 keep trimming out of the test; the merged count could not equal the sum
    // of the packets otherwise.
    for (auto& e : config.conferences)
        e = {65535, 65535};
    NamesList names;
    std::filesystem::create_directories(t.file("WORK"));
    MergeEngine engine(testsupport::system_env(), weld::silent_progress(), config, names,
                       {t.file("WORK"), 20000, false});
    for (const std::string& d : dirs) {
        engine.set_has_krd(engine.has_krd() || MergeEngine::any_krd(testsupport::system_env(), d));
        std::string dat = *testsupport::system_env().resolve_case(d + "MESSAGES.DAT");
        EXPECT_OK(engine.scan_personal(d, dat));
        EXPECT_OK(engine.unpack_messages(dat, d));
    }
    // The old indexes and messages go before packing, so that whatever is read back afterwards was
    // written by it. A leftover index would be counted into records.
    for (const std::string& n : testsupport::system_env().find_names(dirs[0] + "*.NDX"))
        testsupport::system_env().delete_file(dirs[0] + n);
    testsupport::system_env().delete_file(dirs[0] + "MESSAGES.DAT");
    PackResult r;
    EXPECT_OK(engine.pack_messages(dirs[0], dirs[0] + "MESSAGES.DAT", r));
    EXPECT_EQ(r.messages.size(), expected);

    Bytes out = read_bytes(dirs[0] + "MESSAGES.DAT");
    std::vector<Walked> after = walk(out);
    EXPECT_EQ(after.size(), expected);
    // Each message came with all its bytes but the flags the merge owns.
    for (const PackedMessage& m : r.messages) {
        ASSERT_GE(m.origin, 0);
        const Bytes& src = originals[std::size_t(m.origin)];
        MessageHeader h;
        std::copy(src.begin() + long(m.origin_offset), src.begin() + long(m.origin_offset) + 128,
                  h.bytes.begin());
        std::size_t size = std::size_t(h.block_count()) * 128;
        Bytes a(src.begin() + long(m.origin_offset), src.begin() + long(m.origin_offset + size));
        Bytes b(out.begin() + long(m.new_offset), out.begin() + long(m.new_offset + size));
        // In the packet layout byte 124 is the high byte of the conference number, for 4017 =
        // 0x0FB1 the 0x0F; the conference counts and the index check below cover its value
        // instead.
        for (std::size_t i : {std::size_t(122), std::size_t(124), std::size_t(127)})
            a[i] = b[i] = 0;
        ASSERT_EQ(a, b) << "origin " << m.origin << " offset " << m.origin_offset;
    }
    std::map<int, int> per_conference;
    for (const Walked& w : after)
        ++per_conference[w.conference];
    EXPECT_EQ(per_conference[4017], 434);
    EXPECT_EQ(per_conference[1], 3);
    int records = 0;
    for (const std::string& name : testsupport::system_env().find_names(dirs[0] + "*.NDX")) {
        if (name == "PERSONAL.NDX")
            continue;
        // stoi stops at the dot: 001.NDX gives 1 and 4017.NDX gives 4017. PERSONAL.NDX has no
        // leading digits and would make it throw, hence the skip above.
        int conference = std::stoi(name);
        Bytes ndx = read_bytes(dirs[0] + name);
        for (std::size_t i = 0; i + 5 <= ndx.size(); i += 5, ++records) {
            // A record is a 4-byte float and one more byte; the float is a block number counted
            // from 1, so block 2 is offset (2 - 1) * 128 = 128.
            std::uint64_t off = (msbin_to_long(&ndx[i]) - 1) * 128;
            MessageHeader h;
            ASSERT_LE(off + 128, out.size());
            std::copy(out.begin() + long(off), out.begin() + long(off) + 128, h.bytes.begin());
            ASSERT_TRUE(header_valid(h.data())) << name;
            // No old-style correction is applied here, unlike in walk, so the merged header itself
            // must hold the right conference number.
            EXPECT_EQ(h.conference(), conference) << name;
            EXPECT_FALSE(h.is_vote()) << name;
        }
    }
    // Every message but the votes has its record.
    EXPECT_EQ(records, int(expected - votes));
    EXPECT_TRUE(testsupport::system_env().exists(dirs[0] + "4017.NDX"));
    // VISION3.QWK lists one personal message.
    EXPECT_EQ(read_bytes(dirs[0] + "PERSONAL.NDX").size(), 5u);
}

}  // namespace

/*
 * Checks the BBS configuration format from raw bytes to the stored file. config_file() builds
 * images by hand at fixed offsets, independent of the encoder. The tests feed these images to the
 * loader, the decoder and the converter, or compare them with what encoding and storing produce.
 * Loading and storing go through a temporary directory, while decoding, converting and growing the
 * table work in memory alone. The tests share no state, so their order does not matter.
 */
#include "formats/bbs_config.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <tuple>

#include "dos/env.h"
#include "formats/names_file.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"

using testsupport::Bytes;
using testsupport::read_bytes;
using testsupport::TempDir;
using testsupport::write_bytes;
using namespace weld;

namespace {

// Lays out a 29-byte header with the signature at 0, the count at 18 and the id at 20, then four
// bytes for each entry, numbers low byte first. The count is written as given and not compared
// with the entries, which lets a test claim 10 conferences and supply one. An id may have at most
// 9 bytes, or memcpy() would write past the header.
Bytes config_file(const char* signature, std::uint16_t count, const std::string& id,
                  const std::vector<std::pair<int, int>>& entries) {
    Bytes b(29, 0);
    std::memcpy(b.data(), signature, std::strlen(signature));
    b[18] = std::uint8_t(count);
    b[19] = std::uint8_t(count >> 8);
    std::memcpy(b.data() + 20, id.data(), id.size());
    for (auto [m, a] : entries) {
        b.push_back(std::uint8_t(m));
        b.push_back(std::uint8_t(m >> 8));
        b.push_back(std::uint8_t(a));
        b.push_back(std::uint8_t(a >> 8));
    }
    return b;
}

TEST(BbsConfig, LoadsHeaderTableAndBitSet) {
    // The bit set takes count / 8 + 1 bytes, so a multiple of eight gets one byte more than it
    // fills: 7 gives 1, 8 gives 2 and 300 gives 37 + 1 = 38. A count of 300 also needs both bytes
    // of the header field.
    struct Case {
        std::uint16_t count;
        std::size_t entries_in_file;
        std::size_t bit_bytes;
    } cases[] = {{9, 9, 2}, {8, 8, 2}, {7, 7, 1}, {300, 300, 38}};
    for (const Case& c : cases) {
        TempDir t;
        std::vector<std::pair<int, int>> entries;
        for (std::size_t i = 0; i < c.entries_in_file; ++i)
            entries.push_back({int(i) + 100, int(i) + 1});
        write_bytes(t.file("MYBBS.CFG"), config_file(kConfigSignature, c.count, "MYBBS", entries));
        BbsConfig config;
        NamesList names;
        ASSERT_TRUE(
            load_bbs_config(testsupport::system_env(), t.file("MYBBS.CFG"), config, names).ok());
        EXPECT_EQ(config.bbs_id(), "MYBBS");
        ASSERT_EQ(config.conferences.size(), c.count);
        EXPECT_EQ(config.conference_bits.size(), c.bit_bytes) << c.count;
        EXPECT_EQ(config.conferences[2], (ConferenceEntry{102, 3}));
        EXPECT_EQ(config.conferences.back(),
                  (ConferenceEntry{std::uint16_t(c.count + 99), std::uint16_t(c.count)}));
        // No MYBBS.NMS was written beside the configuration; the load succeeds all the same.
        EXPECT_FALSE(names.loaded);
        // Valid numbers run from 0 to count - 1, and one step outside at either end gives null.
        EXPECT_EQ(config.entry(c.count), nullptr);
        EXPECT_EQ(config.entry(-1), nullptr);
    }
}

Status load(const std::string& path) {
    BbsConfig c;
    NamesList n;
    return load_bbs_config(testsupport::system_env(), path, c, n);
}

TEST(BbsConfig, LoadFailuresTellWhy) {
    TempDir t;
    Status missing = load(t.file("NONE.CFG"));
    EXPECT_EQ(missing.kind(), Failure::open);
    EXPECT_EQ(missing.text(), "Unable to access file: " + t.file("NONE.CFG"));
    EXPECT_EQ(missing.error(), ENOENT);
    // Older or unknown versions, and a table shorter than its count (what a
    // save cut short leaves): merging with it would drop every message of
    // the conferences it lacks.
    const std::string convert = "Run Weldtune to convert this QWK configuration file.";
    const std::string damaged = "The BBS configuration file " + t.file("OLD.CFG") + " is damaged: ";
    // The first two rows have a complete table, so the signature alone gets them refused: loading
    // does not convert an old file by itself. The count 65535 has both bytes 0xFF and would come
    // out as -1 if it were read as signed.
    const std::tuple<const char*, std::uint16_t, std::string> bad[] = {
        {kOldConfigSignature, 1, convert},
        {"Something else", 1, convert},
        {kConfigSignature, 10, damaged + "it lists 1 of its 10 conferences."},
        {kConfigSignature, 65535, damaged + "it lists 1 of its 65535 conferences."}};
    for (const auto& [sig, count, text] : bad) {
        write_bytes(t.file("OLD.CFG"), config_file(sig, count, "", {{1, 1}}));
        Status refused = load(t.file("OLD.CFG"));
        EXPECT_FALSE(refused.ok());
        EXPECT_EQ(refused.text(), text);
    }
}

// Every prefix of a good file loads or fails cleanly.
TEST(BbsConfig, EveryPrefixDecodes) {
    Bytes full = config_file(kConfigSignature, 3, "ID", {{1, 2}, {3, 4}, {5, 6}});
    for (std::size_t n = 0; n <= full.size(); ++n) {
        Bytes part(full.begin(), full.begin() + long(n));
        BbsConfig c = decode_bbs_config(part);
        // The signature counts as present from 16 bytes on, well before the header ends at 29. A
        // true answer therefore says nothing about whether the count, the id or the table is
        // complete.
        EXPECT_EQ(c.has_current_signature(), n >= 16) << n;
    }
}

TEST(BbsConfig, ConvertsOlderVersion) {
    // The old header is 20 bytes long and has no id, so its table starts where the current format
    // keeps the id, and the caller has to supply one. The entries themselves are laid out alike:
    // 50, 0, 7, 0 is {50, 7}.
    Bytes old(20, 0);
    std::memcpy(old.data(), kOldConfigSignature, std::strlen(kOldConfigSignature));
    old[18] = 2;
    for (int v : {50, 0, 7, 0, 60, 0, 14, 0})
        old.push_back(std::uint8_t(v));
    EXPECT_EQ(config_version(old.data(), old.size()), ConfigVersion::old);
    BbsConfig c = convert_old_config(old, "NEWID");
    Bytes written = encode_bbs_config(c);
    EXPECT_EQ(written, config_file(kConfigSignature, 2, "NEWID", {{50, 7}, {60, 14}}));
    EXPECT_EQ(config_version(written.data(), written.size()), ConfigVersion::current);
    // With length zero the answer is empty, although the pointer still leads to a good signature.
    EXPECT_EQ(config_version(written.data(), 0), ConfigVersion::empty);
    EXPECT_EQ(config_version(reinterpret_cast<const std::uint8_t*>("junk"), 4),
              ConfigVersion::unknown);
}

TEST(BbsConfig, FitToConferences) {
    // The second argument is the highest conference number, not a count: 4 means numbers 0 to 4,
    // hence five slots.
    BbsConfig fresh = new_bbs_config("ID");
    fit_to_conferences(fresh, 4);
    EXPECT_EQ(fresh.conference_count, 5);
    EXPECT_EQ(fresh.conferences, std::vector<ConferenceEntry>(5, ConferenceEntry{200, 30}));

    // Slots added to a table that already has entries get {0, 0}, not the {200, 30} of a new one,
    // and the ten old entries stay. Count and vector are set by hand here and must agree.
    BbsConfig grown = new_bbs_config("ID");
    grown.conference_count = 10;
    grown.conferences.assign(10, ConferenceEntry{5, 6});
    fit_to_conferences(grown, 12);
    ASSERT_EQ(grown.conference_count, 13);
    EXPECT_EQ(grown.conferences[9], (ConferenceEntry{5, 6}));
    EXPECT_EQ(grown.conferences[10], (ConferenceEntry{0, 0}));
    EXPECT_EQ(grown.conferences[12], (ConferenceEntry{0, 0}));

    // A lower number does not shrink the table, so no entry is lost.
    fit_to_conferences(grown, 3);
    EXPECT_EQ(grown.conference_count, 13);
}

TEST(BbsConfig, StoreReplacesTheWholeFile) {
    TempDir t;
    std::string path = t.file("X.CFG");
    // Four entries make 45 bytes, the two of the new configuration only 37. Writing over the old
    // file without cutting it would leave 8 stale bytes at the end.
    Bytes longer = config_file(kConfigSignature, 4, "OLDID", {{1, 1}, {2, 2}, {3, 3}, {4, 4}});
    write_bytes(path, longer);
    BbsConfig c = new_bbs_config("NEW");
    fit_to_conferences(c, 1);
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(store_bbs_config(testsupport::system_env(), path, c));
    Bytes disk = read_bytes(path);
    EXPECT_EQ(disk, encode_bbs_config(c));
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file keeps its mode";
    // A directory that cannot take the new file leaves the old one.
    chmod(t.path().c_str(), 0555);
    // Root can write even in a directory of mode 0555. If the probe file can be created, the
    // failure cannot be provoked and the check is left out.
    if (access(t.file("probe").c_str(), F_OK) != 0 && creat(t.file("probe").c_str(), 0600) < 0) {
        EXPECT_FALSE(store_bbs_config(testsupport::system_env(), path, new_bbs_config("OTHER")));
        EXPECT_EQ(read_bytes(path), disk);
    }
    // Nothing can be removed from a directory without write permission, so it is given back.
    chmod(t.path().c_str(), 0755);
    BbsConfig back = decode_bbs_config(disk);
    EXPECT_EQ(back.bbs_id(), "NEW");
    EXPECT_EQ(back.conferences, c.conferences);
    EXPECT_FALSE(store_bbs_config(testsupport::system_env(), t.file("missing/dir/X.CFG"), c));
}

}  // namespace

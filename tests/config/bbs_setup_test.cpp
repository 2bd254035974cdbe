#include "config/bbs_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dos/env.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"
#include "tests/support/test_env.h"

using testsupport::Bytes;
using testsupport::read_bytes;
using testsupport::TempDir;
using testsupport::write_bytes;

namespace weld {
namespace {

Bytes cfg_file(const char* signature, const std::string& bbs_id,
               const std::vector<ConferenceEntry>& entries, bool old_layout = false) {
    Bytes b(old_layout ? 20 : 29, 0);
    std::copy(signature, signature + std::strlen(signature), b.begin());
    b[18] = std::uint8_t(entries.size());
    b[19] = std::uint8_t(entries.size() >> 8);
    if (!old_layout)
        std::copy(bbs_id.begin(), bbs_id.end(), b.begin() + 20);
    for (const auto& e : entries) {
        std::uint8_t p[4];
        e.encode(p);
        b.insert(b.end(), p, p + 4);
    }
    return b;
}

const std::vector<ConferenceEntry> kTen = {{10, 1}, {11, 2}, {12, 3}, {13, 4}, {14, 5},
                                           {15, 6}, {16, 7}, {17, 8}, {18, 9}, {19, 10}};

TEST(OpenCfg, NewCurrentAndOldFiles) {
    TempDir tmp;
    int asked = 0;
    auto ask = [&] { return ++asked, true; };

    // Missing: created empty, a new configuration; nothing written yet.
    CfgOpening fresh =
        open_cfg_file(testsupport::system_env(), tmp.file("NEW.CFG"), "LONGBBSID9", ask);
    ASSERT_TRUE(fresh.config);
    EXPECT_EQ(fresh.config->conference_count, 0);
    EXPECT_EQ(fresh.config->bbs_id(), "LONGBBSI");
    EXPECT_TRUE(fresh.config->has_current_signature());
    EXPECT_TRUE(read_bytes(tmp.file("NEW.CFG")).empty());

    // Current version: taken as stored, the file untouched, whatever the packet says.
    Bytes current = cfg_file(kConfigSignature, "MYBBS", kTen);
    write_bytes(tmp.file("CUR.CFG"), current);
    CfgOpening cur = open_cfg_file(testsupport::system_env(), tmp.file("CUR.CFG"), "OTHER", ask);
    ASSERT_TRUE(cur.config);
    EXPECT_EQ(cur.config->bbs_id(), "MYBBS");
    EXPECT_EQ(cur.config->conferences, kTen);
    EXPECT_EQ(read_bytes(tmp.file("CUR.CFG")), current);

    // Older version: rewritten in the new form at once, with the packet's BBS ID.
    write_bytes(tmp.file("OLD.CFG"), cfg_file(kOldConfigSignature, "", kTen, true));
    CfgOpening old = open_cfg_file(testsupport::system_env(), tmp.file("OLD.CFG"), "BENDEN", ask);
    ASSERT_TRUE(old.config);
    EXPECT_EQ(old.config->conferences, kTen);
    EXPECT_EQ(read_bytes(tmp.file("OLD.CFG")), cfg_file(kConfigSignature, "BENDEN", kTen));
    EXPECT_EQ(asked, 0);
}

TEST(OpenCfg, UnknownVersionIsOfferedAsNew) {
    TempDir tmp;
    Bytes junk(60, 'x');
    write_bytes(tmp.file("X.CFG"), junk);
    CfgOpening declined =
        open_cfg_file(testsupport::system_env(), tmp.file("X.CFG"), "ID", [] { return false; });
    EXPECT_FALSE(declined.config);
    EXPECT_EQ(declined.failure, CfgOpenFailure::none);
    EXPECT_EQ(read_bytes(tmp.file("X.CFG")), junk);

    CfgOpening started =
        open_cfg_file(testsupport::system_env(), tmp.file("X.CFG"), "ID", [] { return true; });
    ASSERT_TRUE(started.config);
    EXPECT_EQ(started.config->conference_count, 0);
    // The header is written at once, as the file's whole contents.
    EXPECT_EQ(read_bytes(tmp.file("X.CFG")), cfg_file(kConfigSignature, "ID", {}));
}

TEST(OpenCfg, UnopenablePathFails) {
    CfgOpening r = open_cfg_file(testsupport::system_env(), "/nonexistent-dir/X.CFG", "ID",
                                 [] { return true; });
    EXPECT_FALSE(r.config);
    EXPECT_EQ(r.failure, CfgOpenFailure::cannot_open);
}

// A file that cannot be read is a read failure with the system's reason,
// never an empty (new) configuration; nothing is written over it.
TEST(OpenCfg, FailedReadOrWriteKeepsTheReason) {
    using Op = testsupport::TestEnv::Op;
    TempDir tmp;
    Bytes old = cfg_file(kOldConfigSignature, "", {{5, 6}}, true);
    const struct {
        Op op;
        int err;
        CfgOpenFailure failure;
    } cases[] = {{Op::read, EIO, CfgOpenFailure::cannot_read},
                 {Op::open, EACCES, CfgOpenFailure::cannot_open},
                 {Op::replace, ENOSPC, CfgOpenFailure::cannot_write}};
    for (const auto& c : cases) {
        write_bytes(tmp.file("OLD.CFG"), old);
        testsupport::TestEnv env;
        env.fail(c.op, "OLD.CFG", 1, c.err);
        CfgOpening r = open_cfg_file(env, tmp.file("OLD.CFG"), "ID", [] { return true; });
        EXPECT_FALSE(r.config);
        EXPECT_EQ(r.failure, c.failure);
        EXPECT_EQ(r.error, c.err);
        EXPECT_FALSE(r.created);
        EXPECT_EQ(read_bytes(tmp.file("OLD.CFG")), old);
    }
}

ConferenceList numbers(const std::vector<int>& ns) {
    ConferenceList list;
    for (int n : ns) {
        ConferenceNode node;
        node.number = std::int16_t(n);
        list.push_back(node);
    }
    return list;
}

TEST(FitListedConferences, NewTablesStartAt200And30InAnyOrderOldOnesKeepTheirs) {
    // An existing table of 10 grown for a packet whose highest conference is
    // 12, listed before a lower one: the old entries kept, the new ones 0 and 0.
    BbsConfig config = decode_bbs_config(cfg_file(kConfigSignature, "A", kTen));
    fit_to_listed_conferences(config, numbers({0, 12, 3}));
    ASSERT_EQ(config.conference_count, 13);
    ASSERT_EQ(config.conferences.size(), 13u);
    EXPECT_EQ(config.conferences[9], (ConferenceEntry{19, 10}));
    for (std::size_t i = 10; i < 13; ++i)
        EXPECT_EQ(config.conferences[i], (ConferenceEntry{0, 0})) << i;

    // New configurations: every conference up to the highest listed starts
    // at 200 and 30, however the packet orders its list.
    for (const auto& order : {std::vector<int>{1, 20, 0}, std::vector<int>{1, 0},
                              std::vector<int>{0, 3}, std::vector<int>{-1, 2}}) {
        BbsConfig fresh = new_bbs_config("B");
        fit_to_listed_conferences(fresh, numbers(order));
        int highest = *std::max_element(order.begin(), order.end());
        ASSERT_EQ(fresh.conference_count, highest + 1);
        ASSERT_EQ(fresh.conferences.size(), std::size_t(highest) + 1);
        for (const auto& e : fresh.conferences)
            EXPECT_EQ(e, (ConferenceEntry{200, 30})) << order.front();
        EXPECT_EQ(fresh.conference_bits.size(), std::size_t(highest + 1) / 8 + 1);
    }

    // Nothing beyond the table: unchanged; negative numbers have no entry.
    fit_to_listed_conferences(config, numbers({-1, 5}));
    EXPECT_EQ(config.conference_count, 13);
}

}  // namespace
}  // namespace weld

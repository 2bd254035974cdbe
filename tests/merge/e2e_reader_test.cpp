// A real offline reader opens what an unattended merge of two generated
// packets wrote: every conference trimmed to its limit, repeats dropped, the
// personal letters of both packets that were kept.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/merge/e2e_tree_helper.h"
#include "tests/support/multimail.h"

namespace pg = weld::packetgen;

namespace {

// Generates two overlapping packets, merges them through an agenda and compares the result with an
// expectation computed from the inputs. That expectation drives the later steps: it gives the
// messages of each conference, decides which personal letters survive, and supplies the counts the
// reader has to list.
TEST(E2eReader, MergedGeneratedPacketOpensWithItsCounts) {
    WELD_REQUIRE_MULTIMAIL();
    e2e::MergeTree tree;
    // The 300 destination messages and 200 new ones average 100 for each of 5 conferences, so a
    // limit of 80 forces trimming.
    constexpr std::size_t kLimit = 80;
    tree.write_config("DEMO", 4, kLimit, 65535, "DEMO.CFG");
    pg::Options o;
    o.conferences = 5;
    o.messages = 300;
    o.personal_every = 7;
    pg::Packet dest = pg::generate(o);
    // The conference count and the personal interval carry over from the destination's options.
    o.seed = 2;
    o.messages = 200;
    o.first_number = 1001;
    pg::Packet source = pg::generate(o);
    // The source repeats the destination's last 100 messages first.
    source.messages.insert(source.messages.begin(), dest.messages.end() - 100, dest.messages.end());
    // A stable sort groups the conferences yet keeps the repeats ahead of the new messages within
    // each one.
    std::stable_sort(
        source.messages.begin(), source.messages.end(),
        [](const pg::Message& a, const pg::Message& b) { return a.conference < b.conference; });
    tree.make_packet(dest, tree.file("DEST/DEMO.QWK"));
    tree.make_packet(source, tree.file("SOURCE/DEMO.QWK"));
    // Both packets are read before the run, because the merge replaces the destination file.
    const auto before = testsupport::read_qwk_file(tree.file("DEST/DEMO.QWK"), tree.scratch());
    const auto from = testsupport::read_qwk_file(tree.file("SOURCE/DEMO.QWK"), tree.scratch());

    std::string output;
    ASSERT_EQ(tree.run_agenda({"C  DEMO.CFG", "D  DEMO.QWK", "S  DEMO.QWK", "B"}, &output), 0)
        << output;

    const std::string out_dir = e2e::unzip_packet(tree.file("DEST/DEMO.QWK"), tree.scratch());
    const auto out = testsupport::read_qwk_dir(out_dir);
    const auto expected = e2e::expected_merge(before, from, kLimit);
    EXPECT_EQ(e2e::keys_by_conference(out), expected);
    for (const auto& p : e2e::packet_problems(out_dir))
        ADD_FAILURE() << p;
    std::vector<e2e::MessageKey> kept_personal;
    for (const auto& k : e2e::personal_keys(before))
        if (std::count(expected.at(k.conference).begin(), expected.at(k.conference).end(), k))
            kept_personal.push_back(k);
    // A repeated letter can be personal in both packets, so those already collected are skipped
    // and count once.
    for (const auto& k : e2e::personal_keys(from))
        if (std::count(expected.at(k.conference).begin(), expected.at(k.conference).end(), k) &&
            !std::count(kept_personal.begin(), kept_personal.end(), k))
            kept_personal.push_back(k);
    // The vectors compare position by position, and the letters were collected destination first.
    std::sort(kept_personal.begin(), kept_personal.end());
    // With no personal letter kept, the comparison below would prove nothing.
    ASSERT_FALSE(kept_personal.empty());
    EXPECT_EQ(e2e::personal_keys(out), kept_personal);

    e2e::expect_reader_counts(tree.file("DEST/DEMO.QWK"), expected, kept_personal.size(),
                              tree.scratch());
}

}  // namespace

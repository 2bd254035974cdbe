// The two programs meet only in files: weldtune, driven on a real terminal,
// writes the control file and a BBS configuration, and the real weldpack
// then merges two packets of that BBS with them, unattended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "engine/packetgen/packetgen.h"
#include "formats/bbs_config.h"
#include "tests/config/dated_packet_helper.h"
#include "tests/config/tune_terminal_helper.h"
#include "tests/support/agenda_log.h"
#include "tests/support/qwk_reader.h"
#include "tests/support/support.h"
#include "tests/support/tmux_harness.h"

using testsupport::read_bytes;
using testsupport::shell_quote;
using testsupport::TempDir;

namespace {

namespace fs = std::filesystem;
namespace gen = weld::packetgen;

std::string program(const std::string& name) {
    return testsupport::bin_dir() + "/" + name;
}

gen::Packet tune_packet(unsigned seed, long first_number, int messages) {
    return configtest::dated_packet("TUNEBBS", 4, seed, first_number, messages);
}

// What identifies a message across packets.
using Key = std::tuple<std::string, std::string, std::string, std::string>;

// Per conference: the destination's messages, then the source's that repeat
// no number of the same conference, each conference cut to its last `keep`.
std::map<int, std::vector<Key>> expected_merge(const gen::Packet& dest, const gen::Packet& source,
                                               const std::map<int, std::size_t>& keep) {
    std::map<int, std::vector<Key>> out;
    std::set<std::pair<int, std::string>> seen;
    for (const auto* p : {&dest, &source})
        for (const auto& m : p->messages)
            if (seen.insert({m.conference, m.number}).second)
                out[m.conference].push_back({m.number, m.from, m.to, m.subject});
    for (auto& [conference, keys] : out)
        if (keys.size() > keep.at(conference))
            keys.erase(keys.begin(), keys.end() - long(keep.at(conference)));
    return out;
}

std::map<int, std::vector<Key>> merged_keys(const testsupport::QwkPacket& p) {
    std::map<int, std::vector<Key>> out;
    for (const auto& m : p.messages)
        out[m.conference].push_back({m.number, m.from, m.to, m.subject});
    return out;
}

TEST(TuneThenMerge, ConfigurationMadeOnTheTerminalDrivesTheMerge) {
    WELD_REQUIRE_TMUX();
    for (auto name : {"weldtune", "weldpack", "weldzip", "weldunzip"})
        if (!fs::exists(program(name)))
            GTEST_SKIP() << name << " not built";
    if (testsupport::run_command("command -v unzip >/dev/null") != 0)
        GTEST_SKIP() << "unzip not found: the merged packet cannot be read back";

    TempDir tree;
    // The archivers and the help on the path, but no weldpack: weldtune then
    // makes its control file in the current directory, not beside the build.
    const std::string bin = tree.file("bin");
    fs::create_directories(bin);
    for (auto name : {"weldzip", "weldunzip", "WELDTUNE.HLP"})
        if (fs::exists(program(name)))
            fs::create_symlink(program(name), bin + "/" + name);
    const std::string path = bin + ":/usr/bin:/bin";
    testsupport::TmuxOptions options;
    options.working_dir = tree.path();
    options.env = {{"PATH", path}, {"WELDDIR", tree.path()}};

    // First start: quit at once and keep the defaults.
    ASSERT_NO_FATAL_FAILURE(
        configtest::quit_saving_defaults(program("weldtune"), options, tree.path()));
    ASSERT_EQ(read_bytes(tree.file("WELDPACK.CTL")).size(), 296u);
    for (auto d : {"DEST", "SOURCE", "CFG"})
        ASSERT_TRUE(fs::is_directory(tree.file(d))) << d;

    const gen::Packet dest = tune_packet(1, 1, 40);
    // The source repeats the destination's last message of every conference
    // (changed, so the copy kept shows) before its own new ones.
    gen::Packet source = tune_packet(2, 41, 30);
    for (int c = 0; c < 4; ++c) {
        auto last = std::find_if(dest.messages.rbegin(), dest.messages.rend(),
                                 [c](const gen::Message& m) { return m.conference == c; });
        ASSERT_NE(last, dest.messages.rend());
        gen::Message again = *last;
        again.subject = "Seen before";
        source.messages.push_back(again);
    }
    std::stable_sort(
        source.messages.begin(), source.messages.end(),
        [](const gen::Message& a, const gen::Message& b) { return a.conference < b.conference; });
    fs::create_directories(tree.file("scratch/dest"));
    fs::create_directories(tree.file("scratch/source"));
    configtest::zip_packet(dest, tree.file("scratch/dest"), tree.file("DEST/TUNEBBS.QWK"));
    configtest::zip_packet(source, tree.file("scratch/source"), tree.file("SOURCE/TUNEBBS.QWK"));

    // Second start: configure the BBS from the destination packet.
    const std::string cfg = tree.file("CFG/TUNEBBS.CFG");
    {
        testsupport::TmuxSession s({program("weldtune")}, options);
        ASSERT_NO_FATAL_FAILURE(
            configtest::open_new_configuration(s, "TUNEBBS.QWK", cfg, "Conference 3"));
        s.key("F3");
        EXPECT_SHOWS(s, "[ Bulk Set Maximums ]");
        s.type("500");
        s.key("Tab");
        s.type("9999");
        s.key("Enter");
        EXPECT_SHOWS(s, "Set all conferences to 500 messages and 9999 days?");
        s.key("Enter");
        EXPECT_TRUE(s.wait_gone("Set all conferences")) << s.screen();
        // Conference 2 keeps only its last eight messages.
        s.keys({"Down", "Down", "Enter"});
        EXPECT_SHOWS(s, "Conference 2 ]");
        EXPECT_SHOWS(s, "Maximum Messages:");
        s.type("8");
        s.keys({"Enter", "Enter"});
        EXPECT_TRUE(s.wait_gone("Maximum Messages:")) << s.screen();
        s.key("Escape");
        EXPECT_SHOWS(s, "Save TUNEBBS configuration?");
        s.key("Enter");
        EXPECT_SHOWS(s, "Use " + cfg);
        s.key("Enter");
        // Back in the packet picker: leave it, then the program.
        EXPECT_SHOWS(s, "TUNEBBS.QWK");
        s.key("Escape");
        EXPECT_SHOWS(s, "[ Weldtune Main Menu ]");
        s.type("q");
        ASSERT_EQ(s.wait_exit(), 0) << s.screen();
    }
    EXPECT_FALSE(fs::exists(tree.file("WORK")));

    weld::BbsConfig expected = weld::new_bbs_config("TUNEBBS");
    weld::fit_to_conferences(expected, 3);
    for (auto& e : expected.conferences)
        e = {500, 9999};
    expected.conferences[2] = {8, 9999};
    const testsupport::Bytes cfg_bytes = read_bytes(cfg);
    EXPECT_EQ(cfg_bytes, weld::encode_bbs_config(expected));

    // The merge, unattended, with bare names found in the configured directories.
    testsupport::write_text(tree.file("AGENDA.TXT"),
                            "C  TUNEBBS.CFG\r\nD  TUNEBBS.QWK\r\nS  TUNEBBS.QWK\r\nB\r\n");
    std::string output;
    EXPECT_EQ(testsupport::run_command(
                  "cd " + shell_quote(tree.path()) + " && env PATH=" + shell_quote(path) +
                      " WELDDIR=" + shell_quote(tree.path()) + " " +
                      shell_quote(program("weldpack")) + " AGENDA.TXT </dev/null 2>&1",
                  &output),
              0)
        << output;
    EXPECT_EQ(testsupport::without_log_headings(testsupport::read_text(tree.file("WELDPACK.LOG"))),
              "Agenda line \"C  TUNEBBS.CFG\" ok.\r\n"
              "Agenda line \"D  TUNEBBS.QWK\" ok.\r\n"
              "Agenda line \"S  TUNEBBS.QWK\" ok.\r\n"
              "The old packet is kept as " +
                  tree.file("DEST/.TUNEBBS.QWK.weldbak") + ".\r\n");
    EXPECT_EQ(read_bytes(cfg), cfg_bytes) << "weldpack only reads the configuration";
    EXPECT_TRUE(fs::exists(tree.file("SOURCE/TUNEBBS.QWK")));
    EXPECT_FALSE(fs::exists(tree.file("WORK")));

    fs::create_directories(tree.file("scratch/merged"));
    auto merged =
        testsupport::read_qwk_file(tree.file("DEST/TUNEBBS.QWK"), tree.file("scratch/merged"));
    auto want = expected_merge(dest, source, {{0, 500}, {1, 500}, {2, 8}, {3, 500}});
    ASSERT_EQ(want.size(), 4u) << "every conference has messages";
    ASSERT_EQ(want[2].size(), 8u) << "conference 2 has more than eight to cut";
    EXPECT_EQ(merged_keys(merged), want);
    const auto problems = merged.index_problems();
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(merged.bbs_id, "TUNEBBS");
}

}  // namespace

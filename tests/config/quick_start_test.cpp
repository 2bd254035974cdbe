// The README's quick start, followed on a real terminal from an empty
// directory as a new user follows it: weldtune makes the control file and a
// BBS configuration, the packets go into DEST/ and SOURCE/, weldpack merges
// them from the menu or by agenda, and the offline reader opens the result.
// Once with the programs started by their path (nothing of ours on PATH, no
// WELDDIR), once with them on PATH.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "engine/packetgen/packetgen.h"
#include "tests/config/dated_packet_helper.h"
#include "tests/config/tune_terminal_helper.h"
#include "tests/support/agenda_log.h"
#include "tests/support/multimail.h"
#include "tests/support/qwk_reader.h"
#include "tests/support/support.h"
#include "tests/support/tmux_harness.h"

using testsupport::shell_quote;
using testsupport::TempDir;

namespace {

namespace fs = std::filesystem;
namespace gen = weld::packetgen;

// Both packets come from here so that they share the BBS id MYBBS and the 3, and differ in seed,
// first message number and message count alone.
gen::Packet quick_packet(unsigned seed, long first_number, int messages) {
    return configtest::dated_packet("MYBBS", 3, seed, first_number, messages);
}

// The two switches are independent, which gives the four combinations listed at the end. The name
// becomes part of the test's name, so it must be unique and hold just letters and digits.
struct Road {
    const char* name;
    bool on_path;    // the programs typed by name
    bool by_agenda;  // step 5 instead of step 4
};

class QuickStart : public ::testing::TestWithParam<Road> {};

TEST_P(QuickStart, FromAnEmptyDirectoryToThePacketInTheReader) {
    WELD_REQUIRE_TMUX();
    const Road road = GetParam();
    const std::string bin = testsupport::bin_dir();
    for (auto name : {"weldtune", "weldpack", "weldzip", "weldunzip"})
        if (!fs::exists(bin + "/" + name))
            GTEST_SKIP() << name << " not built";

    TempDir tree;
    const std::string mail = tree.file("mail");
    fs::create_directories(mail);
    testsupport::TmuxOptions options;
    // The size new terminal windows get.
    options.rows = 24;
    options.working_dir = mail;
    options.env = {{"PATH", road.on_path ? bin + ":/usr/bin:/bin" : "/usr/bin:/bin"},
                   {"WELDDIR", ""}};
    auto command = [&](const std::string& name) { return road.on_path ? name : bin + "/" + name; };

    // 1. weldtune, Quit, save, create the directories.
    ASSERT_NO_FATAL_FAILURE(configtest::quit_saving_defaults(command("weldtune"), options, mail));
    ASSERT_TRUE(fs::exists(mail + "/WELDPACK.CTL"));
    EXPECT_FALSE(fs::exists(bin + "/WELDPACK.CTL"));

    // 2. The packets.
    const gen::Packet dest = quick_packet(1, 1, 40);
    const gen::Packet source = quick_packet(2, 41, 30);
    for (const auto& [p, target] : {std::pair{&dest, "DEST"}, {&source, "SOURCE"}}) {
        configtest::zip_packet(*p, tree.file(std::string("gen-") + target),
                               mail + "/" + target + "/MYBBS.QWK");
    }

    // 3. weldtune, Message Packets: the BBS's configuration.
    const std::string cfg = mail + "/CFG/MYBBS.CFG";
    {
        testsupport::TmuxSession s({command("weldtune")}, options);
        ASSERT_NO_FATAL_FAILURE(
            configtest::open_new_configuration(s, "MYBBS.QWK", cfg, "Conference 2"));
        s.key("Escape");
        EXPECT_SHOWS(s, "Save MYBBS configuration?");
        s.key("Enter");
        EXPECT_SHOWS(s, "Use " + cfg);
        s.key("Enter");
        EXPECT_SHOWS(s, "MYBBS.QWK");
        s.key("Escape");
        EXPECT_SHOWS(s, "[ Weldtune Main Menu ]");
        s.type("q");
        ASSERT_EQ(s.wait_exit(), 0) << s.screen();
    }
    ASSERT_TRUE(fs::exists(cfg));

    if (!road.by_agenda) {
        // 4. From the menu.
        testsupport::TmuxSession s({command("weldpack")}, options);
        ASSERT_TRUE(s.started());
        ASSERT_NO_FATAL_FAILURE(configtest::merge_last_files(
            s, "Total     40     30     70      0      0      0      0      0      0"));
        s.key("F1");
        EXPECT_SHOWS(s, "Kept     messages in the new destination packet");
        s.key("Escape");
        EXPECT_TRUE(s.wait_gone("Kept     messages in the new")) << s.screen();
        ASSERT_NO_FATAL_FAILURE(configtest::keep_source_and_quit(s));
        EXPECT_TRUE(fs::exists(mail + "/SOURCE/MYBBS.QWK"));
    } else {
        // 5. By agenda, on the terminal.
        testsupport::write_text(mail + "/AGENDA.TXT",
                                "C  MYBBS.CFG\r\nD  MYBBS.QWK\r\nS  MYBBS.QWK\r\nB\r\n");
        testsupport::TmuxSession s(
            {"/bin/sh", "-c", "echo; exec \"$0\" AGENDA.TXT", command("weldpack")}, options);
        ASSERT_TRUE(s.started());
        ASSERT_EQ(s.wait_exit(20000), 0) << s.screen();
        EXPECT_NE(s.screen().find("Total     40     30     70"), std::string::npos) << s.screen();
        EXPECT_EQ(testsupport::without_log_headings(testsupport::read_text(mail + "/WELDPACK.LOG")),
                  "Agenda line \"C  MYBBS.CFG\" ok.\r\n"
                  "Agenda line \"D  MYBBS.QWK\" ok.\r\n"
                  "Agenda line \"S  MYBBS.QWK\" ok.\r\n"
                  "The old packet is kept as " +
                      fs::path(mail + "/DEST/.MYBBS.QWK.weldbak").lexically_normal().string() +
                      ".\r\n");
    }
    EXPECT_FALSE(fs::exists(mail + "/WORK"));

    // The merged packet: every message of both, in MultiMail too.
    std::map<int, int> want;
    for (const auto* p : {&dest, &source})
        for (const auto& m : p->messages)
            ++want[m.conference];
    fs::create_directories(tree.file("read"));
    auto merged = testsupport::read_qwk_file(mail + "/DEST/MYBBS.QWK", tree.file("read"));
    std::map<int, int> got;
    for (const auto& m : merged.messages)
        ++got[m.conference];
    EXPECT_EQ(got, want);
    if (!testsupport::multimail_available())
        GTEST_SKIP() << "MultiMail (mm) not found: the merged packet was checked, not opened";
    fs::create_directories(tree.file("reader"));
    auto view = testsupport::multimail_open(mail + "/DEST/MYBBS.QWK", tree.file("reader"));
    ASSERT_TRUE(view.opened) << view.screen;
    for (const auto& [conference, count] : want)
        EXPECT_EQ(view.totals()[conference], count) << conference << "\n" << view.screen;
}

INSTANTIATE_TEST_SUITE_P(Roads, QuickStart,
                         ::testing::Values(Road{"ByPathFromTheMenu", false, false},
                                           Road{"ByPathByAgenda", false, true},
                                           Road{"OnPathFromTheMenu", true, false},
                                           Road{"OnPathByAgenda", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Configuring a BBS from a packet: the conference list, the editor, F3, F4
// and saving, driven by keys on the headless kit.
#include "config/message_packets.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/tune_state.h"
#include "dos/dos.h"
#include "dos/env.h"
#include "formats/bbs_config.h"
#include "formats/names_file.h"
#include "services/control_file.h"
#include "services/settings.h"
#include "tests/config/tune_helper.h"
#include "tests/support/other_run.h"
#include "tests/support/system_env.h"
#include "tests/support/test_env.h"

using testsupport::Bytes;
using testsupport::read_bytes;
using testsupport::read_text;
using testsupport::write_text;
using tunetest::key;
using tunetest::operator+;
using tunetest::TuneFixture;
using tunetest::typed;
namespace k = kit::key;

namespace weld {
namespace {

BbsConfig load(const std::string& path) {
    BbsConfig config;
    NamesList names;
    EXPECT_TRUE(load_bbs_config(testsupport::system_env(), path, config, names).ok());
    return config;
}

Bytes cfg_bytes(const char* signature, const std::string& id,
                const std::vector<ConferenceEntry>& entries) {
    BbsConfig c = new_bbs_config(id);
    c.conferences = entries;
    c.conference_count = std::uint16_t(entries.size());
    Bytes b = encode_bbs_config(c);
    std::copy(signature, signature + 17, b.begin());
    return b;
}

class PacketsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* p = getenv("PATH"))
            old_path_ = p;
        CtlRecord& r = f.ctl();
        set_control_defaults(r, f.tmp.path());
        default_option_bytes(r, true);
        for (auto d : {"DEST", "CFG"})
            mkdir(f.tmp.file(d).c_str(), 0777);
        write_text(
            f.tmp.file("ed.sh"),
            "cp \"$1\" seen.txt; echo EDITED >> \"$1\"; touch \"$(dirname \"$1\")/X.bak\"\n");
        r.set_text(CtlRecord::kTextEditor, CtlRecord::kCommandWidth, "sh ed.sh");
    }
    // Starts the kit on the record set up here (the control file is not read).
    void keys(const std::vector<int>& script, char sort = 'N') {
        TuneState& state = f.state;
        state.settings = service_settings_from(f.ctl());
        state.settings.start_dir = f.tmp.path();
        state.settings.conference_sort = sort;
        f.test_kit.kit.set_look(window_look(f.ctl()));
        // The project's de-archiver first on the path.
        setenv("PATH", (testsupport::bin_dir() + ":/usr/bin:/bin").c_str(), 1);
        f.backend = &kit::use_headless(f.test_kit.kit, script);
    }
    void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

    // An unpacked packet in the work directory.
    void work_packet(const std::string& control,
                     const std::vector<std::pair<std::string, int>>& ndx) {
        mkdir(f.tmp.file("WORK").c_str(), 0777);
        write_text(f.tmp.file("WORK/CONTROL.DAT"), control);
        for (const auto& [name, records] : ndx)
            write_text(f.tmp.file("WORK/" + name), std::string(std::size_t(records) * 5, '\0'));
    }

    // DEST/<name>: a packet holding only this CONTROL.DAT, zipped.
    void dest_packet(const std::string& name, const std::string& control) {
        const std::string packet_dir = f.tmp.file("PACKET");
        mkdir(packet_dir.c_str(), 0777);
        write_text(packet_dir + "/CONTROL.DAT", control);
        ASSERT_EQ(testsupport::run_command(
                      testsupport::shell_quote(testsupport::bin_dir() + "/weldzip") + " -a " +
                      testsupport::shell_quote(f.tmp.file("DEST/" + name)) + " " +
                      testsupport::shell_quote(packet_dir + "/*.*") + " >/dev/null"),
                  0);
    }

    TuneFixture f;
    ConferenceEditor editor;
    std::string old_path_;
};

std::string control_dat(const std::vector<std::pair<int, std::string>>& conferences) {
    std::string t =
        "Fixture BBS\r\n\r\n\r\nSysop\r\n0000,FIXTURE\r\n01-01-26\r\nA USER\r\n\r\n0\r\n0\r\n" +
        std::to_string(conferences.size() - 1) + "\r\n";
    for (const auto& [n, name] : conferences)
        t += std::to_string(n) + "\r\n" + name + "\r\n";
    return t + "HELLO\r\nNEWS\r\nGOODBYE\r\n";
}

TEST_F(PacketsTest, CorpusPacketFromScratchBulkSetAndSavedUnderAnotherName) {
    WELD_REQUIRE_CORPUS();
    testsupport::copy_from_corpus("hispamsx/HISPAMSX.qwk", f.tmp.file("DEST"));
    std::string other = f.tmp.file("CFG/OTHER.CFG");
    keys(std::vector<int>{k::End, k::Enter,  // the packet
                          k::Enter,          // use the proposed configuration file
                          key('n'),          // no sort
                          k::F3} +
             typed("500") + std::vector<int>{k::Tab} + typed("14") +
             std::vector<int>{k::Enter, k::Enter,  // the form, yes to setting all
                              k::F4, k::Esc,       // the names file, leave the list
                              k::Enter,            // save the configuration
                              key('n')} +          // not under the proposed name
             std::vector<int>(64, k::Del) +
             typed(other) +
             std::vector<int>{k::Enter, k::Enter,  // the typed path, use it
                              k::Enter,            // save the names file
                              k::Esc},             // no next packet
         'A');
    message_packets(f.state);
    EXPECT_FALSE(f.backend->ran_dry());

    BbsConfig saved = load(other);
    EXPECT_EQ(saved.bbs_id(), "HISPAMSX");
    ASSERT_EQ(saved.conference_count, 4018);
    for (const auto& e : saved.conferences)
        ASSERT_EQ(e, (ConferenceEntry{500, 14}));
    EXPECT_EQ(read_text(f.tmp.file("CFG/OTHER.NMS")),
              "EVERYONE, 0\r\nALL\r\nTbytecreator\r\nEDITED\n");
    // The merge program's names filter reads it.
    NamesList names;
    ASSERT_TRUE(load_names_file(testsupport::system_env(), other, names).ok());
    ASSERT_TRUE(names.loaded);
    EXPECT_TRUE(names_accept(names, 4017, "Tbytecreator", "Somebody"));
    EXPECT_TRUE(names_accept(names, 0, "Nobody", "Somebody"));
    EXPECT_FALSE(names_accept(names, 4017, "Nobody", "Somebody"));
    // The proposed file, created empty when it was opened, is gone with the
    // work directory.
    EXPECT_FALSE(testsupport::system_env().exists(f.tmp.file("CFG/HISPAMSX.CFG")));
    EXPECT_FALSE(testsupport::system_env().exists(f.tmp.file("CFG/HISPAMSX.NMS")));
    EXPECT_FALSE(testsupport::system_env().exists(f.tmp.file("WORK")));
}

// A Synchronet packet's conference names, alike in their first 14
// characters, show whole in the list.
TEST_F(PacketsTest, CorpusConferenceNamesShowWhole) {
    WELD_REQUIRE_CORPUS();
    testsupport::copy_from_corpus("hispamsx/HISPAMSX.qwk", f.tmp.file("DEST"));
    keys({k::End, k::Enter, k::Enter, key('n'), k::Esc, key('n'), k::Esc});
    std::string list;
    f.backend->on_wait = [&](int) {
        if (list.empty() && f.shown().find("Fidonet [**U]") != std::string::npos)
            list = f.shown();
    };
    message_packets(f.state);
    for (const char* row :
         {"3001 - Fidonet [**U] ESP.8Y16BITS", "3002 - Fidonet [**U] ESP.ANUNCIOS-BBS",
          "3004 - Fidonet [**U] ESP.ASTRONOMIA"})
        EXPECT_NE(list.find(row), std::string::npos) << row << "\n" << list;
}

TEST_F(PacketsTest, NewConfigurationEveryConferenceAt200And30) {
    // In order, and listed out of order (1 before 0) as some packets do.
    const std::vector<std::pair<int, std::string>> lists[] = {
        {{0, "Main"}, {3, "Three"}},
        {{1, "One"}, {0, "Main"}},
    };
    for (const auto& list : lists) {
        testsupport::system_env().delete_file(f.tmp.file("CFG/FIXTURE.CFG"));
        work_packet(control_dat(list), {});
        keys({k::Enter, k::Esc});
        ASSERT_EQ(edit_conferences(f.state, editor), 1);
        keys({k::Enter});
        save_bbs_files(f.state, editor);
        BbsConfig saved = load(f.tmp.file("CFG/FIXTURE.CFG"));
        const int highest = std::max(list.front().first, list.back().first);
        ASSERT_EQ(saved.conference_count, highest + 1);
        for (const auto& e : saved.conferences)
            EXPECT_EQ(e, (ConferenceEntry{200, 30})) << list.front().first;
    }
}

TEST_F(PacketsTest, SavingWhereNoFileCanBeOpenedEndsWithItsMessage) {
    work_packet(control_dat({{0, "Main"}}), {});
    keys({k::Enter, k::Esc});
    ASSERT_EQ(edit_conferences(f.state, editor), 1);
    f.state.cfg_path = f.tmp.file("GONE/FIXTURE.CFG");
    // Yes to the path as it stands; the message comes on standard output
    // once the screen is given back, not in an error window.
    EXPECT_EXIT(
        {
            keys({k::Enter});
            dup2(2, 1);
            save_bbs_files(f.state, editor);
        },
        testing::ExitedWithCode(1),
        "^Error opening file: " + f.tmp.file("GONE/FIXTURE.CFG") + "\n$");
}

// The empty .CFG the opening created goes when its save fails, as when the
// save is declined: weldpack would refuse it as a configuration.
TEST_F(PacketsTest, FailedSaveRemovesTheEmptyFileTheOpeningCreated) {
    work_packet(control_dat({{0, "Main"}}), {});
    keys({k::Enter, k::Esc});
    ASSERT_EQ(edit_conferences(f.state, editor), 1);
    const std::string cfg = f.tmp.file("CFG/FIXTURE.CFG");
    ASSERT_TRUE(testsupport::system_env().exists(cfg));
    testsupport::TestEnv env;
    env.fail(testsupport::TestEnv::Op::replace, "FIXTURE.CFG");
    dos::Env* system = f.state.env;
    f.state.env = &env;
    EXPECT_EXIT(
        {
            keys({k::Enter});
            dup2(2, 1);
            save_bbs_files(f.state, editor);
        },
        testing::ExitedWithCode(1), "^Error opening file: " + cfg + "\n$");
    f.state.env = system;
    EXPECT_FALSE(testsupport::system_env().exists(cfg));
}

TEST_F(PacketsTest, GrowsFromNineToTwelveAndSortsMarkedFirst) {
    std::vector<ConferenceEntry> ten;
    for (std::uint16_t i = 0; i < 10; ++i)
        ten.push_back({std::uint16_t(10 + i), i});
    write_text(f.tmp.file("CFG/FIXTURE.CFG"), "");
    testsupport::write_bytes(f.tmp.file("CFG/FIXTURE.CFG"),
                             cfg_bytes(kConfigSignature, "FIXTURE", ten));
    work_packet(control_dat({{0, "Beta"}, {9, "Zeta"}, {11, "alpha"}, {12, "Gamma"}}),
                {{"009.NDX", 3}, {"011.NDX", 7}});
    // Down once: the counter shows the second entry's count; then Esc.
    keys({k::Enter, k::Down}, 'Y');
    ASSERT_EQ(edit_conferences(f.state, editor), 1);
    std::string screen = f.shown();
    auto at = [&](const char* s) { return screen.find(s); };
    ASSERT_NE(at("  11 \xE2\x96\xA0 alpha"), std::string::npos) << screen;
    EXPECT_LT(at("alpha"), at("Zeta"));
    EXPECT_LT(at("Zeta"), at("Beta"));
    EXPECT_LT(at("Beta"), at("Gamma"));
    EXPECT_NE(screen.rfind("[ Messages: 3"), std::string::npos) << screen;

    keys({k::Enter});
    save_bbs_files(f.state, editor);
    BbsConfig saved = load(f.tmp.file("CFG/FIXTURE.CFG"));
    ASSERT_EQ(saved.conference_count, 13);
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(saved.conferences[i], ten[i]);
    for (std::size_t i = 10; i < 13; ++i)
        EXPECT_EQ(saved.conferences[i], (ConferenceEntry{0, 0}));
}

TEST_F(PacketsTest, OldConfigurationConvertedAtOnceUnknownOneOffered) {
    std::vector<ConferenceEntry> two = {{5, 6}, {7, 8}};
    Bytes old = cfg_bytes(kOldConfigSignature, "", two);
    old.erase(old.begin() + 20, old.begin() + 29);  // the older header has no BBS ID
    testsupport::write_bytes(f.tmp.file("CFG/FIXTURE.CFG"), old);
    work_packet(control_dat({{0, "Main"}, {1, "One"}}), {});
    keys({k::Enter, k::Esc});
    ASSERT_EQ(edit_conferences(f.state, editor), 1);
    EXPECT_EQ(read_bytes(f.tmp.file("CFG/FIXTURE.CFG")),
              cfg_bytes(kConfigSignature, "FIXTURE", two));

    Bytes junk(40, 'j');
    testsupport::write_bytes(f.tmp.file("CFG/FIXTURE.CFG"), junk);
    // "Unable to convert CFG file!", then no to "Start a new CFG?".
    keys({k::Enter, k::Enter, key('n')});
    EXPECT_EQ(edit_conferences(f.state, editor), 0);
    EXPECT_FALSE(f.backend->ran_dry());
    EXPECT_EQ(read_bytes(f.tmp.file("CFG/FIXTURE.CFG")), junk);
}

TEST_F(PacketsTest, NamesFileEditedOnAFreshCopyEachTime) {
    work_packet(control_dat({{0, "Main"}}), {});
    const std::string defaults = "EVERYONE, 0\r\nALL\r\nA USER\r\n";
    keys({k::Enter, k::F4, k::F4, k::Esc});
    ASSERT_EQ(edit_conferences(f.state, editor), 1);
    // The second edit started again from the default lines.
    EXPECT_EQ(read_text(f.tmp.file("seen.txt")), defaults);
    EXPECT_FALSE(testsupport::system_env().exists(f.tmp.file("WORK/X.bak")));
    EXPECT_EQ(f.state.names_work_copy, f.tmp.file("WORK/FIXTURE.NMS"));

    // A failing editor: reported, the work copy removed, no names question.
    f.ctl().set_text(CtlRecord::kTextEditor, CtlRecord::kCommandWidth, "false");
    keys({k::Enter, k::F4, k::Enter, k::Esc});
    ASSERT_EQ(edit_conferences(f.state, editor), 1);
    EXPECT_TRUE(f.state.names_work_copy.empty());
    EXPECT_FALSE(testsupport::system_env().exists(f.tmp.file("WORK/FIXTURE.NMS")));
    keys({k::Enter});
    save_bbs_files(f.state, editor);
    EXPECT_FALSE(f.backend->ran_dry());
    EXPECT_FALSE(testsupport::system_env().exists(f.tmp.file("CFG/FIXTURE.NMS")));
}

// An empty Text Editor field falls back to $VISUAL, then $EDITOR; with none
// of them the message names the field to fill, and nothing is copied.
TEST_F(PacketsTest, EditorFallsBackToVisualThenEditor) {
    write_text(f.tmp.file("who.sh"), "echo \"$1\" > who.txt\n");
    const struct {
        const char* configured;
        const char* visual;  // nullptr: not set
        const char* editor;
        const char* ran;  // nullptr: no editor ran
    } cases[] = {
        {"sh who.sh cfg", "sh who.sh visual", "sh who.sh editor", "cfg"},
        {"", "sh who.sh visual", "sh who.sh editor", "visual"},
        {"  ", "  ", "sh who.sh editor", "editor"},
        {"", nullptr, "sh who.sh editor", "editor"},
        {"", nullptr, nullptr, nullptr},
    };
    work_packet(control_dat({{0, "Main"}}), {});
    keys({k::Enter, k::Esc});
    ASSERT_EQ(edit_conferences(f.state, editor), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured + std::string("|") + (c.visual ? c.visual : "-"));
        f.ctl().set_text(CtlRecord::kTextEditor, CtlRecord::kCommandWidth, c.configured);
        for (auto [name, value] : {std::pair{"VISUAL", c.visual}, {"EDITOR", c.editor}}) {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        std::remove(f.tmp.file("who.txt").c_str());
        std::remove(f.tmp.file("WORK/FIXTURE.NMS").c_str());
        keys({});
        edit_names_file(f.state, editor);
        if (c.ran) {
            EXPECT_EQ(read_text(f.tmp.file("who.txt")), std::string(c.ran) + "\n");
        } else {
            EXPECT_FALSE(testsupport::system_env().exists(f.tmp.file("who.txt")));
            EXPECT_NE(f.shown().find("fill in Text Editor in Utilities"), std::string::npos)
                << f.shown();
            EXPECT_FALSE(testsupport::system_env().exists(f.tmp.file("WORK/FIXTURE.NMS")));
        }
    }
    unsetenv("VISUAL");
    unsetenv("EDITOR");
}

TEST_F(PacketsTest, PacketNamesCannotReachTheShell) {
    // A BBS ID made to break out of a command line.
    work_packet(control_dat({{0, "Main"}}), {});
    std::string dat = read_text(f.tmp.file("WORK/CONTROL.DAT"));
    dat.replace(dat.find("0000,FIXTURE"), 12, "0,$(touch HACKED)");
    write_text(f.tmp.file("WORK/CONTROL.DAT"), dat);
    keys({k::Enter, k::F4, k::Esc});
    ASSERT_EQ(edit_conferences(f.state, editor), 1);
    EXPECT_FALSE(testsupport::system_env().exists(f.tmp.file("HACKED")));
    EXPECT_EQ(f.state.cfg_path, f.tmp.file("CFG/$(touch_.CFG"));
    EXPECT_EQ(read_text(f.tmp.file("seen.txt")), "EVERYONE, 0\r\nALL\r\nA USER\r\n");
}

// A 40-character name shows whole in the list; the form's title, which
// holds less, ends it in "..." and keeps its brackets.
TEST_F(PacketsTest, LongConferenceNameInTheListAndTheFormTitle) {
    const std::string forty = "Fidonet [**U] ESP.ANUNCIOS-BBS-Y-MAS-XYZ";
    ASSERT_EQ(forty.size(), 40u);
    work_packet(control_dat({{0, "Main"}, {1, forty}}), {});
    keys({k::Enter, k::Down, k::Enter, k::Esc, k::Esc});
    std::vector<std::string> screens;
    f.backend->on_wait = [&](int) { screens.push_back(f.shown()); };
    ASSERT_EQ(edit_conferences(f.state, editor), 1);
    auto shown = [&](const std::string& text) {
        return std::any_of(screens.begin(), screens.end(), [&](const std::string& screen) {
            return screen.find(text) != std::string::npos;
        });
    };
    EXPECT_TRUE(shown("   1 - " + forty));
    EXPECT_TRUE(shown("[ 1 - Fidonet [**U] ESP.ANUNCIOS-BB... ]"));
    EXPECT_TRUE(shown("Maximum Messages"));
}

TEST_F(PacketsTest, ConferenceFormAndBulkFormLeftWithEsc) {
    work_packet(control_dat({{0, "Main"}, {1, "One"}}), {});
    // Enter on "One" (second): 0 messages and 7 days; F3 and Esc: no question.
    keys(std::vector<int>{k::Enter, k::Down, k::Enter} + typed("0") + std::vector<int>{k::Tab} +
         typed("7") + std::vector<int>{k::Enter, k::F3, k::Esc, k::Esc});
    ASSERT_EQ(edit_conferences(f.state, editor), 1);
    EXPECT_FALSE(f.backend->ran_dry());
    keys({k::Enter});
    save_bbs_files(f.state, editor);
    BbsConfig saved = load(f.tmp.file("CFG/FIXTURE.CFG"));
    ASSERT_EQ(saved.conference_count, 2);
    EXPECT_EQ(saved.conferences[0], (ConferenceEntry{200, 30}));
    EXPECT_EQ(saved.conferences[1], (ConferenceEntry{0, 7}));
}

// A de-archiver that cannot start or that fails is told with its reason,
// and what it said is shown; the work directory goes and the menu is back.
TEST_F(PacketsTest, DearchiverFailuresAreToldWithTheirReason) {
    write_text(f.tmp.file("failing.sh"), "#!/bin/sh\necho 'error: bad archive' >&2; exit 3\n");
    chmod(f.tmp.file("failing.sh").c_str(), 0755);
    write_text(f.tmp.file("plain.sh"), "exit 0\n");  // no "#!": the system cannot run it
    chmod(f.tmp.file("plain.sh").c_str(), 0755);
    write_text(f.tmp.file("DEST/A.QWK"), "not a packet");
    struct Case {
        std::string utility, shown;
    } cases[] = {
        {"weldunzip-missing -o", "Unable to run weldunzip-missing: not found"},
        {"plain.sh", "Unable to run plain.sh: Exec format error"},
        {"failing.sh", "error: bad archive"},  // found in the current directory
    };
    for (const Case& c : cases) {
        f.ctl().set_text(CtlRecord::kDearchiveUtility, CtlRecord::kCommandWidth, c.utility);
        keys({k::End, k::Enter});
        message_packets(f.state);
        EXPECT_NE(f.shown().find(c.shown), std::string::npos) << c.utility << "\n" << f.shown();
        EXPECT_FALSE(testsupport::system_env().exists(f.tmp.file("WORK"))) << c.utility;
    }
}

TEST_F(PacketsTest, DecliningTheSaveLeavesNoEmptyConfigurationBehind) {
    dest_packet("FIX.QWK", control_dat({{0, "Main"}}));
    const std::string cfg = f.tmp.file("CFG/FIXTURE.CFG");
    // The packet, the proposed file, Esc from the list, no to saving, Esc
    // from the next choice of packet.
    const std::vector<int> script = {k::End, k::Enter, k::Enter, k::Esc, key('n'), k::Esc};
    keys(script);
    message_packets(f.state);
    EXPECT_FALSE(f.backend->ran_dry());
    EXPECT_FALSE(testsupport::system_env().exists(cfg))
        << "created by this round and never written";

    // An empty file that was there before is the user's: it stays.
    write_text(cfg, "");
    keys(script);
    message_packets(f.state);
    EXPECT_FALSE(f.backend->ran_dry());
    EXPECT_TRUE(testsupport::system_env().exists(cfg));
}

TEST_F(PacketsTest, WorkDirectoryOfARunningMergeIsLeftAlone) {
    dest_packet("FIX.QWK", control_dat({{0, "Main"}}));
    mkdir(f.tmp.file("WORK").c_str(), 0700);
    write_text(f.tmp.file("WORK/ARCHIVER.OUT"), "the merge's");
    {
        testsupport::OtherRun merge(f.tmp.file("WORK/.weldlock"), "weldpack NIGHTLY.AGD");
        ASSERT_TRUE(merge.held());
        keys({k::End, k::Enter, k::Enter});  // the packet, the window
        message_packets(f.state);
        EXPECT_NE(f.shown().find("/WORK is in use by another run"), std::string::npos) << f.shown();
        EXPECT_NE(
            f.shown().find("(weldpack NIGHTLY.AGD, process " + std::to_string(merge.pid()) + ")."),
            std::string::npos);
        EXPECT_EQ(read_text(f.tmp.file("WORK/ARCHIVER.OUT")), "the merge's");
        EXPECT_FALSE(testsupport::system_env().exists(f.tmp.file("WORK/CONTROL.DAT")));
    }
}

TEST_F(PacketsTest, NothingToPickOrPickerLeft) {
    keys({});
    message_packets(f.state);
    EXPECT_NE(f.shown().find("No QWK files found in Destination Path!"), std::string::npos);
    EXPECT_FALSE(f.backend->ran_dry());

    write_text(f.tmp.file("DEST/A.QWK"), "not opened");
    keys({k::Esc});
    message_packets(f.state);
    EXPECT_FALSE(f.backend->ran_dry());
    EXPECT_FALSE(testsupport::system_env().exists(f.tmp.file("WORK")));

    // A destination directory that cannot be listed is said to be so.
    testsupport::TestEnv env;
    env.fail(testsupport::TestEnv::Op::find, "DEST/*.Q??", 1, EACCES);
    dos::Env* system = f.state.env;
    f.state.env = &env;
    keys({});
    message_packets(f.state);
    f.state.env = system;
    EXPECT_NE(f.shown().find("Unreadable directory " + f.tmp.file("DEST/")), std::string::npos)
        << f.shown();
    EXPECT_NE(f.shown().find("(Permission denied)"), std::string::npos);
}

TEST_F(PacketsTest, ConfigurationWithoutCfgHasNoNamesFile) {
    work_packet(control_dat({{0, "Main"}}), {});
    // Another name typed, without ".CFG"; F4 says there is no names file.
    keys(std::vector<int>{key('n')} + std::vector<int>(64, k::Del) +
         typed(f.tmp.file("CFG/PLAIN")) + std::vector<int>{k::Enter, k::Enter, k::F4});
    ASSERT_EQ(edit_conferences(f.state, editor), 1);
    EXPECT_EQ(f.state.cfg_path, f.tmp.file("CFG/PLAIN"));
    EXPECT_TRUE(f.state.names_path.empty());
    EXPECT_FALSE(testsupport::system_env().exists(f.tmp.file("seen.txt")));
}

}  // namespace
}  // namespace weld

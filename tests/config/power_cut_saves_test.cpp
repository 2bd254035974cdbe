// Weldtune's saves of the control file, a BBS configuration and its names
// file on an Env that keeps what a power cut would leave: after every sync
// point of the round (the packet's conferences edited, the names file edited,
// the configuration and the names saved, then the control file; or --init
// and --configure replacing the control file and the configuration), each
// name holds its whole old file or its whole new one; where there was no old
// file, nothing or the new one, never an empty or partial file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "config/directories.h"
#include "config/message_packets.h"
#include "config/tune_state.h"
#include "config/unattended.h"
#include "formats/bbs_config.h"
#include "formats/control_record.h"
#include "services/control_file.h"
#include "services/settings.h"
#include "swap/program_image.h"
#include "tests/config/tune_helper.h"
#include "tests/support/power_cut_env.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"

namespace k = kit::key;
using testsupport::read_text;
using testsupport::write_text;

namespace weld {
namespace {

using Contents = std::map<std::string, std::optional<std::string>>;

// What each of `names` (below `root`) holds now; nothing for a name not there.
Contents contents(const std::string& root, const std::vector<std::string>& names) {
    Contents now;
    for (const std::string& name : names) {
        const std::string at = root + "/" + name;
        now[name] =
            std::filesystem::exists(at) ? std::optional<std::string>(read_text(at)) : std::nullopt;
    }
    return now;
}

// Each file was saved anew, and after every cut in `images` held what it held
// `before` or what it holds now. Prints the count of states tried.
void expect_old_or_new(const std::string& root, const std::string& images, const Contents& before) {
    int cuts = 0;
    while (std::filesystem::exists(images + "/" + std::to_string(cuts + 1)))
        ++cuts;
    ASSERT_GT(cuts, 0);
    for (const auto& [name, old] : before) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(std::filesystem::exists(root + "/" + name)) << "not saved";
        const std::string now = read_text(root + "/" + name);
        ASSERT_NE(std::optional<std::string>(now), old) << "not saved";
        bool saw_new = false;
        for (int cut = 1; cut <= cuts; ++cut) {
            const Contents at = contents(images + "/" + std::to_string(cut), {name});
            const std::optional<std::string>& at_cut = at.at(name);
            EXPECT_TRUE(at_cut == old || at_cut == now)
                << "after sync point " << cut << ": "
                << (at_cut ? std::to_string(at_cut->size()) + " bytes" : "nothing");
            saw_new = saw_new || at_cut == now;
        }
        EXPECT_TRUE(saw_new) << "never on disk";
    }
    std::cout << "cut at " << cuts << " sync points\n";
}

// Conferences 0 to 2, the last one new to a configuration of 0 and 1.
const char kControlDat[] =
    "Fixture BBS\r\n\r\n\r\nSysop\r\n0000,FIXTURE\r\n01-01-26\r\nA USER\r\n\r\n0\r\n0"
    "\r\n2\r\n0\r\nMain\r\n1\r\nOne\r\n2\r\nTwo\r\nHELLO\r\nNEWS\r\nGOODBYE\r\n";

// WELDPACK.CTL with the defaults (and `editor`) for `root`; CFG/FIXTURE.CFG
// of conferences 0 and 1; CFG/FIXTURE.NMS.
void write_old_files(const std::string& root, const std::string& editor = "") {
    CtlRecord r;
    set_control_defaults(r, root);
    default_option_bytes(r, true);
    r.set_text(CtlRecord::kTextEditor, CtlRecord::kCommandWidth, editor);
    testsupport::write_bytes(root + "/WELDPACK.CTL",
                             testsupport::Bytes(r.bytes().begin(), r.bytes().end()));
    BbsConfig c = new_bbs_config("FIXTURE");
    fit_to_conferences(c, 1);
    ASSERT_TRUE(store_bbs_config(testsupport::system_env(), root + "/CFG/FIXTURE.CFG", c));
    write_text(root + "/CFG/FIXTURE.NMS", "EVERYONE, 0\r\nOLD NAME\r\n");
}

struct Round {
    const char* name;
    bool old_files;  // the three files there before the round
};

class PowerCutSaves : public ::testing::TestWithParam<Round> {};

TEST_P(PowerCutSaves, EachSavedFileIsOldOrNewAfterEveryCut) {
    tunetest::TuneFixture f;
    const std::string root = f.tmp.path();
    for (auto d : {"DEST", "SOURCE", "CFG", "WORK"})
        mkdir(f.tmp.file(d).c_str(), 0777);
    // The packet brings a conference the stored configuration lacks.
    write_text(f.tmp.file("WORK/CONTROL.DAT"), kControlDat);
    if (GetParam().old_files)
        write_old_files(root);
    write_text(f.tmp.file("ed.sh"), "echo EDITED >> \"$1\"\n");
    const Contents old = contents(root, {"WELDPACK.CTL", "CFG/FIXTURE.CFG", "CFG/FIXTURE.NMS"});

    testsupport::TempDir images;
    {
        testsupport::PowerCutEnv env(root, images.path());
        // Weldtune on the Env for the round, back on its own however it ends.
        struct OnEnv {
            TuneState& state;
            dos::Env* was;
            ~OnEnv() { state.env = was; }
        } on_env{f.state, f.state.env};
        f.state.env = &env;
        f.start({});
        ConferenceEditor editor;
        f.ctl().set_text(CtlRecord::kTextEditor, CtlRecord::kCommandWidth, "sh ed.sh");
        f.ctl().bytes()[CtlRecord::kDupeCheck] = 'N';
        f.state.settings = service_settings_from(f.ctl());
        f.state.settings.start_dir = f.state.start_dir;
        setenv("PATH", (testsupport::bin_dir() + ":/usr/bin:/bin").c_str(), 1);
        // The conference list: its file's name taken, sorted, the names
        // edited (F4).
        f.backend = &kit::use_headless(f.test_kit.kit, {k::Enter, k::Enter, k::F4, k::Esc});
        ASSERT_EQ(edit_conferences(f.state, editor), 1) << f.shown();
        ASSERT_FALSE(f.state.names_work_copy.empty()) << f.shown();
        // Saved under the name taken, the names file too; then the record.
        f.backend = &kit::use_headless(f.test_kit.kit, {k::Enter, k::Enter});
        save_bbs_files(f.state, editor);
        f.backend = &kit::use_headless(f.test_kit.kit, {});
        save_control(f.state);
    }
    expect_old_or_new(root, images.path(), old);
}

INSTANTIATE_TEST_SUITE_P(Rounds, PowerCutSaves,
                         ::testing::Values(Round{"OverOldFiles", true}, Round{"FirstSave", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// weldtune --init --force and --configure --force, each replacing its file.
TEST(PowerCutCommandLine, InitAndConfigureAreOldOrNewAfterEveryCut) {
    tunetest::TuneFixture f;
    const std::string root = f.tmp.path();
    for (auto d : {"DEST", "SOURCE", "CFG", "PACKET"})
        mkdir(f.tmp.file(d).c_str(), 0777);
    write_old_files(root, "an editor the defaults lack");
    write_text(f.tmp.file("PACKET/CONTROL.DAT"), kControlDat);
    ASSERT_EQ(testsupport::run_command(
                  testsupport::shell_quote(testsupport::bin_dir() + "/weldzip") + " -a " +
                  testsupport::shell_quote(f.tmp.file("DEST/FIXTURE.QWK")) + " " +
                  testsupport::shell_quote(f.tmp.file("PACKET/*.*")) + " >/dev/null"),
              0);
    const Contents old = contents(root, {"WELDPACK.CTL", "CFG/FIXTURE.CFG"});

    testsupport::TempDir images;
    {
        testsupport::PowerCutEnv env(root, images.path());
        setenv("PATH", (testsupport::bin_dir() + ":/usr/bin:/bin").c_str(), 1);
        TuneCommand init;
        init.kind = TuneCommand::Kind::init;
        init.force = true;
        ASSERT_EQ(init_control(env, init), 0);
        TuneCommand configure;
        configure.kind = TuneCommand::Kind::configure;
        configure.operand = "FIXTURE.QWK";
        configure.max_messages = 100;
        configure.force = true;
        ASSERT_EQ(configure_packet(env, *swap::make_program_machine("WELDTUNE"), configure), 0);
    }
    expect_old_or_new(root, images.path(), old);
}

}  // namespace
}  // namespace weld

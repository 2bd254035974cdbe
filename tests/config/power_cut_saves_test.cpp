// Weldtune's saves of the control file, a BBS configuration and its names
// file on an Env that keeps what a power cut would leave: after every sync
// point of the round (the packet's conferences edited, the names file edited,
// the configuration and the names saved, then the control file), each of the
// three names holds its whole old file or its whole new one; where there was
// no old file, nothing or the new one, never an empty or partial file.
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
#include "formats/bbs_config.h"
#include "formats/control_record.h"
#include "services/control_file.h"
#include "services/settings.h"
#include "tests/config/tune_helper.h"
#include "tests/support/power_cut_env.h"
#include "tests/support/support.h"

namespace k = kit::key;
using testsupport::read_text;
using testsupport::write_text;

namespace weld {
namespace {

const char* const kSaved[] = {"WELDPACK.CTL", "CFG/FIXTURE.CFG", "CFG/FIXTURE.NMS"};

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
    write_text(f.tmp.file("WORK/CONTROL.DAT"),
               "Fixture BBS\r\n\r\n\r\nSysop\r\n0000,FIXTURE\r\n01-01-26\r\nA USER\r\n\r\n0\r\n0"
               "\r\n2\r\n0\r\nMain\r\n1\r\nOne\r\n2\r\nTwo\r\nHELLO\r\nNEWS\r\nGOODBYE\r\n");
    if (GetParam().old_files) {
        CtlRecord r;
        set_control_defaults(r, root);
        default_option_bytes(r, true);
        testsupport::write_bytes(f.tmp.file("WELDPACK.CTL"),
                                 testsupport::Bytes(r.bytes().begin(), r.bytes().end()));
        BbsConfig c = new_bbs_config("FIXTURE");
        fit_to_conferences(c, 1);
        ASSERT_TRUE(store_bbs_config(dos::system_env(), f.tmp.file("CFG/FIXTURE.CFG"), c));
        write_text(f.tmp.file("CFG/FIXTURE.NMS"), "EVERYONE, 0\r\nOLD NAME\r\n");
    }
    write_text(f.tmp.file("ed.sh"), "echo EDITED >> \"$1\"\n");
    std::map<std::string, std::optional<std::string>> old;
    for (const char* name : kSaved)
        old[name] = std::filesystem::exists(f.tmp.file(name))
                        ? std::optional<std::string>(read_text(f.tmp.file(name)))
                        : std::nullopt;

    testsupport::TempDir images;
    {
        testsupport::PowerCutEnv env(root, images.path());
        // Weldtune on the Env for the round, back on its own however it ends.
        struct OnEnv {
            dos::Env* was = tune().env;
            ~OnEnv() { tune().env = was; }
        } on_env;
        tune().env = &env;
        f.start({});
        ConferenceEditor editor;
        ctl().set_text(CtlRecord::kTextEditor, CtlRecord::kCommandWidth, "sh ed.sh");
        ctl().bytes()[CtlRecord::kDupeCheck] = 'N';
        publish_service_settings(ctl());
        setenv("PATH", (testsupport::bin_dir() + ":/usr/bin:/bin").c_str(), 1);
        // The conference list: its file's name taken, sorted, the names
        // edited (F4).
        f.backend = &kit::use_headless({k::Enter, k::Enter, k::F4, k::Esc});
        ASSERT_EQ(edit_conferences(editor), 1) << f.shown();
        ASSERT_FALSE(tune().names_work_copy.empty()) << f.shown();
        // Saved under the name taken, the names file too; then the record.
        f.backend = &kit::use_headless({k::Enter, k::Enter});
        save_bbs_files(editor);
        f.backend = &kit::use_headless({});
        save_control();
    }
    int cuts = 0;
    while (std::filesystem::exists(images.file(std::to_string(cuts + 1))))
        ++cuts;
    ASSERT_GT(cuts, 0);
    for (const auto& [name, before] : old) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(std::filesystem::exists(f.tmp.file(name))) << "not saved";
        const std::string now = read_text(f.tmp.file(name));
        ASSERT_NE(std::optional<std::string>(now), before) << "not saved";
        bool saw_new = false;
        for (int cut = 1; cut <= cuts; ++cut) {
            const std::string at = images.file(std::to_string(cut) + "/" + name);
            std::optional<std::string> at_cut;
            if (std::filesystem::exists(at))
                at_cut = read_text(at);
            EXPECT_TRUE(at_cut == before || at_cut == now)
                << "after sync point " << cut << ": "
                << (at_cut ? std::to_string(at_cut->size()) + " bytes" : "nothing");
            saw_new = saw_new || at_cut == now;
        }
        EXPECT_TRUE(saw_new) << "never on disk";
    }
    std::cout << "cut at " << cuts << " sync points\n";
}

INSTANTIATE_TEST_SUITE_P(Rounds, PowerCutSaves,
                         ::testing::Values(Round{"OverOldFiles", true}, Round{"FirstSave", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace weld

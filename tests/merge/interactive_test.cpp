// The interactive road from the main menu's actions: configuration,
// destination and source chosen, Begin, the merged packet checked message by
// message. Runs in-process on the headless back end with scripted keys.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "dos/dos.h"
#include "dos/env.h"
#include "engine/packetgen/packetgen.h"
#include "formats/bbs_config.h"
#include "formats/control_record.h"
#include "kit/kit.h"
#include "merge/actions.h"
#include "merge/packet_safety.h"
#include "merge/run_state.h"
#include "merge/selection.h"
#include "services/control_file.h"
#include "services/settings.h"
#include "services/startup.h"
#include "swap/program_image.h"
#include "tests/merge/agenda_packets_helper.h"
#include "tests/merge/fault_env_helper.h"
#include "tests/merge/screen_probe_helper.h"
#include "tests/support/other_run.h"
#include "tests/support/qwk_reader.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"
#include "tests/support/test_env.h"
#include "tests/support/test_kit.h"

namespace pg = weld::packetgen;
using mergetest::numbers_of;
using mergetest::packet;
using mergetest::range;
using mergetest::ScreenProbe;
using testsupport::TempDir;

namespace {

// The record's settings handed to the run, its start directory and machine
// kept, and its colours to the kit.
void publish(weld::RunState& s) {
    // service_settings_from builds a whole new settings object from the record, and neither of
    // these two values comes from the record. They are saved before the assignment and put back
    // after it; otherwise a test that edits the record would lose them.
    std::string home = s.settings.start_dir;
    swap::Machine* machine = s.settings.machine;
    s.settings = weld::service_settings_from(s.ctl);
    s.settings.start_dir = home;
    s.settings.machine = machine;
    s.screen().set_look(weld::window_look(s.ctl));
}

pg::Message message(int conference, int number, bool personal = false) {
    // The run goes from number to number, so it holds a single message and front() takes it.
    pg::Message m = mergetest::run_of(conference, number, number).front();
    m.personal = personal;
    // A personal message carries the name as well as the flag, because the summary test filters
    // conference 2 by that name.
    if (personal)
        m.to = "JANE DOE";
    return m;
}

// Each test gets its own temporary directory as the current one, a default control record and a
// configuration for BBS DEMO. A test loads keys, calls one of the menu's actions on state_, and
// then looks at the recorded screens and at the files. The current directory and PATH belong to
// the whole process, so two of these tests cannot run side by side in one process.
class InteractiveMerge : public ::testing::Test {
  protected:
    testsupport::TestKit test_kit_;
    weld::ProgramScreen screen_;
    // The machine a swapped archiver moves the run's image out of, as
    // weldpack's main makes it.
    std::unique_ptr<swap::Machine> machine_ = swap::make_program_machine("WELDPACK");
    // Holds plain pointers to the screen and the machine, so it is declared after them and
    // destroyed before them.
    weld::RunState state_;
    void SetUp() override {
        old_cwd_ = testsupport::system_env().current_directory();
        ASSERT_TRUE(testsupport::system_env().change_directory(t_.path()));
        for (auto d : {"DEST", "SOURCE", "WORK", "CFG"})
            mkdir(t_.file(d).c_str(), 0777);
        old_path_ = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
        // The built programs come first on PATH, so that an archiver named without a directory is
        // the one of this build and not an installed one.
        setenv("PATH", (testsupport::bin_dir() + ":" + old_path_).c_str(), 1);

        weld::RunState& s = state_;
        s = weld::RunState();
        s.env = &testsupport::system_env();
        screen_.kit = &test_kit_.kit;
        s.program = &screen_;
        // The order matters from here: the record is filled, then the start directory and the
        // machine are set, and publish comes last because it carries those two over into the
        // settings it makes from the record.
        weld::set_control_defaults(s.ctl, t_.path());
        weld::default_option_bytes(s.ctl, true);
        s.settings.start_dir = t_.path();
        s.settings.machine = machine_.get();
        publish(s);
        // A fixed day in place of the clock gives the age limits the same result on whatever day
        // the test runs.
        s.today = weld::day_number("01-20-26", 0);

        weld::BbsConfig c = weld::new_bbs_config("DEMO");
        // The list has to be fitted before an entry is changed. Conferences 0 to 2 exist
        // afterwards, and conference 1 keeps at most 12 messages, the limit that the first test
        // reaches.
        weld::fit_to_conferences(c, 2);
        c.conferences[1].max_messages = 12;
        ASSERT_TRUE(weld::store_bbs_config(testsupport::system_env(), t_.file("CFG/DEMO.CFG"), c));
    }
    void TearDown() override {
        // TearDown runs before the members are destroyed, so the process has left the temporary
        // directory by the time t_ goes.
        testsupport::system_env().change_directory(old_cwd_);
        setenv("PATH", old_path_.c_str(), 1);
    }

    // Writes the packet's files and zips them into `target`.
    void make_packet(const pg::Packet& p, const std::string& target) {
        // A new folder for every packet, since the pattern below zips whatever the folder holds
        // and would take in files of an earlier packet.
        std::string dir = t_.file("gen" + std::to_string(++made_));
        pg::write_packet(p, dir);
        ASSERT_EQ(testsupport::run_command("'" + testsupport::bin_dir() + "/weldzip' -a '" +
                                           target + "' '" + dir + "/*.*'"),
                  0);
    }

    // Called once before an action with the keys that action will ask for; the probe it returns is
    // then asked which texts were on the screen.
    ScreenProbe& keys(std::vector<int> codes) {
        return mergetest::use_probe(test_kit_.kit, std::move(codes));
    }

    // Chooses configuration, destination and source through the pickers.
    void choose_all() {
        // End moves to the last entry of a picker and Enter takes it, so the script relies on DEMO
        // being last in its directory. The path checks at the end catch another choice. Like other
        // assertions in void helpers, they leave this helper and not the test.
        keys({kit::key::End, kit::key::Enter});
        weld::choose_configuration(state_);
        ASSERT_TRUE(state_.cfg_loaded);
        keys({kit::key::End, kit::key::Enter});
        weld::choose_destination_packet(state_);
        keys({kit::key::End, kit::key::Enter});
        weld::choose_source_packet(state_);
        ASSERT_EQ(state_.dest_packet, t_.file("DEST/DEMO.QWK"));
        ASSERT_EQ(state_.source_packet, t_.file("SOURCE/DEMO.QWK"));
    }

    TempDir t_;
    std::string old_cwd_, old_path_;
    int made_ = 0;
};

// Conference 1 brings 1 to 10 and 8 to 15, which is 15 different numbers, and its limit of 12
// drops 1 to 3. Conference 2 stays complete with 1 to 7. One personal message comes from each
// packet, so the new index has to combine both.
TEST_F(InteractiveMerge, WholeRoadLimitsDuplicatesAndPersonalIndex) {
    std::vector<pg::Message> dest, source;
    for (int i = 1; i <= 10; ++i)
        dest.push_back(message(1, i));
    for (int i = 1; i <= 5; ++i)
        dest.push_back(message(2, i, i == 3));
    for (int i = 8; i <= 15; ++i)
        source.push_back(message(1, i));  // 8 to 10 repeat
    for (int i = 6; i <= 7; ++i)
        source.push_back(message(2, i, i == 7));
    make_packet(packet(dest), t_.file("DEST/DEMO.QWK"));
    make_packet(packet(source), t_.file("SOURCE/DEMO.QWK"));
    auto before = testsupport::read_bytes(t_.file("DEST/DEMO.QWK"));

    choose_all();
    ScreenProbe& b = keys({kit::key::Enter, kit::key::Enter});  // confirm; keep the source
    weld::begin_merge(state_);
    EXPECT_TRUE(b.saw("Ready to start QWK merge"));
    EXPECT_TRUE(b.saw("Would you like to delete " + t_.file("SOURCE/DEMO.QWK")));

    // The bytes must differ from those read before the merge, which shows that the packet was
    // really replaced.
    EXPECT_NE(testsupport::read_bytes(t_.file("DEST/DEMO.QWK")), before);
    EXPECT_TRUE(testsupport::system_env().exists(t_.file("SOURCE/DEMO.QWK")));
    // A merge that goes through removes the work directory itself and not just its contents; a
    // test that needs the directory afterwards has to make it again.
    EXPECT_FALSE(testsupport::system_env().exists(t_.file("WORK")));
    auto out = testsupport::read_qwk_file(t_.file("DEST/DEMO.QWK"), t_.path());
    EXPECT_EQ(numbers_of(out, 1), range(4, 15));  // the last 12 of 15 unique
    EXPECT_EQ(numbers_of(out, 2), range(1, 7));
    // The streamed part is evaluated on failure alone, so front() is not called on an empty list.
    EXPECT_TRUE(out.index_problems().empty()) << out.index_problems().front();
    // An assertion and not an expectation, because the next two lines index the list.
    ASSERT_EQ(out.personal.size(), 2u);
    EXPECT_EQ(out.at(out.personal[0])->number, "3");
    EXPECT_EQ(out.at(out.personal[1])->number, "7");
    for (const auto& m : out.messages) {
        // "Text of message " is 16 characters long, so for number 12 the first 18 are compared.
        // This catches a header that was joined to the text of another message.
        EXPECT_EQ(m.text.substr(0, 16 + m.number.size()), "Text of message " + m.number);
    }
}

// With "Swap during shell" the de-archiver and the archiver run swapped, each
// with the swap file beside it, and the merge is the same.
TEST_F(InteractiveMerge, SwappedChildren) {
    for (auto [name, real] : {std::pair{"unzipper", "weldunzip"}, {"zipper", "weldzip"}}) {
        testsupport::write_text(
            t_.file(name), std::string("#!/bin/sh\n") +
                               "if ls WSWP[0-9][0-9][0-9][0-9] >/dev/null 2>&1; then s=swapped;"
                               " else s=plain; fi\n"
                               "echo \"" +
                               name +
                               " $s\" >> CHILDREN.LOG\n"
                               "exec '" +
                               testsupport::bin_dir() + "/" + real + "' \"$@\"\n");
        chmod(t_.file(name).c_str(), 0755);
    }
    weld::RunState& s = state_;
    // The commands and the swap option are written into the record first; they reach the run's
    // settings through the publish call below.
    s.ctl.set_text(weld::CtlRecord::kArchiveUtility, weld::CtlRecord::kCommandWidth, "zipper -a");
    s.ctl.set_text(weld::CtlRecord::kDearchiveUtility, weld::CtlRecord::kCommandWidth,
                   "unzipper -o");
    s.ctl.bytes()[weld::CtlRecord::kSwapShell] = 'Y';
    publish(s);
    make_packet(packet({message(1, 1), message(1, 2)}), t_.file("DEST/DEMO.QWK"));
    make_packet(packet({message(1, 2), message(1, 3)}), t_.file("SOURCE/DEMO.QWK"));

    choose_all();
    ScreenProbe& b = keys({kit::key::Enter, kit::key::Enter});
    weld::begin_merge(state_);
    EXPECT_TRUE(b.saw("Would you like to delete"));
    // The log fixes the number and the order of the children: one unpacking for each of the two
    // packets, then one packing, and a swap file present each time.
    EXPECT_EQ(testsupport::read_text(t_.file("CHILDREN.LOG")),
              "unzipper swapped\nunzipper swapped\nzipper swapped\n");
    // The swap files must be gone once the children have returned.
    EXPECT_TRUE(testsupport::system_env().find_names(t_.file("WSWP*")).empty());
    auto out = testsupport::read_qwk_file(t_.file("DEST/DEMO.QWK"), t_.path());
    EXPECT_EQ(numbers_of(out, 1), range(1, 3));
}

// After packing, before the delete question, the summary tells per
// conference what the packets brought and why what is missing was dropped.
TEST_F(InteractiveMerge, SummaryWindowTellsEveryDropReason) {
    // This replaces the configuration SetUp wrote, and has to happen before choose_all, which
    // loads it. The pairs are the message limit and the age limit, so conference 1 keeps 3
    // messages.
    weld::BbsConfig c = weld::new_bbs_config("DEMO");
    weld::fit_to_conferences(c, 2);
    c.conferences[1] = {3, 30};
    c.conferences[2] = {50, 30};
    ASSERT_TRUE(weld::store_bbs_config(testsupport::system_env(), t_.file("CFG/DEMO.CFG"), c));
    // Conference 2 takes only what is to or from Jane.
    testsupport::write_text(t_.file("CFG/DEMO.NMS"), "EVERYONE, 0, 1\r\nJANE DOE\r\n");
    // Numbers 6 and 7 are each made to fail for one reason, the first by its date and the second
    // by its status, so that they land in different columns of the summary.
    pg::Message too_old = message(1, 6);
    too_old.date = "01-01-20";
    pg::Message flagged = message(1, 7);
    flagged.status = 0x80;
    // In conference 2 the first message is dropped by the names file, and the second stays because
    // it is addressed to JANE DOE.
    std::vector<pg::Message> dest = {message(1, 1), message(1, 2), message(1, 3), message(2, 1),
                                     message(2, 2, true)};
    // The source repeats number 3, adds 4 and 5, brings the two messages prepared above, and ends
    // with one for conference 9, which the configuration does not have.
    std::vector<pg::Message> source = {message(1, 3), message(1, 4), message(1, 5),
                                       too_old,       flagged,       message(9, 1)};
    make_packet(packet(dest), t_.file("DEST/DEMO.QWK"));
    make_packet(packet(source), t_.file("SOURCE/DEMO.QWK"));
    choose_all();
    ScreenProbe& b = keys({kit::key::Enter, kit::key::Enter, kit::key::of_char('n')});
    weld::begin_merge(state_);
    EXPECT_TRUE(b.saw("[ Merge Summary ]"));
    // In each row, Before plus Source equals Kept plus all the drop columns. Conference 1 starts
    // with 3 and 5: one is too old, one a repeat and one falls under Other. That leaves 1 to 5, of
    // which the limit of 3 drops two. So 8 is 3 kept and 1, 2, 1 and 1 dropped.
    for (const char* line : {
             " Conf Before Source   Kept    Old  Names    Max  Dupes No cfg  Other",
             "    1      3      5      3      1      0      2      1      0      1",
             "    2      2      0      1      0      1      0      0      0      0",
             "    9      0      1      0      0      0      0      0      1      0",
             "Total      5      6      4      1      1      2      1      1      1",
         })
        EXPECT_TRUE(b.saw(line)) << line;
    // The summary comes before the question, which still gets its own key.
    std::size_t summary = 0, question = 0;
    // Positions are stored plus one, so that 0 can mean not seen yet, and just the first screen
    // with each text counts.
    for (std::size_t i = 0; i < b.screens.size(); ++i) {
        if (!summary && b.screens[i].find("[ Merge Summary ]") != std::string::npos)
            summary = i + 1;
        if (!question && b.screens[i].find("Would you like to delete") != std::string::npos)
            question = i + 1;
    }
    EXPECT_TRUE(summary && question && summary < question) << summary << " " << question;
    EXPECT_TRUE(testsupport::system_env().exists(t_.file("SOURCE/DEMO.QWK")));
    auto out = testsupport::read_qwk_file(t_.file("DEST/DEMO.QWK"), t_.path());
    EXPECT_EQ(numbers_of(out, 1), range(3, 5));
    EXPECT_EQ(numbers_of(out, 2), range(2, 2));
}

// Blanks in every directory and in the BBS ID: the packet path and the
// directory reach the archivers as one argument each.
TEST_F(InteractiveMerge, BlanksInEveryDirectoryAndTheBbsId) {
    weld::RunState& s = state_;
    const std::pair<std::size_t, const char*> dirs[] = {{weld::CtlRecord::kDestPath, "my dest"},
                                                        {weld::CtlRecord::kSourcePath, "my src"},
                                                        {weld::CtlRecord::kWorkPath, "my work"},
                                                        {weld::CtlRecord::kCfgPath, "my cfg"}};
    // The new paths go into the record with a closing slash, and publish follows after the loop so
    // that the settings are made from all four.
    for (const auto& [offset, name] : dirs) {
        mkdir(t_.file(name).c_str(), 0777);
        s.ctl.set_text(offset, weld::CtlRecord::kPathWidth, t_.file(name) + "/");
    }
    publish(s);
    // The ID is given to the configuration and to both packets, because a packet whose BBS ID
    // differs from the configuration ends the merge.
    weld::BbsConfig c = weld::new_bbs_config("MY BBS");
    weld::fit_to_conferences(c, 2);
    c.conferences[1].max_messages = 12;
    ASSERT_TRUE(weld::store_bbs_config(testsupport::system_env(), t_.file("my cfg/MY BBS.CFG"), c));
    make_packet(packet({message(1, 1), message(1, 2)}, "MY BBS"), t_.file("my dest/MY BBS.QWK"));
    make_packet(packet({message(1, 2), message(1, 3)}, "MY BBS"), t_.file("my src/MY BBS.QWK"));

    // The choices are made one by one here, since choose_all expects the default directories and
    // DEMO.QWK.
    keys({kit::key::End, kit::key::Enter});
    weld::choose_configuration(state_);
    ASSERT_TRUE(s.cfg_loaded);
    keys({kit::key::End, kit::key::Enter});
    weld::choose_destination_packet(state_);
    keys({kit::key::End, kit::key::Enter});
    weld::choose_source_packet(state_);
    ASSERT_EQ(s.source_packet, t_.file("my src/MY BBS.QWK"));
    keys({kit::key::Enter, kit::key::Enter, kit::key::of_char('n')});
    weld::begin_merge(state_);
    auto out = testsupport::read_qwk_file(t_.file("my dest/MY BBS.QWK"), t_.path());
    EXPECT_EQ(numbers_of(out, 1), range(1, 3));
    // The clean-up has to follow the work path of the record, also when that path contains a
    // blank.
    EXPECT_FALSE(testsupport::system_env().exists(t_.file("my work")));
}

TEST_F(InteractiveMerge, SourceDeletedOnlyWhenAskedAndArchiveSucceeded) {
    make_packet(packet({message(1, 1)}), t_.file("DEST/DEMO.QWK"));
    make_packet(packet({message(1, 2)}), t_.file("SOURCE/DEMO.QWK"));
    choose_all();
    keys({kit::key::Enter, kit::key::Enter, kit::key::of_char('y')});  // confirm, summary, delete
    weld::begin_merge(state_);
    // With 'y' at the question the source goes, and the selection in state_ now names a file that
    // is no longer there.
    EXPECT_FALSE(testsupport::system_env().exists(t_.file("SOURCE/DEMO.QWK")));
    // The selection stays; the next Begin reports the missing packet.
    ScreenProbe& b = keys({kit::key::Enter});
    weld::begin_merge(state_);
    EXPECT_TRUE(b.saw("Unable to access " + t_.file("SOURCE/DEMO.QWK") + "."));
}

TEST_F(InteractiveMerge, DamagedSourceIsMergedAndTheQuestionKeepsIt) {
    make_packet(packet({message(1, 1)}), t_.file("DEST/DEMO.QWK"));
    // The second message claims 999 blocks. QWK packets are made of 128-byte blocks: one opens the
    // file and the first message takes two, so the second begins at 3 times 128, the byte 384 in
    // the text expected below.
    auto damaged = packet({message(1, 2), message(1, 3)});
    damaged.messages[1].blocks_override = 999;  // runs past the end of MESSAGES.DAT
    make_packet(damaged, t_.file("SOURCE/DEMO.QWK"));
    choose_all();
    // Confirm, summary, the two boxes, then Enter: the question's default.
    ScreenProbe& b =
        keys({kit::key::Enter, kit::key::Enter, kit::key::Enter, kit::key::Enter, kit::key::Enter});
    weld::begin_merge(state_);
    EXPECT_TRUE(b.saw("DEMO.QWK is damaged: keep it."));
    EXPECT_TRUE(b.saw("the message at byte 384 runs past the end of MESSAGES.DAT."));
    EXPECT_TRUE(b.saw("Would you like to delete"));
    EXPECT_TRUE(testsupport::system_env().exists(t_.file("SOURCE/DEMO.QWK")));
    auto out = testsupport::read_qwk_file(t_.file("DEST/DEMO.QWK"), t_.path());
    // The damaged message is still taken over, so number 3 is in the result; the damage shows in
    // the warning and in the advice to keep the source.
    EXPECT_EQ(numbers_of(out, 1), range(1, 3));
}

TEST_F(InteractiveMerge, PacketsTypedInAnotherCaseKeepTheirSpelling) {
    make_packet(packet({message(1, 1)}), t_.file("DEST/DEMO.QWK"));
    make_packet(packet({message(1, 2)}), t_.file("SOURCE/DEMO.QWK"));
    choose_all();
    // As typed into the file entry instead of picked.
    state_.dest_packet = t_.file("DEST/demo.qwk");
    state_.source_packet = t_.file("SOURCE/Demo.Qwk");
    keys({kit::key::Enter, kit::key::Enter, kit::key::of_char('y')});  // confirm, summary, delete
    weld::begin_merge(state_);
    std::vector<std::string> dest;
    for (const auto& e : std::filesystem::directory_iterator(t_.file("DEST")))
        dest.push_back(e.path().filename().string());
    // A directory iterator gives names in no fixed order. After sorting, the backup comes first
    // because a dot sorts before letters. A merge that had used the typed spelling would show up
    // as a further file, demo.qwk.
    std::sort(dest.begin(), dest.end());
    EXPECT_EQ(dest, (std::vector<std::string>{".DEMO.QWK.weldbak", "DEMO.QWK"}));
    EXPECT_FALSE(testsupport::system_env().exists(t_.file("SOURCE/DEMO.QWK")));
    auto out = testsupport::read_qwk_file(t_.file("DEST/DEMO.QWK"), t_.path());
    EXPECT_EQ(numbers_of(out, 1), range(1, 2));
}

// An archiver that fails, or cannot start at all, leaves the old packet as
// it was; the user is told why, with the archiver's last words.
TEST_F(InteractiveMerge, FailingArchiverPutsTheOldPacketBack) {
    // The script is called with -a first and the archive second, so "$2" is the file to be
    // written. It leaves a broken archive there before failing, which would damage the packet if
    // the archiver wrote straight over it.
    testsupport::write_text(t_.file("failzip"),
                            "#!/bin/sh\necho partial > \"$2\"\n"
                            "echo 'zip error: disk full' >&2\nexit 1\n");
    chmod(t_.file("failzip").c_str(), 0755);
    struct Case {
        const char* utility;  // found in the current directory, or nowhere
        std::vector<std::string> told;
    } cases[] = {
        {"failzip -a", {"The archive utility failed.  Result: 1", "zip error: disk full"}},
        {"weldzip-missing -a", {"Unable to run weldzip-missing: not found"}},
    };
    for (const Case& c : cases) {
        // Both packets are made again for each case, so the second does not depend on what the
        // first left behind.
        make_packet(packet({message(1, 1)}), t_.file("DEST/DEMO.QWK"));
        make_packet(packet({message(1, 2)}), t_.file("SOURCE/DEMO.QWK"));
        auto before = testsupport::read_bytes(t_.file("DEST/DEMO.QWK"));
        weld::RunState& s = state_;
        // The utility changes before choose_all and the merge, and publish carries it into the
        // settings.
        s.ctl.set_text(weld::CtlRecord::kArchiveUtility, weld::CtlRecord::kCommandWidth, c.utility);
        publish(s);
        choose_all();
        ScreenProbe& b = keys({kit::key::Enter, kit::key::Enter, kit::key::Enter, kit::key::Enter});
        weld::begin_merge(state_);
        EXPECT_EQ(testsupport::read_bytes(t_.file("DEST/DEMO.QWK")), before) << c.utility;
        for (const std::string& text : c.told)
            EXPECT_TRUE(b.saw(text)) << text;
        EXPECT_TRUE(b.saw("The merged messages are kept in:"));
        EXPECT_TRUE(b.saw(t_.file("WORK/OLD")));
        // Without a new packet in place the source is still needed, so the question whether to
        // delete it must not come up.
        EXPECT_FALSE(b.saw("Would you like to delete"));
        EXPECT_TRUE(testsupport::system_env().exists(t_.file("SOURCE/DEMO.QWK")));
        // The merge is made in the folder the old packet was unpacked into, so both messages are
        // found there although no archive was produced from it.
        auto kept = testsupport::read_qwk_dir(t_.file("WORK/OLD"));
        EXPECT_EQ(numbers_of(kept, 1), range(1, 2)) << c.utility;
    }
}

TEST_F(InteractiveMerge, AnotherRunHoldingThePacketOrTheWorkDirectoryIsToldAndLeftAlone) {
    struct Case {
        const char* lock;       // the lock file the other run holds
        const char* what;       // what the window names
        const char* its_file;   // a file of the other run's, left alone
        std::vector<int> keys;  // up to the window, and the key that closes it
    };
    // The two locks are met at different moments, which the keys show: the packet's lock takes a
    // single Enter, for the window, while the work directory's needs one to confirm the merge and
    // one for the window.
    const Case cases[] = {
        // Told before anything is asked: its leftovers beside the packet stay.
        {"DEST/.demo.qwk.weldlock", "DEST/DEMO.QWK", "DEST/.DEMO.QWK.weldnew", {kit::key::Enter}},
        // Told once the merge is confirmed: its work directory stays full.
        {"WORK/.weldlock", "WORK", "WORK/ARCHIVER.OUT", {kit::key::Enter, kit::key::Enter}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_packet(packet({message(1, 1)}), t_.file("DEST/DEMO.QWK"));
        make_packet(packet({message(1, 2)}), t_.file("SOURCE/DEMO.QWK"));
        auto before = testsupport::read_bytes(t_.file("DEST/DEMO.QWK"));
        // Written before the merge starts, so that a run which cleaned up in spite of the lock
        // would remove or change this text.
        testsupport::write_text(t_.file(c.its_file), "the other run's");
        choose_all();
        {
            // The other run lives as long as this block, so the checks that need a held lock stay
            // inside it.
            testsupport::OtherRun other(t_.file(c.lock), "weldpack NIGHTLY.AGD");
            ASSERT_TRUE(other.held());
            ScreenProbe& b = keys(c.keys);
            weld::begin_merge(state_);
            EXPECT_TRUE(b.saw(t_.file(c.what) + " is in use by another"));
            EXPECT_TRUE(
                b.saw("(weldpack NIGHTLY.AGD, process " + std::to_string(other.pid()) + ")."));
            EXPECT_FALSE(b.saw("Would you like to delete"));
            EXPECT_EQ(testsupport::read_text(t_.file(c.its_file)), "the other run's");
            EXPECT_EQ(testsupport::read_bytes(t_.file("DEST/DEMO.QWK")), before);
            // No unpacked folder may exist, which shows that the merge stopped before it touched
            // the packets.
            EXPECT_FALSE(testsupport::system_env().exists(t_.file("WORK/OLD")));
        }
        // Killed, the other run leaves its lock file; it never blocks.
        ASSERT_TRUE(testsupport::system_env().exists(t_.file(c.lock)));
        // The made-up file is taken away so that the merge below starts without it; the abandoned
        // lock file is left where it is on purpose.
        std::remove(t_.file(c.its_file).c_str());
        keys({kit::key::Enter, kit::key::Enter, kit::key::of_char('y')});
        weld::begin_merge(state_);
        EXPECT_EQ(numbers_of(testsupport::read_qwk_file(t_.file("DEST/DEMO.QWK"), t_.path()), 1),
                  range(1, 2));
        EXPECT_FALSE(testsupport::system_env().exists(t_.file("SOURCE/DEMO.QWK")));
        // The finished merge clears the lock the dead run left, either beside the packet or
        // together with the work directory.
        EXPECT_FALSE(testsupport::system_env().exists(t_.file(c.lock)));
        // The merge just finished has removed WORK, and the next case puts its lock and its file
        // there.
        mkdir(t_.file("WORK").c_str(), 0777);
    }
}

// Between replacing the packet and the question whether to delete the
// source, a note beside the packet says the source is merged: a run stopped
// there is finished by the next Begin with that question, not by a second
// merge. A merge that ends leaves no note.
TEST_F(InteractiveMerge, MergeStoppedBeforeTheDeleteQuestionIsNotMergedTwice) {
    make_packet(packet({message(1, 1)}), t_.file("DEST/DEMO.QWK"));
    make_packet(packet({message(1, 2)}), t_.file("SOURCE/DEMO.QWK"));
    choose_all();
    // A complete merge comes first, with the source kept, so that both packets are in the state
    // they have at the question.
    keys({kit::key::Enter, kit::key::Enter, kit::key::of_char('n')});  // confirm, summary, keep
    weld::begin_merge(state_);
    dos::Env& env = testsupport::system_env();
    const std::string dest = t_.file("DEST/DEMO.QWK");
    ASSERT_FALSE(env.exists(t_.file("DEST/.DEMO.QWK.weldjob")));
    // Kept for the byte comparison below. The message numbers would not give a second merge away,
    // since repeats are dropped and the result would again hold 1 and 2.
    auto merged = testsupport::read_bytes(dest);

    // As the run left it when it was stopped at the question.
    ASSERT_TRUE(weld::write_job_note(env, dest, *weld::file_digest(env, dest),
                                     {{t_.file("SOURCE/DEMO.QWK"), false, {}}}));
    // The stopped run's work directory is built by hand too, because the run that takes over has
    // to clear it away.
    mkdir(t_.file("WORK").c_str(), 0700);
    mkdir(t_.file("WORK/OLD").c_str(), 0700);
    testsupport::write_text(t_.file("WORK/OLD/MESSAGES.DAT"), "its work copy");
    // Two keys are enough: one closes the box about the packet already holding the source, the
    // other answers the question. A second merge would have asked for confirmation first.
    ScreenProbe& b = keys({kit::key::Enter, kit::key::of_char('y')});
    weld::begin_merge(state_);
    EXPECT_TRUE(b.saw("already holds"));
    EXPECT_FALSE(b.saw("Is this correct?"));
    EXPECT_TRUE(b.saw("Would you like to delete"));
    EXPECT_EQ(testsupport::read_bytes(dest), merged);
    EXPECT_FALSE(env.exists(t_.file("SOURCE/DEMO.QWK")));
    EXPECT_FALSE(env.exists(t_.file("DEST/.DEMO.QWK.weldjob")));
    // Note, source and work directory are gone together, so a further Begin finds nothing left to
    // finish.
    EXPECT_FALSE(env.exists(t_.file("WORK")));
}

TEST_F(InteractiveMerge, RefusalsBeforeTheRun) {
    struct Case {
        const char* what;
        // Puts into the cleared state just what the case needs, so that one particular check is
        // the first to fail.
        std::function<void(weld::RunState&)> setup;
        std::string text;
    } cases[] = {
        {"no configuration", [](weld::RunState&) {},
         "No BBS configuration file has been selected."},
        {"no destination", [](weld::RunState& s) { s.cfg_loaded = true; },
         "No Destination QWK file has been selected."},
        {"no source",
         [&](weld::RunState& s) {
             // Setting the flag without loading a configuration is enough, since the refusal comes
             // before the configuration is put to use.
             s.cfg_loaded = true;
             s.dest_packet = t_.file("DEST/DEMO.QWK");
         },
         "No Source QWK file has been selected."},
        {"same file",
         [&](weld::RunState& s) {
             s.cfg_loaded = true;
             s.dest_packet = s.source_packet = t_.file("DEST/DEMO.QWK");
         },
         "Source and destination QWK may not be the same file."},
        {"vanished",
         [&](weld::RunState& s) {
             // No source is set here either, yet the missing destination is what gets reported:
             // its existence is checked before the question whether a source was chosen.
             s.cfg_loaded = true;
             s.dest_packet = t_.file("DEST/GONE.QWK");
         },
         "Unable to access " + t_.file("DEST/GONE.QWK") + "."},
    };
    // Made before the loop because two of the cases name this packet and must get past the check
    // that it exists.
    make_packet(packet({message(1, 1)}), t_.file("DEST/DEMO.QWK"));
    for (const auto& c : cases) {
        weld::RunState& s = state_;
        // The three fields are cleared each time, so no case inherits a choice from the one
        // before.
        s.cfg_loaded = false;
        s.dest_packet.reset();
        s.source_packet.reset();
        c.setup(s);
        ScreenProbe& b = keys({kit::key::Enter});
        weld::begin_merge(state_);
        EXPECT_TRUE(b.saw(c.text)) << c.what;
        // WORK itself exists from SetUp, so it is the OLD folder in it that would show that
        // unpacking had begun.
        EXPECT_FALSE(testsupport::system_env().exists(t_.file("WORK/OLD"))) << c.what;
    }
}

TEST_F(InteractiveMerge, FatalFailuresShowTheirText) {
    // The destination is made with another BBS ID than the configuration's, which is what the
    // first exit below is about.
    make_packet(packet({message(1, 1)}, "OTHER"), t_.file("DEST/DEMO.QWK"));
    make_packet(packet({message(1, 2)}), t_.file("SOURCE/DEMO.QWK"));
    choose_all();
    // EXPECT_EXIT runs the block in a child process. Changes to state_ made there do not come back
    // to the test, but changes to files do. to_stderr sends the screen text to standard error, the
    // stream that EXPECT_EXIT searches for the message.
    EXPECT_EXIT(
        {
            keys({kit::key::Enter, kit::key::Enter}).to_stderr = true;
            weld::begin_merge(state_);
        },
        testing::ExitedWithCode(1), "BBS ID does not match configuration file!");
    // The packet of another BBS was unpacked for nothing: it is gone again.
    EXPECT_FALSE(std::filesystem::exists(t_.file("WORK/OLD")));

    // A configuration of the older version is refused, never converted here.
    auto cfg = testsupport::read_bytes(t_.file("CFG/DEMO.CFG"));
    // This one byte of the file decides which version it is taken for; further down it is set to
    // '7' again so that the file becomes valid.
    cfg[14] = '0';
    testsupport::write_bytes(t_.file("CFG/DEMO.CFG"), cfg);
    EXPECT_EXIT(
        {
            keys({kit::key::End, kit::key::Enter, kit::key::Enter}).to_stderr = true;
            weld::choose_configuration(state_);
        },
        testing::ExitedWithCode(1), "Run Weldtune to convert this QWK configuration file.");
    // The same bytes after the refusal show that the file was not converted on the way.
    EXPECT_EQ(testsupport::read_bytes(t_.file("CFG/DEMO.CFG")), cfg);

    // A configuration that cannot be read (reading this file at its start is
    // an I/O error): the reason stands alone on its row, no line-end glyph.
    if (testsupport::system_env().exists("/proc/self/mem")) {
        // The path exists where the system offers /proc, hence the condition around this part;
        // elsewhere the case is left out.
        state_.cfg_file_name = "/proc/self/mem";
        EXPECT_EXIT(
            {
                keys({kit::key::Enter}).to_stderr = true;
                weld::load_configuration(testsupport::system_env(), state_);
            },
            testing::ExitedWithCode(1), "Error reading BBS configuration file! ");
    }

    // A packet that does not unpack says so.
    testsupport::write_text(t_.file("SOURCE/DEMO.QWK"), "not an archive");
    // The configuration and the destination are both put right first, so that the broken source is
    // the one thing left for this merge to fail on.
    cfg[14] = '7';
    testsupport::write_bytes(t_.file("CFG/DEMO.CFG"), cfg);
    make_packet(packet({message(1, 1)}), t_.file("DEST/DEMO.QWK"));
    EXPECT_EXIT(
        {
            keys({kit::key::Enter, kit::key::Enter}).to_stderr = true;
            weld::begin_merge(state_);
        },
        testing::ExitedWithCode(1), "Unable to unpack " + t_.file("SOURCE/DEMO.QWK"));
}

// A bulletin of the source that cannot be copied ends the merge in the
// error window, with its reason; the destination and the source stay.
TEST_F(InteractiveMerge, BulletinThatCannotBeCopiedEndsTheMerge) {
    make_packet(packet({message(1, 1)}), t_.file("DEST/DEMO.QWK"));
    // The packet is put together by hand because make_packet zips straight after writing and
    // leaves no moment to add the bulletin.
    const std::string dir = t_.file("withbulletin");
    pg::write_packet(packet({message(1, 2)}), dir);
    testsupport::write_text(dir + "/BLT-0.1", "A bulletin.\r\n");
    ASSERT_EQ(testsupport::run_command("'" + testsupport::bin_dir() + "/weldzip' -a '" +
                                       t_.file("SOURCE/DEMO.QWK") + "' '" + dir + "/*.*'"),
              0);
    const auto dest = testsupport::read_bytes(t_.file("DEST/DEMO.QWK"));
    choose_all();
    // The failing environment is created inside the child, so the test's own state_ goes on using
    // the system's. The source is unpacked into WORK/NEW and the destination into WORK/OLD; the
    // first read of the bulletin between them fails.
    EXPECT_EXIT(
        {
            testsupport::TestEnv env;
            env.fail(testsupport::TestEnv::Op::read, "WORK/NEW/BLT-0.1", 1, EIO);
            state_.env = &env;
            keys({kit::key::Enter, kit::key::Enter}).to_stderr = true;
            weld::begin_merge(state_);
        },
        testing::ExitedWithCode(1),
        "Unable to copy " + t_.file("WORK/NEW/BLT-0.1") + " to " + t_.file("WORK/OLD/BLT-0.1"));
    // The copy fails before packing, so the destination must still have the bytes read at the
    // start.
    EXPECT_EQ(testsupport::read_bytes(t_.file("DEST/DEMO.QWK")), dest);
    EXPECT_TRUE(std::filesystem::exists(t_.file("SOURCE/DEMO.QWK")));
}

// Failures of the system at the steps that decide what becomes of the
// packets: each is told, and nothing of the user's is lost.
TEST_F(InteractiveMerge, SourceThatCannotBeDeletedIsToldAndKept) {
    make_packet(packet({message(1, 1)}), t_.file("DEST/DEMO.QWK"));
    make_packet(packet({message(1, 2)}), t_.file("SOURCE/DEMO.QWK"));
    choose_all();
    testsupport::TestEnv env;
    // No error is named here, and the text "Input/output error." expected below shows what the
    // test environment then reports.
    env.fail(testsupport::TestEnv::Op::remove, "SOURCE/DEMO.QWK");
    state_.env = &env;
    // Confirm, summary, delete, the box.
    ScreenProbe& b =
        keys({kit::key::Enter, kit::key::Enter, kit::key::of_char('y'), kit::key::Enter});
    weld::begin_merge(state_);
    EXPECT_TRUE(b.saw("Unable to delete " + t_.file("SOURCE/DEMO.QWK")));
    EXPECT_TRUE(b.saw("Input/output error."));
    EXPECT_TRUE(testsupport::system_env().exists(t_.file("SOURCE/DEMO.QWK")));
    // The merge itself went through before the deletion failed, so the destination already holds
    // both messages.
    EXPECT_EQ(numbers_of(testsupport::read_qwk_file(t_.file("DEST/DEMO.QWK"), t_.path()), 1),
              range(1, 2));
    // Its note stays: each Begin asks again instead of merging it twice, as
    // long as it cannot be deleted.
    for (bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "not deleted again");
        // A new environment for each round, set up to fail the deletion, but handed to the run in
        // the first round alone; the second uses the real system.
        testsupport::TestEnv again;
        again.fail(testsupport::TestEnv::Op::remove, "SOURCE/DEMO.QWK");
        state_.env = deleted ? &testsupport::system_env() : static_cast<dos::Env*>(&again);
        // The third key closes the box about the failed deletion; in the second round no such box
        // is expected.
        ScreenProbe& asked = keys({kit::key::Enter, kit::key::of_char('y'), kit::key::Enter});
        weld::begin_merge(state_);
        EXPECT_TRUE(asked.saw("already holds"));
        EXPECT_EQ(numbers_of(testsupport::read_qwk_file(t_.file("DEST/DEMO.QWK"), t_.path()), 1),
                  range(1, 2));
        // Source and note go together: while the source cannot be deleted both stay, and once it
        // is deleted both are gone.
        EXPECT_EQ(testsupport::system_env().exists(t_.file("SOURCE/DEMO.QWK")), !deleted);
        EXPECT_EQ(testsupport::system_env().exists(t_.file("DEST/.DEMO.QWK.weldjob")), !deleted);
    }
}

TEST_F(InteractiveMerge, NewPacketRenamedInButNotSyncedIsToldSoAndTheSourceKept) {
    make_packet(packet({message(1, 1)}), t_.file("DEST/DEMO.QWK"));
    make_packet(packet({message(1, 2)}), t_.file("SOURCE/DEMO.QWK"));
    choose_all();
    // Its replace_file does the rename and then returns false, so the merge sees a failure
    // although the new packet is in place. Saying that the destination is unchanged would be wrong
    // here, which is why that text must not appear.
    mergetest::UnsyncedReplace env;
    state_.env = &env;
    // Confirm, the archiver's output, the box, the kept messages.
    ScreenProbe& b = keys({kit::key::Enter, kit::key::Enter, kit::key::Enter, kit::key::Enter});
    weld::begin_merge(state_);
    EXPECT_TRUE(b.saw("could not confirm it is on disk"));
    EXPECT_TRUE(b.saw("The new packet may not be safely on disk yet."));
    EXPECT_FALSE(b.saw("The destination packet is unchanged."));
    EXPECT_TRUE(b.saw("The merged messages are kept in:"));
    EXPECT_FALSE(b.saw("Would you like to delete"));
    EXPECT_TRUE(testsupport::system_env().exists(t_.file("SOURCE/DEMO.QWK")));
    // Both messages exist twice now, in the new packet and in the work folder, so they survive
    // should the packet not have reached the disk.
    EXPECT_EQ(numbers_of(testsupport::read_qwk_file(t_.file("DEST/DEMO.QWK"), t_.path()), 1),
              range(1, 2));
    EXPECT_EQ(numbers_of(testsupport::read_qwk_dir(t_.file("WORK/OLD")), 1), range(1, 2));
}

TEST_F(InteractiveMerge, OldPacketThatCannotBePutBackIsToldWhereItIs) {
    make_packet(packet({message(1, 1)}), t_.file("DEST/DEMO.QWK"));
    make_packet(packet({message(1, 2)}), t_.file("SOURCE/DEMO.QWK"));
    choose_all();
    const std::string aside = t_.file("DEST/DEMO.QWK.weldold");
    // Renamed after choose_all, because the picker has to find DEMO.QWK. The state is that of a
    // run which moved the old packet aside and stopped before a new one took its place.
    ASSERT_EQ(std::rename(t_.file("DEST/DEMO.QWK").c_str(), aside.c_str()), 0);
    auto before = testsupport::read_bytes(aside);
    testsupport::TestEnv env;
    // Begin first tries to rename the packet back to its own name, and this makes that first
    // attempt fail.
    env.fail(testsupport::TestEnv::Op::rename, "DEMO.QWK.weldold", 1, EACCES);
    state_.env = &env;
    ScreenProbe& b = keys({kit::key::Enter, kit::key::Enter});
    weld::begin_merge(state_);
    EXPECT_TRUE(b.saw("Unable to put back"));
    EXPECT_TRUE(b.saw("Permission"));
    EXPECT_TRUE(b.saw("The packet is kept as"));
    EXPECT_TRUE(b.saw(aside + "."));
    // The run ends before the confirmation, since there is no destination to merge into; the
    // packet set aside keeps its bytes and nothing is unpacked.
    EXPECT_FALSE(b.saw("Ready to start QWK merge"));
    EXPECT_EQ(testsupport::read_bytes(aside), before);
    EXPECT_TRUE(testsupport::system_env().exists(t_.file("SOURCE/DEMO.QWK")));
    EXPECT_FALSE(testsupport::system_env().exists(t_.file("WORK/OLD")));
}

// "Is this correct?" shows a path longer than its window with the middle
// left out and the file name whole, in the locale's characters.
TEST_F(InteractiveMerge, ConfirmationShortensLongPathsKeepingTheName) {
    make_packet(packet({message(1, 1)}), t_.file("DEST/DEMO.QWK"));
    make_packet(packet({message(1, 2)}), t_.file("SOURCE/DEMO.QWK"));
    choose_all();
    std::string deep = t_.file("SOURCE");
    for (const char* part :
         {"/a-rather-long-directory-name", "/of-the-incoming-mail", "/from-the-board-of-Ñoño"}) {
        deep += part;
        // mkdir makes one level at a time, so the path grows part by part and each part is created
        // before the next.
        ASSERT_EQ(mkdir(deep.c_str(), 0777), 0);
    }
    const std::string source = deep + "/CAFÉ-ÑOÑO.QWK";
    std::filesystem::copy_file(t_.file("SOURCE/DEMO.QWK"), source);
    state_.source_packet = source;
    // Esc leaves at the confirmation, so nothing is merged; the window is all this test needs.
    ScreenProbe& b = keys({kit::key::Esc});
    weld::begin_merge(state_);
    ASSERT_TRUE(b.saw("Is this correct?"));
    std::string row;
    // Takes the first screen with the row and cuts it from "to merge " to the line end, so the
    // checks below cannot match text from another row.
    for (const std::string& screen : b.screens) {
        if (std::size_t at = screen.find("to merge "); at != std::string::npos) {
            row = screen.substr(at, screen.find('\n', at) - at);
            break;
        }
    }
    // The window's right border follows the name on the row.
    EXPECT_NE(row.find("..."), std::string::npos) << row;
    // The three bytes after the name are the border character in UTF-8. Finding them right behind
    // it shows that the name is complete and that the accented letters did not upset the width of
    // the row.
    EXPECT_NE(row.find("/CAFÉ-ÑOÑO.QWK\xE2\x94\x82"), std::string::npos) << row;
    // The first 8 characters of the path must be there as well, so the cut lies in the middle and
    // not at the start.
    EXPECT_NE(row.find(t_.path().substr(0, 8)), std::string::npos) << row;
    // The destination's path fits the window and is shown in full.
    EXPECT_TRUE(b.saw("into " + t_.file("DEST/DEMO.QWK")));
}

// The source's name in the locale's characters in the question whether to
// delete it.
TEST_F(InteractiveMerge, SourceNameShowsInTheLocalesCharacters) {
    make_packet(packet({message(1, 1)}), t_.file("DEST/DEMO.QWK"));
    make_packet(packet({message(1, 2)}), t_.file("SOURCE/DEMO.QWK"));
    choose_all();
    const std::string source = t_.file("SOURCE/CAFÉ.QWK");
    // The chosen packet is copied under the accented name, and the path in the state is then
    // pointed at the copy.
    std::filesystem::copy_file(t_.file("SOURCE/DEMO.QWK"), source);
    state_.source_packet = source;
    ScreenProbe& b = keys({kit::key::Enter, kit::key::Enter});  // confirm; keep the source
    weld::begin_merge(state_);
    // The N behind the name is the answer already filled in, so a plain Enter keeps the source.
    EXPECT_TRUE(b.saw("Would you like to delete " + source + " N")) << b.screens.back();
    EXPECT_TRUE(std::filesystem::exists(source));
}

TEST_F(InteractiveMerge, NoFilesKeepsTheEarlierChoice) {
    weld::RunState& s = state_;
    // No packet was made in this test, so the picker has nothing to offer. The earlier choice does
    // not have to exist for it to be kept.
    s.dest_packet = "/somewhere/KEPT.QWK";
    ScreenProbe& b = keys({});
    weld::choose_destination_packet(state_);
    EXPECT_TRUE(b.saw("No QWK files found in Destination Path!"));
    EXPECT_EQ(s.dest_packet, "/somewhere/KEPT.QWK");
}

// A directory that cannot be listed is said to be so, with the system's
// reason, not taken for one without packets or configurations.
TEST_F(InteractiveMerge, UnreadableDirectoryIsNotNoFiles) {
    using Op = testsupport::TestEnv::Op;
    // The three pickers share one signature, so a plain function pointer is enough to run them
    // through the same checks.
    const struct {
        const char* dir;
        const char* pattern;
        void (*choose)(weld::RunState&);
    } cases[] = {
        {"SOURCE", "/*.Q??", weld::choose_source_packet},
        {"DEST", "/*.Q??", weld::choose_destination_packet},
        {"CFG", "/*.CFG", weld::choose_configuration},
    };
    for (const auto& c : cases) {
        testsupport::TestEnv env;
        // The failure is tied to the search pattern the picker uses, so a picker that searched
        // with another pattern would list the directory as usual and fail the test.
        env.fail(Op::find, std::string(c.dir) + c.pattern, 1, EACCES);
        state_.env = &env;
        ScreenProbe& b = keys({});
        c.choose(state_);
        // env ends with this round of the loop, so the state is pointed back at the system's
        // before that.
        state_.env = &testsupport::system_env();
        EXPECT_TRUE(b.saw("Unreadable directory " + t_.file(c.dir) + "/")) << b.screens.back();
        EXPECT_TRUE(b.saw("(Permission denied)")) << c.dir;
        // "found in" belongs to the message for a directory without files, which would be the
        // wrong reason here.
        EXPECT_FALSE(b.saw("found in")) << c.dir;
    }
}

// An empty configuration directory says how a .CFG is made.
TEST_F(InteractiveMerge, NoConfigurationSaysHowToMakeOne) {
    // SetUp wrote this configuration, and it is the one file in CFG, so the directory is empty
    // afterwards.
    ASSERT_EQ(std::remove(t_.file("CFG/DEMO.CFG").c_str()), 0);
    ScreenProbe& b = keys({});
    weld::choose_configuration(state_);
    EXPECT_TRUE(b.saw("No CFG files found in Configuration Path!"));
    EXPECT_TRUE(b.saw("Make one with Weldtune: Message Packets, then a packet of the BBS."));
    EXPECT_FALSE(state_.cfg_loaded);
}

}  // namespace

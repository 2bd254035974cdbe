// Weldtune's menus and forms driven by keys on the headless kit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/directories.h"
#include "config/tune_state.h"
#include "config/weldtune.h"
#include "dos/dos.h"
#include "dos/env.h"
#include "formats/control_record.h"
#include "services/settings.h"
#include "tests/config/tune_helper.h"
#include "tests/support/system_env.h"

using testsupport::Bytes;
using testsupport::read_bytes;
using tunetest::key;
using tunetest::operator+;
using tunetest::TuneFixture;
using tunetest::typed;
namespace k = kit::key;

namespace weld {
namespace {

Bytes bytes_of(const CtlRecord& r) {
    return Bytes(r.bytes().begin(), r.bytes().end());
}

// The directory becomes part of the stored paths, so a comparison with the file holds only when it
// is the fixture's own directory.
CtlRecord defaults_for(const std::string& dir) {
    CtlRecord r;
    set_control_defaults(r, dir);
    default_option_bytes(r, true);
    return r;
}

// Empties a form field from its start.
std::vector<int> cleared() {
    // Del removes the character at the cursor, so the cursor has to be at the start of the field.
    // Surplus keys do nothing once the field is empty.
    return std::vector<int>(46, k::Del);
}

// Every screen that shows an error window while the fixture's kit runs.
void collect_error_windows(TuneFixture& f, std::vector<std::string>& screens) {
    f.backend->on_wait = [&f, &screens](int) {
        std::string screen = f.shown();
        if (screen.find("An Error Has Occured") != std::string::npos)
            screens.push_back(screen);
    };
}

void run_menu_and_exit(TuneFixture& f) {
    run_tune_menu(f.state);
    offer_to_save_control(f.state);
}

TEST(TuneMenu, FirstStartAsksToSaveTheDefaultsAndWritesThem) {
    TuneFixture f;
    // Quit, yes to saving, yes to creating the three directories.
    f.start({key('q'), k::Enter, k::Enter, k::Enter, k::Enter});
    EXPECT_EQ(read_bytes(f.tmp.file("WELDPACK.CTL")).size(), 0u);
    run_menu_and_exit(f);
    EXPECT_FALSE(f.backend->ran_dry());
    EXPECT_EQ(read_bytes(f.tmp.file("WELDPACK.CTL")), bytes_of(defaults_for(f.tmp.path())));
    for (auto d : {"DEST", "SOURCE", "CFG"})
        EXPECT_TRUE(testsupport::system_env().is_directory(f.tmp.file(d))) << d;
    EXPECT_FALSE(testsupport::system_env().is_directory(f.tmp.file("WORK")));
}

TEST(TuneMenu, CurrentFileAsksNothingAndOldFileIsConvertedAtStart) {
    TuneFixture f;
    CtlRecord r = defaults_for(f.tmp.path());
    r.byte(CtlRecord::kConferenceSort) = 'N';
    testsupport::write_bytes(f.tmp.file("WELDPACK.CTL"), bytes_of(r));
    // Both ways out of the main menu are tried, each with a single key and a fresh start on the
    // same file.
    for (int quit : {key('q'), k::Esc}) {
        f.start({quit});
        run_menu_and_exit(f);
        EXPECT_FALSE(f.backend->ran_dry());  // no question waited for a key
    }

    // Differs from r in the signature alone, so a correct conversion must give back exactly the
    // bytes of r.
    CtlRecord old = r;
    old.set_text(CtlRecord::kSignature, CtlRecord::kSignatureWidth, kCtlOldSignature);
    testsupport::write_bytes(f.tmp.file("WELDPACK.CTL"), bytes_of(old));
    f.start({k::Esc});
    // Checked before the menu runs: the conversion happens while the file is opened and needs no
    // key.
    EXPECT_EQ(read_bytes(f.tmp.file("WELDPACK.CTL")), bytes_of(r));
    run_menu_and_exit(f);
    EXPECT_FALSE(f.backend->ran_dry());
}

TEST(TuneForms, PathsKeepCaseGetSlashAndRefuseTheRootAsWorkingPath) {
    TuneFixture f;
    std::string dest = f.tmp.file("lower/dest");
    f.start(std::vector<int>{key('p')} + cleared() + typed(dest) +
            std::vector<int>{k::Tab, k::Tab} + cleared() + typed("/") +
            std::vector<int>{k::Enter, k::Enter} +
            // The refusal, then the form again with the values as edited.
            std::vector<int>{k::Enter, k::Tab, k::Tab} + cleared() + typed("WORK") +
            std::vector<int>{k::Enter, k::Enter} +
            // Declines creating destination, source and CFG directories; quits.
            typed("nnnq"));
    run_tune_menu(f.state);
    EXPECT_FALSE(f.backend->ran_dry());
    EXPECT_EQ(f.ctl().dest_path(), dest + "/");
    EXPECT_EQ(f.ctl().work_path(), "WORK/");
    EXPECT_EQ(f.ctl().source_path(), f.tmp.file("SOURCE/"));
    EXPECT_FALSE(testsupport::system_env().exists(dest));
}

TEST(TuneForms, EmptyDirectoryIsRefusedUntilOneIsTyped) {
    TuneFixture f;
    // The source field emptied: refused with its name, the form again.
    f.start(std::vector<int>{key('p'), k::Tab} + cleared() +
            std::vector<int>{k::Enter, k::Enter, k::Enter} + std::vector<int>{k::Enter, k::Tab} +
            typed("IN") + std::vector<int>{k::Enter, k::Enter, k::Enter} + typed("nnnq"));
    std::vector<std::string> boxes;
    f.backend->on_wait = [&](int) {
        const std::string screen = f.shown();
        if (screen.find("An Error Has Occured") != std::string::npos)
            boxes.push_back(screen.substr(screen.find("Source"), 34));
    };
    run_tune_menu(f.state);
    EXPECT_FALSE(f.backend->ran_dry());
    EXPECT_EQ(boxes, std::vector<std::string>{"Source QWK Path may not be empty! "});
    EXPECT_EQ(f.ctl().source_path(), "IN/");
}

TEST(TuneForms, UtilitiesKeepCaseOptionsTurnUpper) {
    TuneFixture f;
    f.start(std::vector<int>{key('u')} + cleared() + typed("weldzip -a -x") +
            std::vector<int>{k::Tab, k::Tab, k::Tab} + cleared() + typed("nano") +
            std::vector<int>{k::Enter, key('o')} + typed("y") + std::vector<int>{k::Tab} +
            typed("y") + std::vector<int>{k::Tab, k::Tab} + typed("n") +
            std::vector<int>{k::Enter, key('q')});
    run_tune_menu(f.state);
    EXPECT_FALSE(f.backend->ran_dry());
    const CtlRecord& r = f.ctl();
    EXPECT_EQ(r.archive_utility(), "weldzip -a -x");
    EXPECT_EQ(r.dearchive_utility(), "weldunzip -o");
    EXPECT_EQ(r.text_editor(), "nano");
    EXPECT_EQ(r.byte(CtlRecord::kConferenceSort), 'Y');
    EXPECT_EQ(r.byte(CtlRecord::kSwapShell), 'Y');
    EXPECT_EQ(r.byte(CtlRecord::kSwapDrive), ' ');
    EXPECT_EQ(r.byte(CtlRecord::kDupeCheck), 'N');
}

TEST(TuneForms, UtilitiesShowLongerStoredCommandsWholeAndChangeNothingUntyped) {
    TuneFixture f;
    CtlRecord r = defaults_for(f.tmp.path());
    // 19 characters, the most the record holds; the form accepts 12 typed.
    r.set_text(CtlRecord::kTextEditor, CtlRecord::kCommandWidth, "/usr/bin/editor -nw");
    testsupport::write_bytes(f.tmp.file("WELDPACK.CTL"), bytes_of(r));
    // Left with Esc; left with Enter through every field.
    for (const auto& keys :
         {std::vector<int>{key('u'), k::Esc, key('q')},
          std::vector<int>{key('u'), k::Enter, k::Enter, k::Enter, k::Enter, key('q')}}) {
        f.start(keys);
        run_tune_menu(f.state);
        EXPECT_FALSE(f.backend->ran_dry());
        EXPECT_EQ(f.ctl().text_editor(), "/usr/bin/editor -nw");
        EXPECT_FALSE(f.state.control.record_changed());
    }
}

// A directory the record holds longer than its 45 bytes (written by another
// program) is refused, not cut; one that fits exactly is kept as it is.
TEST(TuneForms, PathsRefuseAStoredDirectoryLongerThanTheRecordHolds) {
    TuneFixture f;
    CtlRecord r = defaults_for(f.tmp.path());
    const std::string longest = "/" + std::string(44, 'x') + "/";  // 46 bytes, no NUL
    std::copy(longest.begin(), longest.end(), r.bytes().begin() + CtlRecord::kDestPath);
    const std::string fits = "/" + std::string(43, 'y') + "/";
    r.set_text(CtlRecord::kSourcePath, CtlRecord::kPathWidth, fits);
    testsupport::write_bytes(f.tmp.file("WELDPACK.CTL"), bytes_of(r));
    // Accepted as shown: refused; the destination typed anew: accepted, and
    // the three directories not created.
    f.start(std::vector<int>{key('p'), k::Enter, k::Enter, k::Enter, k::Enter, k::Enter} +
            cleared() + typed("IN") + std::vector<int>{k::Enter, k::Enter, k::Enter, k::Enter} +
            typed("nnnq"));
    std::vector<std::string> boxes;
    collect_error_windows(f, boxes);
    run_tune_menu(f.state);
    EXPECT_FALSE(f.backend->ran_dry());
    ASSERT_EQ(boxes.size(), 1u);
    for (const char* words : {"Destination QWK Path: 46 bytes, but WELDPACK.CTL holds",
                              "directories of at most 45 bytes. Give it relative to the",
                              "directory of WELDPACK.CTL, or a shorter path:"})
        EXPECT_NE(boxes[0].find(words), std::string::npos) << words << "\n" << boxes[0];
    EXPECT_EQ(f.ctl().dest_path(), "IN/");
    EXPECT_EQ(f.ctl().source_path(), fits);
}

// A path typed past the end of its field is not cut into another one: the
// character that does not fit is refused, and the limit is told.
TEST(TuneForms, PathsTellTheLimitWhenAPathIsTypedPastTheField) {
    TuneFixture f;
    const std::string fits = "/" + std::string(43, 'a');
    f.start(std::vector<int>{key('p')} + cleared() + typed(fits + "z") +
            std::vector<int>{k::Enter, k::Enter, k::Enter, k::Enter, k::Enter} + typed("nnnq"));
    std::vector<std::string> boxes;
    collect_error_windows(f, boxes);
    run_tune_menu(f.state);
    EXPECT_FALSE(f.backend->ran_dry());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Destination QWK Path takes 44 characters: WELDPACK.CTL"),
              std::string::npos)
        << boxes[0];
    EXPECT_EQ(f.ctl().dest_path(), fits + "/");
}

// Saving relative directories says where they are taken from.
TEST(TuneMenu, SavingRelativeDirectoriesSaysWhereTheyAreTakenFrom) {
    TuneFixture f;
    CtlRecord r = defaults_for(f.tmp.path());
    for (auto [offset, name] : {std::pair<std::size_t, const char*>{CtlRecord::kDestPath, "DEST/"},
                                {CtlRecord::kSourcePath, "SOURCE/"},
                                {CtlRecord::kWorkPath, "WORK/"}})
        r.set_text(offset, CtlRecord::kPathWidth, name);
    r.byte(CtlRecord::kBarColor) ^= 0x10;
    testsupport::write_bytes(f.tmp.file("WELDPACK.CTL"), bytes_of(r));
    r.byte(CtlRecord::kBarColor) ^= 0x10;
    // The record changed in memory; quit, yes to saving and to creating the
    // three directories, a key for the message.
    f.start({key('q'), k::Enter, k::Enter, k::Enter, k::Enter, k::Enter});
    f.ctl() = r;
    std::vector<std::string> boxes;
    collect_error_windows(f, boxes);
    run_menu_and_exit(f);
    EXPECT_FALSE(f.backend->ran_dry());
    ASSERT_EQ(boxes.size(), 1u);
    const std::string& box = boxes.front();
    EXPECT_EQ(read_bytes(f.tmp.file("WELDPACK.CTL")), bytes_of(r));
    EXPECT_NE(box.find("WELDPACK.CTL holds relative directories (DEST/, SOURCE/,"),
              std::string::npos)
        << box;
    EXPECT_NE(box.find("WORK/): they are taken from its own directory,"), std::string::npos) << box;
    for (auto d : {"DEST", "SOURCE"})
        EXPECT_TRUE(testsupport::system_env().is_directory(f.tmp.file(d))) << d;
}

// A control file found through WELDDIR takes its relative directories from
// its own directory, as weldpack does: they are checked and made there.
TEST(TuneForms, RelativeDirectoriesOfAControlFileFoundThroughWelddirAreItsOwn) {
    TuneFixture f;
    const std::string home = f.tmp.file("home");
    mkdir(home.c_str(), 0777);
    CtlRecord r = defaults_for(f.tmp.path());
    for (auto [offset, name] : {std::pair<std::size_t, const char*>{CtlRecord::kDestPath, "DEST/"},
                                {CtlRecord::kSourcePath, "SOURCE/"},
                                {CtlRecord::kWorkPath, "WORK/"},
                                {CtlRecord::kCfgPath, "CFG/"}})
        r.set_text(offset, CtlRecord::kPathWidth, name);
    testsupport::write_bytes(home + "/WELDPACK.CTL", bytes_of(r));
    setenv("WELDDIR", home.c_str(), 1);
    f.start(std::vector<int>{key('p'), k::Enter, k::Enter, k::Enter, k::Enter} + typed("yyyq"));
    std::vector<std::string> questions;
    f.backend->on_wait = [&](int) {
        const std::string screen = f.shown();
        if (auto at = screen.find("Create directory "); at != std::string::npos)
            questions.push_back(screen.substr(at, screen.find('?', at) - at));
    };
    run_tune_menu(f.state);
    EXPECT_FALSE(f.backend->ran_dry());
    EXPECT_EQ(questions, (std::vector<std::string>{"Create directory " + home + "/DEST/",
                                                   "Create directory " + home + "/SOURCE/",
                                                   "Create directory " + home + "/CFG/"}));
    for (auto d : {"DEST", "SOURCE", "CFG"}) {
        EXPECT_TRUE(testsupport::system_env().is_directory(home + "/" + d)) << d;
        EXPECT_FALSE(testsupport::system_env().exists(f.tmp.file(d))) << d;
    }
    EXPECT_EQ(f.ctl().text(CtlRecord::kDestPath, CtlRecord::kPathWidth), "DEST/");
}

// The de-archiver typed in Utilities is the one Message Packets runs.
TEST(TuneForms, MessagePacketsRunsTheDearchiverJustTyped) {
    TuneFixture f;
    mkdir(f.tmp.file("DEST").c_str(), 0777);
    testsupport::write_text(f.tmp.file("DEST/A.QWK"), "not a packet");
    f.start(std::vector<int>{key('u'), k::Tab} + cleared() + typed("unzip-missing -o") +
            std::vector<int>{k::Enter, k::Enter, k::Enter, key('m'), k::End, k::Enter, k::Enter,
                             k::Esc, key('q')});
    bool told = false;
    f.backend->on_wait = [&](int) {
        told = told || f.shown().find("Unable to run unzip-missing") != std::string::npos;
    };
    run_tune_menu(f.state);
    EXPECT_FALSE(f.backend->ran_dry());
    EXPECT_EQ(f.ctl().dearchive_utility(), "unzip-missing -o");
    EXPECT_TRUE(told) << f.shown();
}

TEST(TuneColours, ChangedAndChangedBackAsksNothing) {
    TuneFixture f;
    CtlRecord r = defaults_for(f.tmp.path());
    testsupport::write_bytes(f.tmp.file("WELDPACK.CTL"), bytes_of(r));
    // Frame: one step right, chosen; Frame again: one step left, chosen;
    // Title: Esc in the picker (which leaves the Colors menu); quit.
    f.start({key('c'), k::Enter, k::Right, k::Enter, k::Enter, k::Left, k::Enter, key('t'),
             k::Right, k::Esc, key('q')});
    run_menu_and_exit(f);
    EXPECT_FALSE(f.backend->ran_dry());
    EXPECT_FALSE(f.state.control.record_changed());

    f.start({key('c'), key('f'), k::Right, k::Enter, k::Esc, key('q'), key('n')});
    run_menu_and_exit(f);
    EXPECT_EQ(f.ctl().byte(CtlRecord::kFrameColor), r.byte(CtlRecord::kFrameColor) + 1);
    EXPECT_TRUE(f.state.control.record_changed());
}

TEST(TuneColours, LinesAndErrorWindowColours) {
    TuneFixture f;
    f.start({key('c'), key('l'), key('n'), k::Esc, key('q')});
    run_tune_menu(f.state);
    EXPECT_EQ(f.ctl().byte(CtlRecord::kLineStyle), 5);
    // The error-window submenu: its Text item picks error_text_color.
    std::uint8_t before = f.ctl().byte(CtlRecord::kErrorTextColor);
    f.start({key('c'), key('e'), key('x'), k::Left, k::Enter, k::Esc, k::Esc, key('q')});
    run_tune_menu(f.state);
    EXPECT_EQ(f.ctl().byte(CtlRecord::kErrorTextColor), before - 1);
    // The shared services keep the colours of the start.
    EXPECT_EQ(kit::look(f.test_kit.kit).error_text_color, before);
}

TEST(TuneColours, F1InThePickerExplainsTheColourBeingChosen) {
    TuneFixture f;
    // Frame's picker; Esc leaves it and the menu. Then the error windows'
    // Title, chosen inside the menu, and out.
    f.start({key('c'), k::Enter, k::Esc, key('c'), key('e'), key('t'), k::Esc, k::Esc, k::Esc,
             key('q')});
    std::vector<std::pair<std::string, int>> seen;
    f.backend->on_wait = [&](int) {
        const std::string screen = f.shown();
        for (const char* title : {"[ Frame Color ]", "[ Error Window Title Text Color ]"}) {
            if (screen.find(title) != std::string::npos)
                seen.emplace_back(title, kit::help_current(f.test_kit.kit));
        }
    };
    run_tune_menu(f.state);
    EXPECT_FALSE(f.backend->ran_dry());
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{
                        {"[ Frame Color ]", 20}, {"[ Error Window Title Text Color ]", 31}}));
}

}  // namespace
}  // namespace weld

// Weldtune on a real terminal with "Swap during shell": the text editor of a
// names file runs swapped, beside the swap file, and an editor that is not
// there is told in the error window while weldtune keeps running.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/packetgen/packetgen.h"
#include "formats/control_record.h"
#include "tests/config/tune_terminal_helper.h"
#include "tests/support/support.h"
#include "tests/support/tmux_harness.h"

namespace {

namespace fs = std::filesystem;
namespace gen = weld::packetgen;
using testsupport::shell_quote;

std::string program(const std::string& name) {
    return testsupport::bin_dir() + "/" + name;
}

// A tree with a destination packet of TUNEBBS, the de-archiver on the path
// and a control file that swaps and names `editor` as the text editor.
class SwappedEditor : public ::testing::Test {
  protected:
    void SetUp() override {
        for (auto d : {"DEST", "SOURCE", "CFG", "bin", "scratch"})
            fs::create_directories(tree_.file(d));
        fs::create_symlink(program("weldunzip"), tree_.file("bin/weldunzip"));
        gen::Options o;
        o.bbs_id = "TUNEBBS";
        o.conferences = 2;
        o.messages = 4;
        gen::write_packet(gen::generate(o), tree_.file("scratch"));
        ASSERT_EQ(testsupport::run_command(shell_quote(program("weldzip")) + " -a " +
                                           shell_quote(tree_.file("DEST/TUNEBBS.QWK")) + " " +
                                           shell_quote(tree_.file("scratch/*.*")) + " >/dev/null"),
                  0);
        options_.working_dir = tree_.path();
        options_.env = {{"PATH", tree_.file("bin") + ":/usr/bin:/bin"}, {"WELDDIR", tree_.path()}};
    }

    void write_control(const std::string& editor) {
        weld::CtlRecord r;
        weld::set_control_defaults(r, tree_.path());
        weld::default_option_bytes(r, true);
        r.set_text(weld::CtlRecord::kTextEditor, weld::CtlRecord::kCommandWidth, editor);
        r.bytes()[weld::CtlRecord::kSwapShell] = 'Y';
        testsupport::write_bytes(tree_.file("WELDPACK.CTL"),
                                 testsupport::Bytes(r.bytes().begin(), r.bytes().end()));
    }

    // Main menu, the packet, its new configuration, the conference list, F4.
    void open_names_file(testsupport::TmuxSession& s) {
        ASSERT_NO_FATAL_FAILURE(configtest::open_new_configuration(
            s, "TUNEBBS.QWK", tree_.file("CFG/TUNEBBS.CFG"), "Conference 1"));
        s.key("F4");
    }

    // Back from the conference list: the configuration saved (and the names
    // file when asked), the packet picker and the program left.
    void save_and_quit(testsupport::TmuxSession& s, bool names_question) {
        EXPECT_SHOWS(s, "Conference 1");
        s.key("Escape");
        EXPECT_SHOWS(s, "Save TUNEBBS configuration?");
        s.key("Enter");
        EXPECT_SHOWS(s, "Use " + tree_.file("CFG/TUNEBBS.CFG"));
        s.key("Enter");
        if (names_question) {
            EXPECT_SHOWS(s, "names file?");
            s.key("Enter");
        }
        EXPECT_SHOWS(s, "TUNEBBS.QWK");
        s.key("Escape");
        EXPECT_SHOWS(s, "[ Weldtune Main Menu ]");
        s.type("q");
        EXPECT_EQ(s.wait_exit(), 0) << s.screen();
    }

    testsupport::TempDir tree_;
    testsupport::TmuxOptions options_;
};

TEST_F(SwappedEditor, EditorRunsBesideTheSwapFile) {
    WELD_REQUIRE_TMUX();
    testsupport::write_text(tree_.file("editor"),
                            "#!/bin/sh\n"
                            "ls WSWP[0-9][0-9][0-9][0-9] > EDITOR.LOG 2>&1\n"
                            "printf '%s\\n' \"$@\" >> EDITOR.LOG\n"
                            "printf 'SYSOP\\r\\n' >> \"$1\"\n");
    fs::permissions(tree_.file("editor"), fs::perms::owner_all);
    write_control("editor");
    testsupport::TmuxSession s({program("weldtune")}, options_);
    open_names_file(s);
    save_and_quit(s, true);

    // One word for the path, whatever the shell quoting around it.
    std::string log = testsupport::read_text(tree_.file("EDITOR.LOG"));
    EXPECT_NE(log.find("WSWP"), std::string::npos) << log;
    EXPECT_NE(log.find("\n" + tree_.file("WORK/")), std::string::npos) << log;
    std::string names = testsupport::read_text(tree_.file("CFG/TUNEBBS.NMS"));
    EXPECT_NE(names.find("SYSOP\r\n"), std::string::npos) << names;
    for (const auto& entry : fs::directory_iterator(tree_.path()))
        EXPECT_NE(entry.path().filename().string().rfind("WSWP", 0), 0u) << entry.path();
}

TEST_F(SwappedEditor, MissingEditorIsToldAndWeldtuneGoesOn) {
    WELD_REQUIRE_TMUX();
    write_control("noeditor");
    testsupport::TmuxSession s({program("weldtune")}, options_);
    open_names_file(s);
    EXPECT_SHOWS(s, "EXEC call failed.  DOS error is: ");
    s.key("Enter");
    EXPECT_SHOWS(s, "File not found.");
    s.key("Enter");
    EXPECT_SHOWS(s, "Unable to run text editor!");
    s.key("Enter");
    EXPECT_TRUE(s.wait_gone("Unable to run text editor!")) << s.screen();
    // Still in the conference list, the configuration not yet saved.
    save_and_quit(s, false);
    EXPECT_TRUE(fs::exists(tree_.file("CFG/TUNEBBS.CFG")));
}

}  // namespace

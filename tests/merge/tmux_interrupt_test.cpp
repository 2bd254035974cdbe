// Ctrl-C as a user presses it at an interactive shell, where each program
// runs as a job of its own: at a menu it simply ends the program; during a
// merge or an agenda it ends it too, the destination whole, with one line
// saying what became of it; inside a text editor it is the editor's alone.
// In every case the terminal is given back as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "formats/control_record.h"
#include "tests/merge/agenda_packets_helper.h"
#include "tests/merge/e2e_tree_helper.h"
#include "tests/support/tmux_harness.h"

namespace {

using testsupport::TmuxSession;

// An interactive bash in the tree, its prompt "ready> ", its terminal's
// modes noted; a program started at it is a job with the terminal's
// foreground, as at any user's prompt.
class UserShell {
  public:
    UserShell(const e2e::MergeTree& tree, const std::string& term)
        : tree_(tree),
          term_(term),
          s_({"bash", "--norc", "--noprofile", "-i"}, options(tree, term)) {}

    bool start() {
        if (!s_.started())
            return false;
        s_.type("PS1='ready> '; stty -g > tty.tmp; mv tty.tmp tty.before; clear");
        s_.key("Enter");
        return wait_for_prompt_alone();
    }

    TmuxSession& session() { return s_; }

    // Types a command line that sets something up, then waits until the
    // shell has run it and cleared the screen: only the prompt shows, so
    // what is typed next is echoed by the shell, not by the terminal while
    // the command still runs.
    bool set_up(const std::string& command) {
        std::filesystem::remove(tree_.file("set.up"));
        s_.type(command + "; : > set.up; clear");
        s_.key("Enter");
        return wait_until([&] {
            const auto lines = s_.screen_lines();
            return std::filesystem::exists(tree_.file("set.up")) && !lines.empty() &&
                   (lines[0] == "ready>" || lines[0] == "ready> ") &&
                   std::all_of(lines.begin() + 1, lines.end(),
                               [](const std::string& l) { return l.empty(); });
        });
    }

    // The process id of the running program called `name`, or 0.
    int program_pid(const std::string& name) const {
        std::vector<int> todo = {s_.pane_pid()};
        while (!todo.empty()) {
            const int pid = todo.back();
            todo.pop_back();
            if (testsupport::read_text("/proc/" + std::to_string(pid) + "/comm") == name + "\n")
                return pid;
            std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                             "/children");
            for (int child; in >> child;)
                todo.push_back(child);
        }
        return 0;
    }

    // The state letter of the running program called `name` (R, S, D...),
    // or 0 while there is none.
    char program_state(const std::string& name) const {
        const int pid = program_pid(name);
        const std::string stat =
            pid ? testsupport::read_text("/proc/" + std::to_string(pid) + "/stat") : "";
        const auto end = stat.rfind(") ");
        return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
    }

    template <class Done>
    static bool wait_until(Done done, int timeout_ms = 30000) {
        for (int waited = 0; waited < timeout_ms; waited += 50) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Types the command at the prompt.
    void run(const std::string& command) {
        command_ = command;
        s_.type(command);
        s_.key("Enter");
    }

    // Once the prompt is back after the program: its rows as the program
    // left them (the command line, then what it printed, blanks dropped),
    // then its exit code and whether the terminal's modes are those of the
    // start.
    struct After {
        std::vector<std::string> rows;
        int code = -1;
        bool same_modes = false;
    };
    After after() {
        After a;
        EXPECT_TRUE(wait_until([&] {
            const auto lines = s_.screen_lines();
            return std::count(lines.begin(), lines.end(), "ready>") +
                       std::count(lines.begin(), lines.end(), "ready> ") >
                   0;
        })) << s_.screen();
        for (const auto& line : s_.screen_lines()) {
            if (line == "ready>" || line == "ready> ")
                break;  // the prompt after the program
            if (!line.empty())
                a.rows.push_back(line);
        }
        // Each file appears once written whole: a redirection creates it
        // empty before the command writes.
        s_.type(
            "echo $? > code.tmp; mv code.tmp code.txt; stty -g > tty.tmp; mv tty.tmp tty.after");
        s_.key("Enter");
        EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(tree_.file("tty.after")); }));
        a.code = std::stoi(testsupport::read_text(tree_.file("code.txt")));
        a.same_modes = testsupport::read_text(tree_.file("tty.after")) ==
                       testsupport::read_text(tree_.file("tty.before"));
        return a;
    }

    // The rows a program that printed `note` leaves: the command line it
    // was started with and the note, as the terminal wraps it. A terminal
    // without a screen of the program's own (the Linux console) cannot show
    // what was there before: it is left cleared, as at a program's own end.
    std::vector<std::string> rows_with(const std::string& note) const {
        std::vector<std::string> rows;
        if (term_ != "linux")
            rows.push_back("ready> " + command_);
        for (std::size_t i = 0; i < note.size(); i += 80) {
            std::string row = note.substr(i, 80);
            rows.push_back(row.erase(row.find_last_not_of(' ') + 1));
        }
        return rows;
    }

  private:
    static testsupport::TmuxOptions options(const e2e::MergeTree& tree, const std::string& term) {
        testsupport::TmuxOptions o;
        o.working_dir = tree.root();
        o.env = tree.env();
        o.term = term;
        o.rows = 24;
        return o;
    }

    bool wait_for_prompt_alone() {
        return wait_until([&] {
            const auto lines = s_.screen_lines();
            return std::filesystem::exists(tree_.file("tty.before")) && !lines.empty() &&
                   lines[0].rfind("ready>", 0) == 0 &&
                   std::all_of(lines.begin() + 1, lines.end(),
                               [](const std::string& l) { return l.empty(); });
        });
    }

    const e2e::MergeTree& tree_;
    std::string term_;
    TmuxSession s_;
    std::string command_;
};

bool have_bash() {
    return testsupport::run_command("command -v bash >/dev/null") == 0;
}

#define REQUIRE_USER_SHELL()                                                          \
    do {                                                                              \
        WELD_REQUIRE_TMUX();                                                          \
        if (!have_bash())                                                             \
            GTEST_SKIP() << "bash not found: no shell with job control for the test"; \
    } while (0)

std::string program(const std::string& name) {
    return testsupport::bin_dir() + "/" + name;
}

// Both programs at their main menu, on both common terminal types: Ctrl-C
// ends them as SIGINT does (exit 130) and SIGTERM as it does (143), saying
// nothing, the terminal as it was.
TEST(TmuxInterrupt, CtrlCAtTheMainMenuSimplyQuits) {
    REQUIRE_USER_SHELL();
    for (const char* name : {"weldpack", "weldtune"}) {
        for (const char* term : {"xterm-256color", "linux"}) {
            for (int sig : {SIGINT, SIGTERM}) {
                SCOPED_TRACE(std::string(name) + " on " + term +
                             (sig == SIGINT ? ", Ctrl-C" : ", SIGTERM"));
                e2e::MergeTree tree;
                UserShell shell(tree, term);
                ASSERT_TRUE(shell.start()) << shell.session().screen();
                shell.run(program(name));
                EXPECT_SHOWS(shell.session(), "Main Menu ]");
                if (sig == SIGINT)
                    shell.session().key("C-c");
                else
                    ASSERT_EQ(kill(shell.program_pid(name), SIGTERM), 0);
                const auto after = shell.after();
                // The shell's own report of a terminated job follows.
                auto expected = shell.rows_with("");
                if (sig == SIGTERM)
                    expected.push_back("Terminated");
                EXPECT_EQ(after.rows, expected) << shell.session().screen();
                EXPECT_EQ(after.code, 128 + sig);
                EXPECT_TRUE(after.same_modes);
                EXPECT_FALSE(std::filesystem::exists(tree.file("WELDDOSX.SCN")));
            }
        }
    }
}

// A tree with a destination and a source of DEMO, and a de-archiver that
// takes its time, so that Ctrl-C comes while it runs.
void prepare_slow_merge(e2e::MergeTree& tree,
                        std::vector<std::pair<std::string, std::string>>& env) {
    tree.write_config("DEMO", 2, 6, 65535, "DEMO.CFG");
    tree.make_packet(mergetest::packet(mergetest::run_of(1, 1, 5)), tree.file("DEST/DEMO.QWK"));
    tree.make_packet(mergetest::packet(mergetest::run_of(1, 4, 8)), tree.file("SOURCE/DEMO.QWK"));
    const std::string slow = tree.file("slow");
    std::filesystem::create_directory(slow);
    testsupport::write_text(slow + "/weldunzip", "#!/bin/sh\n'" + program("weldunzip") +
                                                     "' \"$@\"; s=$?; sleep 30; exit $s\n");
    chmod((slow + "/weldunzip").c_str(), 0755);
    env = tree.env();
    for (auto& [name, value] : env)
        if (name == "PATH")
            value = slow + ":" + value;
}

// Ctrl-C while the merge unpacks, from the menu and in an agenda on a
// terminal: the program ends with 130, the destination packet as it was,
// and one line says so.
TEST(TmuxInterrupt, CtrlCDuringAMergeLeavesTheDestinationWholeAndSaysSo) {
    REQUIRE_USER_SHELL();
    for (bool agenda : {false, true}) {
        SCOPED_TRACE(agenda ? "agenda" : "from the menu");
        e2e::MergeTree tree;
        std::vector<std::pair<std::string, std::string>> env;
        prepare_slow_merge(tree, env);
        const auto dest_before = testsupport::read_bytes(tree.file("DEST/DEMO.QWK"));
        testsupport::write_text(tree.file("AGENDA.TXT"),
                                "C  DEMO.CFG\r\nD  DEMO.QWK\r\nSK DEMO.QWK\r\nB\r\n");
        UserShell shell(tree, "xterm-256color");
        ASSERT_TRUE(shell.start()) << shell.session().screen();
        TmuxSession& s = shell.session();
        std::string path_line = "PATH=";
        for (const auto& [name, value] : env)
            if (name == "PATH")
                path_line += testsupport::shell_quote(value);
        ASSERT_TRUE(shell.set_up(path_line)) << s.screen();
        shell.run(program("weldpack") + (agenda ? " AGENDA.TXT" : ""));
        if (!agenda) {
            std::string dialog;
            for (const auto& [wait, key] : std::vector<std::pair<std::string, std::string>>{
                     {"Main Menu ]", "C"},
                     {"[ BBS Configuration File ]", "End"},
                     {"[ BBS Configuration File ]", "Enter"},
                     {"Main Menu ]", "D"},
                     {"[ Destination QWK File ]", "End"},
                     {"[ Destination QWK File ]", "Enter"},
                     {"Main Menu ]", "S"},
                     {"[ Source QWK File ]", "End"},
                     {"[ Source QWK File ]", "Enter"},
                     {"Main Menu ]", "B"},
                     {"Is this correct?", "Enter"}}) {
                // The menu shows behind a dialog: wait for the dialog to close.
                if (wait == "Main Menu ]" && !dialog.empty()) {
                    EXPECT_TRUE(s.wait_gone(dialog)) << s.screen();
                }
                dialog = wait.rfind("[ ", 0) == 0 ? wait : "";
                EXPECT_SHOWS(s, wait);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                s.key(key);
            }
        }
        EXPECT_SHOWS(s, "Unpacking DEMO.QWK...");
        s.key("C-c");
        const auto after = shell.after();
        const std::string dest = tree.file("DEST/DEMO.QWK");
        EXPECT_EQ(after.rows, shell.rows_with("weldpack ended before the merge was done: " + dest +
                                              " is unchanged."))
            << s.screen();
        EXPECT_EQ(after.code, 130);
        EXPECT_TRUE(after.same_modes);
        EXPECT_EQ(testsupport::read_bytes(dest), dest_before);
        EXPECT_TRUE(std::filesystem::exists(tree.file("SOURCE/DEMO.QWK")));
        EXPECT_FALSE(std::filesystem::exists(tree.file("WELDDOSX.SCN")));
    }
}

// Without a terminal (cron, a script) the signal that ends an agenda says
// the same line on standard error; the destination stays as it was.
TEST(Interrupt, AnAgendaWithoutATerminalSaysWhatBecameOfTheDestination) {
    e2e::MergeTree tree;
    std::vector<std::pair<std::string, std::string>> env;
    prepare_slow_merge(tree, env);
    const auto dest_before = testsupport::read_bytes(tree.file("DEST/DEMO.QWK"));
    testsupport::write_text(tree.file("AGENDA.TXT"),
                            "C  DEMO.CFG\r\nD  DEMO.QWK\r\nS  DEMO.QWK\r\nB\r\n");
    std::string settings;
    for (const auto& [name, value] : env)
        settings += name + "=" + testsupport::shell_quote(value) + " ";
    // Once the de-archiver runs, SIGTERM (a background job of a script
    // ignores SIGINT).
    const std::string script =
        "cd " + testsupport::shell_quote(tree.root()) + " && " + settings + "; export PATH; " +
        testsupport::shell_quote(program("weldpack")) +
        " AGENDA.TXT </dev/null >out.txt 2>err.txt & p=$!; "
        "while [ ! -d WORK/OLD ]; do sleep 0.05; done; sleep 0.3; kill -TERM $p; wait $p; "
        "echo $? > code.txt";
    ASSERT_EQ(testsupport::run_command(script), 0);
    EXPECT_EQ(testsupport::read_text(tree.file("code.txt")), "143\n");
    EXPECT_EQ(testsupport::read_text(tree.file("err.txt")),
              "weldpack ended before the merge was done: " + tree.file("DEST/DEMO.QWK") +
                  " is unchanged.\n");
    EXPECT_EQ(testsupport::read_bytes(tree.file("DEST/DEMO.QWK")), dest_before);
}

// `ed` as the text editor of a names file, swapped or not: Ctrl-C is the
// editor's ("?"), weldtune goes on and ends as usual, leaving neither the
// saved screen nor a swap file behind.
TEST(TmuxInterrupt, CtrlCInsideTheEditorIsTheEditorsAlone) {
    REQUIRE_USER_SHELL();
    if (testsupport::run_command("command -v ed >/dev/null") != 0)
        GTEST_SKIP() << "ed not found: the line editor case not checked";
    for (char swap : {'N', 'Y'}) {
        SCOPED_TRACE(std::string("swap during shell ") + swap);
        e2e::MergeTree tree;
        tree.make_packet(mergetest::packet(mergetest::run_of(1, 1, 3)), tree.file("DEST/DEMO.QWK"));
        const auto stored = testsupport::read_bytes(tree.file("WELDPACK.CTL"));
        weld::CtlRecord record;
        ASSERT_EQ(stored.size(), record.bytes().size());
        std::copy(stored.begin(), stored.end(), record.bytes().begin());
        record.set_text(weld::CtlRecord::kTextEditor, weld::CtlRecord::kCommandWidth, "ed");
        record.bytes()[weld::CtlRecord::kSwapShell] = std::uint8_t(swap);
        testsupport::write_bytes(tree.file("WELDPACK.CTL"),
                                 testsupport::Bytes(record.bytes().begin(), record.bytes().end()));
        UserShell shell(tree, "xterm-256color");
        ASSERT_TRUE(shell.start()) << shell.session().screen();
        TmuxSession& s = shell.session();
        shell.run(program("weldtune"));
        for (const auto& [wait, keys] :
             std::vector<std::pair<std::string, std::vector<std::string>>>{
                 {"Main Menu ]", {"M"}},
                 {"DEMO.QWK", {"End", "Enter"}},
                 {"DEMO.CFG", {"Enter"}},
                 {"Sort conferences", {"n"}},
                 {"Messages:", {"F4"}}}) {
            EXPECT_SHOWS(s, wait);
            s.keys(keys);
        }
        EXPECT_TRUE(s.wait_gone("Messages:")) << s.screen();
        // Ctrl-C once ed has started and waits for a command.
        EXPECT_TRUE(shell.wait_until([&] { return shell.program_state("ed") == 'S'; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        s.key("C-c");
        EXPECT_SHOWS(s, "?");
        s.type("q");
        s.key("Enter");
        for (const auto& [wait, key] :
             std::vector<std::pair<std::string, std::string>>{{"Messages:", "Escape"},
                                                              {"configuration?", "n"},
                                                              {"DEMO.QWK", "Escape"},
                                                              {"Main Menu ]", "Escape"}}) {
            EXPECT_SHOWS(s, wait);
            s.key(key);
        }
        const auto after = shell.after();
        EXPECT_EQ(after.rows, shell.rows_with("")) << s.screen();
        EXPECT_EQ(after.code, 0);
        EXPECT_TRUE(after.same_modes);
        for (const auto& entry : std::filesystem::directory_iterator(tree.root())) {
            const std::string name = entry.path().filename().string();
            EXPECT_NE(name, "WELDSAVX.SCN");
            EXPECT_NE(name.rfind("WSWP", 0), 0u) << name;
        }
    }
}

}  // namespace

/*
 * Builds a temporary folder with a control file, a configuration and small zipped packets, runs
 * agendas in it and reads back the result. An agenda runs either through the shell with the real
 * weldpack, or in a forked child that calls the merge code on an environment the test supplies.
 * Both ways write JOB.AGD first, collect standard error in stderr.txt and return the exit code.
 * Files stay between runs of one sandbox, so a later run sees what an earlier one changed. The
 * other functions turn the folder's state into values to compare, such as log text, packet bytes
 * or an unpacked packet.
 */
#include "tests/merge/agenda_sandbox_helper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "dos/env.h"
#include "formats/bbs_config.h"
#include "formats/control_record.h"
#include "merge/actions.h"
#include "merge/agenda.h"
#include "merge/ending.h"
#include "merge/run_state.h"
#include "services/control_file.h"
#include "services/settings.h"
#include "services/startup.h"
#include "services/windows.h"
#include "swap/program_image.h"
#include "tests/merge/agenda_packets_helper.h"
#include "tests/support/agenda_log.h"
#include "tests/support/system_env.h"

namespace pg = weld::packetgen;
using testsupport::Bytes;
using testsupport::shell_quote;

namespace mergetest {

std::string ok(const std::string& line) {
    return "Agenda line \"" + line + "\" ok.\r\n";
}
std::string failed(const std::string& line, const std::string& why) {
    return "Agenda line \"" + line + "\" failed!" + (why.empty() ? "" : " " + why) + "\r\n";
}
// The closing B of kOneSourceJob has no entry here.
std::string one_source_job_log() {
    return ok("C  DEMO.CFG") + ok("D  DEMO.QWK") + ok("SK ONE.QWK");
}

Sandbox::Sandbox(const std::string& archiver, char dupe_check) {
    for (auto d : {"DEST", "SOURCE", "CFG"})
        mkdir(t.file(d).c_str(), 0777);
    weld::CtlRecord r;
    weld::set_control_defaults(r, t.path());
    r.set_text(weld::CtlRecord::kArchiveUtility, weld::CtlRecord::kCommandWidth, archiver);
    // The dupe check byte is set after the default options, so that the constructor's argument has
    // the last word.
    weld::default_option_bytes(r, true);
    r.bytes()[weld::CtlRecord::kDupeCheck] = std::uint8_t(dupe_check);
    testsupport::write_bytes(t.file("WELDPACK.CTL"), Bytes(r.bytes().begin(), r.bytes().end()));

    weld::BbsConfig c = weld::new_bbs_config("DEMO");
    weld::fit_to_conferences(c, 2);
    for (auto& e : c.conferences)
        e.max_age_days = 60000;  // the messages' date never counts
    // DEMO, ONE and TWO together give 10 different messages and fit; THREE.QWK raises that to 15
    // and goes over the limit.
    c.conferences[1].max_messages = 12;
    EXPECT_TRUE(weld::store_bbs_config(testsupport::system_env(), t.file("CFG/DEMO.CFG"), c));

    add_packet(packet(run_of(1, 1, 5) + run_of(2, 1, 3)), "DEST/DEMO.QWK");
    add_packet(packet(run_of(1, 4, 8) + run_of(2, 4, 4)), "SOURCE/ONE.QWK");
    auto two = run_of(1, 9, 10) + run_of(2, 5, 5);
    two.back().personal = true;
    two.back().to = "JANE DOE";
    add_packet(packet(two), "SOURCE/TWO.QWK");
    add_packet(packet(run_of(1, 11, 15)), "SOURCE/THREE.QWK");
    add_packet(packet(run_of(1, 20, 21), "ELSE"), "SOURCE/OTHER.QWK");
    add_packet(packet(run_of(1, 20, 21), "ELSE"), "DEST/ELSE.QWK");
    // Taken once the packet is zipped, for dest_unchanged. A test that puts another DEMO.QWK in
    // place must read it again before relying on that check.
    dest_before = testsupport::read_bytes(t.file("DEST/DEMO.QWK"));
}

void Sandbox::add_packet(const pg::Packet& p, const std::string& target) {
    // unzip shares this counter. The constructor makes gen1 to gen6, so the first folder unpacked
    // is out7 if no packet is added in between.
    std::string dir = t.file("gen" + std::to_string(++made_));
    pg::write_packet(p, dir);
    zip_dir(dir, target);
    testsupport::run_command("rm -rf " + shell_quote(dir));
}

void Sandbox::zip_dir(const std::string& dir, const std::string& target) {
    // The pattern is quoted, so it reaches weldzip unexpanded by the shell.
    ASSERT_EQ(testsupport::run_command(shell_quote(testsupport::bin_dir() + "/weldzip") + " -a " +
                                       shell_quote(t.file(target)) + " " +
                                       shell_quote(dir + "/*.*") + " >/dev/null"),
              0);
}

RunResult Sandbox::run(const std::string& agenda, const std::string& argument,
                       const std::string& prefix) {
    testsupport::write_text(t.file("JOB.AGD"), agenda);
    RunResult r;
    // WELDDIR is removed so that the caller's setting can't lead to another control file, and
    // bin_dir comes first on PATH because the archiver is named without a directory. `options` is
    // unquoted and may hold several words; `argument` is quoted and stays one.
    r.code = testsupport::run_command(
        "cd " + shell_quote(t.path()) +
            " && env -u WELDDIR PATH=" + shell_quote(testsupport::bin_dir() + ":/usr/bin:/bin") +
            " " + prefix + " " + shell_quote(testsupport::bin_dir() + "/weldpack") + " " + options +
            " " + shell_quote(argument) + " </dev/null 2>" + shell_quote(t.file("stderr.txt")),
        &r.out);
    r.err = testsupport::read_text(t.file("stderr.txt"));
    return r;
}

RunResult Sandbox::run_on(dos::Env& env, const std::string& agenda) {
    testsupport::write_text(t.file("JOB.AGD"), agenda);
    return in_child([&] {
        // As weldpack's own: its locks go when exit() ends the run.
        static weld::ProgramScreen screen;
        // Static, because std::exit destroys static objects but not the locals of this lambda.
        static weld::RunState state;
        state.env = &env;
        state.program = &screen;
        if (weld::Status loaded = weld::load_control_file(env, state.ctl); !loaded.ok())
            weld::end_weldpack(screen, weld::Ending::at_start(loaded));
        // Built from state.ctl, so the control file must be loaded before this.
        state.settings = weld::service_settings_from(state.ctl);
        static const std::unique_ptr<swap::Machine> machine =
            swap::make_program_machine("WELDPACK");
        state.settings.machine = machine.get();
        state.log = weld::open_run_log(env);
        // An agenda that can't be read becomes an empty text here.
        state.agenda_text = weld::read_agenda_file(env, "JOB.AGD").value_or("");
        state.agenda_mode = true;
        state.agenda_name = t.file("JOB.AGD");
        state.started_at = "2027-01-02T03:04:05+00:00";
        auto end = [](const weld::Ending& ending) { weld::end_weldpack(screen, ending); };
        if (auto ending = weld::start_windows(screen, env, "", {.end = end}))
            weld::end_weldpack(screen, *ending);
        state.start_dir = env.current_directory();
        state.settings.start_dir = state.start_dir;
        state.today = weld::today_day_number(env);
        weld::end_program(screen, weld::run_agenda(state));
    });
}

RunResult Sandbox::in_child(const std::function<void()>& run) {
    // Output still buffered at the fork would exist in both processes and be written a second time
    // when the child exits.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int err = open(t.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int none = open("/dev/null", O_RDWR);
        dup2(none, 0);
        // Standard output is discarded, so RunResult::out stays empty for runs in a child.
        dup2(none, 1);
        dup2(err, 2);
        if (chdir(t.path().c_str()) != 0)
            _exit(99);
        unsetenv("WELDDIR");
        setenv("PATH", (testsupport::bin_dir() + ":/usr/bin:/bin").c_str(), 1);
        run();
        // Keeps the child from returning into the test program, and runs the destructors of the
        // statics made in `run`.
        std::exit(0);
    }
    RunResult r;
    int status = 0;
    // The code stays -1 if the fork or the wait failed or a signal ended the child.
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        r.code = WEXITSTATUS(status);
    r.err = testsupport::read_text(t.file("stderr.txt"));
    return r;
}

std::string Sandbox::log(const std::string& name) const {
    return exists(name) ? testsupport::without_log_headings(testsupport::read_text(t.file(name)))
                        : "<none>";
}

std::string Sandbox::with_directories(std::string text) const {
    weld::CtlRecord r;
    // The directories are computed from the defaults, not read from WELDPACK.CTL, so a test that
    // rewrites that file still gets the default ones.
    weld::set_control_defaults(r, t.path());
    const std::pair<std::string, std::string> marks[] = {
        {"@SOURCE/", r.source_path()}, {"@CFG/", r.cfg_path()}, {"@DEST/", r.dest_path()}};
    for (const auto& [mark, dir] : marks) {
        // Replaces until the mark is gone, which ends only because no directory contains its own
        // mark.
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), dir);
    }
    return text;
}

std::string Sandbox::kept_line() const {
    return with_directories("The old packet is kept as @DEST/.DEMO.QWK.weldbak.\r\n");
}

bool Sandbox::exists(const std::string& name) const {
    return access(t.file(name).c_str(), F_OK) == 0;
}

bool Sandbox::dest_unchanged() const {
    return testsupport::read_bytes(t.file("DEST/DEMO.QWK")) == dest_before;
}

std::string Sandbox::unzip(const std::string& packet) {
    std::string dir = t.file("out" + std::to_string(++made_));
    mkdir(dir.c_str(), 0777);
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this function must
    // return the folder.
    EXPECT_EQ(testsupport::run_command(shell_quote(testsupport::bin_dir() + "/weldunzip") + " -o " +
                                       shell_quote(t.file(packet)) + " " + shell_quote(dir + "/") +
                                       " >/dev/null"),
              0);
    return dir;
}

void expect_sound(const testsupport::QwkPacket& p) {
    for (const auto& m : p.messages)
        EXPECT_EQ(m.text.substr(0, 16 + m.number.size()), "Text of message " + m.number);
    auto problems = p.index_problems();
    // The message is evaluated only on failure, when there is a first problem to show.
    EXPECT_TRUE(problems.empty()) << problems.front();
}

}  // namespace mergetest

#include "merge/agenda.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dos/command_line.h"
#include "dos/dos.h"
#include "kit/kit.h"
#include "merge/actions.h"
#include "merge/ending.h"
#include "merge/merge_job.h"
#include "merge/merge_summary.h"
#include "merge/packet_safety.h"
#include "merge/run_log.h"
#include "services/files.h"
#include "services/programs.h"
#include "services/windows.h"

namespace weld {

namespace {

// The line buffer holds 100 bytes: 99 characters, the line end included.
constexpr std::size_t kLineLimit = 99;
// The source list has 27 slots, the last one for its end mark.
constexpr std::size_t kMaxSources = 26;

const char kLogName[] = "WELDPACK.LOG";

void print_job_report(JobReport& r) {
    if (r.running)
        r.text += "Job " + std::to_string(r.jobs) + " failed, see " + r.log_name + ".\n";
    std::fputs(r.text.c_str(), stdout);
    std::fflush(stdout);
}

// A failure that ends the agenda: exit code 1, and on the terminal where to
// read why.
void report_agenda_failure(RunState& state, const std::string& what) {
    JobReport& r = state.report;
    r.exit_code = 1;
    r.text += what + ", see " + r.log_name + ".\n";
}

}  // namespace

std::optional<std::string> read_agenda_file(dos::Env& env, const std::string& name) {
    return dos::read_whole(env, env.resolve_case(name).value_or(name));  // never a directory
}

namespace {

// The path of an existing file as it is spelled on disk; as given when there
// is none.
std::string spelled_on_disk(dos::Env& env, const std::string& path) {
    return env.resolve_case(path).value_or(path);
}

// Ends the program after a failure, said in the log and on standard error:
// the screen as it was at start, exit code 1.
[[noreturn]] void end_with_failure(RunState& state, const std::string& text) {
    log_failure(state, text);
    end_program(state.program_screen(), 1);
}

// Another run holds the destination or the work directory: said in the log
// and on standard error, exit code 1, and nothing of the other run's is
// touched.
[[noreturn]] void stop_for_other_run(RunState& state, const std::string& why) {
    end_with_failure(state, why + " The job is not run.\n");
}

// An L line: the log from now on. When the file cannot be opened (or is no
// regular file) the log is WELDPACK.LOG again. Empty when accepted, else why
// not. A log that fails to close (its entries were written at once, but a
// failing device may still have lost some) is said in the next one and on
// standard error.
std::string switch_log(RunState& state, const AgendaLine& line) {
    std::string unclosed;
    if (!close_log(state))
        unclosed = "Unable to close the log " + state.report.log_name + ": " +
                   std::strerror(errno) + ".\n";
    std::string why = "the line has no file name from column 4.";
    if (line.has_argument)
        state.log = open_log(state.os(), line.argument, &why);
    const bool accepted = state.log.is_open();
    if (accepted) {
        state.report.log_name = line.argument;
        log_text(state, log_heading(state.agenda_name, state.started_at));
    } else {
        state.log = open_log(state.os(), kLogName);
        state.report.log_name = kLogName;
    }
    if (!unclosed.empty())
        log_failure(state, unclosed);
    return accepted ? "" : why;
}

const char kNoArgument[] = "the line has no file name from column 4.";

// A C or D line: the field names the file from now on. Empty when accepted,
// else why not.
std::string name_file(dos::Env& env, std::optional<std::string>& field, const AgendaLine& line,
                      const std::string& directory) {
    if (!line.has_argument)
        return kNoArgument;
    field = spelled_on_disk(env, agenda_path(line.argument, directory));
    return file_line_problem(env, line, *field);
}

// A D line: leftovers of an earlier run beside the packet are cleared first
// (an old packet an interrupted run had renamed aside comes back), each said
// in the log (a dry run leaves them). An old packet that cannot be put back
// ends the run, saying where it is.
std::string name_destination(RunState& state, const AgendaLine& line) {
    if (!line.has_argument)
        return kNoArgument;
    const std::string packet = agenda_path(line.argument, state.ctl.dest_path());
    std::string why;
    if (!lock_destination(state, packet, why))
        stop_for_other_run(state, why);
    if (!state.dry_run) {
        Leftovers left = clear_leftovers(state.os(), packet);
        for (const std::string& told : left.told)
            log_text(state, told + "\n");
        if (!left.not_put_back.empty())
            end_with_failure(state, left.not_put_back + "\n");
    }
    return name_file(state.os(), state.dest_packet, line, state.ctl.dest_path());
}

std::string add_source(RunState& state, const AgendaLine& line) {
    if (!line.has_argument)
        return kNoArgument;
    if (state.source_list.size() >= kMaxSources)
        return "a job merges at most " + std::to_string(kMaxSources) + " sources.";
    SourceEntry entry;
    entry.path = spelled_on_disk(state.os(), agenda_path(line.argument, state.ctl.source_path()));
    entry.delete_after = line.delete_flag;
    state.source_list.push_back(entry);
    return file_line_problem(state.os(), line, entry.path);
}

// Why a B line cannot run its job; empty when it can.
std::string job_problem(const RunState& state) {
    // A job needs a configuration and a destination (of this job or an
    // earlier one) and at least one source of its own.
    if (!state.cfg_file_name)
        return "no C line names the job's configuration.";
    if (!state.dest_packet)
        return "no D line names the job's destination.";
    if (state.source_list.empty())
        return "the job has no S line of its own.";
    return "";
}

void open_status(kit::Kit& k, const char* title, const char* text) {
    open_status_window(k, title);
    status_text(k, text);
}

// Unpacks one source into the source work directory and takes its messages;
// its other files join the destination's.
void merge_source(RunState& state, MergeJob& job, SourceEntry& source) {
    const WorkPaths& p = job.paths();
    state.source_packet = source.path;
    bool same_bbs = job.unpack_and_check(source.path, p.source_dir, "Searching CONTROL.DAT");
    // The destination's marks stay in its directory; a source brings its own.
    job.note_krd(p.dest_dir);
    job.note_krd(p.source_dir);
    if (!same_bbs)
        end_with_failure(state, job.refuse_other_bbs(source.path) + "\n");
    job.take_messages(p.source_dir, p.source_messages);
    source.damage = job.damage();
    open_status(state.screen(), "[ Processing ]", "Clearing processed data...");
    job.clear_source_work();
    close_status_window(state.screen());
}

// Deletes the sources marked "K", once the job's packet is safely written.
// A source that is the destination packet itself, or that was damaged, is
// never deleted (a damaged one is named in the log). One that cannot be
// deleted is named in the log and the job's note stays, so that a later run
// of the same job deletes it instead of merging it again. The deletions are
// on disk (their directories synced) before the note goes: a crash must not
// keep a source its note no longer says was merged.
void delete_marked_sources(RunState& state) {
    dos::Env& env = state.os();
    bool all_gone = true;
    std::vector<std::string> dirs;
    for (const SourceEntry& source : state.source_list) {
        if (!source.delete_after || env.same_file(source.path, *state.dest_packet))
            continue;
        if (!source.damage.empty()) {
            log_text(state, source.path + " is kept: " + source.damage + ".\n");
        } else if (!env.delete_file(source.path)) {
            log_failure(state,
                        "Unable to delete " + source.path + ": " + std::strerror(errno) + ".\n");
            all_gone = false;
        } else if (std::find(dirs.begin(), dirs.end(), dos::dir_part(source.path)) == dirs.end()) {
            dirs.push_back(dos::dir_part(source.path));
        }
    }
    if (!all_gone) {
        state.report.exit_code = 1;
        return;
    }
    for (const std::string& dir : dirs) {
        if (!env.sync_directory(dir)) {
            // The note stays: a later run of the job deletes what came back.
            log_failure(state, "Unable to sync " + (dir.empty() ? std::string(".") : dir) + ": " +
                                   std::strerror(errno) + ".\n");
            return;
        }
    }
    const std::string note = job_note_name(env.creation_path(*state.dest_packet));
    if (!env.delete_file(note) && env.exists(note))
        log_text(state, "Unable to delete " + note + ": " + std::strerror(errno) + ".\n");
}

void run_job(RunState& state) {
    // The work directory is this job's alone before anything in it goes.
    std::string why;
    if (!lock_work_directory(state, make_work_paths(state.ctl.work_path()), why))
        stop_for_other_run(state, why);
    // A run stopped between replacing this destination and deleting its
    // sources: its deletions are done now, and the same job is not merged
    // twice.
    // A dry run changes nothing of it.
    std::vector<std::string> told;
    bool done =
        !state.dry_run && finish_noted_job(state.os(), state.os().creation_path(*state.dest_packet),
                                           state.source_list, told);
    for (const std::string& line : told)
        log_text(state, line + "\n");
    JobReport& report = state.report;
    ++report.jobs;
    std::string job_name = "Job " + std::to_string(report.jobs) + ": " + *state.dest_packet;
    if (done) {
        // The work copy the stopped run left holds nothing the packet lacks.
        if (state.work_lock.held())
            remove_work_dirs(state, make_work_paths(state.ctl.work_path()));
        log_text(state, *state.dest_packet + " already holds this job's messages.\n");
        report.text += job_name + " already holds this job's messages.\n";
        return;
    }
    report.running = true;
    load_agenda_configuration(state);
    MergeJob job(state, make_work_paths(state.ctl.work_path()));
    const WorkPaths& p = job.paths();

    if (!job.unpack_and_check(*state.dest_packet, p.dest_dir, "Searching CONTROL.DAT.."))
        end_with_failure(state, job.refuse_other_bbs(*state.dest_packet) + "\n");
    job.note_krd(p.dest_dir);
    job.take_messages(p.dest_dir, p.dest_messages);
    open_status(state.screen(), "[ Processing ]", "Clearing processed data...");
    job.clear_destination_work(true);
    close_status_window(state.screen());

    for (SourceEntry& source : state.source_list)
        merge_source(state, job, source);
    (void)state.os().remove_directory(p.source_dir);  // emptied by the next job

    job.pack();
    open_status(state.screen(), "[ Processing ]", "Clearing processed data...");
    job.clear_work_dir();
    close_status_window(state.screen());

    if (!job.archive_destination(&state.source_list)) {
        if (job.packet_replaced()) {
            // The new packet is in place, perhaps not yet on disk: its
            // sources and the merged messages stay.
            end_with_failure(state, job.archive_problem() + " Its sources are kept. " +
                                        job.kept_messages_text() + ".\n");
        }
        // The old packet is as it was; another job would empty the work
        // directories.
        std::string why = job.archive_problem().empty() ? "" : job.archive_problem() + " ";
        if (const std::string& start = job.start_failure(); !start.empty()) {
            // The archiver never ran; a reason ends a sentence of its own
            // ("File not found.") or not ("not found").
            why = start + (start.back() == '.' ? " " : ". ") + why;
        }
        end_with_failure(state, "Unable to pack " + *state.dest_packet + "! " + why +
                                    job.kept_messages_text() + ".\n" + job.child_output_text());
    }
    open_status(state.screen(), "[ Processing... ]", "Clearing processed data...");
    job.remove_work_dirs();
    close_status_window(state.screen());
    if (!job.archive_problem().empty())
        log_text(state, job.archive_problem() + "\n");
    std::string table;
    for (const std::string& line : summary_lines(job.engine().tallies(), state.source_list.size()))
        table += line + "\n";
    if (state.dry_run) {
        // The table is what the run would have merged; it goes to the log too.
        log_text(state, "Dry run: " + *state.dest_packet +
                            " is not replaced, no source deleted.\n" + table);
        report.text += job_name + " (dry run: not replaced)\n" + table;
    } else {
        log_text(state, job.backup_text() + "\n");
        delete_marked_sources(state);
        report.text += job_name + "\n" + table + job.backup_text() + "\n";
    }
    report.running = false;
}

}  // namespace

void AgendaReader::assign(std::string text) {
    reader_.assign(std::move(text));
    has_ahead_ = reader_.read_line(ahead_, kLineLimit);
}

bool AgendaReader::next(std::string& line) {
    if (!has_ahead_)
        return false;
    if (last_ended_)
        ++line_number_;
    line = std::move(ahead_);
    last_ended_ = !line.empty() && line.back() == '\n';
    has_ahead_ = reader_.read_line(ahead_, kLineLimit);
    return true;
}

AgendaLine parse_agenda_line(const std::string& line) {
    AgendaLine out;
    out.shown = line;
    // Only a line end is dropped: a piece of a longer line, or a last line
    // without one, keeps its last character.
    if (!out.shown.empty() && out.shown.back() == '\n')
        out.shown.pop_back();
    if (out.shown.empty())
        return out;
    char& first = out.shown[0];
    if (first >= 'a' && first <= 'z')
        first = char(first - 'a' + 'A');
    out.command = first;
    out.delete_flag = out.shown.size() > 1 && (out.shown[1] == 'K' || out.shown[1] == 'k');
    out.has_argument = out.shown.size() > 3;
    if (out.has_argument)
        out.argument = out.shown.substr(3);
    return out;
}

std::string agenda_path(const std::string& argument, const std::string& directory) {
    if (argument.find('/') != std::string::npos)
        return argument;
    return join(directory, argument);
}

void log_line_ok(RunState& state, const std::string& shown) {
    log_text(state, "Agenda line \"" + shown + "\" ok.\n");
}

void log_line_failed(RunState& state, const std::string& shown, const std::string& why) {
    log_text(state,
             "Agenda line \"" + shown + "\" failed!" + (why.empty() ? "" : " " + why) + "\n");
}

std::string log_heading(const std::string& agenda, const std::string& started) {
    return std::string("weldpack ") + weld_version() + ", agenda " + agenda + ", " + started + "\n";
}

std::string file_line_problem(dos::Env& env, const AgendaLine& line, const std::string& path) {
    if (env.is_regular_file(path))
        return "";
    std::string why;
    if (env.is_directory(path))
        why = path + ": a directory, not a file.";
    else if (env.exists(path))
        why = path + ": not a regular file.";
    else
        why = path + ": " + std::strerror(errno) + ".";
    // The shape of the line, when it may be why the name is wrong.
    if (line.shown.size() > 2 && line.shown[2] != ' ')
        why += " Column 3 must be a blank (the name starts in column 4).";
    if (line.shown.back() == ' ' || line.shown.back() == '\t')
        why += " The line ends in blanks, which are part of the name.";
    return why;
}

AgendaStep read_agenda_job(RunState& state, AgendaReader& reader) {
    state.source_list.clear();
    std::string raw;
    int first_pending = 0;  // the first line of the job read so far
    // Lines after the last B line: nothing merges them, so the agenda failed.
    auto end_of_agenda = [&] {
        if (first_pending == 0)
            return AgendaStep::done;
        const int last = reader.line_number();
        const std::string lines = last > first_pending ? "s " + std::to_string(first_pending) +
                                                             " to " + std::to_string(last)
                                                       : " " + std::to_string(last);
        log_text(state, "Agenda line" + lines + (last > first_pending ? " end" : " ends") +
                            " without a B line: nothing merged from " +
                            (last > first_pending ? "them" : "it") + ".\n");
        report_agenda_failure(state, "Nothing merged from agenda line" + lines);
        return AgendaStep::failed;
    };
    while (reader.next(raw)) {
        AgendaLine line = parse_agenda_line(raw);
        std::string why;
        switch (line.command) {
            case 'L':
                why = switch_log(state, line);
                break;
            case 'C':
                why = name_file(state.os(), state.cfg_file_name, line, state.ctl.cfg_path());
                break;
            case 'D':
                why = name_destination(state, line);
                break;
            case 'S':
                why = add_source(state, line);
                break;
            case 'B':
                why = job_problem(state);
                if (why.empty())
                    return AgendaStep::job;
                break;
            default:
                if (reader.at_end())
                    return end_of_agenda();
                why = line.shown.empty()
                          ? "an empty line."
                          : "\"" + line.shown.substr(0, 1) + "\" is no command (L, C, D, S or B).";
                break;
        }
        if (!why.empty()) {
            log_line_failed(state, line.shown, why);
            report_agenda_failure(
                state, "Agenda line " + std::to_string(reader.line_number()) + " failed");
            return AgendaStep::failed;
        }
        log_line_ok(state, line.shown);
        if (line.command != 'L' && first_pending == 0)
            first_pending = reader.line_number();
    }
    return end_of_agenda();
}

void load_agenda_configuration(RunState& state) {
    dos::Env& env = state.os();
    choose_configuration(state);  // agenda mode: loads cfg_file_name or ends the program
    WorkPaths p = make_work_paths(state.ctl.work_path());
    store_work_paths(state, p);
    if (auto refused = prepare_work_dirs(env, p)) {
        // The log line, and why when the directory is refused (a link).
        static const char* const texts[] = {"Unable to access Work directory!\n",
                                            "Unable to access Destination Work directory!\n",
                                            "Unable to access Source Work directory!\n"};
        const std::string& why = refused->why;
        end_with_failure(state, texts[refused->which] + (why.empty() ? "" : why + "\n"));
    }
}

int run_agenda(RunState& state) {
    // Every fatal error of a job is said in the log as well.
    state.program_screen().fatal_listener = [&state](const std::string& text) {
        std::string line = text;
        if (line.empty() || line.back() != '\n')
            line += '\n';
        log_text(state, line);
    };
    // On a terminal the tables follow the run, even one too small for the
    // screen, where the run had none.
    if (kit::process_has_terminal() || state.print_summary || state.dry_run)
        state.program_screen().end_hook = [&state] { print_job_report(state.report); };
    log_text(state, log_heading(state.agenda_name, state.started_at));
    AgendaReader reader;
    reader.assign(state.agenda_text);
    while (read_agenda_job(state, reader) == AgendaStep::job)
        run_job(state);
    return state.report.exit_code;
}

}  // namespace weld

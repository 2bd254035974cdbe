#include "merge/merge_job.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/dos.h"
#include "kit/kit.h"
#include "merge/ending.h"
#include "merge/packet_safety.h"
#include "merge/run_log.h"
#include "services/desktop.h"
#include "services/files.h"
#include "services/programs.h"
#include "services/run_locks.h"
#include "services/settings.h"
#include "services/windows.h"

namespace weld {

namespace {

// The de-archiver's and archiver's output, and how much of it a failure tells.
const char* const kChildOutput = "ARCHIVER.OUT";
constexpr std::size_t kLoggedLines = 10;

const char* const kProcessedPatterns[] = {"*.krd", "*.ndx",    "*.rd",        "*.smk",
                                          "*.msg", "bookmark", "messages.dat"};

// The names of the files matching `pattern`; a directory that cannot be
// listed ends the program, naming it with the system's reason.
std::vector<std::string> listed_names(const RunState& state, const std::string& pattern) {
    int error = 0;
    std::vector<std::string> names = state.os().find_names(pattern, &error);
    if (error != 0)
        fatal_error(state.program_screen(), listing_failure(dos::dir_part(pattern), error).text());
    return names;
}

// The program's name in a command line: its first word.
std::string program_name(const std::string& c) {
    std::size_t start = c.find_first_not_of(' ');
    if (start == std::string::npos)
        return c;
    return c.substr(start, c.find(' ', start) - start);
}

}  // namespace

WorkPaths make_work_paths(const std::string& work_path) {
    WorkPaths p;
    std::string base = work_path;
    p.work_dir = dos::without_slash(base);
    p.dest_dir = base + "OLD";
    p.source_dir = base + "NEW";
    p.dest_messages = join(p.dest_dir, "MESSAGES.DAT");
    p.source_messages = join(p.source_dir, "MESSAGES.DAT");
    return p;
}

void store_work_paths(RunState& state, const WorkPaths& paths) {
    state.dest_work_dir = paths.dest_dir;
    state.source_work_dir = paths.source_dir;
    state.dest_messages = paths.dest_messages;
    state.source_messages = paths.source_messages;
}

bool prepare_directory(dos::Env& env, const std::string& dir, std::string* why) {
    if (env.is_symlink(dir)) {
        if (why)
            *why = dir + " is a symbolic link, not a directory of its own: it is not used.";
        return false;
    }
    if (env.is_directory(dir)) {
        // A link left in it would have files written or deleted through it.
        if (!env.remove_odd_entries(dir)) {
            if (why)
                *why = "Unable to remove what is not a file from " + dir + ": " +
                       std::strerror(errno) + ".";
            return false;
        }
        // What an earlier run left must not join this one's packets.
        if (Status emptied = delete_matching(env, dir, "*.*"); !emptied.ok()) {
            if (why)
                *why = emptied.text();
            return false;
        }
        return true;
    }
    return env.make_directory(dir, 0700);
}

bool lock_destination(RunState& state, const std::string& packet, std::string& why) {
    dos::Env& env = state.os();
    const std::string lock = lock_beside(packet);
    if (state.dest_lock.held() && state.dest_lock.path() == lock)
        return true;
    state.dest_lock.release();
    state.dest_lock = take_lock(env, lock, packet, state.run_name, why);
    if (state.dest_lock.held() || errno == EWOULDBLOCK)
        return state.dest_lock.held();
    // No packet there (nor a directory for one): nothing to keep another
    // run off, and the job fails on its own ground.
    return !env.exists(packet);
}

bool lock_work_directory(RunState& state, const WorkPaths& paths, std::string& why) {
    dos::Env& env = state.os();
    state.work_lock.release();
    // A link, or no directory that can be made: prepare_directory refuses it
    // in its own words.
    if (env.is_symlink(paths.work_dir))
        return true;
    // Another run may make it at the same moment: it is locked all the same.
    if (!env.is_directory(paths.work_dir) && !env.make_directory(paths.work_dir, 0700) &&
        !env.is_directory(paths.work_dir))
        return true;
    state.work_lock =
        take_lock(env, lock_inside(paths.work_dir), paths.work_dir, state.run_name, why);
    return state.work_lock.held();
}

std::optional<WorkDirRefusal> prepare_work_dirs(dos::Env& env, const WorkPaths& p) {
    const std::pair<WorkDirRefusal::Which, const std::string*> dirs[] = {
        {WorkDirRefusal::work, &p.work_dir},
        {WorkDirRefusal::dest, &p.dest_dir},
        {WorkDirRefusal::source, &p.source_dir}};
    for (std::size_t i = 0; i < std::size(dirs); ++i) {
        std::string why;
        if (prepare_directory(env, *dirs[i].second, &why))
            continue;
        for (std::size_t made = i; made-- > 0;)
            (void)env.remove_directory(*dirs[made].second);
        return WorkDirRefusal{dirs[i].first, *dirs[i].second, why};
    }
    return std::nullopt;
}

Status delete_processed(dos::Env& env, const std::string& dir) {
    Status deleted;
    for (const char* pattern : kProcessedPatterns) {
        Status one = delete_matching(env, dir, pattern);
        if (deleted.ok())
            deleted = std::move(one);
    }
    return deleted;
}

void with_status(kit::Kit& k, const std::string& title, const std::string& text,
                 const std::function<void()>& work) {
    open_status_window(k, title);
    status_text(k, text);
    if (work)
        work();
    close_status_window(k);
}

MergeJob::MergeJob(RunState& state, const WorkPaths& paths)
    : state_(state), paths_(paths), progress_(state.screen()), extended_(state.os()) {
    MergeSetup setup;
    setup.work_dir = paths_.work_dir;
    setup.today = state_.today;
    setup.dupe_check = state_.ctl.byte(CtlRecord::kDupeCheck) == 'Y';
    setup.work_dir_emptied = true;  // every run empties it before its job starts
    engine_ =
        std::make_unique<MergeEngine>(state_.os(), progress_, state_.config, state_.names, setup);
    if (state_.dest_packet)
        kit::note_on_signal(ended_note(*state_.dest_packet, false));
}

MergeJob::~MergeJob() {
    kit::note_on_signal({});
}

std::string MergeJob::ended_note(const std::string& packet, bool replaced) {
    return replaced ? "weldpack ended after the merge: " + packet + " holds the merged packet."
                    : "weldpack ended before the merge was done: " + packet + " is unchanged.";
}

void MergeJob::end_on_failure(const Status& status) const {
    if (!status.ok())
        fatal_error(state_.program_screen(), status.text());
}

std::string MergeJob::output_path() const {
    return with_slash(paths_.work_dir) + kChildOutput;
}

std::string MergeJob::child_output_text() const {
    std::string lines;
    for (const std::string& line : program_output_tail(state_.os(), output_path(), kLoggedLines))
        lines += "  " + line + "\n";
    return lines;
}

void MergeJob::report_child_failure(const std::string& text) const {
    if (state_.agenda_mode)
        log_text(state_, text + "\n" + child_output_text());
    else
        show_program_output(state_.screen(), state_.os(), output_path(), "[ Archiver output ]");
}

bool MergeJob::unpack_and_check(const std::string& packet, const std::string& dir,
                                const std::string& searching) {
    ChildResult result;
    with_status(state_.screen(), "[ Processing ]",
                "Unpacking " + kit::name_cells(dos::name_part(packet)) + "...", [&] {
                    result = run_dearchiver(state_.screen(), state_.os(), state_.settings,
                                            with_slash(dir), packet, "", output_path());
                });
    if (result.ending)
        end_weldpack(state_.program_screen(), *result.ending);
    paint_desktop(state_.screen());
    start_failure_ = result.failure;
    if (result.code != 0) {
        // Whatever came out, part of the packet did not: nothing of it may be
        // trusted, and the source must not be deleted.
        std::string text = !result.failure.empty()
                               ? result.failure
                               : "Unable to unpack " + packet + ": " +
                                     program_name(state_.settings.dearchive_utility) +
                                     " ended with result " + std::to_string(result.code);
        report_child_failure(text);
        if (state_.agenda_mode) {
            // The log has it already; standard error gets the program's
            // last lines too (its reason: a full disk, a bad member).
            state_.program_screen().fatal_listener = {};
            std::string output = child_output_text();
            if (!output.empty())
                output.pop_back();
            fatal_error(state_.program_screen(), output.empty() ? text : text + "\n" + output);
        }
        fatal_error(state_.program_screen(), text);
    }
    open_status_window(state_.screen(), "[ Processing ]");
    status_text(state_.screen(), searching);
    end_on_failure(engine_->read_bbs_id(dir));
    close_status_window(state_.screen());
    return engine_->packet_bbs_id() == state_.config.bbs_id();
}

std::string MergeJob::refuse_other_bbs(const std::string& packet) {
    dos::Env& env = state_.os();
    // Left in the work directory, what cannot go is emptied by the next run.
    (void)delete_matching(env, paths_.source_dir, "*.*");
    (void)env.remove_directory(paths_.source_dir);
    remove_work_dirs();
    // A BBS ID is as long as the packet's line 5 makes it; a screenful is enough.
    auto shown = [](std::string id) {
        constexpr std::size_t most = 40;
        if (id.size() > most)
            id = id.substr(0, most) + "...";
        return "\"" + id + "\"";
    };
    return "BBS ID does not match configuration file! " + packet + " is of BBS " +
           shown(engine_->packet_bbs_id()) + ", " + state_.cfg_file_name.value_or("") + " of " +
           shown(state_.config.bbs_id()) + ".";
}

void MergeJob::note_krd(const std::string& dir) {
    int error = 0;
    if (MergeEngine::any_krd(state_.os(), dir, &error))
        engine_->set_has_krd(true);
    if (error != 0)
        end_on_failure(listing_failure(dir, error));
}

void MergeJob::tell_warnings() {
    const std::vector<std::string>& warnings = engine_->warnings();
    for (; warnings_told_ < warnings.size(); ++warnings_told_) {
        const std::string& text = warnings[warnings_told_];
        if (!state_.agenda_mode) {
            message_box(state_.screen(), text);
            continue;
        }
        log_text(state_, text + "\n");
        if (kit::headless(state_.screen())) {
            // Nobody sees the screen of an unattended run.
            std::fputs((text + "\n").c_str(), stderr);
            std::fflush(stderr);
        }
    }
}

void MergeJob::take_messages(const std::string& dir, const std::string& messages) {
    end_on_failure(extended_.add_packet(next_ordinal_, dir));
    open_status_window(state_.screen(), "[ Processing ]");
    status_text(state_.screen(), "Scanning personal messages...");
    end_on_failure(engine_->scan_personal(dir, messages));
    close_status_window(state_.screen());
    tell_warnings();
    end_on_failure(engine_->unpack_messages(messages, dir));
    ++next_ordinal_;
}

void MergeJob::clear_destination_work(bool keep_krd) {
    dos::Env& env = state_.os();
    const std::string& dir = paths_.dest_dir;
    for (const char* pattern : kProcessedPatterns) {
        std::string p = pattern;
        if (p == "*.ndx")
            continue;  // packing writes over or deletes every index file
        if (p != "*.krd") {
            end_on_failure(delete_matching(env, dir, p));
        } else if (!keep_krd) {
            engine_->leave_for_packing(dir, listed_names(state_, join(dir, p)));
        }
    }
}

void MergeJob::clear_source_work() {
    dos::Env& env = state_.os();
    // What is not deleted here would be copied over the destination's files.
    end_on_failure(delete_processed(env, paths_.source_dir));
    extended_.remove_copies(paths_.source_dir);
    // A mark file the source keeps (a read-only one) is copied in its own
    // right: the destination's of that name is not written over by packing.
    for (const std::string& name : listed_names(state_, join(paths_.source_dir, "*.krd")))
        engine_->clear_left(paths_.dest_dir, name);
    // The source's bulletins and lists: a job that lost one is not done, and
    // its source is kept.
    end_on_failure(copy_files(state_.screen(), env, paths_.source_dir, paths_.dest_dir, "*.*"));
    end_on_failure(delete_matching(env, paths_.source_dir, "*.*"));
}

void MergeJob::pack() {
    // The placements only serve to rebuild HEADERS.DAT and VOTING.DAT.
    engine_->set_report_placements(extended_.any());
    PackResult result;
    end_on_failure(engine_->pack_messages(paths_.dest_dir, paths_.dest_messages, result));
    written_messages_ = result.messages_digest;
    // Messages of no known packet (CRAP.BAD's blocks) carry no section.
    end_on_failure(extended_.write(paths_.dest_dir, result.messages));
}

void MergeJob::clear_work_dir() {
    // Work files are never packed: one left is emptied by the next run.
    (void)delete_matching(state_.os(), paths_.work_dir, "*.*");
}

bool MergeJob::write_new_packet(const std::string& packet, const std::string& temp, bool noted,
                                PacketCheck& check) {
    dos::Env& env = state_.os();
    ChildResult result;
    with_status(state_.screen(), "[ Processing ]",
                "Packing " + kit::name_cells(dos::name_part(packet)) + "...", [&] {
                    result = run_archiver(state_.screen(), env, state_.settings, temp,
                                          with_slash(paths_.dest_dir), "*.*", output_path());
                });
    if (result.ending)
        end_weldpack(state_.program_screen(), *result.ending);
    paint_desktop(state_.screen());
    start_failure_ = result.failure;
    if (result.code != 0 || !env.is_regular_file(temp))
        return false;
    // Only a packet that reads back is taken, but for one of a format this
    // program cannot read (the configured archiver's own).
    check = check_new_packet(env, temp, written_messages_.value_or(Digest{-1, 0}), noted);
    if (check.kind == PacketCheck::Kind::unreadable)
        return archive_failed("The new packet cannot be read back: " + check.why + ".");
    if (check.kind == PacketCheck::Kind::read && !check.holds_messages)
        return archive_failed("The new packet does not hold the MESSAGES.DAT the merge wrote.");
    return true;
}

bool MergeJob::ready_to_replace(const std::string& packet, const std::string& temp,
                                const std::vector<SourceEntry>* sources, const PacketCheck& check) {
    dos::Env& env = state_.os();
    int mode = env.file_mode(packet);
    if (!env.set_file_mode(temp, mode >= 0 ? mode : 0600))
        return archive_failed("Unable to give " + temp + " the mode of " + packet + ": " +
                              std::strerror(errno) + ".");
    if (!sources)
        return true;
    auto digest = check.kind == PacketCheck::Kind::read ? check.packet : file_digest(env, temp);
    if (!digest || !write_job_note(env, packet, *digest, *sources))
        return archive_failed(std::string("Unable to write ") + job_note_name(packet) + ": " +
                              std::strerror(errno) + ".");
    return true;
}

void MergeJob::keep_old_packet(const std::string& packet) {
    const std::string why = keep_backup(state_.os(), packet);
    if (why.empty())
        backup_ = backup_name(packet);
    backup_text_ = why.empty() ? "The old packet is kept as " + backup_ + "." : why;
}

bool MergeJob::rename_new_packet(const std::string& packet, const std::string& temp) {
    dos::Env& env = state_.os();
    bool renamed = false;
    int err = 0;
    {
        // The rename and the note that tells it happen together: a Ctrl-C
        // waits for both.
        kit::SignalsHeld held;
        renamed = env.replace_file(temp, packet);
        err = errno;
        if (renamed || (!env.exists(temp) && env.exists(packet)))
            kit::note_on_signal(ended_note(packet, true));
    }
    if (renamed)
        return true;
    if (!env.exists(temp) && env.exists(packet)) {
        // Renamed over the old packet; only the sync of its directory after
        // that failed, so a crash could still bring the old one back. The
        // job note stays: it tells a later run what happened.
        replaced_ = true;
        return archive_failed(packet +
                              " holds the new packet, but the system could not confirm it is "
                              "on disk: " +
                              std::strerror(err) + ".");
    }
    return archive_failed("Unable to replace " + packet + ": " + std::strerror(err) + ".");
}

void MergeJob::remove_unfinished(const std::string& packet, const std::string& temp, bool noted) {
    dos::Env& env = state_.os();
    auto gone = [&](const std::string& path, const char* what) {
        if (env.exists(path) && !env.delete_file(path)) {
            archive_problem_ += (archive_problem_.empty() ? "" : " ") +
                                std::string("Unable to delete ") + path + ", " + what + ": " +
                                std::strerror(errno) + ".";
        }
    };
    gone(temp, "the unfinished new packet");
    if (noted)
        gone(job_note_name(packet), "the note of this job");
}

bool MergeJob::archive_destination(const std::vector<SourceEntry>* sources) {
    dos::Env& env = state_.os();
    // The new packet takes the spelling of the file it replaces.
    if (auto on_disk = env.resolve_case(*state_.dest_packet))
        state_.dest_packet = *on_disk;
    const std::string packet = *state_.dest_packet;
    const std::string temp = new_packet_name(packet);
    archive_problem_.clear();
    backup_text_.clear();
    backup_.clear();
    start_failure_.clear();
    replaced_ = false;
    // The archiver would add to a new packet an earlier try left.
    if (env.exists(temp) && !env.delete_file(temp))
        return archive_failed("Unable to delete " + temp + ": " + std::strerror(errno) + ".");
    PacketCheck check;
    bool ok = write_new_packet(packet, temp, sources != nullptr, check);
    if (ok && state_.dry_run) {
        // Everything up to the replacement was done; the old packet stays.
        if (!env.delete_file(temp))
            archive_problem_ = "Unable to delete " + temp +
                               ", the checked new packet: " + std::strerror(errno) + ".";
        return true;
    }
    ok = ok && ready_to_replace(packet, temp, sources, check);
    if (ok)
        keep_old_packet(packet);
    ok = ok && rename_new_packet(packet, temp);
    if (!ok && !replaced_)
        remove_unfinished(packet, temp, sources != nullptr);
    return ok;
}

void remove_work_dirs(RunState& state, const WorkPaths& paths) {
    dos::Env& env = state.os();
    // Whatever cannot be removed is emptied by the next run before it is
    // used; nothing of the user's is in it any more.
    for (const std::string& dir : {paths.source_dir, paths.dest_dir}) {
        if (env.is_directory(dir) && !env.is_symlink(dir)) {
            (void)delete_matching(env, dir, "*.*");
            (void)env.remove_directory(dir);
        }
    }
    (void)env.delete_file(with_slash(paths.work_dir) + kChildOutput);
    state.work_lock.release();  // its file is the last in the directory
    (void)env.remove_directory(paths.work_dir);
}

void MergeJob::remove_work_dirs() {
    weld::remove_work_dirs(state_, paths_);
}

std::string MergeJob::backup_note() const {
    if (backup_.empty())
        return backup_text_;
    return "The old packet is kept beside it as " + dos::name_part(backup_) + ".";
}

std::string MergeJob::kept_messages_text() const {
    return "The merged messages are kept in " + paths_.dest_dir;
}

}  // namespace weld

namespace weld {

void MergeJob::show_kept_messages() const {
    kit::Kit& k = state_.screen();
    const kit::Look& s = kit::look(k);
    if (!kit::open_centred_window(k, 3, 2, 0, 7, 79, s.line_style, s.error_frame_color,
                                  s.error_text_color)) {
        kit::kit_fatal(k);
    }
    kit::set_window_title(k, "[ An Error Has Occured ]", 2, s.error_title_color);
    kit::print_text_at(k, 0, 1, s.error_text_color,
                       replaced_ ? "The new packet may not be safely on disk yet."
                                 : "The destination packet is unchanged.");
    kit::print_text_at(k, 1, 1, s.error_text_color, "The merged messages are kept in:");
    kit::print_text_at(k, 2, 1, s.error_text_color, paths_.dest_dir);
    kit::print_text_at(k, 3, 1, s.error_text_color, "Press any key to continue. ");
    kit::push_mouse_mode(k, 1);
    kit::wait_key(k);
    kit::pop_mouse_mode(k);
    kit::close_window(k);
}

}  // namespace weld

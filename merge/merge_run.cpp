// "Begin": one interactive merge of the chosen source packet into the chosen
// destination packet.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/dos.h"
#include "kit/kit.h"
#include "merge/actions.h"
#include "merge/ending.h"
#include "merge/merge_job.h"
#include "merge/merge_summary.h"
#include "merge/packet_safety.h"
#include "merge/run_state.h"
#include "services/programs.h"
#include "services/settings.h"
#include "services/windows.h"

namespace weld {

namespace {

// The packet is chosen and still there; otherwise the user is told.
bool check_packet_selected(const RunState& state, const std::optional<std::string>& path,
                           int help_category, const std::string& message) {
    if (!path) {
        kit::help_push(state.screen(), help_category);
        message_box(state.screen(), message);
        kit::help_pop(state.screen());
        return false;
    }
    if (!state.os().is_regular_file(*path)) {
        message_box(state.screen(), "Unable to access " + *path + ".");
        return false;
    }
    return true;
}

// The confirmation window; true when the user answers yes.
bool confirmed(const RunState& state) {
    kit::Kit& k = state.screen();
    const kit::Look& s = kit::look(k);
    if (!kit::open_centred_window(k, 3, 5, 2, 11, 78, s.line_style, s.frame_color, s.text_color)) {
        kit::kit_fatal(k);
    }
    kit::set_window_title(k, "[ Ready to start QWK merge ]", 2, s.title_color);
    // Each path in the locale's characters, shortened in its middle to the
    // window's 75 columns, its file name kept.
    auto path_at = [&](int row, int col, const std::string& path) {
        kit::print_text_at(k, row, col, s.text_color,
                           dos::shorten_path(kit::name_cells(path), std::size_t(75 - col)));
    };
    kit::print_text_at(k, 0, 1, s.text_color, "Using ");
    path_at(0, 7, state.cfg_file_name.value_or(""));
    kit::print_text_at(k, 1, 1, s.text_color, "to merge ");
    path_at(1, 10, *state.source_packet);
    kit::print_text_at(k, 2, 1, s.text_color, "into ");
    path_at(2, 6, *state.dest_packet);

    kit::help_push(k, 23);
    kit::hide_mouse(k);
    kit::push_mouse_mode(k, 1);
    // Only F1 answers beside the letters: the help of the question.
    kit::HotKeyList saved = kit::swap_key_handlers(k, kit::help_hot_key_only(k));
    std::string question = "Is this correct? \033A";
    question += char(s.select_char_color);
    question += kit::yes_letter;
    question += '\b';
    kit::move_cursor(k, 4, 1);
    kit::put_text(k, question);
    kit::flush_input(k);
    kit::push_cursor(k, 1, -1, -1, 255);
    char answer = kit::get_yes_no_key(k, 'Y');
    kit::close_window(k);
    kit::pop_cursor(k);
    kit::swap_key_handlers(k, std::move(saved));
    kit::pop_mouse_mode(k);
    kit::show_mouse(k);
    kit::help_pop(k);
    return answer == 'Y';
}

// A work directory that cannot be used ends the program.
[[noreturn]] void refuse_directory(ProgramScreen& screen, const std::string& dir,
                                   const std::string& why) {
    if (why.empty())
        fatal_error(screen, dir_error_text(dir));
    fatal_error(screen, why);
}

// Asks whether to delete the merged source. A deletion is on disk (its
// directory synced) before the job's note may go: a crash must not bring back
// a source its note no longer says was merged. False when the source was to
// go but could not be deleted or its directory synced: the note stays, so
// that a later merge of it deletes it instead of merging it again.
bool offer_source_delete(const RunState& state, const std::string& damage) {
    if (!damage.empty()) {
        // Two boxes: the window holds one short line each.
        message_box(state.screen(), dos::name_part(*state.source_packet) + " is damaged: keep it.");
        message_box(state.screen(), damage + ".");
    }
    std::string question =
        "Would you like to delete " + kit::name_cells(*state.source_packet) + " \033A";
    question += char(kit::look(state.screen()).select_char_color);
    question += "N\b";
    if (ask_yes_no(state.screen(), question, 'N', 90) != 'Y')
        return true;
    if (!state.os().delete_file(*state.source_packet)) {
        message_box(state.screen(),
                    "Unable to delete " + *state.source_packet + ": " + std::strerror(errno) + ".");
        return false;
    }
    const std::string dir = dos::dir_part(*state.source_packet);
    if (!state.os().sync_directory(dir)) {
        message_box(state.screen(), "Unable to sync " + (dir.empty() ? std::string(".") : dir) +
                                        ": " + std::strerror(errno) + ".");
        return false;
    }
    return true;
}

void remove_job_note(const RunState& state, const std::string& packet) {
    const std::string note = job_note_name(packet);
    if (!state.os().delete_file(note) && state.os().exists(note))
        message_box(state.screen(), "Unable to delete " + note + ": " + std::strerror(errno) + ".");
}

bool confirm_merge(RunState& state) {
    dos::Env& env = state.os();
    if (state.dest_packet) {
        // Another run merging into it, or clearing up beside it, keeps this
        // one off; what an earlier run that was stopped left beside the
        // destination goes.
        std::string why;
        if (!lock_destination(state, *state.dest_packet, why)) {
            message_box(state.screen(), why);
            return false;
        }
        Leftovers left = clear_leftovers(env, *state.dest_packet);
        for (const std::string& line : left.told)
            message_box(state.screen(), line);
        if (!left.not_put_back.empty()) {
            message_box(state.screen(), left.not_put_back);
            return false;
        }
    }
    if (!state.cfg_loaded) {
        kit::help_push(state.screen(), 20);
        message_box(state.screen(), "No BBS configuration file has been selected.");
        kit::help_pop(state.screen());
        return false;
    }
    if (!check_packet_selected(state, state.dest_packet, 21,
                               "No Destination QWK file has been selected."))
        return false;
    if (!check_packet_selected(state, state.source_packet, 22,
                               "No Source QWK file has been selected."))
        return false;
    if (*state.source_packet == *state.dest_packet) {
        message_box(state.screen(), "Source and destination QWK may not be the same file.");
        return false;
    }
    // This very source merged by a run that ended before it asked whether
    // to delete it: that question now, and no second merge.
    std::vector<std::string> told;
    const std::string dest = env.creation_path(*state.dest_packet);
    const bool done = finish_noted_job(env, dest, {{*state.source_packet, false, {}}}, told, true);
    for (const std::string& line : told)
        message_box(state.screen(), line);
    if (done) {
        message_box(state.screen(), *state.dest_packet + " already holds the messages of " +
                                        *state.source_packet +
                                        ", merged by a run that ended before it asked whether "
                                        "to delete it.");
        WorkPaths paths = make_work_paths(state.ctl.work_path());
        std::string why;
        if (lock_work_directory(state, paths, why) && state.work_lock.held())
            remove_work_dirs(state, paths);  // that run's work copy
        // A source its job was to delete went with it. The note goes once
        // the question is answered and the answer done, as after a merge.
        if (!env.exists(*state.source_packet) || offer_source_delete(state, ""))
            remove_job_note(state, dest);
        return false;
    }
    if (!confirmed(state))
        return false;
    WorkPaths paths = make_work_paths(state.ctl.work_path());
    store_work_paths(state, paths);
    std::string why;
    if (!lock_work_directory(state, paths, why)) {
        message_box(state.screen(), why);
        return false;
    }
    if (!env.is_regular_file(*state.dest_packet))
        fatal_error(state.program_screen(), file_error_text(*state.dest_packet));
    if (!env.is_regular_file(*state.source_packet))
        fatal_error(state.program_screen(), file_error_text(*state.source_packet));
    if (auto refused = prepare_work_dirs(env, paths))
        refuse_directory(state.program_screen(), refused->dir, refused->why);
    return true;
}

}  // namespace

void begin_merge(RunState& state) {
    // The locks are the merge's: none is held at the menu.
    struct Unlock {
        RunState& state;
        ~Unlock() {
            state.work_lock.release();
            state.dest_lock.release();
        }
    } unlock{state};
    if (!confirm_merge(state))
        return;
    MergeJob job(state, make_work_paths(state.ctl.work_path()));
    const WorkPaths& p = job.paths();
    const std::vector<SourceEntry> sources{{*state.source_packet, false, {}}};

    if (!job.unpack_and_check(*state.dest_packet, p.dest_dir, "Searching CONTROL.DAT.."))
        fatal_error(state.program_screen(), job.refuse_other_bbs(*state.dest_packet));
    job.note_krd(p.dest_dir);
    job.take_messages(p.dest_dir, p.dest_messages);
    with_status(state.screen(), "[ Processing ]", "Clearing processed data...",
                [&] { job.clear_destination_work(false); });

    if (!job.unpack_and_check(*state.source_packet, p.source_dir, "Searching CONTROL.DAT"))
        fatal_error(state.program_screen(), job.refuse_other_bbs(*state.source_packet));
    job.note_krd(p.source_dir);
    job.take_messages(p.source_dir, p.source_messages);
    const std::string damage = job.damage();
    with_status(state.screen(), "[ Processing ]", "Clearing processed data...", [&] {
        job.clear_source_work();
        (void)state.os().remove_directory(p.source_dir);  // emptied by the next run
    });

    with_status(state.screen(), "[ Processing ]", "Updating personal indexes...");
    job.pack();
    with_status(state.screen(), "[ Processing ]", "Clearing processed data...",
                [&] { job.clear_work_dir(); });

    // Until the question whether to delete the source is answered, a note
    // beside the packet tells a later run that this source is merged.
    if (!job.archive_destination(&sources)) {
        // The old packet is as it was; the merged messages stay where they are.
        // Or, after a failed sync, the new packet is in place but perhaps
        // not yet on disk: the source is kept all the same.
        job.report_child_failure("");
        if (!job.archive_problem().empty())
            message_box(state.screen(), job.archive_problem());
        job.show_kept_messages();
        return;
    }
    with_status(state.screen(), "[ Processing... ]", "Clearing processed data...",
                [&] { job.remove_work_dirs(); });
    show_summary_window(state.screen(), summary_lines(job.engine().tallies(), 1),
                        job.backup_note());
    if (offer_source_delete(state, damage))
        remove_job_note(state, *state.dest_packet);
}

}  // namespace weld

/*
 * Takes QWK packets from the destination directory one at a time, unpacks each in the work
 * directory and lets the user edit and save the message limits of its BBS. message_packets runs
 * the rounds; edit_conferences reads CONTROL.DAT, opens the .CFG and shows the conference list,
 * from which a chosen entry, F3 or F4 leads to conference_form, bulk_set or edit_names_file. They
 * share a ConferenceEditor that lasts one round, and the paths kept in TuneState. Edits stay in
 * memory, or in a work copy of the names file, until save_bbs_files writes them, which must happen
 * before the work directory is cleared.
 */
#include "config/message_packets.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "config/bbs_names.h"
#include "config/bbs_setup.h"
#include "config/conference_list.h"
#include "config/ending.h"
#include "config/kit_glue.h"
#include "config/packet_work.h"
#include "config/tune_state.h"
#include "dos/dos.h"
#include "dos/env.h"
#include "dos/names.h"
#include "formats/names_file.h"
#include "formats/text_reader.h"
#include "kit/kit.h"
#include "services/desktop.h"
#include "services/files.h"
#include "services/programs.h"
#include "services/run_locks.h"
#include "services/settings.h"
#include "services/shell.h"
#include "services/text.h"
#include "services/windows.h"

namespace weld {

namespace {

void show_message_count(kit::Kit& k, ConferenceEditor& e) {
    // Nothing is redrawn while the highlight stays on the entry already shown. Setting
    // shown_count_index to -1 forces a redraw, since no valid entry has that index.
    if (e.highlighted == e.shown_count_index)
        return;
    if (e.highlighted < 0 || e.highlighted >= int(e.list.size()))
        return;
    e.shown_count_index = e.highlighted;
    int row = kit::screen_rows(k) - 1;
    int attr = kit::look(k).frame_color;
    // The blank frame is printed first to wipe the previous number; otherwise 7 after 120 would
    // read 720. The number starts at column 22 and the closing bracket stands at 27, which leaves
    // room for five digits.
    kit::print_on_screen(k, row, 10, attr, "[ Messages:      ]");
    kit::print_on_screen(k, row, 22, attr,
                         std::to_string(e.list[std::size_t(e.highlighted)].message_count));
}

// The conference's two limits in a small form; the values as the form left them.
struct Limits {
    long messages;
    long days;
    bool escaped;
};

// Turns the two numbers into four-character field texts, runs the form and converts the texts
// back. The values are filled in even after Esc, so `escaped` is the only sign of it.
Limits limits_form(kit::Kit& k, const CtlRecord& r, const std::string& title, long messages,
                   long days, int first_tag) {
    std::string m = format_number_field(messages, 4), d = format_number_field(days, 4);
    kit::help_push_current(k);
    int status = run_limits_form(k, r, title, m, d, first_tag);
    kit::help_pop(k);
    return {string_to_int(m), string_to_int(d), status == 1};
}

// Limits are stored in 16 bits. Without the clamp a plain cast would wrap, turning 65536 into 0;
// here 70000 becomes 65535 and -5 becomes 0.
std::uint16_t clamp16(long v) {
    return std::uint16_t(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
}

void sort_if_wanted(kit::Kit& k, ConferenceList& list, char conference_sort) {
    // The question is passed as a function, which leaves it to wants_sort to decide from
    // conference_sort whether the user is asked.
    bool sort = wants_sort(conference_sort, [&k] {
        std::string prompt = make_question(k, "Sort conferences alphabetically?");
        return ask_yes_no(k, prompt, 'Y', 103) == 'Y';
    });
    if (!sort)
        return;
    open_status_window(k, "[ Sorting Conferences ]");
    sort_conference_list(list, [&k](const std::string& s) { status_text(k, s); });
    close_status_window(k);
}

[[noreturn]] void end_with(ProgramScreen& screen, const std::string& text) {
    end_weldtune(screen, Ending::after_screen(text));
}

// A file's bytes (the names file's work copy, which the program made).
std::string whole_file(const TuneState& state, const std::string& path) {
    std::optional<std::string> text = dos::read_whole(state.os(), path);
    if (!text)
        fatal_error(state.program_screen(), file_error_text(path, errno));
    return *text;
}

// An empty file left by the opening is no configuration: weldpack would
// take it for an old one. Removed once the round ends, saved or not; what
// went wrong, or nothing.
std::string remove_empty_created_cfg(dos::Env& env, const ConferenceEditor& e) {
    // The tests run in order and stop at the first that holds: no file created, a size other than
    // 0 (an unknown size counts as 1, so the file is kept), or a successful deletion. Only a
    // failed deletion reaches the message, with errno still from it.
    const std::string& created = e.created_cfg;
    if (created.empty() || env.file_size(created).value_or(1) != 0 || env.delete_file(created))
        return "";
    return "Unable to delete " + created + ": " + std::strerror(errno) + ".";
}

}  // namespace

// Opens or starts the .CFG at `path`. Failures to open, write or read end the program; a damaged
// file is reported and the round goes on with the configuration that came back. An empty result
// makes edit_conferences return 0.
std::optional<BbsConfig> open_bbs_config(const TuneState& state, const std::string& path,
                                         const std::string& bbs_id, bool* created) {
    kit::Kit& k = state.screen();
    dos::Env& env = state.os();
    CfgOpening opening = open_cfg_file(env, path, bbs_id, [&k] {
        message_box(k, "Unable to convert CFG file!");
        std::string prompt = make_question(k, "Start a new CFG?");
        return ask_yes_no(k, prompt, 'Y', 0) == 'Y';
    });
    // Passed on before the failures are looked at, so the caller learns of a created file even
    // when no configuration comes back.
    if (created)
        *created = opening.created;
    switch (opening.failure) {
        case CfgOpenFailure::none:
            break;
        case CfgOpenFailure::cannot_open:
        case CfgOpenFailure::cannot_write:
            end_with(state.program_screen(), "Error opening file: " + path + "\n");
        case CfgOpenFailure::cannot_read:
            end_with(state.program_screen(),
                     std::string("Error reading BBS configuration file! (") +
                         std::strerror(opening.error) + ")\n");
        case CfgOpenFailure::damaged:
            message_box(k, opening.damage);
            break;
    }
    return opening.config;
}

void message_packets(TuneState& state) {
    dos::Env& env = state.os();
    kit::Kit& k = state.screen();
    const CtlRecord& r = state.control.record();
    for (;;) {
        std::string pattern = r.dest_path() + "*.Q??";
        int error = 0;
        if (env.find(pattern, false, &error).empty()) {
            open_status_window(k, pattern);
            // An empty result can mean no match or a directory that could not be read; `error`
            // tells which, and only the second shows the system's reason.
            if (error != 0) {
                status_text(k, "Unreadable directory " + r.dest_path());
                status_text2(k, std::string("(") + std::strerror(error) + ")");
            } else {
                status_text(k, "No QWK files found in Destination Path!");
            }
            kit::delay_ticks(k, 45);
            close_status_window(k);
            return;
        }
        kit::help_push(k, 100);
        auto packet = pick_file(k, r, pattern);
        kit::help_pop(k);
        // Esc in the picker is the normal way out of the loop.
        if (!packet)
            return;
        state.packet_path = *packet;

        PacketWork work(env);
        std::string why;
        // An unusable work directory ends the program, while a locked one only brings up a message
        // and returns to the caller. `why` holds the reason in both cases.
        switch (work.open(r.work_path(), why)) {
            case PacketWork::Refusal::none:
                break;
            case PacketWork::Refusal::directory:
                fatal_error(state.program_screen(), dir_error_text(why));
            case PacketWork::Refusal::locked:
                message_box(k, why);
                return;
        }
        open_status_window(k, "[ Processing ]");
        status_text(k, "Unpacking " + kit::name_cells(dos::name_part(state.packet_path)) + "...");
        // The command as the Utilities form left it.
        state.settings.dearchive_utility = r.dearchive_utility();
        // An empty string means success; otherwise it is the message to show, followed by what the
        // archiver printed.
        std::string unpacked =
            work.unpack(k, state.program_screen(), state.settings, state.packet_path);
        close_status_window(k);
        paint_desktop(k);
        if (!unpacked.empty()) {
            message_box(k, unpacked);
            show_program_output(k, env, work.output(), "[ Archiver output ]");
            return;
        }

        ConferenceEditor editor;
        // True whenever a configuration was opened, whether or not anything in it was changed, so
        // the save question follows each such round.
        if (edit_conferences(state, editor)) {
            std::string prompt =
                make_question(k, " Save " + editor.facts.current_bbs_id + " configuration?");
            if (ask_yes_no(k, prompt, 'Y', 102) == 'Y')
                save_bbs_files(state, editor);
        }
        if (std::string left = remove_empty_created_cfg(env, editor); !left.empty())
            message_box(k, left);
        // A names work copy not saved goes with the work directory.
        state.names_work_copy.clear();
        work.clear();
        state.cfg_path.clear();
    }
}

int edit_conferences(TuneState& state, ConferenceEditor& e) {
    kit::Kit& k = state.screen();
    const CtlRecord& r = state.control.record();
    e = ConferenceEditor{};
    // Cleared at the start so that an early return cannot leave the names path of the previous
    // packet behind for this one.
    state.names_path.clear();

    ControlDat dat;
    if (!dat.open(state.os(), r.work_path()))
        fatal_error(state.program_screen(), file_error_text(dat.path()));
    // The header has to be read first: its BBS ID leads to the proposed .CFG path, and its
    // declared count tells read_conferences how many to expect.
    e.facts = dat.read_header();

    std::string buffer = proposed_cfg_path(r.cfg_path(), e.facts.current_bbs_id);
    if (!choose_cfg_file(k, state.control.record(), buffer, 110, e.facts.current_bbs_id))
        return 0;
    state.cfg_path = buffer;
    bool created = false;
    auto config = open_bbs_config(state, state.cfg_path, e.facts.current_bbs_id, &created);
    // Recorded before the test for a missing configuration, because message_packets removes an
    // empty created file after either outcome.
    if (created)
        e.created_cfg = state.cfg_path;
    if (!config)
        return 0;
    e.config = std::move(*config);
    // A path that yields no names file leaves this empty, and F4 then answers with a message
    // instead of opening an editor.
    state.names_path = names_path_for(state.cfg_path).value_or("");

    open_status_window(k, "[ Reading CONTROL.DAT ]");
    e.list = dat.read_conferences(e.facts.declared_conferences,
                                  [&k](const std::string& s) { status_text(k, s); });
    close_status_window(k);
    if (e.list.empty()) {
        message_box(k, "No conferences listed in CONTROL.DAT!");
        // Returns 1 although there is nothing to list: the configuration is open, so
        // message_packets still offers to save it.
        return 1;
    }
    try {
        // conference_form looks entries up by conference number, not by list position: conference
        // 500 is at index 500 even if only ten are listed. The table must therefore reach the
        // highest number in the list.
        fit_to_listed_conferences(e.config, e.list);
    } catch (const std::bad_alloc&) {
        fatal_error(state.program_screen(), "Insufficient memory available!");
    }

    if (!mark_indexed_conferences(state.os(), r.work_path(), e.list))
        fatal_error(state.program_screen(), "Invalid NDX file!");
    paint_desktop(k);
    format_conference_texts(e.list);
    sort_if_wanted(k, e.list, state.settings.conference_sort);

    // Built after sorting, so that an index chosen in the window is also the index in e.list.
    // Reordering the list from here on would attach the limits to the wrong conference.
    std::vector<std::string> items;
    for (const auto& node : e.list)
        items.push_back(node.text);
    e.highlighted = 0;

    // The handlers hold references to the editor, which lives for one round only, so both keys
    // must be cleared before this function returns.
    kit::set_hot_key(k, kit::key::F3, [&k, &r, &e] { bulk_set(k, r, e); });
    kit::set_hot_key(k, kit::key::F4, [&state, &e] { edit_names_file(state, e); });
    kit::help_push(k, 101);
    for (;;) {
        int chosen = pick_conference(
            k, r, items, e.highlighted,
            [&] {
                kit::set_window_title(k, e.facts.bbs_title, 2, r.byte(CtlRecord::kTitleColor));
                // The window has just been drawn anew and its frame carries no count, so the next
                // show_message_count must not skip the entry it showed last.
                e.shown_count_index = -1;
            },
            [&](int index) {
                e.highlighted = index;
                show_message_count(k, e);
            });
        if (chosen == -1)
            break;
        // Remembered so that the list opens again on the same entry once the form is closed.
        e.highlighted = chosen;
        conference_form(k, r, e);
    }
    // pick_conference does not act on a kit failure itself, as run_built_menu does, so a status
    // above 1 is caught here after the loop.
    if (kit::status(k) > 1)
        kit::kit_fatal(k);
    kit::help_pop(k);
    kit::clear_hot_key(k, kit::key::F4);
    kit::clear_hot_key(k, kit::key::F3);
    // Only the list is dropped; the facts, the configuration and the created path are still needed
    // for saving and tidying up.
    e.list.clear();
    return 1;
}

void conference_form(kit::Kit& k, const CtlRecord& r, ConferenceEditor& e) {
    if (e.highlighted < 0 || e.highlighted >= int(e.list.size()))
        return;
    const ConferenceNode& node = e.list[std::size_t(e.highlighted)];
    // A number outside the table has no entry to edit, so choosing such a conference does nothing
    // and the list comes back.
    if (node.number < 0 || node.number >= int(e.config.conferences.size()))
        return;
    ConferenceEntry& entry = e.config.conferences[std::size_t(node.number)];
    // The form's frame holds 40 characters of title: a longer name ends in
    // "..." there, and the title keeps its brackets.
    std::string name = trimmed(node.text);
    // The brackets and their spaces take 4 of the 40 characters, leaving 36 for the name. A name
    // of 50 is cut to its first 33 plus the three dots, which makes 36 again.
    if (name.size() > 36)
        name = name.substr(0, 33) + "...";
    Limits l = limits_form(k, r, "[ " + name + " ]", entry.max_messages, entry.max_age_days, 90);
    // `entry` refers into e.config, so the new limits count at once for this round; the file
    // changes only in save_bbs_files.
    entry.max_messages = clamp16(l.messages);
    entry.max_age_days = clamp16(l.days);
}

void bulk_set(kit::Kit& k, const CtlRecord& r, ConferenceEditor& e) {
    // The form starts from fixed values, 200 messages and 30 days, not from those of any
    // conference. Its tags 92 and 93 follow the 90 and 91 of the single form.
    Limits l = limits_form(k, r, "[ Bulk Set Maximums ]", 200, 30, 92);
    if (l.escaped)
        return;
    // The fixed text takes 43 characters and a 64-bit long at most 20, so the longest question, 83
    // characters and the NUL, fits.
    char question[96];
    std::snprintf(question, sizeof question, "Set all conferences to %ld messages and %ld days?",
                  l.messages, l.days);
    std::string prompt = make_question(k, question);
    if (ask_yes_no(k, prompt, 'Y', 94) != 'Y')
        return;
    set_every_conference(e.config, {clamp16(l.messages), clamp16(l.days)});
}

void save_bbs_files(TuneState& state, const ConferenceEditor& e) {
    kit::Kit& k = state.screen();
    std::string buffer = state.cfg_path;
    // Cancelling here saves neither the configuration nor the names file.
    if (!choose_cfg_file(k, state.control.record(), buffer, 113, e.facts.current_bbs_id))
        return;
    state.cfg_path = buffer;
    if (!store_bbs_config(state.os(), state.cfg_path, e.config)) {
        std::string text = "Error opening file: " + state.cfg_path + "\n";
        // end_with does not return, so the clean-up in message_packets would never run; an empty
        // file created this round is removed here, and a failure to do so is added to the text.
        if (std::string why = remove_empty_created_cfg(state.os(), e); !why.empty())
            text += why + "\n";
        end_with(state.program_screen(), text);
    }
    // Empty unless the names file was edited this round and the editor ended with code 0.
    if (state.names_work_copy.empty())
        return;
    // Derived from the path just chosen, not from state.names_path, so a configuration saved under
    // another name takes its names file along.
    if (auto names = names_path_for(state.cfg_path)) {
        std::string prompt = make_question(k, " Save " + *names + " names file?");
        if (ask_yes_no(k, prompt, 'Y', 95) == 'Y') {
            // Written beside and renamed into place: a save cut short
            // leaves the old names file.
            std::string text = whole_file(state, state.names_work_copy);
            if (!state.os().write_replacing(*names, text.data(), text.size()))
                fatal_error(state.program_screen(), file_error_text(*names, errno));
        }
    }
    // The work copy goes with the work directory if it stays now.
    (void)state.os().delete_file(state.names_work_copy);
    state.names_work_copy.clear();
}

void edit_names_file(TuneState& state, const ConferenceEditor& e) {
    kit::Kit& k = state.screen();
    const CtlRecord& r = state.control.record();
    if (state.names_path.empty()) {
        message_box(k, "A configuration without .CFG has no names file!");
        return;
    }
    dos::Env& env = state.os();
    const std::string editor_command = text_editor_command(env, r.text_editor());
    if (editor_command.empty()) {
        message_box(k,
                    "No text editor: fill in Text Editor in Utilities, or set VISUAL or EDITOR.");
        return;
    }
    std::string copy = names_work_copy(r.work_path(), state.names_path);
    // With no names file yet, the work copy starts from a default text made with the user's name;
    // the real file is not created until the user agrees to save it.
    if (!env.exists(state.names_path)) {
        dos::File file = env.create(env.creation_path(copy));
        std::string text = default_names_text(e.facts.user_name);
        bool written = file && file.write(text.data(), text.size()).ok();
        // The close comes first in the condition so that it runs even after a failed write. Its
        // result counts too, since a write error may only show up on closing.
        if (file)
            written = file.close().ok() && written;
        if (!written) {
            message_box(k, "Unable to create names file!");
            return;
        }
    } else {
        // This reading only serves to warn: an unreadable or damaged text brings up a message, and
        // the copy is still attempted. Only a failed copy stops the edit.
        DosTextReader names;
        Status read = names.open(env, state.names_path);
        if (read.kind() == Failure::read)
            message_box(k, read.text());
        else if (!is_names_text(names.text()))
            message_box(k, damaged_names_text(state.names_path));
        if (Status copied = copy_file(env, state.names_path, env.creation_path(copy));
            !copied.ok()) {
            message_box(k, copied.text());
            return;
        }
    }
    // The path is quoted because the shell splits the line at spaces; the editor command is not,
    // so it can carry arguments of its own.
    ChildResult run = run_shell(k, env, state.settings, editor_command + " " + shell_quote(copy));
    if (run.ending)
        end_weldtune(state.program_screen(), *run.ending);
    // A nonzero exit code counts as a failed edit: the copy is deleted and its path cleared, so
    // save_bbs_files will not offer it.
    if (run.code != 0) {
        message_box(k, "Unable to run text editor!");
        (void)env.delete_file(copy);  // in the work directory, emptied with it
        state.names_work_copy.clear();
        return;
    }
    // Set only after the editor has ended well; this path is what makes save_bbs_files ask about
    // the names file.
    state.names_work_copy = copy;
    (void)delete_matching(env, r.work_path(), "*.bak");  // the editor's backups, if it left any
}

}  // namespace weld

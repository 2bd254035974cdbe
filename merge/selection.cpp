/*
 * Fills the run state with the configuration and the packets a merge works on. The choosers look
 * for matching files first, so an empty or unreadable directory gets a short notice and no dialog;
 * otherwise the file chooser opens and its answer goes into an optional in the state. Choosing a
 * configuration first discards the loaded one, then ends in load_configuration, which agenda mode
 * reaches without any dialog.
 */
#include "merge/selection.h"

#include <cstring>

#include "dos/dos.h"
#include "dos/env.h"
#include "kit/kit.h"
#include "merge/actions.h"
#include "merge/ending.h"
#include "services/choose_file.h"
#include "services/windows.h"

namespace weld {

namespace {

// Shows that a directory has no files of the kind for about 2.5 seconds,
// with a second line of advice when there is one.
void show_no_files(kit::Kit& k, const std::string& pattern, const std::string& message,
                   const std::string& advice = "") {
    open_status_window(k, pattern);
    status_text(k, message);
    if (!advice.empty())
        status_text2(k, advice);
    // At the DOS rate of about 18.2 ticks a second, 45 ticks last 45 / 18.2 = 2.47 seconds.
    kit::delay_ticks(k, 45);
    close_status_window(k);
}

// Says that `directory` could not be listed, with the system's reason.
void show_unreadable(kit::Kit& k, const std::string& pattern, const std::string& directory,
                     int error) {
    show_no_files(k, pattern, "Unreadable directory " + directory,
                  std::string("(") + std::strerror(error) + ")");
}

}  // namespace

// The file name must be set before the call, as it is dereferenced without a test. The flag stays
// false until the load has succeeded, and a failed load does not come back from fatal_error.
void load_configuration(dos::Env& env, RunState& state) {
    state.cfg_loaded = false;
    if (Status loaded = load_bbs_config(env, *state.cfg_file_name, state.config, state.names);
        !loaded.ok())
        fatal_error(state.program_screen(), loaded.text());
    state.cfg_loaded = true;
}

void choose_packet(dos::Env& env, kit::Kit& k, const std::string& directory,
                   const std::string& no_files_message, std::optional<std::string>& field,
                   const std::string& title, int help_category) {
    // The directory must end in its separator, since the wildcard is appended as it is.
    std::string pattern = directory + "*.Q??";
    int error = 0;
    // An empty result has two meanings, told apart by `error`: zero means that nothing matched,
    // otherwise the directory could not be listed.
    if (env.find(pattern, false, &error).empty()) {
        if (error != 0)
            show_unreadable(k, pattern, directory, error);
        else
            show_no_files(k, pattern, no_files_message);
        // With nothing to choose from, `field` keeps an earlier choice; cancelling the chooser
        // below clears it.
        return;
    }
    std::string buffer = directory;
    if (choose_file(k, title, buffer, directory, "Q??", help_category)) {
        field = buffer;
    } else {
        field.reset();
    }
}

void choose_configuration(RunState& state) {
    // Cleared before any early return, so that a cancelled or impossible choice leaves no
    // configuration marked as loaded.
    state.cfg_loaded = false;
    state.config = BbsConfig();
    free_names_list(state.names);
    if (!state.agenda_mode) {
        std::string cfg_path = state.ctl.cfg_path();
        std::string pattern = cfg_path + "*.CFG";
        int error = 0;
        if (state.os().find(pattern, false, &error).empty()) {
            if (error != 0)
                show_unreadable(state.screen(), pattern, cfg_path, error);
            else
                show_no_files(state.screen(), pattern, "No CFG files found in Configuration Path!",
                              "Make one with Weldtune: Message Packets, then a packet of the BBS.");
            return;
        }
        // From here a cancel leaves no file name, while the return above keeps the earlier one.
        state.cfg_file_name.reset();
        std::string buffer = cfg_path;
        kit::help_push(state.screen(), 10);
        int chosen =
            choose_file(state.screen(), "[ BBS Configuration File ]", buffer, cfg_path, "CFG", 10);
        // Popped before the answer is tested, so that a cancel does not leave this help category
        // pushed.
        kit::help_pop(state.screen());
        if (!chosen)
            return;
        state.cfg_file_name = buffer;
    }
    // In agenda mode the name must already be in the state, as nothing above sets it.
    load_configuration(state.os(), state);
}

void choose_destination_packet(RunState& state) {
    choose_packet(state.os(), state.screen(), state.ctl.dest_path(),
                  "No QWK files found in Destination Path!", state.dest_packet,
                  "[ Destination QWK File ]", 11);
}

void choose_source_packet(RunState& state) {
    choose_packet(state.os(), state.screen(), state.ctl.source_path(),
                  "No QWK files found in Source Path!", state.source_packet, "[ Source QWK File ]",
                  12);
}

}  // namespace weld

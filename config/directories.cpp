/*
 * Checks the directories named in the control record and saves the record. examine_directory only
 * classifies a path; confirm_directory turns the class into a message or an offer to create the
 * directory. save_control puts three directories through that, then stores the record while
 * holding a lock. The remaining functions make paths absolute and word the messages about long or
 * relative directories.
 */
#include "config/directories.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "config/ending.h"
#include "config/tune_state.h"
#include "dos/dos.h"
#include "dos/env.h"
#include "dos/names.h"
#include "kit/kit.h"
#include "services/run_locks.h"
#include "services/settings.h"
#include "services/windows.h"

namespace weld {

namespace {

// `letter` must be upper case, as the lower-case form is computed from it; the path must use a
// forward slash, as in "A:/".
bool is_drive_root(const std::string& path, char letter) {
    return path.size() == 3 && (path[0] == letter || path[0] == letter - 'A' + 'a') &&
           path.substr(1) == ":/";
}

}  // namespace

DirectoryState examine_directory(dos::Env& env, const std::string& path) {
    // An empty path counts as usable, so a directory left blank raises no message.
    if (path.empty())
        return DirectoryState::usable;
    int floppies = kit::read_equipment();
    if (is_drive_root(path, 'A'))
        return floppies >= 1 ? DirectoryState::usable : DirectoryState::no_floppy;
    if (is_drive_root(path, 'B'))
        return floppies >= 2 ? DirectoryState::usable : DirectoryState::no_second_floppy;
    // Must follow the tests for A and B: whatever other three-character drive root gets here, such
    // as "C:/", is refused without a look at the disk.
    if (path.size() == 3 && path.substr(1) == ":/")
        return DirectoryState::invalid_drive;
    // The final slash has to go before the tests, because a path such as "notes/" fails to resolve
    // when "notes" is a plain file, and would be reported as missing instead of as not a
    // directory.
    std::string bare = dos::without_slash(path);
    if (env.is_directory(bare))
        return DirectoryState::usable;
    if (env.exists(bare))
        return DirectoryState::not_directory;
    return DirectoryState::missing;
}

bool is_root_directory(const std::string& path) {
    if (path == "/")
        return true;
    if (path.empty() || path[0] != '/')
        return false;
    char resolved[PATH_MAX];
    // realpath follows links and "..", so "/tmp/.." is recognised as the root. It fails for a path
    // that does not exist, which then counts as not the root.
    return realpath(path.c_str(), resolved) && std::string(resolved) == "/";
}

std::string absolute_path(dos::Env& env, const std::string& path) {
    std::string full =
        !path.empty() && path.front() == '/' ? path : dos::join(env.current_directory(), path);
    // Works on the text alone: "/bbs/x/../cfg" becomes "/bbs/cfg" whether or not it exists, and
    // links are not followed.
    std::string normal = std::filesystem::path(full).lexically_normal().string();
    return normal.empty() ? "/" : normal;
}

std::string control_file_home(dos::Env& env, const std::string& ctl_path) {
    return dos::with_slash(absolute_path(env, dos::dir_part(ctl_path)));
}

bool fits_directory_field(const std::string& dir) {
    // The comparison is strict, so the longest directory accepted is one byte less than the
    // field's width.
    return dir.size() < CtlRecord::kPathWidth;
}

std::string too_long_directory_text(const std::string& name, const std::string& dir) {
    return name + ": " + std::to_string(dir.size()) +
           " bytes, but WELDPACK.CTL holds directories of at most " +
           std::to_string(CtlRecord::kPathWidth - 1) +
           " bytes. Give it relative to the directory of WELDPACK.CTL, or a shorter path: " + dir;
}

std::string full_directory_field_text(const std::string& name) {
    // Two less than the width, where the limit below is one less: the final "/" that is still to
    // be added takes the other byte.
    return name + " takes " + std::to_string(CtlRecord::kPathWidth - 2) +
           " characters: WELDPACK.CTL holds directories of at most " +
           std::to_string(CtlRecord::kPathWidth - 1) +
           " bytes, the final \"/\" included. Give it relative to the directory of "
           "WELDPACK.CTL, or a shorter path.";
}

std::string relative_directories_text(const CtlRecord& r, const std::string& home) {
    std::string names;
    for (std::size_t offset : {CtlRecord::kDestPath, CtlRecord::kSourcePath, CtlRecord::kWorkPath,
                               CtlRecord::kCfgPath}) {
        std::string dir = r.text(offset, CtlRecord::kPathWidth);
        // Blank fields are passed over, so the text names only directories that are set and do not
        // start at the root.
        if (dir.empty() || dir.front() == '/')
            continue;
        names += (names.empty() ? "" : ", ") + dir;
    }
    if (names.empty())
        return "";
    return "WELDPACK.CTL holds relative directories (" + names +
           "): they are taken from its own directory, " + home + ".";
}

// Returns 1 when the path may stand and 0 after a message that it cannot be used.
int confirm_directory(kit::Kit& k, dos::Env& env, const std::string& path, int help_category) {
    switch (examine_directory(env, path)) {
        case DirectoryState::usable:
            return 1;
        case DirectoryState::no_floppy:
            message_box(k, "No floppy drives installed!");
            return 0;
        case DirectoryState::no_second_floppy:
            message_box(k, "Second foppy drive not installed!");
            return 0;
        case DirectoryState::invalid_drive:
            message_box(k, "Invalid drive!");
            return 0;
        case DirectoryState::missing: {
            std::string prompt = make_question(k, "Create directory " + path + "?");
            // Declining is no failure: the path is accepted although the directory does not exist.
            if (ask_yes_no(k, prompt, 'Y', help_category) != 'Y')
                return 1;
            if (!env.make_directory(dos::without_slash(path))) {
                message_box(k, "Unable to create directory " + path + ".");
                return 0;
            }
            return 1;
        }
        case DirectoryState::not_directory: {
            // The path without its final "/", a blank, and the words.
            std::string shown = path;
            if (!shown.empty() && shown.back() == '/')
                shown.back() = ' ';
            else
                shown += ' ';
            message_box(k, shown + "is not a directory.");
            return 0;
        }
    }
    // Each state above returns by itself; this covers a value outside the enumeration.
    return 0;
}

void save_control(TuneState& state) {
    CtlRecord& r = state.control.record();
    dos::Env& env = state.os();
    kit::Kit& k = state.screen();
    // Tested before anything is asked or created, and the only directory check here that stops the
    // save.
    if (is_root_directory(r.work_path())) {
        message_box(k, "Work Path may not be a root directory!");
        return;
    }
    // The results are not used: these calls inform the user and may create directories, and the
    // save goes on whatever they return.
    confirm_directory(k, env, r.dest_path(), 105);
    confirm_directory(k, env, r.source_path(), 106);
    confirm_directory(k, env, r.cfg_path(), 107);
    // Another weldtune saving it at the same moment is told, not overwritten.
    const std::string& path = state.control.path();
    std::string why;
    // The lock is taken only after the questions above, so no other program is kept waiting while
    // the user answers, and it is held across the store. When it is not obtained, `why` holds the
    // reason and the file is left untouched.
    dos::HeldLock lock = take_lock(env, lock_beside(path), path, "weldtune", why);
    if (!lock.held()) {
        message_box(k, why + " The Weldpack configuration is not saved.");
        return;
    }
    if (Status stored = state.control.store(env); !stored.ok())
        fatal_error(state.program_screen(), stored.text());
    // Released before the last message, which would otherwise keep the lock until the user has
    // dismissed it.
    lock.release();
    // A relative directory means another one when the control file moves.
    if (std::string relative = relative_directories_text(r, control_file_home(env, path));
        !relative.empty())
        message_box(k, relative);
}

}  // namespace weld

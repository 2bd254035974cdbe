// Checks of the directories configured in the control record, and the save
// that checks them first.
#pragma once

#include <string>

#include "dos/env.h"
#include "formats/control_record.h"
#include "kit/kit.h"

namespace weld {

// What a configured directory (ending in "/") is on this machine.
enum class DirectoryState {
    usable,            // an existing directory, the root, or nothing configured
    no_floppy,         // "A:/" without a floppy drive
    no_second_floppy,  // "B:/" with fewer than two
    invalid_drive,     // another drive letter's root: there are no drives here
    missing,
    not_directory,
};
DirectoryState examine_directory(dos::Env& env, const std::string& path);

// True for the root directory, in any spelling that leads there ("/", "//",
// "/tmp/..").
bool is_root_directory(const std::string& path);

// `path` from the current directory, with "." and ".." taken out.
std::string absolute_path(dos::Env& env, const std::string& path);
// The directory of the control file at `ctl_path`, absolute, ending in "/":
// where its relative directories are taken from.
std::string control_file_home(dos::Env& env, const std::string& ctl_path);

// Whether a directory (with its final "/") fits a directory field of
// WELDPACK.CTL: at most 45 bytes.
bool fits_directory_field(const std::string& dir);
// Why `dir`, the directory of the field `name`, is refused, with the way out.
std::string too_long_directory_text(const std::string& name, const std::string& dir);
// Why the field of the directory `name` takes no more characters, with the
// way out.
std::string full_directory_field_text(const std::string& name);
// What the record's relative directories mean, naming them and where they are
// taken from (the control file's own directory, `home`); empty when every
// directory is absolute.
std::string relative_directories_text(const CtlRecord& record, const std::string& home);

// The user-facing check, on the kit given: reports a problem in a message
// box, offers to create a missing directory. 1 when usable, created or declined; 0 after a problem.
int confirm_directory(kit::Kit& k, dos::Env& env, const std::string& path, int help_category);

// Saves the control record unless the working path is the root directory;
// confirms the destination, source and CFG directories first.
struct TuneState;
void save_control(TuneState& state);

}  // namespace weld

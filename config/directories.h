// Checks of the directories configured in the control record, and the save
// that checks them first.
#pragma once

#include <string>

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
DirectoryState examine_directory(const std::string& path);

// True for the root directory, in any spelling that leads there ("/", "//",
// "/tmp/..").
bool is_root_directory(const std::string& path);

// The user-facing check: reports a problem in a message box, offers to create
// a missing directory. 1 when usable, created or declined; 0 after a problem.
int confirm_directory(const std::string& path, int help_category);

// Saves the control record unless the working path is the root directory;
// confirms the destination, source and CFG directories first.
void save_control();

}  // namespace weld

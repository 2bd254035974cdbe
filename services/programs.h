// Running the outside programs: the de-archiver that unpacks a packet, the
// archiver that packs one again, with the screen saved around each child and
// the start directory made current again afterwards.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dos/env.h"
#include "services/child_result.h"
#include "services/settings.h"

namespace kit {
class Kit;
}

namespace weld {

// 1 when at least one normal file matches directory + "/" + pattern (the "/"
// added only when the directory lacks it), else 0. A missing directory is 0.
int file_exists(dos::Env& env, const std::string& directory, const std::string& pattern);

// A child program to run, as a value: the command text with its arguments
// (as a window shows it), its words, the program first, and the file its
// standard output and error go to (emptied at the run; empty: the terminal).
struct Command {
    std::string text;
    std::vector<std::string> words;
    std::string output;
};

// Splits a command into the words of a run: runs of characters other than
// blank, no quoting, tabs ordinary; each of `arguments` (paths) then follows
// as one word, whatever it holds. No limit of length or words is set here
// (the system's own, if ever reached, is told when the child cannot start,
// by the system's name for it).
Command build_argument_list(const std::string& command,
                            const std::vector<std::string>& arguments = {});

// Runs the command. Without an output file: the screen saved to
// WELDSAVX.SCN, the terminal handed to the child, the screen restored. With
// one: the screen stays as it is and the child's standard output and error
// go to that file. Swapped or not as the settings say; then their start
// directory is made current again.
ChildResult run_program(kit::Kit& k, dos::Env& env, const ServiceSettings& settings,
                        const Command& command);

// The last lines (at most `count`, empty ones left out) of a children's
// output file as the last child left it; control characters shown as '.'.
// None for an empty path or a file not there.
std::vector<std::string> program_output_tail(dos::Env& env, const std::string& output,
                                             std::size_t count);
// An error window with the title and the output's last lines, waiting for a
// key; nothing when there is no output.
void show_program_output(kit::Kit& k, dos::Env& env, const std::string& output,
                         const std::string& title);

// The settings' de-archiver: dearchive_utility, packet, target directory
// (with its trailing "/") and, when not empty, the extra text (each one
// word), its output to `output` (empty: the terminal). Returns how the
// child ended (code 0 success). Reports nothing.
ChildResult run_dearchiver(kit::Kit& k, dos::Env& env, const ServiceSettings& settings,
                           const std::string& directory, const std::string& packet,
                           const std::string& extra, const std::string& output = {});

// The settings' archiver: archive_utility, packet, then directory and
// pattern run together (each one word). A failure is shown in two message
// boxes (the command line, then the result, or why it could not run) before
// the result is returned, unless the program must end (`ending`).
ChildResult run_archiver(kit::Kit& k, dos::Env& env, const ServiceSettings& settings,
                         const std::string& packet, const std::string& directory,
                         const std::string& pattern, const std::string& output = {});

}  // namespace weld

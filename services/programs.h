// Running the outside programs: the de-archiver that unpacks a packet, the
// archiver that packs one again, with the screen saved around each child and
// the start directory made current again afterwards.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dos/env.h"

namespace weld {

// 1 when at least one normal file matches directory + "/" + pattern (the "/"
// added only when the directory lacks it), else 0. A missing directory is 0.
int file_exists(dos::Env& env, const std::string& directory, const std::string& pattern);

// Splits a command into the words of the next run: runs of characters other
// than blank, no quoting, tabs ordinary; each of `arguments` (paths) then
// follows as one word, whatever it holds. No limit of length or words is
// set here (the system's own, if ever reached, is told when the child
// cannot start, by the system's name for it). Result 1.
int build_argument_list(const std::string& command, const std::vector<std::string>& arguments = {});

// The command text and words of the run being prepared (empty once
// run_program has released them, or after a refused command).
const std::string& program_command();
const std::vector<std::string>& program_arguments();

// Runs the command last given to build_argument_list. Without an output
// file: the screen saved to WELDSAVX.SCN, the terminal handed to the child,
// the screen restored. With one (set_program_output): the screen stays as it
// is and the child's standard output and error go to that file. Then the
// start directory is made current again. Returns the child's exit code, 128 +
// the signal that killed it, or -1 when it cannot be started.
int run_program(dos::Env& env);

// Where the children's standard output and error go from now on: a file,
// emptied at each run; empty to hand them the terminal.
void set_program_output(const std::string& path);
const std::string& program_output();
// The last lines (at most `count`, empty ones left out) of the output file
// as the last child left it; control characters shown as '.'.
std::vector<std::string> program_output_tail(dos::Env& env, std::size_t count);
// "Unable to run <program>: <reason>" when the last run could not be started
// or its command was refused; empty when it ran.
const std::string& start_failure();
// An error window with the title and the output's last lines, waiting for a
// key; nothing when there is no output.
void show_program_output(dos::Env& env, const std::string& title);

// The configured de-archiver: dearchive_utility, packet, target directory
// (with its trailing "/") and, when not empty, the extra text (each one
// word). Returns the child's result (0 success); a refused command gives -1.
// Reports nothing.
int run_dearchiver(dos::Env& env, const std::string& directory, const std::string& packet,
                   const std::string& extra);

// The configured archiver: archive_utility, packet, then directory and
// pattern run together (each one word). A failure is shown in two message
// boxes (the command line, then the result, or why it could not run) before
// the result is returned.
int run_archiver(dos::Env& env, const std::string& packet, const std::string& directory,
                 const std::string& pattern);

}  // namespace weld

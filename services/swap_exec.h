// Running a child with the program swapped out of memory (the option "Swap
// during shell"): the program's image moves to a swap file in the current
// directory (or to XMS or EMS memory where the model has them), the child
// runs, and the image comes back.
#pragma once

#include <string>

#include "dos/env.h"
#include "services/child_result.h"
#include "services/settings.h"

namespace kit {
class Kit;
}

namespace weld {

// The swap file of this run: the current directory and "WSWP" followed by
// the last four digits of the process's number, the same for the whole run.
std::string swap_file_name(dos::Env& env);

// Runs the command swapped: the program is its text up to the first blank,
// found as the programs' own files are found (also in the directory named by
// VORKDIR) and started directly -- no interpreter, no extension added -- in
// the start directory, with the rest of the text as its arguments. With an
// output file the child's standard output and error go there and the screen
// stays the program's; without one the child gets the terminal, and the
// hint, when not empty, is written there first.
// The code is the child's exit code as a signed byte (128 to 255 come back
// as -128 to -1). A child that cannot be started is told in the error window
// ("EXEC call failed.  DOS error is: " and the reason) and gives -1, as does
// a copy that no medium takes ("Unable to save program."), with the failure
// "Unable to run PROGRAM: REASON" (the program as the command names it); a
// reason without a text of its own comes back as the exit code. When memory cannot be given
// back to the system (Ending::error "Unable to shrink DOS memory block.") or
// the program's copy cannot be read back (Ending::program_lost) the run says
// how the program must end. The settings give the start directory and the
// program's model machine, which the image moves out of and back into;
// without a machine nothing runs, swapped or not, and the program must end
// (Ending::error "Unable to swap: the program has no machine to swap out of.").
ChildResult swap_exec(kit::Kit& k, dos::Env& env, const ServiceSettings& settings,
                      const std::string& command, const std::string& output = "",
                      const std::string& hint = "");

// True when swap_exec can give the command's argument text whole: a swapped
// child gets at most 127 characters, and a cut text would name other files.
// The callers run a longer one unswapped.
bool swap_fits(const std::string& command);

}  // namespace weld

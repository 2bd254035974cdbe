// Running a command through the command interpreter (COMSPEC, else /bin/sh)
// with the screen saved around it; the text editor of a names file runs so.
#pragma once

#include <string>

#include "dos/env.h"
#include "services/child_result.h"
#include "services/settings.h"

namespace kit {
class Kit;
}

namespace weld {

// The text as one word for the POSIX shell: in single quotes, each quote
// inside written as '\''. Paths that reach a command line go through it, so
// a name taken from a packet can never choose what the shell runs.
std::string shell_quote(const std::string& text);

// The text editor to run: the configured command when it is not blank, else
// $VISUAL, else $EDITOR (each taken when not blank); empty when there is none.
std::string text_editor_command(dos::Env& env, const std::string& configured);

// Runs the command with the screen saved to WELDSAVX.SCN around it, then
// makes the start directory current again. Returns the command's exit code,
// or -1 when the interpreter cannot be started; and how the program must end
// when it cannot go on after a swapped run. Swapped or not as the settings
// say.
ChildResult run_shell(kit::Kit& k, dos::Env& env, const ServiceSettings& settings,
                      const std::string& command);

// The same without touching the screen: the "Type EXIT" hint when the command
// is the interpreter itself, the interpreter given "-c" and the command.
int run_in_interpreter(dos::Env& env, const std::string& command);

}  // namespace weld

// The log of an unattended run, which agenda lines and merge jobs both write.
#pragma once

#include <string>

#include "dos/env.h"
#include "merge/run_state.h"

namespace weld {

// Opens a log for appending (an existing file of the name in another letter
// case is used); child programs never inherit it. -1 when it fails.
int open_log(dos::Env& env, const std::string& path);

// The log: entries go to the open log file, flushed at once, or to standard
// error when no log file could be opened or the entry could not be
// written. Texts end in "\n", written as the CR LF of a DOS text file.
void log_text(RunState& state, const std::string& text);

}  // namespace weld

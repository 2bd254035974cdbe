// The log of an unattended run, which agenda lines and merge jobs both write.
#pragma once

#include <string>

#include "dos/env.h"
#include "merge/run_state.h"

namespace weld {

// Opens a log for appending (an existing file of the name in another letter
// case is used); child programs never inherit it. Only a regular file, or a
// symbolic link to one, is taken: a FIFO, a device or a directory under the
// name is refused at once, never waited on. No file when it fails, with `why`
// (when given) saying so in a sentence that starts with the name.
dos::File open_log(dos::Env& env, const std::string& path, std::string* why = nullptr);

// The run's first log, WELDPACK.LOG: when it cannot be opened, why is said
// on standard error, where its entries then go.
dos::File open_run_log(dos::Env& env);

// Closes the open log file, if there is one. The entries were written at
// once, but a close can still report a failing device: false with errno then.
bool close_log(RunState& state);

// The log: entries go to the open log file, flushed at once, or to standard
// error when no log file could be opened or the entry could not be
// written. Texts end in "\n", written as the CR LF of a DOS text file.
// True when the entry is in the log file.
bool log_text(RunState& state, const std::string& text);

// A failure that ends a job or the run: in the log and on standard error,
// once on each.
void log_failure(RunState& state, const std::string& text);

}  // namespace weld

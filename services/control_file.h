// WELDPACK.CTL at the programs' start: the merge program's load, and the
// record's colours, options and commands handed to the shared services.
#pragma once

#include "formats/control_record.h"
#include "kit/kit.h"
#include "services/settings.h"

namespace dos {
class Env;
}

namespace weld {

// The record's option bytes and archiver commands as the shared services
// take them (no start directory yet).
ServiceSettings service_settings_from(const CtlRecord& record);
// The record's colour and line bytes, the look of the program's windows.
kit::Look window_look(const CtlRecord& record);

// A start-up failure before any window: its text on standard output (a
// damaged file's also on standard error, where an unattended run's caller
// sees it), then exit code 1.
[[noreturn]] void end_at_start(const Status& failure);

// Where the relative directories of the control file at `path` are taken
// from: its own directory when that is not the current one (found along PATH
// or through WELDDIR), the current directory as before when it is.
void take_directories_from(dos::Env& env, const std::string& path, CtlRecord& record);

// The merge program's load: locates WELDPACK.CTL, reads and checks it and
// the directories; on failure prints the message on standard output (a
// damaged file also on standard error) and ends with exit code 1. Fills
// `record` with its option bytes defaulted.
void load_control_file(dos::Env& env, CtlRecord& record);

}  // namespace weld

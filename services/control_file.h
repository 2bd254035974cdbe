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

// Where the relative directories of the control file at `path` are taken
// from: its own directory when that is not the current one (found along PATH
// or through WELDDIR), the current directory as before when it is.
void take_directories_from(dos::Env& env, const std::string& path, CtlRecord& record);

// The merge program's load: locates WELDPACK.CTL, reads and checks it and
// the directories. Fills `record` with its option bytes defaulted; a failure
// holds the text the program ends with (Ending::at_start).
Status load_control_file(dos::Env& env, CtlRecord& record);

}  // namespace weld

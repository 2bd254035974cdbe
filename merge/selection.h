// Choosing the BBS configuration and the two packets of a merge.
#pragma once

#include <optional>
#include <string>

#include "merge/run_state.h"

namespace dos {
class Env;
}

namespace kit {
class Kit;
}

namespace weld {

// Loads state.cfg_file_name into state.config and state.names; every failure
// ends the program with its message. Sets cfg_loaded.
void load_configuration(dos::Env& env, RunState& state);

// Lets the user choose a packet matching "*.Q??" in `directory` into `field`,
// on the kit given.
void choose_packet(dos::Env& env, kit::Kit& k, const std::string& directory,
                   const std::string& no_files_message, std::optional<std::string>& field,
                   const std::string& title, int help_category);

}  // namespace weld

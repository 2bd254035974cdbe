// Opening a BBS's configuration for editing: a new one, the current version,
// or the older version converted at once; and making its table cover every
// conference of the packet.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "config/conference_list.h"
#include "dos/env.h"
#include "formats/bbs_config.h"
#include "kit/kit.h"

namespace dos {
class Env;
}

namespace weld {

enum class CfgOpenFailure { none, cannot_open, cannot_read, cannot_write, damaged };

struct CfgOpening {
    std::optional<BbsConfig> config;  // nothing: declined or failed
    CfgOpenFailure failure = CfgOpenFailure::none;
    std::string damage;    // for `damaged`: what is wrong, naming the file
    bool created = false;  // the file did not exist and was created empty
    int error = 0;         // errno of a failure to open, read or write
};

// Opens (creating when missing) the file at `path`. A file of an unknown
// version is offered as a new configuration through `start_new` (true: start
// one, written at once). A converted or new-started file is written in the
// current form at once. `bbs_id` is the packet's BBS ID, cut to 8 characters.
CfgOpening open_cfg_file(dos::Env& env, const std::string& path, const std::string& bbs_id,
                         const std::function<bool()>& start_new);

// The screen side (with the editor), on the state's screen: "Unable to convert CFG file!" and
// "Start a new CFG?" for an unknown version; a failure prints "Error opening file: %s\n" or "Error
// reading BBS configuration file! (<the system's reason>)\n" and ends the program with exit code 1.
// `created` (when given) tells whether the file was created empty.
struct TuneState;
std::optional<BbsConfig> open_bbs_config(const TuneState& state, const std::string& path,
                                         const std::string& bbs_id, bool* created = nullptr);

// Makes the table cover every listed conference, in whatever order they are
// listed: a new configuration gets 200 messages and 30 days everywhere, an
// existing one keeps its entries and gets 0 and 0 for the added ones.
void fit_to_listed_conferences(BbsConfig& config, const ConferenceList& list);

// Every entry of the table, listed in the packet or not, keeps `limits`.
void set_every_conference(BbsConfig& config, ConferenceEntry limits);

}  // namespace weld

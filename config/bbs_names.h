// Names Weldtune derives for one BBS: the BBS ID as the configuration file
// stores it, the proposed configuration file, the names file beside it, its
// work copy, and the content of a new names file.
#pragma once

#include <optional>
#include <string>

namespace weld {

// At most 8 characters of the BBS ID are stored in a configuration.
constexpr std::size_t kStoredBbsIdWidth = 8;
std::string stored_bbs_id(const std::string& bbs_id);

// cfg_dir + the stored BBS ID + ".CFG", with every character that cannot
// stand in a file name (a "/", blanks and control characters, the characters
// a file-name field refuses, a leading ".") replaced by "_".
std::string proposed_cfg_path(const std::string& cfg_dir, const std::string& bbs_id);

// The names file of a configuration: the extension ".CFG" (any case) of its
// file name replaced by ".NMS"; nothing for a file name without it (then it
// has no names file).
std::optional<std::string> names_path_for(const std::string& cfg_path);

// The work copy of a names file: work_dir + the names file's bare name.
std::string names_work_copy(const std::string& work_dir, const std::string& names_path);

// A new names file: "EVERYONE, 0", "ALL" and the user's name, each ending in
// CR LF.
std::string default_names_text(const std::string& user_name);

}  // namespace weld

/*
 * Builds, by string work alone, the names that hang on a BBS ID: the configuration path comes from
 * the ID, and the names file and its work copy follow from that path. Directories are joined by
 * plain concatenation, so they must arrive with their final slash.
 */
#include "config/bbs_names.h"

#include <cstring>

#include "dos/dos.h"
#include "formats/names_file.h"

namespace weld {

namespace {

bool unfit_for_file_name(unsigned char c) {
    // The first test also catches a zero byte, which strchr would otherwise find as the string's
    // terminator.
    return c <= 0x20 || c == 0x7F || std::strchr("\"*?;,=+<>|/\\[]:", c) != nullptr;
}

}  // namespace

std::string stored_bbs_id(const std::string& bbs_id) {
    return bbs_id.substr(0, kStoredBbsIdWidth);
}

std::string proposed_cfg_path(const std::string& cfg_dir, const std::string& bbs_id) {
    std::string name = stored_bbs_id(bbs_id);
    // An ID of "A/B C" gives "A_B_C.CFG".
    for (auto& c : name) {
        if (unfit_for_file_name(static_cast<unsigned char>(c)))
            c = '_';
    }
    if (!name.empty() && name[0] == '.')
        name[0] = '_';
    return cfg_dir + name + ".CFG";
}

std::optional<std::string> names_path_for(const std::string& cfg_path) {
    // The same names file the merge program reads.
    std::string names = names_file_path(cfg_path);
    if (names.empty())
        return std::nullopt;
    return names;
}

std::string names_work_copy(const std::string& work_dir, const std::string& names_path) {
    return work_dir + dos::name_part(names_path);
}

std::string default_names_text(const std::string& user_name) {
    return "EVERYONE, 0\r\nALL\r\n" + user_name + "\r\n";
}

}  // namespace weld

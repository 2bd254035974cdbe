#include "config/bbs_setup.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "config/bbs_names.h"
#include "dos/dos.h"
#include "dos/env.h"
#include "formats/bytes.h"

namespace weld {

namespace {

// The whole file; nothing (errno in `error`) when it cannot be opened or read.
std::optional<std::vector<std::uint8_t>> read_whole(dos::Env& env, const std::string& path,
                                                    bool& opened, bool& created, int& error) {
    dos::File file = env.open(path, dos::Access::read_write);
    if (!file && !env.exists(path)) {
        file = env.create(env.creation_path(path), 0666);
        created = file.is_open();
    }
    opened = file.is_open();
    if (!opened) {
        error = file.error();
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[4096];
    dos::IoCount n;
    while ((n = file.read(buffer, sizeof buffer)).ok() && n.value > 0)
        bytes.insert(bytes.end(), buffer, buffer + n.value);
    (void)file.close();  // only read (a new file: nothing written)
    if (!n.ok()) {
        error = n.error;
        return std::nullopt;
    }
    error = 0;
    return bytes;
}

}  // namespace

CfgOpening open_cfg_file(dos::Env& env, const std::string& path, const std::string& bbs_id,
                         const std::function<bool()>& start_new) {
    CfgOpening result;
    bool opened = false;
    auto bytes = read_whole(env, path, opened, result.created, result.error);
    if (!opened) {
        result.failure = CfgOpenFailure::cannot_open;
        return result;
    }
    if (!bytes) {
        result.failure = CfgOpenFailure::cannot_read;
        return result;
    }
    std::string id = stored_bbs_id(bbs_id);
    switch (config_version(bytes->data(), std::min(bytes->size(), BbsConfig::kHeaderSize))) {
        case ConfigVersion::empty:
            result.config = new_bbs_config(id);
            return result;
        case ConfigVersion::current:
            if (bytes->size() < BbsConfig::kHeaderSize ||
                bytes->size() - BbsConfig::kHeaderSize <
                    std::size_t(get_le16(bytes->data() + 18)) * ConferenceEntry::kSize) {
                // Cut short: its limits are not known, and saving it would
                // write zeros over them.
                result.failure = CfgOpenFailure::damaged;
                result.damage = short_table_text(
                    path, bytes->size() > BbsConfig::kHeaderSize ? bytes->size() - 29 : 0,
                    get_le16(bytes->data() + 18));
                return result;
            }
            result.config = decode_bbs_config(*bytes);
            return result;
        case ConfigVersion::old:
            result.config = convert_old_config(*bytes, id);
            break;
        case ConfigVersion::unknown:
            if (!start_new || !start_new())
                return result;
            result.config = new_bbs_config(id);
            break;
    }
    if (!store_bbs_config(env, path, *result.config)) {
        result.error = errno;
        result.config.reset();
        result.failure = CfgOpenFailure::cannot_write;
    }
    return result;
}

void fit_to_listed_conferences(BbsConfig& config, const ConferenceList& list) {
    // Sized by the highest number listed, not the last one: a list out of
    // order still gives a new configuration 200 and 30 everywhere, and an
    // existing one 0 and 0 for every conference it did not have.
    int highest = -1;
    for (const auto& node : list)
        highest = std::max(highest, int(node.number));
    fit_to_conferences(config, highest);
}

void set_every_conference(BbsConfig& config, ConferenceEntry limits) {
    for (auto& entry : config.conferences)
        entry = limits;
}

}  // namespace weld

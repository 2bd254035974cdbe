// The BBS configuration file (.CFG): a 29-byte header (signature, conference
// count, BBS ID) and one 4-byte entry per conference number, from 0 up.
// The older version (a 20-byte header without BBS ID) is converted only by
// the configuration program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/status.h"

namespace dos {
class Env;
}

namespace weld {

struct NamesList;

// "Weldpack   0.17" + 0xE1 and the older "Weldpack   0.10" + 0xE1.
extern const char kConfigSignature[];
extern const char kOldConfigSignature[];

struct ConferenceEntry {
    static constexpr std::size_t kSize = 4;
    std::uint16_t max_messages = 0;
    std::uint16_t max_age_days = 0;

    void encode(std::uint8_t* p) const;
    static ConferenceEntry decode(const std::uint8_t* p);
    bool operator==(const ConferenceEntry&) const = default;
};

struct BbsConfig {
    static constexpr std::size_t kHeaderSize = 29;
    static constexpr std::size_t kOldHeaderSize = 20;
    static constexpr std::size_t kSignatureSize = 18;
    static constexpr std::size_t kBbsIdSize = 9;

    std::array<std::uint8_t, kSignatureSize> signature{};
    std::uint16_t conference_count = 0;
    std::array<std::uint8_t, kBbsIdSize> bbs_id_field{};
    // conference_count entries; entry n belongs to conference n.
    std::vector<ConferenceEntry> conferences;
    // conference_count / 8 + 1 bytes: the conferences that received
    // messages in the current merge (the engine sets the bits).
    std::vector<std::uint8_t> conference_bits;

    std::string bbs_id() const;
    void set_bbs_id(const std::string& id);  // at most 8 characters kept
    bool has_current_signature() const;
    // The entry of a conference, or nullptr outside the table.
    const ConferenceEntry* entry(int conference) const;

    std::array<std::uint8_t, kHeaderSize> encode_header() const;
};

enum class ConfigVersion { empty, current, old, unknown };

// Which version of the file these leading bytes are (empty: nothing read).
ConfigVersion config_version(const std::uint8_t* bytes, std::size_t n);

// A new configuration: current signature, no conferences, the BBS ID given.
BbsConfig new_bbs_config(const std::string& bbs_id);
// Decodes a current-version file; a short table leaves zero entries.
BbsConfig decode_bbs_config(const std::vector<std::uint8_t>& file);
// Converts the bytes of an older-version file: new signature, the BBS ID of
// the packet at hand, the conference count and entries (from offset 20) kept.
BbsConfig convert_old_config(const std::vector<std::uint8_t>& file, const std::string& bbs_id);
// The header and the entries as they are written from offset 0.
std::vector<std::uint8_t> encode_bbs_config(const BbsConfig& config);

// Makes the table cover conferences 0 to `last_conference`: a new (empty)
// configuration gets 200 messages and 30 days everywhere, a shorter table
// gets 0 and 0 for the added entries, a longer one stays as it is. Throws
// std::bad_alloc when the table cannot be had ("Insufficient memory
// available!" in the program).
void fit_to_conferences(BbsConfig& config, int last_conference);

// Writes header and entries as the file's whole new contents, beside it and
// renamed into place (so a save cut short leaves the old file). False when
// the file cannot be written (errno says why).
[[nodiscard]] bool store_bbs_config(dos::Env& env, const std::string& path,
                                    const BbsConfig& config);

// "The BBS configuration file <path> is damaged: it lists N of its M
// conferences." for a table of `table_bytes` bytes.
std::string short_table_text(const std::string& path, std::size_t table_bytes, std::uint16_t count);

// Weldpack's loader: reads the configuration and then its names file. A
// failure's text is what the program shows; `config` and `names` are then
// left as they were (the names list: emptied).
Status load_bbs_config(dos::Env& env, const std::string& path, BbsConfig& config, NamesList& names);

}  // namespace weld

/*
 * Turns the BBS configuration between its file bytes and a BbsConfig in memory: a header with
 * signature, conference count and BBS id, then a table of four-byte entries, one per conference.
 * The decoders set the count first, since decode_entries sizes both the table and the conference
 * bits by it. The lenient decoders fill in whatever a short file lacks, while load_bbs_config
 * refuses an outdated signature or a short table, and hands over its result only once the names
 * file has loaded too.
 */
#include "formats/bbs_config.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "dos/env.h"
#include "formats/bytes.h"
#include "formats/names_file.h"

namespace weld {

const char kConfigSignature[] = "Weldpack   0.17\xE1";
const char kOldConfigSignature[] = "Weldpack   0.10\xE1";

namespace {

// Compares the NUL-terminated signature field with a signature text.
bool signature_is(const std::uint8_t* field, const char* signature) {
    // The NUL after the text must match as well, so a field that merely begins with the signature
    // is refused.
    std::size_t n = std::strlen(signature);
    return std::memcmp(field, signature, n) == 0 && field[n] == 0;
}

void set_signature(BbsConfig& c) {
    // Clearing first supplies the NUL that signature_is looks for behind the copied text.
    c.signature.fill(0);
    std::memcpy(c.signature.data(), kConfigSignature, std::strlen(kConfigSignature));
}

// Needs conference_count set beforehand. Only whole entries are read: with a count of 5 and n of
// 10, entries 0 and 1 come from the bytes and 2 to 4 keep their defaults. With n of 0 the loop
// never touches p, which may then be null.
void decode_entries(BbsConfig& c, const std::uint8_t* p, std::size_t n) {
    c.conferences.assign(c.conference_count, ConferenceEntry{});
    for (std::size_t i = 0; i < c.conference_count && (i + 1) * ConferenceEntry::kSize <= n; ++i)
        c.conferences[i] = ConferenceEntry::decode(p + i * ConferenceEntry::kSize);
    // One bit per conference, all clear; a count of 8 gives 2 bytes, so there is always at least
    // one.
    c.conference_bits.assign(c.conference_count / 8 + 1, 0);
}

}  // namespace

void ConferenceEntry::encode(std::uint8_t* p) const {
    put_le16(p, max_messages);
    put_le16(p + 2, max_age_days);
}

ConferenceEntry ConferenceEntry::decode(const std::uint8_t* p) {
    return {get_le16(p), get_le16(p + 2)};
}

std::string BbsConfig::bbs_id() const {
    return get_field(bbs_id_field.data(), kBbsIdSize);
}

void BbsConfig::set_bbs_id(const std::string& id) {
    put_field(bbs_id_field.data(), kBbsIdSize, id);
}

bool BbsConfig::has_current_signature() const {
    return signature_is(signature.data(), kConfigSignature);
}

const ConferenceEntry* BbsConfig::entry(int conference) const {
    // The count and the table are separate fields, so a number must lie within both; otherwise the
    // caller gets null, meaning not configured.
    if (conference < 0 || std::size_t(conference) >= conferences.size() ||
        conference >= int(conference_count))
        return nullptr;
    return &conferences[std::size_t(conference)];
}

std::array<std::uint8_t, BbsConfig::kHeaderSize> BbsConfig::encode_header() const {
    std::array<std::uint8_t, kHeaderSize> h{};
    std::memcpy(h.data(), signature.data(), kSignatureSize);
    put_le16(h.data() + 18, conference_count);
    std::memcpy(h.data() + 20, bbs_id_field.data(), kBbsIdSize);
    return h;
}

ConfigVersion config_version(const std::uint8_t* bytes, std::size_t n) {
    if (n == 0)
        return ConfigVersion::empty;
    // The zero padding lets a file shorter than the field be compared without reading past its
    // end, and one that stops right after the signature text still matches.
    std::uint8_t field[BbsConfig::kSignatureSize] = {};
    std::memcpy(field, bytes, n < sizeof field ? n : sizeof field);
    if (signature_is(field, kConfigSignature))
        return ConfigVersion::current;
    if (signature_is(field, kOldConfigSignature))
        return ConfigVersion::old;
    return ConfigVersion::unknown;
}

BbsConfig new_bbs_config(const std::string& bbs_id) {
    BbsConfig c;
    set_signature(c);
    c.set_bbs_id(bbs_id);
    c.conference_bits.assign(1, 0);
    return c;
}

BbsConfig decode_bbs_config(const std::vector<std::uint8_t>& file) {
    std::uint8_t header[BbsConfig::kHeaderSize] = {};
    // A file shorter than the header leaves the missing fields zero, so a cut before the count
    // yields no conferences. The signature is copied unchecked.
    std::copy(file.begin(), file.begin() + long(std::min(file.size(), sizeof header)), header);
    BbsConfig c;
    std::memcpy(c.signature.data(), header, BbsConfig::kSignatureSize);
    c.conference_count = get_le16(header + 18);
    std::memcpy(c.bbs_id_field.data(), header + 20, BbsConfig::kBbsIdSize);
    std::size_t rest = file.size() > sizeof header ? file.size() - sizeof header : 0;
    decode_entries(c, rest ? file.data() + sizeof header : nullptr, rest);
    return c;
}

BbsConfig convert_old_config(const std::vector<std::uint8_t>& file, const std::string& bbs_id) {
    BbsConfig c = new_bbs_config(bbs_id);
    // The count sits at offset 18 in both layouts. The signature and BBS id come from
    // new_bbs_config, not from the old file.
    c.conference_count = file.size() >= 20 ? get_le16(file.data() + 18) : 0;
    std::size_t rest = file.size() > BbsConfig::kOldHeaderSize ? file.size() - 20 : 0;
    decode_entries(c, rest ? file.data() + BbsConfig::kOldHeaderSize : nullptr, rest);
    return c;
}

std::vector<std::uint8_t> encode_bbs_config(const BbsConfig& config) {
    auto header = config.encode_header();
    std::vector<std::uint8_t> out(BbsConfig::kHeaderSize + std::size_t(config.conference_count) * 4,
                                  0);
    std::copy(header.begin(), header.end(), out.begin());
    // Entries the count promises but the table lacks are written as zeros, so the file's length
    // always agrees with its count.
    for (std::size_t i = 0; i < config.conference_count && i < config.conferences.size(); ++i)
        config.conferences[i].encode(out.data() + BbsConfig::kHeaderSize + i * 4);
    return out;
}

void fit_to_conferences(BbsConfig& config, int last_conference) {
    if (last_conference < 0)
        return;
    // Conference numbers start at 0: a last conference of 9 needs 10 entries.
    std::size_t wanted = std::size_t(last_conference) + 1;
    if (config.conference_count == 0) {
        // Only a configuration with no conferences at all gets these working limits, 200 messages
        // and 30 days.
        config.conferences.assign(wanted, ConferenceEntry{200, 30});
    } else if (config.conference_count < wanted) {
        // Cutting to the count first drops stray entries beyond it, so every added conference
        // starts at 0/0. A maximum of 0 keeps no messages until someone raises it.
        config.conferences.resize(config.conference_count);
        config.conferences.resize(wanted, ConferenceEntry{0, 0});
    } else {
        return;
    }
    config.conference_count = std::uint16_t(wanted);
    // Growing clears all the bits, including those already set, so this has to come before
    // messages are taken.
    config.conference_bits.assign(wanted / 8 + 1, 0);
}

bool store_bbs_config(dos::Env& env, const std::string& path, const BbsConfig& config) {
    std::vector<std::uint8_t> bytes = encode_bbs_config(config);
    return env.write_replacing(path, bytes.data(), bytes.size());
}

std::string short_table_text(const std::string& path, std::size_t table_bytes,
                             std::uint16_t count) {
    // Counts whole entries only: 10 bytes of table are reported as 2.
    return "The BBS configuration file " + path + " is damaged: it lists " +
           std::to_string(table_bytes / ConferenceEntry::kSize) + " of its " +
           std::to_string(count) + " conferences.";
}

Status load_bbs_config(dos::Env& env, const std::string& path, BbsConfig& config,
                       NamesList& names) {
    dos::File file = env.open(path, dos::Access::read_write);
    if (!file)
        return Status::failure(Failure::open, "Unable to access file: " + path, path, file.error());
    // The reason of a failed read is kept: it tells a bad disk from a bad file.
    auto read_error = [&](int err) {
        return Status::failure(
            Failure::read,
            std::string("Error reading BBS configuration file! (") + std::strerror(err) + ")", path,
            err);
    };
    const Status no_memory =
        Status::failure(Failure::no_memory, "Insufficient memory available!", path);
    std::uint8_t header[BbsConfig::kHeaderSize] = {};
    if (dos::IoCount r = file.read(header, sizeof header); !r.ok())
        return read_error(r.error);
    BbsConfig c;
    std::memcpy(c.signature.data(), header, BbsConfig::kSignatureSize);
    c.conference_count = get_le16(header + 18);
    std::memcpy(c.bbs_id_field.data(), header + 20, BbsConfig::kBbsIdSize);
    // The zeroed header makes an empty file fail here too, with the same advice to convert.
    if (!c.has_current_signature())
        return Status::failure(Failure::old_version,
                               "Run Weldtune to convert this QWK configuration file.", path);
    std::vector<std::uint8_t> table;
    try {
        table.assign(std::size_t(c.conference_count) * ConferenceEntry::kSize, 0);
        // Reserving here keeps the allocation failure inside the try; decode_entries later assigns
        // within this capacity.
        c.conferences.reserve(c.conference_count);
        c.conference_bits.reserve(c.conference_count / 8 + 1);
    } catch (const std::bad_alloc&) {
        return no_memory;
    }
    // A table shorter than its count (a save cut short) would drop every
    // message of the conferences it lacks: nothing is merged with it.
    std::size_t got = 0;
    // A read may return fewer bytes than asked, so it repeats until the table is full or a read of
    // 0 marks the end.
    while (got < table.size()) {
        dos::IoCount r = file.read(table.data() + got, table.size() - got);
        if (!r.ok())
            return read_error(r.error);
        if (r.value == 0)
            break;
        got += std::size_t(r.value);
    }
    (void)file.close();  // only read
    if (got < table.size())
        return Status::failure(Failure::damaged, short_table_text(path, got, c.conference_count),
                               path);
    decode_entries(c, table.data(), table.size());
    Status loaded = load_names_file(env, path, names);
    if (!loaded.ok())
        return loaded;
    // Reached only when everything succeeded; on any failure the caller's config stays as it was.
    config = std::move(c);
    return {};
}

}  // namespace weld

#include "engine/extended_headers.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/qwk.h"
#include "services/dos/dos.h"
#include "services/text.h"

namespace weld {

namespace {

constexpr std::size_t kNameWidth = MessageHeader::kNameWidth;
constexpr std::size_t kSubjectAt = 71;  // 25 bytes, after from_name and 20 others

bool is_hex_digit(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether the line at `pos` begins with "[hex]"; `close` gets the ']'.
bool starts_section(const std::vector<std::uint8_t>& b, std::size_t pos, std::size_t* close) {
    if (b[pos] != '[')
        return false;
    std::size_t i = pos + 1;
    while (i < b.size() && is_hex_digit(b[i]))
        ++i;
    if (i == pos + 1 || i >= b.size() || b[i] != ']')
        return false;
    *close = i;
    return true;
}

std::size_t next_line(const std::vector<std::uint8_t>& b, std::size_t pos) {
    const void* lf = std::memchr(b.data() + pos, '\n', b.size() - pos);
    return lf ? std::size_t(static_cast<const std::uint8_t*>(lf) - b.data()) + 1 : b.size();
}

// Ends the last line of the piece that starts at `piece` in `out` when it is
// open, in the piece's own style (CR LF when its first line ends so).
void close_open_line(std::vector<std::uint8_t>& out, std::size_t piece) {
    if (out.empty() || out.back() == '\n')
        return;
    if (out.back() != '\r') {
        auto lf = std::find(out.begin() + std::ptrdiff_t(piece), out.end(), '\n');
        if (lf != out.end() && lf != out.begin() && *(lf - 1) == '\r')
            out.push_back('\r');
    }
    out.push_back('\n');
}

std::string join(const std::string& directory, const std::string& name) {
    if (directory.empty() || directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& out) {
    int h = dos::open_file(path, dos::Access::read);
    if (h < 0)
        return false;
    out.clear();
    std::uint8_t chunk[65536];
    long got;
    while ((got = dos::read_file(h, chunk, sizeof chunk)) > 0)
        out.insert(out.end(), chunk, chunk + got);
    dos::close_file(h);
    return got == 0;
}

bool write_whole_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    int h = dos::create_file(path);
    if (h < 0)
        return false;
    bool ok = bytes.empty() || dos::write_file(h, bytes.data(), bytes.size()) == long(bytes.size());
    return dos::close_file(h) && ok;
}

// A 25-character field: up to a NUL, trailing blanks cut.
std::string name_field(const std::uint8_t* header, std::size_t at) {
    std::string field = copy_field(header + at, kNameWidth);
    while (!field.empty() && field.back() == ' ')
        field.pop_back();
    return field;
}

struct KeyValue {
    std::string value;
    bool folded = false;  // continued on the next line
};

bool is_space(char c) {
    return c == ' ' || c == '\t';
}

// The first "Key: value" or "Key = value" of every key in a section's lines
// after its name line.
std::unordered_map<std::string, KeyValue> section_keys(const ExtendedFile& file,
                                                       const ExtendedSection& s) {
    std::unordered_map<std::string, KeyValue> keys;
    std::string_view text(reinterpret_cast<const char*>(file.bytes.data()) + s.begin,
                          s.end - s.begin);
    std::size_t pos = text.find('\n');
    KeyValue* last = nullptr;
    while (pos != std::string_view::npos && ++pos < text.size()) {
        std::size_t lf = text.find('\n', pos);
        std::string_view line = text.substr(pos, lf == std::string_view::npos ? lf : lf - pos);
        pos = lf;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && is_space(line.front())) {
            if (last)
                last->folded = true;
            continue;
        }
        last = nullptr;
        std::size_t k = line.find_first_of(":= \t");
        if (line.empty() || line.front() == '[' || k == 0 || k == std::string_view::npos)
            continue;
        std::size_t j = k;
        while (j < line.size() && is_space(line[j]))
            ++j;
        if (j == line.size() || (line[j] != ':' && line[j] != '='))
            continue;
        ++j;
        while (j < line.size() && is_space(line[j]))
            ++j;
        std::string_view value = line.substr(j);
        while (!value.empty() && is_space(value.back()))
            value.remove_suffix(1);
        auto [it, added] = keys.try_emplace(std::string(line.substr(0, k)));
        if (added) {
            it->second.value = std::string(value);
            last = &it->second;
        }
    }
    return keys;
}

// The offset a section name stands for, when the name is exactly its
// lower-case hexadecimal form.
std::optional<std::uint32_t> canonical_offset(const std::string& name) {
    if (name.empty() || name.size() > 8)
        return std::nullopt;
    std::uint32_t v = 0;
    for (char c : name) {
        if (c >= '0' && c <= '9')
            v = v * 16 + std::uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + std::uint32_t(c - 'a' + 10);
        else
            return std::nullopt;
    }
    if (offset_name(v) != name)
        return std::nullopt;
    return v;
}

}  // namespace

std::string offset_name(std::uint32_t offset) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), digits[offset & 0xF]);
        offset >>= 4;
    } while (offset != 0);
    return s;
}

const ExtendedSection* ExtendedFile::section_for(std::uint32_t offset) const {
    auto it = first_by_name.find(offset_name(offset));
    return it == first_by_name.end() ? nullptr : &sections[it->second];
}

bool ExtendedFile::is_duplicate(std::size_t index) const {
    return first_by_name.at(sections[index].name) != index;
}

ExtendedFile parse_extended_file(std::vector<std::uint8_t> bytes) {
    ExtendedFile f;
    f.bytes = std::move(bytes);
    const auto& b = f.bytes;
    for (std::size_t pos = 0; pos < b.size(); pos = next_line(b, pos)) {
        std::size_t close;
        if (!starts_section(b, pos, &close))
            continue;
        if (f.sections.empty())
            f.preamble_size = pos;
        else
            f.sections.back().end = pos;
        ExtendedSection s;
        s.name.assign(b.begin() + std::ptrdiff_t(pos + 1), b.begin() + std::ptrdiff_t(close));
        s.begin = pos;
        s.after_name = close + 1;
        f.first_by_name.try_emplace(s.name, f.sections.size());
        f.sections.push_back(std::move(s));
    }
    if (f.sections.empty())
        f.preamble_size = b.size();
    else
        f.sections.back().end = b.size();
    return f;
}

std::vector<std::uint8_t> rebuild_extended_file(
    const std::vector<std::optional<ExtendedFile>>& packets,
    const std::vector<MessageOrigin>& placements) {
    std::vector<std::uint8_t> out;
    std::size_t piece = 0;
    for (const auto& p : packets) {
        if (p && p->preamble_size > 0) {
            out.assign(p->bytes.begin(), p->bytes.begin() + std::ptrdiff_t(p->preamble_size));
            break;
        }
    }
    for (const MessageOrigin& m : placements) {
        if (m.origin < 0 || std::size_t(m.origin) >= packets.size() || !packets[m.origin])
            continue;
        const ExtendedFile& from = *packets[m.origin];
        const ExtendedSection* s = from.section_for(m.origin_offset);
        if (!s)
            continue;
        close_open_line(out, piece);
        piece = out.size();
        const std::string name = offset_name(m.new_offset);
        out.push_back('[');
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(']');
        out.insert(out.end(), from.bytes.begin() + std::ptrdiff_t(s->after_name),
                   from.bytes.begin() + std::ptrdiff_t(s->end));
    }
    return out;
}

ExtendedHeaderSet::ExtendedHeaderSet(std::string file_name) : file_name_(std::move(file_name)) {}

bool ExtendedHeaderSet::add_packet(int ordinal, const std::optional<std::string>& path) {
    if (ordinal < 0)
        return false;
    if (packets_.size() <= std::size_t(ordinal))
        packets_.resize(std::size_t(ordinal) + 1);
    auto& slot = packets_[std::size_t(ordinal)];
    slot.reset();
    if (!path)
        return true;
    std::vector<std::uint8_t> bytes;
    if (!read_whole_file(*path, bytes))
        return false;
    slot = parse_extended_file(std::move(bytes));
    return true;
}

bool ExtendedHeaderSet::add_packet_from(int ordinal, const std::string& directory) {
    return add_packet(ordinal, dos::resolve_case(join(directory, file_name_)));
}

bool ExtendedHeaderSet::any() const {
    return std::any_of(packets_.begin(), packets_.end(),
                       [](const auto& p) { return p.has_value(); });
}

std::vector<std::uint8_t> ExtendedHeaderSet::rebuild(
    const std::vector<MessageOrigin>& placements) const {
    return rebuild_extended_file(packets_, placements);
}

bool ExtendedHeaderSet::write(const std::string& directory,
                              const std::vector<MessageOrigin>& placements) const {
    if (!any())
        return true;
    return write_whole_file(join(directory, file_name_), rebuild(placements));
}

bool ExtendedHeaders::add_packet(int ordinal, const std::string& directory) {
    bool headers_ok = headers.add_packet_from(ordinal, directory);
    bool voting_ok = voting.add_packet_from(ordinal, directory);
    return headers_ok && voting_ok;
}

void ExtendedHeaders::remove_copies(const std::string& directory) const {
    for (const ExtendedHeaderSet* set : {&headers, &voting}) {
        std::string path = join(directory, set->file_name());
        // Every spelling of the name goes, one per call.
        while (dos::exists(path) && dos::delete_file(path)) {
        }
    }
}

bool ExtendedHeaders::write(const std::string& directory,
                            const std::vector<MessageOrigin>& placements,
                            std::string* failed) const {
    for (const ExtendedHeaderSet* set : {&headers, &voting}) {
        if (!set->write(directory, placements)) {
            if (failed)
                *failed = join(directory, set->file_name());
            return false;
        }
    }
    return true;
}

std::vector<std::uint32_t> message_header_offsets(const std::vector<std::uint8_t>& messages_dat) {
    std::vector<std::uint32_t> offsets;
    std::size_t pos = kBlockSize;
    while (pos + kBlockSize <= messages_dat.size()) {
        const std::uint8_t* header = messages_dat.data() + pos;
        std::size_t blocks = std::size_t(block_count(header));
        if (header[MessageHeader::kNumber] == 0 || blocks == 0)
            break;
        offsets.push_back(std::uint32_t(pos));
        pos += blocks * kBlockSize;
    }
    return offsets;
}

std::vector<std::string> check_extended_file(const ExtendedFile& file,
                                             const std::vector<std::uint8_t>& messages_dat) {
    std::vector<std::string> problems;
    const std::vector<std::uint32_t> headers = message_header_offsets(messages_dat);
    for (std::size_t i = 0; i < file.sections.size(); ++i) {
        const ExtendedSection& s = file.sections[i];
        std::string label(1, '[');
        label.append(s.name).push_back(']');
        if (file.is_duplicate(i)) {
            problems.push_back(label + " repeats an earlier section name");
            continue;
        }
        auto offset = canonical_offset(s.name);
        if (!offset) {
            problems.push_back(label + " is not a lower-case hexadecimal offset");
            continue;
        }
        if (!std::binary_search(headers.begin(), headers.end(), *offset)) {
            problems.push_back(label + " names no message header");
            continue;
        }
        const std::uint8_t* header = messages_dat.data() + *offset;
        const auto keys = section_keys(file, s);
        auto utf8 = keys.find("Utf8");
        const bool is_utf8 = utf8 != keys.end() && equal_nocase(utf8->second.value, "true");
        struct Check {
            const char* key;
            const char* fallback;
            std::size_t at;
        };
        for (const Check& c : {Check{"To", nullptr, MessageHeader::kToName},
                               Check{"Sender", "From", MessageHeader::kFromName},
                               Check{"Subject", nullptr, kSubjectAt}}) {
            auto it = keys.find(c.key);
            if (it == keys.end() && c.fallback)
                it = keys.find(c.fallback);
            if (it == keys.end())
                continue;
            const KeyValue& kv = it->second;
            const bool non_ascii = std::any_of(kv.value.begin(), kv.value.end(),
                                               [](char ch) { return (ch & 0x80) != 0; });
            if (kv.folded || kv.value.size() > kNameWidth || (is_utf8 && non_ascii))
                continue;
            std::string field = name_field(header, c.at);
            if (field != kv.value)
                problems.push_back(label + " " + it->first + " \"" + kv.value +
                                   "\" but the header has \"" + field + "\"");
        }
    }
    return problems;
}

}  // namespace weld

/*
 * Collects the offsets of the message headers in MESSAGES.DAT once, then takes each section of the
 * extended file through a chain of tests: repeated name, spelling of the offset, a header at that
 * offset, and last the three name and subject fields. A section that fails one of the first three
 * gets one problem line and goes no further, because without a valid offset there is no header to
 * compare with. Section text is parsed afresh from the file's raw bytes, and nothing is kept
 * between calls.
 */
#include "tests/support/extended_check.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "engine/qwk.h"
#include "services/text.h"

namespace testsupport {

using namespace weld;

namespace {

constexpr std::size_t kNameWidth = MessageHeader::kNameWidth;
constexpr std::size_t kSubjectAt = 71;  // 25 bytes, after from_name and 20 others

// A 25-character field: up to a NUL, trailing blanks cut.
std::string name_field(const std::uint8_t* header, std::size_t at) {
    std::string field = copy_field(header + at, kNameWidth);
    // A field of blanks alone comes out empty and so equals an empty value in the section.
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
    // The view borrows file.bytes, so s.begin and s.end must lie inside it, in that order; keys
    // and values are copied into strings before they are returned.
    std::string_view text(reinterpret_cast<const char*>(file.bytes.data()) + s.begin,
                          s.end - s.begin);
    // Starting at the first LF skips the name line. A section without any LF gives npos, and the
    // map stays empty.
    std::size_t pos = text.find('\n');
    KeyValue* last = nullptr;
    // The increment steps over the LF that pos stands on. A last line without LF sets pos to npos
    // below, which ends the loop.
    while (pos != std::string_view::npos && ++pos < text.size()) {
        std::size_t lf = text.find('\n', pos);
        std::string_view line = text.substr(pos, lf == std::string_view::npos ? lf : lf - pos);
        pos = lf;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // A continuation is not joined to its value, only noted, so that the caller can leave the
        // cut-off value out of the comparison. After a rejected or repeated line last is null, and
        // its continuations are dropped.
        if (!line.empty() && is_space(line.front())) {
            if (last)
                last->folded = true;
            continue;
        }
        last = nullptr;
        // The key ends at the first separator or blank: "To: Bob" gives k = 2. In "Two words: x" k
        // is 3, but the next non-blank is "w" and not a separator, so the line is skipped.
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
        // A repeated key is not added and leaves last null, so its folded lines cannot mark the
        // first value. Pointers to elements of an unordered_map survive a rehash, which keeps last
        // valid.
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
    // Eight hexadecimal digits fill 32 bits exactly, so v cannot overflow below. "1a80" gives
    // 6784.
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
    // Several spellings can give the same number; comparing with offset_name lets just one of them
    // through.
    if (offset_name(v) != name)
        return std::nullopt;
    return v;
}

}  // namespace

std::vector<std::uint32_t> message_header_offsets(const std::vector<std::uint8_t>& messages_dat) {
    std::vector<std::uint32_t> offsets;
    std::size_t pos = kBlockSize;
    // Only the header block has to fit: a last message whose text is cut short is still listed.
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
        // The binary search relies on the walk having appended the offsets in file order. A hit
        // also proves that a whole header block lies at the offset, so the field reads below stay
        // inside messages_dat.
        if (!std::binary_search(headers.begin(), headers.end(), *offset)) {
            problems.push_back(label + " names no message header");
            continue;
        }
        const std::uint8_t* header = messages_dat.data() + *offset;
        const auto keys = section_keys(file, s);
        auto utf8 = keys.find("Utf8");
        // The value is matched in any case, but the key must be spelled exactly "Utf8".
        const bool is_utf8 = utf8 != keys.end() && equal_nocase(utf8->second.value, "true");
        struct Check {
            const char* key;
            const char* fallback;
            std::size_t at;
        };
        for (const Check& c : {Check{"To", nullptr, MessageHeader::kToName},
                               Check{"Sender", "From", MessageHeader::kFromName},
                               Check{"Subject", nullptr, kSubjectAt}}) {
            // "From" is looked up only when "Sender" is absent. The problem line prints it->first,
            // so it names the key that was really found.
            auto it = keys.find(c.key);
            if (it == keys.end() && c.fallback)
                it = keys.find(c.fallback);
            if (it == keys.end())
                continue;
            const KeyValue& kv = it->second;
            const bool non_ascii = std::any_of(kv.value.begin(), kv.value.end(),
                                               [](char ch) { return (ch & 0x80) != 0; });
            // A value of exactly 25 characters is still compared, one of 26 is not. Without the
            // Utf8 mark, non-ASCII values are compared byte for byte.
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

}  // namespace testsupport

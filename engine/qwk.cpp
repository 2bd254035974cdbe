/*
 * Translates between the raw bytes of QWK headers and index records and the numbers, strings and
 * file names the engine works with. Block counts are read by a quick path for the common layout
 * first, with slower readings behind it for the rest. A header offset becomes a block number
 * counted from 1, then a Microsoft Binary Format float in an index record, and msbin_to_long turns
 * that back into an integer. Nothing here keeps state between calls; pointers must reach as many
 * bytes as the field or record read.
 */
#include "engine/qwk.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "dos/names.h"
#include "formats/bytes.h"
#include "services/text.h"

namespace weld {

std::string MessageHeader::message_number() const {
    return copy_field(bytes.data() + kNumber, 7);
}
// A NUL does not end this field, so the string has 8 characters whatever the bytes are.
std::string MessageHeader::date() const {
    return std::string(reinterpret_cast<const char*>(bytes.data() + kDate), 8);
}
std::string MessageHeader::to_name() const {
    return copy_field(bytes.data() + kToName, kNameWidth);
}
std::string MessageHeader::from_name() const {
    return copy_field(bytes.data() + kFromName, kNameWidth);
}
int MessageHeader::block_count() const {
    // The qualifier is needed: inside the struct the plain name finds this member, which takes no
    // argument.
    return weld::block_count(bytes.data());
}
std::int16_t MessageHeader::conference() const {
    return get_le16s(bytes.data() + kConference);
}
void MessageHeader::set_conference(std::int16_t c) {
    put_le16(bytes.data() + kConference, std::uint16_t(c));
}

namespace {

// The usual count field, read at once: one to `most` digits from its first
// byte, then blanks to its end. Their value, or -1 for any other field.
int usual_count(const std::uint8_t* f, int most) {
    int value = 0, n = 0;
    while (n < most && f[n] >= '0' && f[n] <= '9')
        value = value * 10 + (f[n++] - '0');
    // A field that starts with a blank, as a right-justified count does, is left to the caller's
    // slower reading.
    if (n == 0)
        return -1;
    if constexpr (std::endian::native == std::endian::little) {
        // The field and the two bytes after it (the header's conference),
        // eight at a time: its bytes from n on must be blanks.
        std::uint64_t w;
        std::memcpy(&w, f, sizeof w);
        // The mask covers bytes n to 5 of the field: for n = 2 it is 2^48 - 2^16. The load runs
        // from offset 116 to 123 of the header, and the mask drops its last two bytes. With n = 6
        // the mask is 0 and nothing is left to check.
        const std::uint64_t rest = (std::uint64_t(1) << 48) - (std::uint64_t(1) << (8 * n));
        return ((w ^ 0x2020202020202020ULL) & rest) == 0 ? value : -1;
    }
    // The same test byte by byte, for machines where the first byte is not the lowest of the word.
    for (int k = n; k < 6; ++k)
        if (f[k] != ' ')
            return -1;
    return value;
}

}  // namespace

int block_count(const std::uint8_t* header) {
    if (int usual = usual_count(header + MessageHeader::kBlockCount, 6); usual >= 0)
        return usual > 65535 ? 65535 : usual;
    // Blanks and digits alone (every count a packet writer makes): read in
    // place, as the general reading below would.
    const std::uint8_t* f = header + MessageHeader::kBlockCount;
    // "  12  " gives i = 2, digits = 12 and j = 4. An all-blank field ends with i = 6 and counts
    // as 0.
    int i = 0;
    while (i < 6 && f[i] == ' ')
        ++i;
    int digits = 0, j = i;
    while (j < 6 && f[j] >= '0' && f[j] <= '9')
        digits = digits * 10 + (f[j++] - '0');
    // Anything but blanks after the first run of digits, as in "12 34 ", goes on to the general
    // reading.
    bool plain = true;
    for (int k = j; k < 6; ++k)
        plain = plain && f[k] == ' ';
    if (plain)
        return digits > 65535 ? 65535 : digits;
    std::string field = copy_field(header + MessageHeader::kBlockCount, 6);
    while (!field.empty() && field.back() == ' ')
        field.pop_back();
    long v = string_to_int(field);
    // A minus sign can reach this point; a negative count is taken as 0.
    if (v < 0)
        return 0;
    return v > 65535 ? 65535 : int(v);
}

int valid_block_count(const std::uint8_t* header) {
    // Given at most three digits, "1234  " fails the quick reading and is turned down below by its
    // digit count.
    if (int usual = usual_count(header + MessageHeader::kBlockCount, 3); usual >= 0)
        return usual < 1 || get_le16s(header + MessageHeader::kConference) == -1 ? 0 : usual;
    // Digits and blanks only: the count is the first run of digits, as
    // block_count reads it.
    const std::uint8_t* f = header + MessageHeader::kBlockCount;
    // digits counts over the whole field, value takes the first run only: "12 3  " gives 12, while
    // "12 34 " has four digits and is refused.
    int digits = 0, value = 0;
    bool run_ended = false;
    for (int i = 0; i < 6; ++i) {
        if (f[i] >= '0' && f[i] <= '9') {
            ++digits;
            if (!run_ended)
                value = value * 10 + (f[i] - '0');
        } else if (f[i] == ' ') {
            run_ended = run_ended || digits > 0;
        } else {
            return 0;
        }
    }
    if (digits > 3 || value < 1 || get_le16s(header + MessageHeader::kConference) == -1)
        return 0;
    return value;
}

bool header_valid(const std::uint8_t* header) {
    // 0 can stand for an invalid header because a valid count is at least 1.
    return valid_block_count(header) != 0;
}

void fix_old_style_conference(std::uint8_t* header) {
    // Must run before the conference is read: conference 7 followed by a blank would read as
    // 0x2007, which is 8199.
    if (header[124] == ' ' && header[125] == ' ' && header[126] == ' ' && header[127] == ' ')
        header[124] = 0;
}

std::array<std::uint8_t, IndexEntry::kSize> IndexEntry::encode() const {
    return {record[0], record[1], record[2], record[3], conference_byte};
}

// Reads five bytes at `p`, in the order encode writes them.
IndexEntry IndexEntry::decode(const std::uint8_t* p) {
    IndexEntry e;
    std::memcpy(e.record.data(), p, 4);
    e.conference_byte = p[4];
    return e;
}

std::array<std::uint8_t, 4> long_to_msbin(std::uint32_t n) {
    std::array<std::uint8_t, 4> out{};
    // An exponent byte of 0 means zero in this format, so four zero bytes stand for 0.
    if (n == 0)
        return out;
    double d = double(n);
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    unsigned exponent = unsigned(bits >> 52 & 0x7FF);
    std::uint32_t fraction = std::uint32_t(bits >> 29 & 0x7FFFFF);  // top 23 of 52
    std::uint8_t sign = std::uint8_t(bits >> 63);
    // A double's exponent has a bias of 1023, this format's works as 129, and 1023 - 129 = 894.
    // For 5 = 1.25 * 2^2 the byte is 1025 - 894 = 131. The largest 32-bit number gives 160, so it
    // fits.
    out[3] = std::uint8_t(exponent - 894);
    out[2] = std::uint8_t(sign << 7 | fraction >> 16);
    out[1] = std::uint8_t(fraction >> 8);
    out[0] = std::uint8_t(fraction);
    return out;
}

std::uint64_t msbin_to_long(const std::uint8_t* mbf) {
    int e = mbf[3];
    if (e == 0)
        return 0;
    // The leading 1 bit is not stored; the sign bit sits in its place and is masked off.
    std::uint64_t mantissa =
        0x800000u | std::uint64_t(mbf[2] & 0x7F) << 16 | std::uint64_t(mbf[1]) << 8 | mbf[0];
    // For 5 the exponent is 131 and the mantissa 0xA00000, so the shift is -21 and 0xA00000 >> 21
    // gives 5 again.
    int shift = e - 152;  // value = mantissa * 2^(e - 129 - 23)
    // Both limits keep the shift below 64 bits, beyond which it is undefined. A 24-bit mantissa
    // shifted by at most 39 stays below 2^63, so the saturated value is the largest.
    if (shift >= 0)
        return shift >= 40 ? (std::uint64_t(1) << 63) : mantissa << shift;
    return -shift >= 64 ? 0 : mantissa >> -shift;
}

IndexEntry index_entry_for(std::uint64_t offset, int conference) {
    IndexEntry e;
    // Offset 128 is block 2; index_record_offset undoes the added 1.
    e.record = long_to_msbin(std::uint32_t(offset / kBlockSize + 1));
    // Conference 4017 (0xFB1) keeps only 0xB1 here, so this byte alone does not identify it.
    e.conference_byte = std::uint8_t(conference & 0xFF);
    return e;
}

std::string conference_file_name(int conference, const std::string& directory,
                                 const std::string& extension) {
    // The number with at least three characters, sign included ("%03d"),
    // without a format string: a run of many conferences forms thousands of
    // these names.
    char digits[16];  // every int fits
    char* end = std::to_chars(digits, digits + sizeof digits, conference).ptr;
    const bool negative = conference < 0;
    const std::size_t n = std::size_t(end - digits);
    std::string name = dos::with_slash(directory);
    name.reserve(name.size() + n + 3 + extension.size());
    if (negative)
        name += '-';
    // The sign counts toward the three characters and stands before the zeros: -5 becomes "-05".
    for (std::size_t pad = n; pad < 3; ++pad)
        name += '0';
    name.append(digits + int(negative), std::size_t(end - digits) - std::size_t(negative));
    name += extension;
    return name;
}

void set_bit(std::uint32_t index, std::vector<std::uint8_t>& set) {
    // Index 10 is bit 2 of byte 1. The set is not grown here, so callers size it first.
    if (index / 8 < set.size())
        set[index / 8] |= std::uint8_t(1u << (index % 8));
}

bool test_bit(std::uint32_t index, const std::vector<std::uint8_t>& set) {
    // The bound is tested first, as it guards the access to the byte.
    return index / 8 < set.size() && (set[index / 8] >> (index % 8) & 1) != 0;
}

std::string copy_field(const std::uint8_t* source, std::size_t n) {
    return get_field(source, n);
}

}  // namespace weld

// The QWK packet files as the merge engine uses them: the 128-byte message
// header block, the 5-byte index record with its MBF block number, mark sets
// and the names of per-conference files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace weld {

constexpr std::size_t kBlockSize = 128;

// One 128-byte block of MESSAGES.DAT, kept raw so that every byte not named
// here travels unchanged; the accessors read and write the named fields.
struct MessageHeader {
    static constexpr std::size_t kSize = kBlockSize;
    static constexpr std::size_t kStatus = 0;
    static constexpr std::size_t kNumber = 1;  // 7 bytes
    static constexpr std::size_t kDate = 8;    // 8 bytes, MM-DD-YY
    static constexpr std::size_t kToName = 21;
    static constexpr std::size_t kFromName = 46;
    static constexpr std::size_t kNameWidth = 25;
    static constexpr std::size_t kBlockCount = 116;  // 6 bytes
    static constexpr std::size_t kActiveFlag = 122;
    static constexpr std::size_t kConference = 123;  // signed 16-bit
    static constexpr std::size_t kMarkFlag = 127;
    static constexpr std::uint8_t kPersonalBit = 0x08;

    std::array<std::uint8_t, kSize> bytes{};

    std::uint8_t* data() { return bytes.data(); }
    const std::uint8_t* data() const { return bytes.data(); }

    std::uint8_t status() const { return bytes[kStatus]; }
    // A vote or poll record: kept and limited like any message, but listed in
    // no index (conference or personal) and no mark file, as BBSes send them.
    bool is_vote() const { return bytes[kStatus] == 'V'; }
    // The duplicate key: the 7 bytes of the number up to the first NUL.
    std::string message_number() const;
    bool number_empty() const { return bytes[kNumber] == 0; }
    std::string date() const;  // the 8 date bytes as they stand
    std::string to_name() const;
    std::string from_name() const;
    int block_count() const;
    std::int16_t conference() const;
    void set_conference(std::int16_t c);
    std::uint8_t active_flag() const { return bytes[kActiveFlag]; }
    void set_active_flag(std::uint8_t v) { bytes[kActiveFlag] = v; }
    bool personal() const { return (bytes[kActiveFlag] & kPersonalBit) != 0; }
    std::uint8_t mark_flag() const { return bytes[kMarkFlag]; }
    void set_mark_flag(std::uint8_t v) { bytes[kMarkFlag] = v; }
};

// The largest block count a message may have (three digits).
constexpr int kMaxBlockCount = 999;

// Reads a block-count field: trailing blanks cut off, then the decimal value
// as atoi reads it (leading blanks skipped, no digits gives 0), kept in 0..65535.
int block_count(const std::uint8_t* header);

// A header is valid for merging when its block-count field holds only digits
// and blanks, at most three digits, a count of 1 to 999, and the conference is
// not -1. Left- and right-justified counts are both accepted.
bool header_valid(const std::uint8_t* header);
// The block count of a header valid for merging, 0 for one that is not.
int valid_block_count(const std::uint8_t* header);

// A one-byte conference number followed by blanks (offsets 124 to 127 all
// blank) reads as that number: byte 124 becomes 0.
void fix_old_style_conference(std::uint8_t* header);

// The 5-byte index record: MBF block number and the conference's low byte.
struct IndexEntry {
    static constexpr std::size_t kSize = 5;
    std::array<std::uint8_t, 4> record{};
    std::uint8_t conference_byte = 0;

    std::array<std::uint8_t, kSize> encode() const;
    static IndexEntry decode(const std::uint8_t* p);
};

// Microsoft Binary Format single precision for non-negative block numbers:
// the fraction is cut off, not rounded, so every number below 2^24 is exact.
std::array<std::uint8_t, 4> long_to_msbin(std::uint32_t n);
// The integer part of the absolute value, computed wide: a garbage exponent
// gives a huge number (saturated), never a small wrapped one.
std::uint64_t msbin_to_long(const std::uint8_t* mbf);

// The index record naming the message whose header starts at `offset`.
IndexEntry index_entry_for(std::uint64_t offset, int conference);

// Directory (a '/' added unless present), the conference number with at
// least three digits, then the extension: 7 -> 007.NDX, 4017 -> 4017.NDX.
std::string conference_file_name(int conference, const std::string& directory,
                                 const std::string& extension);

// Bit i of a set is bit (i mod 8) of byte i / 8, least significant first.
// Indexes beyond the set read as clear and are not written.
void set_bit(std::uint32_t index, std::vector<std::uint8_t>& set);
bool test_bit(std::uint32_t index, const std::vector<std::uint8_t>& set);
// Bytes of a mark set for `records` index records: records / 8 + 1.
inline std::size_t mark_set_size(std::uint64_t records) {
    return std::size_t(records / 8 + 1);
}

// n bytes of a field taken as a string, ending at the first NUL.
std::string copy_field(const std::uint8_t* source, std::size_t n);

}  // namespace weld

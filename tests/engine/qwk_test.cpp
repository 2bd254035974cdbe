/*
 * Pins down the low-level pieces of the packet format: the text block count and conference number
 * in a 128-byte message header, block numbers stored as four-byte floats, conference file names,
 * mark bits and fixed-width fields. The tests feed hand-built bytes or numbers straight to the
 * functions and compare exact results, with no files on disk and nothing shared between tests. The
 * header tests start from one helper that builds a header and then spoil a single part of it.
 */
#include "engine/qwk.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace weld;

namespace {

// The six characters go in without a NUL, as the field has none. Conference 1 is set low byte
// first, so the count alone decides whether the header is valid.
MessageHeader header_with_count(const char* six) {
    MessageHeader h;
    std::memset(h.data(), ' ', 128);
    std::memcpy(h.data() + MessageHeader::kBlockCount, six, 6);
    h.bytes[123] = 1;
    h.bytes[124] = 0;
    return h;
}

// Reading a count and accepting it are separate: "3X" reads as 3 yet is refused, 999 is the
// highest count accepted here, and 999999 is held at 65535 instead of wrapping.
TEST(MessageHeader, BlockCountAndValidity) {
    struct Case {
        const char* field;
        int count;
        bool valid;
    } cases[] = {
        {"3     ", 3, true},      {"  3   ", 3, true},     {"512   ", 512, true},
        {"513   ", 513, true},    {"600   ", 600, true},   {"999   ", 999, true},
        {"1000  ", 1000, false},  {"1234  ", 1234, false}, {"0     ", 0, false},
        {"      ", 0, false},     {"3X    ", 3, false},    {"3 4   ", 3, true},
        {"     2", 2, true},      {"   659", 659, true},   {"  1000", 1000, false},
        {"999999", 65535, false}, {"-3    ", 0, false},    {"\t7    ", 7, false},
        {"+4    ", 4, false},     {"1 23  ", 1, true},     {"12 34 ", 12, false},
    };
    for (const Case& c : cases) {
        MessageHeader h = header_with_count(c.field);
        EXPECT_EQ(h.block_count(), c.count) << '"' << c.field << '"';
        EXPECT_EQ(header_valid(h.data()), c.valid) << '"' << c.field << '"';
        EXPECT_EQ(valid_block_count(h.data()), c.valid ? c.count : 0) << '"' << c.field << '"';
    }
    // A good count is not enough: conference -1 alone makes the header invalid.
    MessageHeader h = header_with_count("2     ");
    h.set_conference(-1);
    EXPECT_FALSE(header_valid(h.data()));
    EXPECT_EQ(valid_block_count(h.data()), 0);
}

// Blanks in both bytes 124 and 125 mean the conference has one byte, so 0x05 0x20 reads as 5. With
// 0x41 in byte 125 the blank counts as a high byte, giving 0x2005.
TEST(MessageHeader, OldStyleConferenceFix) {
    struct Case {
        std::uint8_t b123, b124, b125;
        int conference;
    } cases[] = {
        {0x05, 0x20, 0x20, 5},
        {0x05, 0x00, 0x20, 5},
        {0x05, 0x20, 0x41, 0x2005},
    };
    for (const Case& c : cases) {
        MessageHeader h = header_with_count("2     ");
        h.bytes[123] = c.b123;
        h.bytes[124] = c.b124;
        h.bytes[125] = c.b125;
        h.bytes[126] = h.bytes[127] = ' ';
        fix_old_style_conference(h.data());
        EXPECT_EQ(h.conference(), c.conference);
    }
}

// The last byte is the exponent: 3 is 1.5 times 2, hence 0x40 and 0x82. The mantissa has 24 bits,
// so 2^24 + 1 loses its lowest bit and comes back as 2^24.
TEST(Mbf, BlockNumbersRoundTripAndCutOff) {
    struct Case {
        std::uint32_t n;
        std::array<std::uint8_t, 4> bytes;
    } cases[] = {
        {0, {0, 0, 0, 0}},          {1, {0, 0, 0, 0x81}},
        {2, {0, 0, 0, 0x82}},       {3, {0, 0, 0x40, 0x82}},
        {5, {0, 0, 0x20, 0x83}},    {128, {0, 0, 0, 0x88}},
        {1000, {0, 0, 0x7A, 0x8A}}, {(1u << 24) + 1, {0, 0, 0, 0x99}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(long_to_msbin(c.n), c.bytes) << c.n;
        std::uint64_t back = msbin_to_long(c.bytes.data());
        EXPECT_EQ(back, c.n == (1u << 24) + 1 ? (1u << 24) : c.n);
    }
    for (std::uint32_t n = 1; n < 200000; n += 7)
        ASSERT_EQ(msbin_to_long(long_to_msbin(n).data()), n);
    // Garbage exponents never wrap around to a small block number.
    std::uint8_t huge[4] = {0xFF, 0xFF, 0x7F, 0xFF};
    EXPECT_GT(msbin_to_long(huge), std::uint64_t(1) << 40);
    std::uint8_t negative_half[4] = {0, 0, 0x80, 0x80};  // -0.5
    EXPECT_EQ(msbin_to_long(negative_half), 0u);
}

TEST(Qwk, ConferenceFileNames) {
    EXPECT_EQ(conference_file_name(7, "/w/", ".NDX"), "/w/007.NDX");
    EXPECT_EQ(conference_file_name(42, "/w", ".MSG"), "/w/042.MSG");
    EXPECT_EQ(conference_file_name(300, "/w/", ".KRD"), "/w/300.KRD");
    EXPECT_EQ(conference_file_name(4017, "/w/", ".NDX"), "/w/4017.NDX");
    EXPECT_EQ(conference_file_name(10004, "/w/", ".NDX"), "/w/10004.NDX");
    EXPECT_EQ(conference_file_name(0, "", ".NDX"), "000.NDX");
    // As "%03d" would write them: the sign counts in the width.
    EXPECT_EQ(conference_file_name(-5, "/w/", ".NDX"), "/w/-05.NDX");
    EXPECT_EQ(conference_file_name(-123, "/w/", ".NDX"), "/w/-123.NDX");
    EXPECT_EQ(conference_file_name(-2147483647 - 1, "", ".NDX"), "-2147483648.NDX");
}

// Bits 0 to 16 are 17 bits, hence three bytes. Bit 10 is bit 2 of the second byte, 0x04, and bit
// 24 is the first one outside.
TEST(Qwk, MarkBitsStayInsideTheSet) {
    std::vector<std::uint8_t> set(mark_set_size(16), 0);
    EXPECT_EQ(set.size(), 3u);
    set_bit(0, set);
    set_bit(10, set);
    set_bit(24, set);  // beyond the set: ignored
    EXPECT_EQ(set, (std::vector<std::uint8_t>{0x01, 0x04, 0x00}));
    EXPECT_TRUE(test_bit(10, set));
    EXPECT_FALSE(test_bit(11, set));
    EXPECT_FALSE(test_bit(1000000, set));
}

TEST(Qwk, CopyFieldStopsAtNul) {
    const std::uint8_t number[7] = {'1', '2', '3', ' ', ' ', ' ', ' '};
    EXPECT_EQ(copy_field(number, 7), "123    ");
    const std::uint8_t short_number[7] = {'4', '5', 0, 'x', 'x', 'x', 'x'};
    EXPECT_EQ(copy_field(short_number, 7), "45");
}

}  // namespace

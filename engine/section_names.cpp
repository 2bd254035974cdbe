/*
 * Turns a header offset into its hexadecimal section name.
 */
#include "engine/section_names.h"

#include <bit>

namespace weld {

std::size_t put_offset_name(std::uint32_t offset, char* out) {
    static const char digits[] = "0123456789abcdef";
    // Bits rounded up to whole digits: 0x1A0 has 9 bits, giving (9 + 3) / 4 = 3.
    std::size_t n = offset == 0 ? 1 : std::size_t(std::bit_width(offset) + 3) / 4;
    for (std::size_t i = n; i > 0; --i, offset >>= 4)
        out[i - 1] = digits[offset & 0xF];
    return n;
}

std::string offset_name(std::uint32_t offset) {
    char name[8];
    return std::string(name, put_offset_name(offset, name));
}

}  // namespace weld

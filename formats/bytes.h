// Little-endian encode and decode helpers for the fixed-width records of the
// packet, configuration and control files. Records are always built and read
// byte by byte through these, never by casting packed structures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace weld {

inline std::uint16_t get_le16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}
inline std::int16_t get_le16s(const std::uint8_t* p) {
    return std::int16_t(get_le16(p));
}
inline std::uint32_t get_le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
inline void put_le16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline void put_le32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

// The text of a fixed-width field: its bytes up to the first NUL, at most n.
inline std::string get_field(const std::uint8_t* p, std::size_t n) {
    std::size_t len = 0;
    while (len < n && p[len] != 0)
        ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

// Writes text into a fixed-width field of n bytes: at most n - 1 characters,
// then NUL bytes up to the field's end.
inline void put_field(std::uint8_t* p, std::size_t n, const std::string& text) {
    std::size_t len = text.size() < n ? text.size() : (n ? n - 1 : 0);
    for (std::size_t i = 0; i < n; ++i)
        p[i] = i < len ? std::uint8_t(text[i]) : 0;
}

}  // namespace weld

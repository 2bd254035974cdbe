// CP437 glyphs: one table from byte to Unicode, the UTF-8 text of each glyph
// and the reverse map, all built from the same table when the program is
// compiled.
#include <algorithm>
#include <array>
#include <cstddef>

#include "kit/kit.h"

namespace kit {

namespace {

// Control bytes are glyphs (0x01 smiling face ... 0x1F down triangle, 0x7F
// house); 0x00 is drawn as a blank and 0xFF is a no-break space.
constexpr std::array<char32_t, 256> unicode_of = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// A glyph's UTF-8 text, NUL-ended: no glyph of the table takes more than
// three bytes.
struct Glyph {
    char text[4] = {};
};

// The first byte holds the high bits and each later one six more: U+00E9 becomes C3 A9, U+2588
// becomes E2 96 88. There is no four-byte branch, so 0x10000 and up would come out wrong; the
// assertion below rules that out for the table.
constexpr Glyph encode_utf8(char32_t u) {
    Glyph g;
    if (u < 0x80) {
        g.text[0] = char(u);
    } else if (u < 0x800) {
        g.text[0] = char(0xC0 | (u >> 6));
        g.text[1] = char(0x80 | (u & 0x3F));
    } else {
        g.text[0] = char(0xE0 | (u >> 12));
        g.text[1] = char(0x80 | ((u >> 6) & 0x3F));
        g.text[2] = char(0x80 | (u & 0x3F));
    }
    return g;
}

static_assert(std::all_of(unicode_of.begin(), unicode_of.end(),
                          [](char32_t u) { return u < 0x10000; }),
              "every glyph's UTF-8 text fits a Glyph");

constexpr std::array<Glyph, 256> make_glyphs() {
    std::array<Glyph, 256> glyphs{};
    // Byte 0 gets a space though the table holds U+0000: encoding that would give an empty string,
    // and the blank cell would vanish from converted text.
    glyphs[0] = encode_utf8(U' ');
    for (std::size_t c = 1; c < glyphs.size(); ++c)
        glyphs[c] = encode_utf8(unicode_of[c]);
    return glyphs;
}

// Each code point with its byte, ordered by code point, for a binary search.
struct Reverse {
    char32_t unicode = 0;
    std::uint8_t byte = 0;
    // Equal code points fall back on the byte, so a search key with byte 0 never sorts after an
    // entry of its own code point.
    constexpr bool operator<(const Reverse& other) const {
        return unicode < other.unicode || (unicode == other.unicode && byte < other.byte);
    }
};

constexpr std::array<Reverse, 256> make_reverse() {
    std::array<Reverse, 256> reverse{};
    for (std::size_t c = 0; c < reverse.size(); ++c)
        reverse[c] = {unicode_of[c], std::uint8_t(c)};
    std::sort(reverse.begin(), reverse.end());
    return reverse;
}

constexpr std::array<Glyph, 256> glyphs = make_glyphs();
constexpr std::array<Reverse, 256> reverse = make_reverse();

}  // namespace

const char* cp437_glyph(std::uint8_t c) {
    return glyphs[c].text;
}

// Gives the table's value as it stands, so byte 0 is U+0000 here and not the space that
// cp437_glyph draws.
char32_t cp437_to_unicode(std::uint8_t c) {
    return unicode_of[c];
}

std::optional<std::uint8_t> cp437_from_unicode(char32_t u) {
    // The search stops at the first entry with this code point or, when no byte has it, at the
    // next larger one or the end; the test below tells these apart.
    const auto it = std::lower_bound(reverse.begin(), reverse.end(), Reverse{u, 0});
    if (it == reverse.end() || it->unicode != u)
        return std::nullopt;
    return it->byte;
}

std::string cp437_to_utf8(const std::string& text) {
    std::string out;
    for (unsigned char c : text)
        out += cp437_glyph(c);
    return out;
}

// Turns a UTF-8 name into one CP437 byte for each code point, so that its size counts cells. The
// first sequence that is not UTF-8 gives the whole name back unchanged, without the part converted
// so far.
std::string name_cells(const std::string& name) {
    std::string cells;
    for (std::size_t i = 0; i < name.size();) {
        const auto lead = static_cast<unsigned char>(name[i]);
        if (lead < 0x80) {
            cells += char(lead);
            ++i;
            continue;
        }
        // The length the lead byte announces, and the smallest code point of
        // that length (a longer form than needed is not UTF-8).
        const std::size_t length = lead >= 0xF0 && lead < 0xF5   ? 4
                                   : lead >= 0xE0 && lead < 0xF0 ? 3
                                   : lead >= 0xC2 && lead < 0xE0 ? 2
                                                                 : 0;
        // Length 0 marks a byte that cannot begin a character, such as a lone 0x80; the second
        // test keeps the loop below from reading past a name that is cut off inside a character.
        if (length == 0 || i + length > name.size())
            return name;
        // Strips the length bits from the lead byte: for C3 A9, 0xC3 & 0x1F is 3, and the next
        // byte makes it 3 << 6 | 0x29, which is 0xE9.
        char32_t u = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(name[i + k]);
            if ((next & 0xC0) != 0x80)
                return name;
            u = u << 6 | (next & 0x3F);
        }
        // Indexed by length, of which only 2 to 4 come this far. E0 80 80 decodes to 0, below
        // 0x800, and is refused; so are surrogates and F4 90 80 80, which is 0x110000.
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (u < least[length] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
            return name;
        // A character that CP437 lacks still takes its one cell, as '?', so the result is for
        // showing and cannot be turned back into the name.
        cells += char(cp437_from_unicode(u).value_or('?'));
        i += length;
    }
    return cells;
}

}  // namespace kit

/*
 * Judges entry names and raw leading bytes, and adjusts process-wide C library state: character
 * type, allocator and time zone. check_entry_name runs its tests from cheap to structural and
 * returns at the first refusal; it shares its control-byte test with printable_name, so the two
 * agree on what a control character is. PlainCtype saves and restores the same LC_CTYPE setting
 * that use_utf8_ctype changes, so its objects must end in reverse order of creation.
 */
#include "tools/archive_names.h"

#include <malloc.h>

#include <clocale>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace weld {

namespace {

// The text after the last separator is pushed even when empty, so the result has at least one
// element: "dir/" gives "dir" and "".
std::vector<std::string> split_components(const std::string& name) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : name) {
        if (c == '/' || c == '\\') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_control(char c) {
    // Where char is signed, bytes from 0x80 up would compare as negative and count as control
    // characters without this cast.
    unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

}  // namespace

std::string check_entry_name(const std::string& name, std::string& bare) {
    bare.clear();
    if (name.empty())
        return "empty name";
    for (char c : name) {
        if (is_control(c))
            return "control character in the name";
    }
    if (name[0] == '/' || name[0] == '\\')
        return "absolute name";
    if (name.size() >= 2 && is_letter(name[0]) && name[1] == ':')
        return "name with a drive";
    auto parts = split_components(name);
    // Every component is tested though only the last is kept: "a/../b" is refused, while "a/.../b"
    // passes.
    for (const auto& p : parts) {
        if (p == "..")
            return "name leading out of the directory (\"..\")";
    }
    const std::string& last = parts.back();
    if (last.empty() || last == ".")
        return "no file name";
    bare = last;
    return {};
}

std::string printable_name(const std::string& name) {
    std::string shown;
    for (char c : name) {
        if (is_control(c)) {
            static const char hex[] = "0123456789ABCDEF";
            unsigned char u = static_cast<unsigned char>(c);
            shown += "\\x";
            shown += hex[u >> 4];
            shown += hex[u & 15];
        } else {
            shown += c;
        }
    }
    return shown;
}

bool looks_like_arj(const unsigned char* data, std::size_t size) {
    if (size < 4 || data[0] != 0x60 || data[1] != 0xEA)
        return false;
    // Little-endian: bytes 0x22 0x00 give 34.
    unsigned header_size = unsigned(data[2]) | unsigned(data[3]) << 8;
    return header_size > 0 && header_size <= 2600;
}

bool is_utf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t more;
        unsigned long code;
        if (c < 0x80) {
            // 0xC0 and 0xC1 match no branch below, as they could only begin over-long two-byte
            // forms; hence the later range check needs no two-byte case.
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // i + more is the index of the sequence's last byte, so a cut-off sequence fails before it
        // is read.
        if (i + more >= text.size())
            return false;
        for (std::size_t k = 1; k <= more; ++k) {
            unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            // E2 82 AC builds up as 0x02, 0x82, 0x20AC.
            code = code << 6 | (d & 0x3F);
        }
        // Over-long forms, surrogates and code points past U+10FFFF.
        if ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

void use_utf8_ctype() {
    // A failed setlocale changes nothing, so the second spelling is tried from the same state.
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::setlocale(LC_CTYPE, "C.utf8");
}

void keep_freed_memory() {
#ifdef M_TRIM_THRESHOLD
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

void name_local_zone() {
    // A TZ that is set, even to nothing, is left alone.
    if (!std::getenv("TZ"))
        setenv("TZ", ":/etc/localtime", 0);
}

PlainCtype::PlainCtype(bool wanted) {
    if (!wanted)
        return;
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    // Copied because the next setlocale call may overwrite the returned string.
    saved_ = current ? current : "C";
    std::setlocale(LC_CTYPE, "C");
}

PlainCtype::~PlainCtype() {
    // An empty saved_ means no switch was asked for.
    if (!saved_.empty())
        std::setlocale(LC_CTYPE, saved_.c_str());
}

}  // namespace weld

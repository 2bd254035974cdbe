// String operations shared by every layer (the kit's string services; usable
// by engine/ and formats/, which never include the kit).
#pragma once

#include <string>
#include <vector>

#include "dos/names.h"

namespace weld {

// Blanks and control characters: the bytes 0x00 to 0x20 and 0x7F.
inline bool is_blank_or_control(unsigned char c) {
    return c <= 0x20 || c == 0x7F;
}

std::string& trim_leading(std::string& s);
std::string& trim_trailing(std::string& s);
std::string trimmed(std::string s);

// Replaces the first occurrence of `what` by `with`; false when absent.
bool replace_substring(std::string& s, const std::string& what, const std::string& with);
// Deletes the first occurrence of `what`; false when absent.
bool delete_substring(std::string& s, const std::string& what);

// Reads a decimal number as atoi does (leading blanks, optional sign, digits).
long string_to_int(const std::string& s);
// The value as text, left-justified and blank-filled to `width` characters.
std::string format_number_field(long value, int width);

// ASCII upper/lower case of a whole string (bytes from 0x80 unchanged).
std::string to_upper(std::string s);
std::string to_lower(std::string s);
// The one case-blind compare of names, ASCII letters only.
using dos::equal_nocase;

// A text laid out in rows of at most `width` characters, broken at blanks; a
// word longer than a row is a path shortened in its middle when it holds a
// "/", else broken where the row ends. A text that fits is one row as it is.
std::vector<std::string> wrap_text(const std::string& text, std::size_t width);

// What a listing of `directory` that failed with `err` tells the user:
// "Unreadable directory DIR (the system's reason)".
std::string unreadable_directory(const std::string& directory, int err);

}  // namespace weld

// Names inside archives: the bare name an entry is stored under, the checks
// that keep extraction inside its target directory, and format sniffing that
// libarchive cannot do for us.
#pragma once

#include <string>

namespace weld {

// Why an entry name cannot be extracted, or nothing (empty) when it can.
// On success `bare` receives the last component of the name; '/' and '\'
// both separate components, since archives made on DOS use either.
// Refused: absolute names ("/x", "\x", "C:x"), any ".." component, and names
// without a usable last component ("dir/", ".").
std::string check_entry_name(const std::string& name, std::string& bare);

// True when the first bytes are an ARJ main header (0x60 0xEA, then a basic
// header size of at most 2600 bytes).
bool looks_like_arj(const unsigned char* data, std::size_t size);

}  // namespace weld

// Names inside archives: the bare name an entry is stored under, the checks
// that keep extraction inside its target directory, and format sniffing that
// libarchive cannot do for us.
#pragma once

#include <string>

namespace weld {

// Why an entry name cannot be extracted, or nothing (empty) when it can.
// On success `bare` receives the last component of the name; '/' and '\'
// both separate components, since archives made on DOS use either.
// Refused: names holding a control character (bytes below 0x20 and 0x7F),
// absolute names ("/x", "\x", "C:x"), any ".." component, and names without a
// usable last component ("dir/", ".").
std::string check_entry_name(const std::string& name, std::string& bare);

// The name as it may be shown on a terminal: control characters as "\xNN".
std::string printable_name(const std::string& name);

// True when the first bytes are an ARJ main header (0x60 0xEA, then a basic
// header size of at most 2600 bytes).
bool looks_like_arj(const unsigned char* data, std::size_t size);

// True when the bytes are well-formed UTF-8 (plain ASCII included). Archive
// names that are get the ZIP "UTF-8" flag; others are stored as their bytes.
bool is_utf8(const std::string& text);

// Archive names are read under a UTF-8 character type, so names flagged as
// UTF-8 keep their bytes; a name that is not UTF-8 is written under the plain
// "C" one, so it is stored unflagged. Each tool calls this once at start.
void use_utf8_ctype();

// Memory freed during a run stays with the process instead of going back to
// the system at once: each entry's compressor takes and frees a few hundred
// KB, which would otherwise be returned and faulted in again entry by entry.
// Each tool calls this once at start.
void keep_freed_memory();

// The local time zone named once, as the file an unset TZ means: otherwise
// the C library looks at /etc/localtime again at every conversion of a time,
// which reading an archive does twice an entry. The zone is the same. A
// program that reads archives calls this once at start.
void name_local_zone();

// Switches the character type to plain "C" while it lives, when asked.
class PlainCtype {
  public:
    explicit PlainCtype(bool wanted);
    ~PlainCtype();
    PlainCtype(const PlainCtype&) = delete;
    PlainCtype& operator=(const PlainCtype&) = delete;

  private:
    std::string saved_;
};

}  // namespace weld

// Checks of a rebuilt HEADERS.DAT or VOTING.DAT against the MESSAGES.DAT it
// belongs to, for the tests of merges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/extended_headers.h"

namespace testsupport {

// Offsets of the message headers of a MESSAGES.DAT, walked from offset 128 by
// each header's block count, up to an empty message number, a block count of
// 0 or the end of the file.
std::vector<std::uint32_t> message_header_offsets(const std::vector<std::uint8_t>& messages_dat);

// Checks a HEADERS.DAT or VOTING.DAT against its MESSAGES.DAT and returns one
// line per problem (none: they agree):
// - a section whose name is not the lower-case hexadecimal offset of a message
//   header, or repeats an earlier name;
// - a "To", "Sender" (or, without it, "From") or "Subject" value of at most 25
//   characters that differs from the header's 25-character field (to_name,
//   from_name, subject at offset 71; trailing blanks ignored). Longer values
//   are cut in the header and not compared; so are folded values and
//   non-ASCII values of a section marked "Utf8 = true".
std::vector<std::string> check_extended_file(const weld::ExtendedFile& file,
                                             const std::vector<std::uint8_t>& messages_dat);

}  // namespace testsupport

// What HEADERS.DAT and VOTING.DAT share with the code that reads them through
// (extended_stream.h) and the code that rebuilds them in memory
// (extended_headers.h): where each kept message came from and went, and the
// name of the section that belongs to a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace weld {

// One message as pack_messages wrote it to the new MESSAGES.DAT.
struct MessageOrigin {
    int origin = 0;                   // 0 the destination, 1.. the sources of the run in order
    std::uint32_t origin_offset = 0;  // its header's offset in that packet's MESSAGES.DAT
    std::uint32_t new_offset = 0;     // its header's offset in the new MESSAGES.DAT
};

// The section name that belongs to the message whose header is at `offset`:
// lower-case hexadecimal without leading zeros.
std::string offset_name(std::uint32_t offset);
// The same name written to `out` (room for 8 characters); its length.
std::size_t put_offset_name(std::uint32_t offset, char* out);

}  // namespace weld

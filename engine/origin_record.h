// The origin record the work files keep beside every message written to
// them (in NNN.ORG, one per message of NNN.MSG, in the same order): the
// packet it came from, where it starts in the work file, and where its
// header was in that packet's MESSAGES.DAT. Little-endian, 16 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "formats/bytes.h"

namespace weld {

struct OriginRecord {
    static constexpr std::size_t kSize = 16;

    std::uint32_t ordinal = 0;     // the packet's ordinal in the run
    std::uint32_t work_block = 0;  // the message's first block in the work file
    std::uint64_t offset = 0;      // its header's byte offset in the packet

    std::array<std::uint8_t, kSize> encode() const {
        std::array<std::uint8_t, kSize> b{};
        put_le32(b.data(), ordinal);
        put_le32(b.data() + 4, work_block);
        put_le32(b.data() + 8, std::uint32_t(offset));
        put_le32(b.data() + 12, std::uint32_t(offset >> 32));
        return b;
    }
    static OriginRecord decode(const std::uint8_t* b) {
        return {get_le32(b), get_le32(b + 4),
                get_le32(b + 8) | std::uint64_t(get_le32(b + 12)) << 32};
    }
};

}  // namespace weld

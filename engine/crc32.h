// CRC-32 as zlib and zip archives compute it (the reflected 0xEDB88320
// polynomial), by the fastest routine the build has: libdeflate's, which
// folds with carry-less multiplication where the processor has it, or
// zlib's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace weld {

// The CRC-32 of `n` more bytes after `crc` (0 before the first).
std::uint32_t crc32_update(std::uint32_t crc, const void* p, std::size_t n);

}  // namespace weld

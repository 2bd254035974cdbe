// CRC-32 as zlib and zip archives compute it (the reflected 0xEDB88320
// polynomial), by the fastest routine the build has: long runs folded 512
// bits at a time with carry-less multiplication where the processor has it
// (x86-64 with AVX-512 and VPCLMULQDQ), otherwise and for the rest
// libdeflate's, which folds 128 bits at a time where it can, or zlib's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace weld {

// The CRC-32 of `n` more bytes after `crc` (0 before the first).
std::uint32_t crc32_update(std::uint32_t crc, const void* p, std::size_t n);

}  // namespace weld

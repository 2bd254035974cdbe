#include "engine/crc32.h"

#ifdef WELD_HAVE_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

namespace weld {

std::uint32_t crc32_update(std::uint32_t crc, const void* p, std::size_t n) {
    if (n == 0)
        return crc;
#ifdef WELD_HAVE_LIBDEFLATE
    return libdeflate_crc32(crc, p, n);
#else
    return std::uint32_t(crc32_z(crc, static_cast<const Bytef*>(p), n));
#endif
}

}  // namespace weld

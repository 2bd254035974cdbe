#include "engine/crc32.h"

#include <cstring>

#ifdef WELD_HAVE_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define WELD_WIDE_CRC 1
#endif

namespace weld {

namespace {

std::uint32_t library_crc(std::uint32_t crc, const void* p, std::size_t n) {
#ifdef WELD_HAVE_LIBDEFLATE
    return libdeflate_crc32(crc, p, n);
#else
    return std::uint32_t(crc32_z(crc, static_cast<const Bytef*>(p), n));
#endif
}

#ifdef WELD_WIDE_CRC

// Folding with carry-less multiplication, four 512-bit registers (256 bytes)
// at a time, where the processor multiplies 512 bits in one instruction. Each
// 128-bit lane holds its pair of constants for a fold over D bits: x^(D+32)
// and x^(D-32) modulo the polynomial, bit-reflected and shifted left by one.
constexpr long long kFold2048Low = 0x11542778a, kFold2048High = 0x1322d1430;
constexpr long long kFold512Low = 0x154442bd4, kFold512High = 0x1c6e41596;
constexpr long long kFold128Low = 0x1751997d0, kFold128High = 0x0ccaa009e;
constexpr std::size_t kWideBlock = 256;

// Asked at each call: the answer is a few bits the compiler's run-time
// support read from the processor when the program started.
bool processor_folds_wide() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("pclmul");
}

#define WELD_WIDE_TARGET __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul")))

// Each lane's 128 bits carried over the distance of `k`.
WELD_WIDE_TARGET inline __m512i fold(__m512i x, __m512i k) {
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(x, k, 0x00),
                            _mm512_clmulepi64_epi128(x, k, 0x11));
}

WELD_WIDE_TARGET inline __m128i fold128(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

WELD_WIDE_TARGET std::uint32_t wide_crc(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
    const __m512i k2048 =
        _mm512_set_epi64(kFold2048High, kFold2048Low, kFold2048High, kFold2048Low, kFold2048High,
                         kFold2048Low, kFold2048High, kFold2048Low);
    const __m512i k512 = _mm512_set_epi64(kFold512High, kFold512Low, kFold512High, kFold512Low,
                                          kFold512High, kFold512Low, kFold512High, kFold512Low);
    const __m128i k128 = _mm_set_epi64x(kFold128High, kFold128Low);
    // The register's start, inverted as the CRC-32 begins, goes into the
    // first four bytes.
    __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(p),
                                  _mm512_zextsi128_si512(_mm_cvtsi32_si128(int(~crc))));
    __m512i x1 = _mm512_loadu_si512(p + 64);
    __m512i x2 = _mm512_loadu_si512(p + 128);
    __m512i x3 = _mm512_loadu_si512(p + 192);
    p += kWideBlock;
    n -= kWideBlock;
    for (; n >= kWideBlock; p += kWideBlock, n -= kWideBlock) {
        x0 = _mm512_xor_si512(fold(x0, k2048), _mm512_loadu_si512(p));
        x1 = _mm512_xor_si512(fold(x1, k2048), _mm512_loadu_si512(p + 64));
        x2 = _mm512_xor_si512(fold(x2, k2048), _mm512_loadu_si512(p + 128));
        x3 = _mm512_xor_si512(fold(x3, k2048), _mm512_loadu_si512(p + 192));
    }
    x1 = _mm512_xor_si512(fold(x0, k512), x1);
    x2 = _mm512_xor_si512(fold(x1, k512), x2);
    x3 = _mm512_xor_si512(fold(x2, k512), x3);
    // Then the register's four lanes into one.
    alignas(64) std::uint8_t lanes[64];
    _mm512_store_si512(lanes, x3);
    auto lane = [&lanes](int i) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes) + i);
    };
    __m128i r = lane(0);
    for (int i = 1; i < 4; ++i)
        r = _mm_xor_si128(fold128(r, k128), lane(i));
    // What is left is congruent to the bytes folded so far: its sixteen
    // bytes, from a register of 0 (the inverted start of 0xFFFFFFFF), then
    // the bytes after them.
    std::uint8_t left[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(left), r);
    return library_crc(library_crc(0xFFFFFFFFu, left, sizeof left), p, n);
}

#endif

}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, const void* p, std::size_t n) {
    if (n == 0)
        return crc;
#ifdef WELD_WIDE_CRC
    if (n >= 4 * kWideBlock && processor_folds_wide())
        return wide_crc(crc, static_cast<const std::uint8_t*>(p), n);
#endif
    return library_crc(crc, p, n);
}

}  // namespace weld

#pragma once
// One direction's 16 bS bytes (edge-major: byte 4e + k for segment k of edge e) from the raster
// bits (bit 4 x row + column) of the blocks whose edge has strength 2 and strength 1 (disjoint
// masks); direction 0 edges are columns, direction 1 edges rows.
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace UMC {

template <int Dir>
inline void StrengthBytesPlain(uint32_t twos, uint32_t ones, uint8_t out[16])
{
    for (int i = 0; i < 16; ++i) {
        const int b = Dir == 0 ? 4 * (i & 3) + (i >> 2) : i;
        out[i] = static_cast<uint8_t>(((twos >> b) & 1u) * 2 + ((ones >> b) & 1u));
    }
}

template <int Dir>
inline void StrengthBytes(uint32_t twos, uint32_t ones, uint8_t out[16])
{
#if defined(__SSE2__)
    // Byte i tests raster bit b(i): lane i gets a copy of the mask byte holding b(i).
    auto spread = [](uint32_t mask) {
        const uint32_t lo = mask & 0xFFu, hi = (mask >> 8) & 0xFFu;
        if constexpr (Dir == 0) // b(i) = 4(i & 3) + (i >> 2): rows 0-1 in the low byte
            return _mm_set1_epi32(static_cast<int32_t>((lo | (hi << 16)) * 0x0101u));
        else // b(i) = i
            return _mm_set_epi32(static_cast<int32_t>(hi * 0x01010101u), static_cast<int32_t>(hi * 0x01010101u),
                                 static_cast<int32_t>(lo * 0x01010101u), static_cast<int32_t>(lo * 0x01010101u));
    };
    // Lane i's bit within its byte.
    const __m128i select = Dir == 0 ? _mm_set_epi8(-128, 8, -128, 8, 64, 4, 64, 4, 32, 2, 32, 2, 16, 1, 16, 1)
                                    : _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
    auto lanes = [&](uint32_t mask) { return _mm_cmpeq_epi8(_mm_and_si128(spread(mask), select), select); };
    const __m128i bs = _mm_or_si128(_mm_and_si128(lanes(twos), _mm_set1_epi8(2)),
                                    _mm_and_si128(lanes(ones), _mm_set1_epi8(1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bs);
#else
    StrengthBytesPlain<Dir>(twos, ones, out);
#endif
}

} // namespace UMC

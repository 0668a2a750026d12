#pragma once
// Loads and stores of 4 or 8 samples in SSE2 lanes, shared by the H.264 vector forms.
#include <cstdint>
#include <cstring>

#include "platform/ipp/Core.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace UMC {

// N (2, 4, 8 or 16) bytes into the low bytes of a vector (the rest 0), and back.
template <int N>
inline __m128i loadPacked(const Ipp8u* p)
{
    if constexpr (N == 16)
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if constexpr (N == 8)
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    int32_t v = 0;
    std::memcpy(&v, p, N);
    return _mm_cvtsi32_si128(v);
}

template <int N>
inline void storePacked(Ipp8u* p, __m128i v)
{
    if constexpr (N == 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    } else if constexpr (N == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    } else {
        const int32_t x = _mm_cvtsi128_si32(v);
        std::memcpy(p, &x, N);
    }
}

// N (2, 4 or 8) samples widened to 16-bit lanes.
template <int N>
inline __m128i load(const Ipp8u* p)
{
    return _mm_unpacklo_epi8(loadPacked<N>(p), _mm_setzero_si128());
}

// N (2, 4 or 8) 16-bit samples; the lanes above them are 0.
template <int N>
inline __m128i load16(const Ipp16u* p)
{
    return loadPacked<2 * N>(reinterpret_cast<const Ipp8u*>(p));
}

template <int N>
inline void store16(Ipp16u* p, __m128i v)
{
    storePacked<2 * N>(reinterpret_cast<Ipp8u*>(p), v);
}

} // namespace UMC

#endif

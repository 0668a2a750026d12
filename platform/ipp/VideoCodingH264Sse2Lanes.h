#pragma once
// Loads and stores of 4 or 8 samples in SSE2 lanes, shared by the H.264 vector forms.
#include <cstdint>
#include <cstring>

#include "platform/ipp/Core.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace UMC {

// N (4 or 8) samples widened to 16-bit lanes.
template <int N>
inline __m128i load(const Ipp8u* p)
{
    if constexpr (N == 8)
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
}

// N (4 or 8) packed samples.
template <int N>
inline __m128i loadPacked(const Ipp8u* p)
{
    if constexpr (N == 8)
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

template <int N>
inline void storePacked(Ipp8u* p, __m128i v)
{
    if constexpr (N == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    } else {
        const int32_t x = _mm_cvtsi128_si32(v);
        std::memcpy(p, &x, 4);
    }
}

// N 16-bit samples (N 4 or 8); the upper lanes of a 4-sample load are 0.
template <int N>
inline __m128i load16(const Ipp16u* p)
{
    if constexpr (N == 8)
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

template <int N>
inline void store16(Ipp16u* p, __m128i v)
{
    if constexpr (N == 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

} // namespace UMC

#endif

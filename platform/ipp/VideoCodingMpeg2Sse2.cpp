/*
 * Produces the averaged half-sample prediction a row at a time with SSE2, matching
 * ippiMCAverage_8u_C1 sample for sample. Each row is loaded, interpolated by mode and averaged
 * with dst before being stored back. Builds without SSE2 forward to the plain form.
 */
#include "platform/ipp/VideoCodingMpeg2.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

// W = 8 touches exactly 8 bytes and leaves the upper half zero, so a row is not read beyond its
// own samples.
template <int W>
inline __m128i Load(const Ipp8u* p)
{
    return W == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                   : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

template <int W>
inline void Store(Ipp8u* p, __m128i v)
{
    if (W == 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// (a + b + c + d + 2) >> 2 per byte, in 16-bit lanes.
inline __m128i Quarter(__m128i a, __m128i b, __m128i c, __m128i d)
{
    // Four bytes plus 2 reach 1022, hence the 16-bit lanes. Nested byte averages would round up
    // too often: 0, 0, 0, 1 would give 1, where (1 + 2) >> 2 is 0.
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                               _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
    __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                               _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
    return _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(lo, two), 2), _mm_srli_epi16(_mm_add_epi16(hi, two), 2));
}

template <int W>
void Average(const Ipp8u* s, int ss, Ipp8u* d, int ds, int h, int mode)
{
    for (int y = 0; y < h; ++y, s += ss, d += ds) {
        __m128i p;
        switch (mode & 3) {
        case 0: p = Load<W>(s); break;
        case 1: p = _mm_avg_epu8(Load<W>(s), Load<W>(s + 1)); break;
        case 2: p = _mm_avg_epu8(Load<W>(s), Load<W>(s + ss)); break;
        default: p = Quarter(Load<W>(s), Load<W>(s + 1), Load<W>(s + ss), Load<W>(s + ss + 1)); break;
        }
        // The byte average is (a + b + 1) >> 1, the same rounding as the plain form.
        Store<W>(d, _mm_avg_epu8(p, Load<W>(d)));
    }
}

} // namespace

void ippiMCAverage_8u_Fast(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height, int mode)
{
    // These two widths skip the null test of the plain form, so src and dst must be valid; the
    // status of the fallback is dropped.
    if (width == 16)
        Average<16>(src, srcStep, dst, dstStep, height, mode);
    else if (width == 8)
        Average<8>(src, srcStep, dst, dstStep, height, mode);
    else
        ippiMCAverage_8u_C1(src, srcStep, dst, dstStep, width, height, mode);
}

#else

void ippiMCAverage_8u_Fast(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height, int mode)
{
    ippiMCAverage_8u_C1(src, srcStep, dst, dstStep, width, height, mode);
}

#endif

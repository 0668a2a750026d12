#include "platform/ipp/VideoCodingInterpolateSse2.h"

#include "platform/ipp/VideoCodingInterpolate.h"
#include "platform/ipp/VideoCodingMpeg2.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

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

// (a + b + 1 - rounding) >> 1 per byte.
inline __m128i Half(__m128i a, __m128i b, int rounding)
{
    const __m128i up = _mm_avg_epu8(a, b);
    if (!rounding)
        return up;
    return _mm_sub_epi8(up, _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// (a + b + c + d + 2 - rounding) >> 2 per byte, in 16-bit lanes.
inline __m128i Quarter(__m128i a, __m128i b, __m128i c, __m128i d, int rounding)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(static_cast<short>(2 - rounding));
    __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                               _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
    __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                               _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
    lo = _mm_srli_epi16(_mm_add_epi16(lo, bias), 2);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, bias), 2);
    return _mm_packus_epi16(lo, hi);
}

template <int W, bool Avg>
void Predict(const Ipp8u* s, int ss, Ipp8u* d, int ds, int h, int mode, int rounding)
{
    for (int y = 0; y < h; ++y, s += ss, d += ds) {
        __m128i p;
        switch (mode & 3) {
        case 0: p = Load<W>(s); break;
        case 1: p = Half(Load<W>(s), Load<W>(s + 1), rounding); break;
        case 2: p = Half(Load<W>(s), Load<W>(s + ss), rounding); break;
        default: p = Quarter(Load<W>(s), Load<W>(s + 1), Load<W>(s + ss), Load<W>(s + ss + 1), rounding); break;
        }
        if (Avg)
            p = _mm_avg_epu8(p, Load<W>(d));
        Store<W>(d, p);
    }
}

} // namespace

void ippiCopyHalfpel_8u_Sse2(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height,
                             int mode, int rounding)
{
    if (width == 16)
        Predict<16, false>(src, srcStep, dst, dstStep, height, mode, rounding);
    else if (width == 8)
        Predict<8, false>(src, srcStep, dst, dstStep, height, mode, rounding);
    else
        ippiCopyHalfpel_8u(src, srcStep, dst, dstStep, width, height, mode, rounding);
}

void ippiAddResidual8x8_8u_Sse2(const Ipp16s* residual, int resStep, Ipp8u* dst, int dstStep)
{
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y, residual += resStep, dst += dstStep) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual));
        const __m128i d = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst)), zero);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(_mm_adds_epi16(d, r), zero));
    }
}

void ippiMCAverage_8u_Sse2(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height, int mode)
{
    if (width == 16)
        Predict<16, true>(src, srcStep, dst, dstStep, height, mode, 0);
    else if (width == 8)
        Predict<8, true>(src, srcStep, dst, dstStep, height, mode, 0);
    else
        ippiMCAverage_8u_C1(src, srcStep, dst, dstStep, width, height, mode);
}

#else

void ippiAddResidual8x8_8u_Sse2(const Ipp16s* residual, int resStep, Ipp8u* dst, int dstStep)
{
    ippiAddResidual_8u(residual, resStep, dst, dstStep, 8, 8);
}

void ippiCopyHalfpel_8u_Sse2(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height,
                             int mode, int rounding)
{
    ippiCopyHalfpel_8u(src, srcStep, dst, dstStep, width, height, mode, rounding);
}

void ippiMCAverage_8u_Sse2(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height, int mode)
{
    ippiMCAverage_8u_C1(src, srcStep, dst, dstStep, width, height, mode);
}

#endif

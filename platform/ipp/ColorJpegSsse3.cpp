// SSSE3 form of the planar YCbCr to packed BGR conversion, sixteen pixels at a time. Every
// function here is compiled for SSSE3; the caller picks this form only when the processor has it.
#include "platform/ipp/ColorJpeg.h"
#include "platform/ipp/ColorJpegPixel.h"

#include <tmmintrin.h>

#define SSSE3 __attribute__((target("ssse3")))

namespace {

// The fixed-point factors split into a whole part and a part below 1/2 in magnitude, so
// the products fit 16-bit lanes while the sums stay those of the plain form:
//   1.40200 = 1 + 26345/65536, 1.77200 = 2 - 14942/65536, 0.71414 = 1 - 18734/65536.
// (x * c + 2^15) >> 16 of one product is its high half plus the top bit of its low half.
SSSE3 inline __m128i Product(__m128i x, __m128i c)
{
    return _mm_add_epi16(_mm_mulhi_epi16(x, c), _mm_srli_epi16(_mm_mullo_epi16(x, c), 15));
}

// The green term has two products: their sum in 32 bits through pmaddwd.
SSSE3 inline __m128i Part(__m128i lo, __m128i hi, __m128i coef, __m128i half)
{
    __m128i a = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(lo, coef), half), 16);
    __m128i b = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(hi, coef), half), 16);
    return _mm_packs_epi32(a, b);
}

// Eight pixels in 16-bit lanes (chroma already less 128).
SSSE3 inline void Half(__m128i y, __m128i cb, __m128i cr, __m128i& b, __m128i& g, __m128i& r)
{
    const __m128i half = _mm_set1_epi32(1 << 15);
    const __m128i kR = _mm_set1_epi16(26345);
    const __m128i kB = _mm_set1_epi16(-14942);
    const __m128i kG = _mm_set_epi16(18734, -22554, 18734, -22554, 18734, -22554, 18734, -22554);
    r = _mm_add_epi16(_mm_add_epi16(y, cr), Product(cr, kR));
    g = _mm_add_epi16(_mm_sub_epi16(y, cr), Part(_mm_unpacklo_epi16(cb, cr), _mm_unpackhi_epi16(cb, cr), kG, half));
    b = _mm_add_epi16(_mm_add_epi16(y, _mm_add_epi16(cb, cb)), Product(cb, kB));
}

SSSE3 inline void Convert16(const Ipp8u* py, const Ipp8u* pb, const Ipp8u* pr, Ipp8u* out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i c128 = _mm_set1_epi16(128);
    const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(py));
    const __m128i b8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb));
    const __m128i r8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pr));
    __m128i b0, g0, r0, b1, g1, r1;
    Half(_mm_unpacklo_epi8(y8, zero), _mm_sub_epi16(_mm_unpacklo_epi8(b8, zero), c128),
         _mm_sub_epi16(_mm_unpacklo_epi8(r8, zero), c128), b0, g0, r0);
    Half(_mm_unpackhi_epi8(y8, zero), _mm_sub_epi16(_mm_unpackhi_epi8(b8, zero), c128),
         _mm_sub_epi16(_mm_unpackhi_epi8(r8, zero), c128), b1, g1, r1);
    const __m128i b = _mm_packus_epi16(b0, b1);
    const __m128i g = _mm_packus_epi16(g0, g1);
    const __m128i r = _mm_packus_epi16(r0, r1);
    // Pixels as B G R 0 quads, then the zero bytes squeezed out and the quads joined.
    const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
    const __m128i rLo = _mm_unpacklo_epi8(r, zero), rHi = _mm_unpackhi_epi8(r, zero);
    const __m128i squeeze = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i q0 = _mm_shuffle_epi8(_mm_unpacklo_epi16(bgLo, rLo), squeeze);
    const __m128i q1 = _mm_shuffle_epi8(_mm_unpackhi_epi16(bgLo, rLo), squeeze);
    const __m128i q2 = _mm_shuffle_epi8(_mm_unpacklo_epi16(bgHi, rHi), squeeze);
    const __m128i q3 = _mm_shuffle_epi8(_mm_unpackhi_epi16(bgHi, rHi), squeeze);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(q0, _mm_slli_si128(q1, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_or_si128(_mm_srli_si128(q1, 4), _mm_slli_si128(q2, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_or_si128(_mm_srli_si128(q2, 8), _mm_slli_si128(q3, 4)));
}

} // namespace

SSSE3 IppStatus ippiYCbCrToBGR_JPEG_8u_P3C3R_Ssse3(const Ipp8u* const src[3], int srcStep, Ipp8u* dst, int dstStep,
                                                   IppiSize roi)
{
    if (!src || !src[0] || !src[1] || !src[2] || !dst)
        return ippStsNullPtrErr;
    if (roi.width <= 0 || roi.height <= 0)
        return ippStsSizeErr;
    if (srcStep < roi.width || dstStep < 3 * roi.width)
        return ippStsStepErr;
    for (int y = 0; y < roi.height; ++y) {
        const long o = static_cast<long>(y) * srcStep;
        const Ipp8u* py = src[0] + o;
        const Ipp8u* pb = src[1] + o;
        const Ipp8u* pr = src[2] + o;
        Ipp8u* out = dst + static_cast<long>(y) * dstStep;
        int x = 0;
        for (; x + 16 <= roi.width; x += 16)
            Convert16(py + x, pb + x, pr + x, out + 3 * x);
        for (; x < roi.width; ++x)
            color_jpeg::ToRgb(py[x], pb[x], pr[x], out[3 * x + 2], out[3 * x + 1], out[3 * x]);
    }
    return ippStsNoErr;
}

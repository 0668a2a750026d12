// SSSE3 form of the planar YCbCr to packed BGR conversion, sixteen pixels at a time. Every
// function here is compiled for SSSE3; the caller picks this form only when the processor has it.
#include "platform/ipp/ColorJpeg.h"
#include "platform/ipp/ColorJpegPixel.h"

#include <tmmintrin.h>

namespace {

// The fixed-point factors split into a whole part and a part below 1/2 in magnitude, so
// the products fit 16-bit lanes while the sums stay those of the plain form:
//   1.40200 = 1 + 26345/65536, 1.77200 = 2 - 14942/65536, 0.71414 = 1 - 18734/65536.
// (x * c + 2^15) >> 16 of one product is its high half plus the top bit of its low half.
#define SSSE3 __attribute__((target("ssse3")))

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

struct Masks {
    alignas(16) Ipp8u m[3][3][16]; // [output vector][channel b, g, r][byte]
};

constexpr Masks MakeMasks()
{
    Masks k{};
    for (int o = 0; o < 3; ++o)
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < 16; ++j) {
                int pos = 16 * o + j;
                k.m[o][c][j] = (pos % 3 == c) ? static_cast<Ipp8u>(pos / 3) : 0x80;
            }
    return k;
}

constexpr Masks kMasks = MakeMasks();

SSSE3 inline void Convert16(const Ipp8u* py, const Ipp8u* pb, const Ipp8u* pr, Ipp8u* out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i c128 = _mm_set1_epi16(128);
    const __m128i half = _mm_set1_epi32(1 << 15);
    const __m128i kR = _mm_set1_epi16(26345);
    const __m128i kB = _mm_set1_epi16(-14942);
    const __m128i kG = _mm_set_epi16(18734, -22554, 18734, -22554, 18734, -22554, 18734, -22554);

    __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(py));
    __m128i b8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb));
    __m128i r8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pr));
    __m128i res[3][2]; // [b, g, r][half]
    for (int h = 0; h < 2; ++h) {
        __m128i y = h ? _mm_unpackhi_epi8(y8, zero) : _mm_unpacklo_epi8(y8, zero);
        __m128i cb = _mm_sub_epi16(h ? _mm_unpackhi_epi8(b8, zero) : _mm_unpacklo_epi8(b8, zero), c128);
        __m128i cr = _mm_sub_epi16(h ? _mm_unpackhi_epi8(r8, zero) : _mm_unpacklo_epi8(r8, zero), c128);
        __m128i lo = _mm_unpacklo_epi16(cb, cr);
        __m128i hi = _mm_unpackhi_epi16(cb, cr);
        __m128i r = _mm_add_epi16(_mm_add_epi16(y, cr), Product(cr, kR));
        __m128i g = _mm_add_epi16(_mm_sub_epi16(y, cr), Part(lo, hi, kG, half));
        __m128i b = _mm_add_epi16(_mm_add_epi16(y, _mm_add_epi16(cb, cb)), Product(cb, kB));
        res[0][h] = b;
        res[1][h] = g;
        res[2][h] = r;
    }
    __m128i ch[3];
    for (int c = 0; c < 3; ++c)
        ch[c] = _mm_packus_epi16(res[c][0], res[c][1]);
    for (int o = 0; o < 3; ++o) {
        __m128i v = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(ch[0], _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.m[o][0]))),
                         _mm_shuffle_epi8(ch[1], _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.m[o][1])))),
            _mm_shuffle_epi8(ch[2], _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.m[o][2]))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * o), v);
    }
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

// AVX2 form of the planar YCbCr to packed BGR conversion, thirty-two pixels at a time, with
// the same fixed-point splitting as the SSSE3 form. Every function here is compiled for AVX2;
// the caller picks this form only when the processor has it.
#include "platform/ipp/ColorJpeg.h"
#include "platform/ipp/ColorJpegPixel.h"

#include <immintrin.h>

#define AVX2 __attribute__((target("avx2")))

namespace {

AVX2 inline __m256i Product(__m256i x, __m256i c)
{
    return _mm256_add_epi16(_mm256_mulhi_epi16(x, c), _mm256_srli_epi16(_mm256_mullo_epi16(x, c), 15));
}

AVX2 inline __m256i Part(__m256i lo, __m256i hi, __m256i coef, __m256i half)
{
    __m256i a = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(lo, coef), half), 16);
    __m256i b = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(hi, coef), half), 16);
    return _mm256_packs_epi32(a, b);
}

// Sixteen pixels in 16-bit lanes (chroma already less 128).
AVX2 inline void Half(__m256i y, __m256i cb, __m256i cr, __m256i& b, __m256i& g, __m256i& r)
{
    const __m256i half = _mm256_set1_epi32(1 << 15);
    const __m256i kR = _mm256_set1_epi16(26345);
    const __m256i kB = _mm256_set1_epi16(-14942);
    const __m256i kG = _mm256_set1_epi32(static_cast<int>((18734u << 16) | static_cast<uint16_t>(-22554)));
    r = _mm256_add_epi16(_mm256_add_epi16(y, cr), Product(cr, kR));
    g = _mm256_add_epi16(_mm256_sub_epi16(y, cr),
                         Part(_mm256_unpacklo_epi16(cb, cr), _mm256_unpackhi_epi16(cb, cr), kG, half));
    b = _mm256_add_epi16(_mm256_add_epi16(y, _mm256_add_epi16(cb, cb)), Product(cb, kB));
}

// Byte i of 16-byte piece `piece` of a 48-byte run of B G R pixels, taken from channel c.
constexpr char Pick(int piece, int i, int c)
{
    const int p = 16 * piece + i;
    return p % 3 == c ? static_cast<char>(p / 3) : static_cast<char>(-1);
}

template <int Piece, int C>
AVX2 inline __m256i Mask()
{
    return _mm256_setr_epi8(Pick(Piece, 0, C), Pick(Piece, 1, C), Pick(Piece, 2, C), Pick(Piece, 3, C),
                            Pick(Piece, 4, C), Pick(Piece, 5, C), Pick(Piece, 6, C), Pick(Piece, 7, C),
                            Pick(Piece, 8, C), Pick(Piece, 9, C), Pick(Piece, 10, C), Pick(Piece, 11, C),
                            Pick(Piece, 12, C), Pick(Piece, 13, C), Pick(Piece, 14, C), Pick(Piece, 15, C),
                            Pick(Piece, 0, C), Pick(Piece, 1, C), Pick(Piece, 2, C), Pick(Piece, 3, C),
                            Pick(Piece, 4, C), Pick(Piece, 5, C), Pick(Piece, 6, C), Pick(Piece, 7, C),
                            Pick(Piece, 8, C), Pick(Piece, 9, C), Pick(Piece, 10, C), Pick(Piece, 11, C),
                            Pick(Piece, 12, C), Pick(Piece, 13, C), Pick(Piece, 14, C), Pick(Piece, 15, C));
}

template <int Piece>
AVX2 inline __m256i Interleave(__m256i b, __m256i g, __m256i r)
{
    return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, Mask<Piece, 0>()), _mm256_shuffle_epi8(g, Mask<Piece, 1>())),
                           _mm256_shuffle_epi8(r, Mask<Piece, 2>()));
}

AVX2 inline void Convert32(const Ipp8u* py, const Ipp8u* pb, const Ipp8u* pr, Ipp8u* out)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i c128 = _mm256_set1_epi16(128);
    const __m256i y8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(py));
    const __m256i b8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pb));
    const __m256i r8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pr));
    // The unpacks work inside each 128-bit lane and the packs undo that, so b, g and r come
    // out in pixel order.
    __m256i b0, g0, r0, b1, g1, r1;
    Half(_mm256_unpacklo_epi8(y8, zero), _mm256_sub_epi16(_mm256_unpacklo_epi8(b8, zero), c128),
         _mm256_sub_epi16(_mm256_unpacklo_epi8(r8, zero), c128), b0, g0, r0);
    Half(_mm256_unpackhi_epi8(y8, zero), _mm256_sub_epi16(_mm256_unpackhi_epi8(b8, zero), c128),
         _mm256_sub_epi16(_mm256_unpackhi_epi8(r8, zero), c128), b1, g1, r1);
    const __m256i b = _mm256_packus_epi16(b0, b1);
    const __m256i g = _mm256_packus_epi16(g0, g1);
    const __m256i r = _mm256_packus_epi16(r0, r1);
    // Each lane gives the 48 bytes of its sixteen pixels in three pieces.
    const __m256i x0 = Interleave<0>(b, g, r);
    const __m256i x1 = Interleave<1>(b, g, r);
    const __m256i x2 = Interleave<2>(b, g, r);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(x0, x1, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_blend_epi32(x2, x0, 0xF0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64), _mm256_permute2x128_si256(x1, x2, 0x31));
}

} // namespace

AVX2 IppStatus ippiYCbCrToBGR_JPEG_8u_P3C3R_Avx2(const Ipp8u* const src[3], int srcStep, Ipp8u* dst, int dstStep,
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
        for (; x + 32 <= roi.width; x += 32)
            Convert32(py + x, pb + x, pr + x, out + 3 * x);
        for (; x < roi.width; ++x)
            color_jpeg::ToRgb(py[x], pb[x], pr[x], out[3 * x + 2], out[3 * x + 1], out[3 * x]);
    }
    return ippStsNoErr;
}

// SSE4.1 form of the block inverse DCT: four columns (then four rows) per lane group.
#pragma GCC target("sse4.1")

#include "platform/ipp/JpegIdct.h"
#include "platform/ipp/JpegIdctKernel.h"

#include <smmintrin.h>

namespace {

using namespace jpeg_idct;

// Gives four 32-bit lanes the operators that Idct8 applies to its inputs, so one call runs four
// independent transforms, one per lane.
struct V4 {
    __m128i v;
    V4 operator+(V4 o) const { return {_mm_add_epi32(v, o.v)}; }
    V4 operator-(V4 o) const { return {_mm_sub_epi32(v, o.v)}; }
    V4 operator*(int32_t c) const { return {_mm_mullo_epi32(v, _mm_set1_epi32(c))}; }
    V4 operator<<(int n) const { return {_mm_slli_epi32(v, n)}; }
};

} // namespace

namespace {

// Transposes a 4x4 block in place: the 32-bit unpacks pair up a with b and c with d, and the
// 64-bit unpacks join the pairs. Afterwards a holds the old lane 0 of a, b, c, d in that order, b
// holds lane 1, and so on.
inline void Transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d)
{
    __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
    __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t1);
    b = _mm_unpackhi_epi64(t0, t1);
    c = _mm_unpacklo_epi64(t2, t3);
    d = _mm_unpackhi_epi64(t2, t3);
}

} // namespace

IppStatus ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R_Sse41(const Ipp16s* src, Ipp8u* dst,
                                                                                      int dstStep,
                                                                                      const Ipp16u* qtable)
{
    if (!src || !dst || !qtable)
        return ippStsNullPtrErr;
    // ws[k][h]: row k of the column pass, columns 4h..4h+3 as lanes.
    __m128i ws[8][2];
    // Adding half the divisor before the arithmetic shift rounds to nearest; the shift alone would
    // round down.
    const __m128i round1 = _mm_set1_epi32(1 << (kPass1Shift - 1));
    for (int h = 0; h < 2; ++h) {
        V4 in[8], out[8];
        for (int k = 0; k < 8; ++k) {
            // Coefficients are signed and so sign-extended, while quantisers are zero-extended: an
            // entry of 40000 must not turn negative. The product is then formed in 32 bits.
            __m128i c = _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 8 * k + 4 * h)));
            __m128i q = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(qtable + 8 * k + 4 * h)));
            in[k].v = _mm_mullo_epi32(c, q);
        }
        Idct8(in, out);
        for (int k = 0; k < 8; ++k)
            ws[k][h] = _mm_srai_epi32(_mm_add_epi32(out[k].v, round1), kPass1Shift);
    }
    // Transpose so that each lane holds one row: t[k][g] = column k of rows 4g..4g+3.
    __m128i t[8][2];
    for (int g = 0; g < 2; ++g)
        for (int h = 0; h < 2; ++h) {
            // Block (g, h) lands at (h, g). For g = 1, h = 0, rows 4..7 of columns 0..3 become
            // t[0..3][1].
            __m128i a = ws[4 * g + 0][h], b = ws[4 * g + 1][h], c = ws[4 * g + 2][h], d = ws[4 * g + 3][h];
            Transpose4(a, b, c, d);
            t[4 * h + 0][g] = a;
            t[4 * h + 1][g] = b;
            t[4 * h + 2][g] = c;
            t[4 * h + 3][g] = d;
        }
    const __m128i round2 = _mm_set1_epi32(1 << (kPass2Shift - 1));
    const __m128i shift = _mm_set1_epi16(128);
    __m128i res[8][2];
    for (int g = 0; g < 2; ++g) {
        V4 in[8], out[8];
        for (int k = 0; k < 8; ++k)
            in[k].v = t[k][g];
        // The same kernel now runs along the rows, because index k selects a column and the lanes
        // are rows.
        Idct8(in, out);
        for (int k = 0; k < 8; ++k)
            res[k][g] = _mm_srai_epi32(_mm_add_epi32(out[k].v, round2), kPass2Shift);
    }
    // res[k][g]: column k of rows 4g..4g+3; transpose back to rows and pack with saturation.
    for (int g = 0; g < 2; ++g) {
        __m128i a0 = res[0][g], a1 = res[1][g], a2 = res[2][g], a3 = res[3][g];
        __m128i b0 = res[4][g], b1 = res[5][g], b2 = res[6][g], b3 = res[7][g];
        Transpose4(a0, a1, a2, a3);
        Transpose4(b0, b1, b2, b3);
        __m128i rows[4] = {_mm_packs_epi32(a0, b0), _mm_packs_epi32(a1, b1), _mm_packs_epi32(a2, b2),
                           _mm_packs_epi32(a3, b3)};
        for (int i = 0; i < 4; ++i) {
            // Re-centres the samples around 128. The saturating add keeps a large value from
            // wrapping negative before packus clamps to 0..255: -130 gives -2 and then 0, while
            // 200 gives 328 and then 255.
            __m128i v = _mm_adds_epi16(rows[i], shift);
            v = _mm_packus_epi16(v, v);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + static_cast<long>(4 * g + i) * dstStep), v);
        }
    }
    return ippStsNoErr;
}


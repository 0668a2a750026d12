// AVX2 form of the block inverse DCT: the SSE2 form's sums, term for term, with the eight
// 32-bit products of a row held in one register, so each pmaddwd and each sum covers all
// eight lanes at once. Equal to the plain form under the same condition as the SSE2 form.
// Every function here is compiled for AVX2; the caller picks this form only when the
// processor has it. No constant lives outside a function, so nothing here runs at load.
#include "platform/ipp/JpegIdct.h"

#include <cstdint>
#include <immintrin.h>

#define AVX2 __attribute__((target("avx2")))

namespace {

AVX2 inline __m256i K(int a, int b)
{
    return _mm256_set1_epi32(static_cast<int>((static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16) |
                                              static_cast<uint16_t>(a)));
}

// Lanes 0..7 of x and y as eight (x, y) pairs, in lane order.
AVX2 inline __m256i Pair(__m128i x, __m128i y)
{
    return _mm256_set_m128i(_mm_unpackhi_epi16(x, y), _mm_unpacklo_epi16(x, y));
}

// One 8-point pass over eight lanes; outputs scaled by 2^13, rounded and shifted by Shift.
// Sparse: inputs 4..7 are known to be zero.
template <int Shift, bool Sparse>
AVX2 inline void Pass(const __m128i in[8], __m128i out[8])
{
    // Every output holds tmp0 or tmp1 exactly once: the rounding is added there.
    const __m256i round = _mm256_set1_epi32(1 << (Shift - 1));
    const __m128i zero = _mm_setzero_si128();
    __m256i tmp0, tmp1, tmp2, tmp3, o0, o1, o2, o3;
    if (Sparse) {
        const __m256i p20 = Pair(in[2], zero), p00 = Pair(in[0], zero), p13 = Pair(in[1], in[3]);
        tmp2 = _mm256_madd_epi16(p20, K(4433, 0));
        tmp3 = _mm256_madd_epi16(p20, K(4433 + 6270, 0));
        tmp0 = _mm256_madd_epi16(p00, K(8192, 0));
        tmp1 = tmp0;
        o0 = _mm256_madd_epi16(p13, K(2260, -6436));
        o1 = _mm256_madd_epi16(p13, K(6437, -11362));
        o2 = _mm256_madd_epi16(p13, K(9633, -2259));
        o3 = _mm256_madd_epi16(p13, K(11363, 9633));
    } else {
        const __m256i p26 = Pair(in[2], in[6]), p04 = Pair(in[0], in[4]);
        const __m256i p71 = Pair(in[7], in[1]), p53 = Pair(in[5], in[3]);
        tmp2 = _mm256_madd_epi16(p26, K(4433, 4433 - 15137));
        tmp3 = _mm256_madd_epi16(p26, K(4433 + 6270, 4433));
        tmp0 = _mm256_madd_epi16(p04, K(8192, 8192));
        tmp1 = _mm256_madd_epi16(p04, K(8192, -8192));
        o0 = _mm256_add_epi32(_mm256_madd_epi16(p71, K(-11363, 2260)), _mm256_madd_epi16(p53, K(9633, -6436)));
        o1 = _mm256_add_epi32(_mm256_madd_epi16(p71, K(9633, 6437)), _mm256_madd_epi16(p53, K(2261, -11362)));
        o2 = _mm256_add_epi32(_mm256_madd_epi16(p71, K(-6436, 9633)), _mm256_madd_epi16(p53, K(-11362, -2259)));
        o3 = _mm256_add_epi32(_mm256_madd_epi16(p71, K(2260, 11363)), _mm256_madd_epi16(p53, K(6437, 9633)));
    }
    tmp0 = _mm256_add_epi32(tmp0, round);
    tmp1 = _mm256_add_epi32(tmp1, round);
    const __m256i tmp10 = _mm256_add_epi32(tmp0, tmp3), tmp13 = _mm256_sub_epi32(tmp0, tmp3);
    const __m256i tmp11 = _mm256_add_epi32(tmp1, tmp2), tmp12 = _mm256_sub_epi32(tmp1, tmp2);
    auto pack = [](__m256i v) {
        const __m256i s = _mm256_srai_epi32(v, Shift);
        return _mm_packs_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    };
    out[0] = pack(_mm256_add_epi32(tmp10, o3));
    out[7] = pack(_mm256_sub_epi32(tmp10, o3));
    out[1] = pack(_mm256_add_epi32(tmp11, o2));
    out[6] = pack(_mm256_sub_epi32(tmp11, o2));
    out[2] = pack(_mm256_add_epi32(tmp12, o1));
    out[5] = pack(_mm256_sub_epi32(tmp12, o1));
    out[3] = pack(_mm256_add_epi32(tmp13, o0));
    out[4] = pack(_mm256_sub_epi32(tmp13, o0));
}

AVX2 inline void Transpose8(__m128i r[8])
{
    __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

} // namespace

AVX2 IppStatus ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R_Avx2(const Ipp16s* src, Ipp8u* dst, int dstStep,
                                                       const Ipp16u* qtable)
{
    if (!src || !dst || !qtable)
        return ippStsNullPtrErr;
    __m128i r[8];
    __m128i ac = _mm_setzero_si128(), lowRows = _mm_setzero_si128(), highRows = _mm_setzero_si128();
    for (int k = 0; k < 8; ++k) {
        r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8 * k));
        if (k < 4)
            lowRows = _mm_or_si128(lowRows, r[k]);
        else
            highRows = _mm_or_si128(highRows, r[k]);
        ac = _mm_or_si128(ac, k ? r[k] : _mm_srli_si128(r[k], 2));
    }
    if (_mm_testz_si128(ac, ac)) {
        // Only the DC coefficient: a flat block, (DC + 4) / 8 + 128 as both passes round it.
        const int dc = static_cast<Ipp16s>(static_cast<uint16_t>(src[0] * qtable[0]));
        int v = ((dc + 4) >> 3) + 128;
        const __m128i flat = _mm_set1_epi8(static_cast<char>(v < 0 ? 0 : (v > 255 ? 255 : v)));
        for (int y = 0; y < 8; ++y)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + static_cast<long>(y) * dstStep), flat);
        return ippStsNoErr;
    }
    for (int k = 0; k < 8; ++k)
        r[k] = _mm_mullo_epi16(r[k], _mm_loadu_si128(reinterpret_cast<const __m128i*>(qtable + 8 * k)));
    // Vertical frequencies 4..7 all zero: a sparse first pass; horizontal 4..7 all zero (the
    // upper half of every row): a sparse second pass.
    const bool sparseRows = _mm_testz_si128(highRows, highRows);
    const __m128i upper = _mm_set_epi64x(-1, 0);
    const __m128i all = _mm_or_si128(lowRows, highRows);
    const bool sparseCols = _mm_testz_si128(all, upper);
    __m128i w[8];
    if (sparseRows)
        Pass<11, true>(r, w); // columns: 2 bits of extra precision kept
    else
        Pass<11, false>(r, w);
    Transpose8(w);
    if (sparseCols)
        Pass<18, true>(w, r); // rows: lanes are the rows of the block now
    else
        Pass<18, false>(w, r);
    Transpose8(r);
    const __m128i shift = _mm_set1_epi16(128);
    for (int y = 0; y < 8; y += 2) {
        const __m128i v = _mm_packus_epi16(_mm_adds_epi16(r[y], shift), _mm_adds_epi16(r[y + 1], shift));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + static_cast<long>(y) * dstStep), v);
        _mm_storeh_pd(reinterpret_cast<double*>(dst + static_cast<long>(y + 1) * dstStep), _mm_castsi128_pd(v));
    }
    return ippStsNoErr;
}

// SSE2 form of the block inverse DCT. Each pass transforms the eight columns (then the eight
// rows) side by side in 16-bit lanes; every rotation is written out as sums of products of
// two inputs, so one pmaddwd gives two products and their sum in 32 bits. The sums are the
// plain form's, term for term, so the results are the same for every block whose
// dequantised coefficients and first-pass values fit 16 bits, which holds for all data an
// 8-bit picture can carry.
#include "platform/ipp/JpegIdct.h"

#include <emmintrin.h>

namespace {

inline __m128i K(int a, int b)
{
    return _mm_set_epi16(static_cast<short>(b), static_cast<short>(a), static_cast<short>(b), static_cast<short>(a),
                         static_cast<short>(b), static_cast<short>(a), static_cast<short>(b), static_cast<short>(a));
}

struct W {
    __m128i lo, hi; // 32-bit results of lanes 0..3 and 4..7
};

inline W Madd(__m128i x, __m128i y, __m128i k)
{
    return {_mm_madd_epi16(_mm_unpacklo_epi16(x, y), k), _mm_madd_epi16(_mm_unpackhi_epi16(x, y), k)};
}
inline W operator+(W a, W b) { return {_mm_add_epi32(a.lo, b.lo), _mm_add_epi32(a.hi, b.hi)}; }
inline W operator-(W a, W b) { return {_mm_sub_epi32(a.lo, b.lo), _mm_sub_epi32(a.hi, b.hi)}; }

// 13-bit constants of the plain form, combined per input.
const __m128i kEven2 = K(4433, 4433 - 15137);   // tmp2 from (in2, in6)
const __m128i kEven3 = K(4433 + 6270, 4433);    // tmp3 from (in2, in6)
const __m128i kSum = K(8192, 8192);             // tmp0 from (in0, in4)
const __m128i kDiff = K(8192, -8192);           // tmp1 from (in0, in4)
const __m128i kO0P = K(-11363, 2260), kO0Q = K(9633, -6436);   // (in7, in1), (in5, in3)
const __m128i kO1P = K(9633, 6437), kO1Q = K(2261, -11362);
const __m128i kO2P = K(-6436, 9633), kO2Q = K(-11362, -2259);
const __m128i kO3P = K(2260, 11363), kO3Q = K(6437, 9633);

// With inputs 4..7 zero the same sums lose their zero terms: the remaining products of
// inputs 1 and 3 (and 0 and 2) pair up in one pmaddwd each.
const __m128i kS2 = K(4433, 0), kS3 = K(4433 + 6270, 0);
const __m128i kS0 = K(8192, 0);
const __m128i kSO0 = K(2260, -6436), kSO1 = K(6437, -11362), kSO2 = K(9633, -2259), kSO3 = K(11363, 9633);

// One 8-point pass over eight lanes; outputs scaled by 2^13, rounded and shifted by Shift.
// Sparse: inputs 4..7 are known to be zero.
template <int Shift, bool Sparse>
inline void Pass(const __m128i in[8], __m128i out[8])
{
    // Every output holds tmp0 or tmp1 exactly once: the rounding is added there.
    const __m128i round = _mm_set1_epi32(1 << (Shift - 1));
    const __m128i zero = _mm_setzero_si128();
    W tmp0, tmp1, tmp2, tmp3, o0, o1, o2, o3;
    if (Sparse) {
        tmp2 = Madd(in[2], zero, kS2);
        tmp3 = Madd(in[2], zero, kS3);
        tmp0 = Madd(in[0], zero, kS0);
        tmp1 = tmp0;
        o0 = Madd(in[1], in[3], kSO0);
        o1 = Madd(in[1], in[3], kSO1);
        o2 = Madd(in[1], in[3], kSO2);
        o3 = Madd(in[1], in[3], kSO3);
    } else {
        tmp2 = Madd(in[2], in[6], kEven2);
        tmp3 = Madd(in[2], in[6], kEven3);
        tmp0 = Madd(in[0], in[4], kSum);
        tmp1 = Madd(in[0], in[4], kDiff);
        o0 = Madd(in[7], in[1], kO0P) + Madd(in[5], in[3], kO0Q);
        o1 = Madd(in[7], in[1], kO1P) + Madd(in[5], in[3], kO1Q);
        o2 = Madd(in[7], in[1], kO2P) + Madd(in[5], in[3], kO2Q);
        o3 = Madd(in[7], in[1], kO3P) + Madd(in[5], in[3], kO3Q);
    }
    tmp0 = {_mm_add_epi32(tmp0.lo, round), _mm_add_epi32(tmp0.hi, round)};
    tmp1 = {_mm_add_epi32(tmp1.lo, round), _mm_add_epi32(tmp1.hi, round)};
    W tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    auto pack = [&](W v) { return _mm_packs_epi32(_mm_srai_epi32(v.lo, Shift), _mm_srai_epi32(v.hi, Shift)); };
    out[0] = pack(tmp10 + o3);
    out[7] = pack(tmp10 - o3);
    out[1] = pack(tmp11 + o2);
    out[6] = pack(tmp11 - o2);
    out[2] = pack(tmp12 + o1);
    out[5] = pack(tmp12 - o1);
    out[3] = pack(tmp13 + o0);
    out[4] = pack(tmp13 - o0);
}

inline void Transpose8(__m128i r[8])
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

IppStatus ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R_Sse2(const Ipp16s* src, Ipp8u* dst, int dstStep, const Ipp16u* qtable)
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
    const __m128i zero = _mm_setzero_si128();
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(ac, zero)) == 0xFFFF) {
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
    const bool sparseRows = _mm_movemask_epi8(_mm_cmpeq_epi8(highRows, zero)) == 0xFFFF;
    const bool sparseCols = (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(lowRows, highRows), zero)) & 0xFF00) == 0xFF00;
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
    for (int y = 0; y < 8; ++y) {
        __m128i v = _mm_adds_epi16(r[y], shift);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + static_cast<long>(y) * dstStep), _mm_packus_epi16(v, v));
    }
    return ippStsNoErr;
}

// The whole video inverse DCT of one block with SSE4.1: both passes in registers, the
// row pass four rows at a time after a transpose. Gives the same numbers as the plain
// transform; blocks that would need its 64-bit arithmetic are left to it.
#include <smmintrin.h>

#include "platform/ipp/VideoCodingTransformKernels.h"

namespace {

inline __m128i Mul(__m128i a, int k) { return _mm_mullo_epi32(a, _mm_set1_epi32(k)); }
inline __m128i Add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
inline __m128i Sub(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }

// Row pass; x[k] holds coefficient k of four rows, one row a lane.
inline void Rows(__m128i x[8])
{
    const __m128i c128 = _mm_set1_epi32(128);
    __m128i x0 = Add(_mm_slli_epi32(x[0], 11), c128), x1 = _mm_slli_epi32(x[4], 11), x2 = x[6], x3 = x[2],
            x4 = x[1], x5 = x[7], x6 = x[5], x7 = x[3];
    __m128i x8 = Mul(Add(x4, x5), kIdctW7);
    x4 = Add(x8, Mul(x4, kIdctW1 - kIdctW7));
    x5 = Sub(x8, Mul(x5, kIdctW1 + kIdctW7));
    x8 = Mul(Add(x6, x7), kIdctW3);
    x6 = Sub(x8, Mul(x6, kIdctW3 - kIdctW5));
    x7 = Sub(x8, Mul(x7, kIdctW3 + kIdctW5));
    x8 = Add(x0, x1);
    x0 = Sub(x0, x1);
    x1 = Mul(Add(x3, x2), kIdctW6);
    x2 = Sub(x1, Mul(x2, kIdctW2 + kIdctW6));
    x3 = Add(x1, Mul(x3, kIdctW2 - kIdctW6));
    x1 = Add(x4, x6);
    x4 = Sub(x4, x6);
    x6 = Add(x5, x7);
    x5 = Sub(x5, x7);
    x7 = Add(x8, x3);
    x8 = Sub(x8, x3);
    x3 = Add(x0, x2);
    x0 = Sub(x0, x2);
    x2 = _mm_srai_epi32(Add(Mul(Add(x4, x5), 181), c128), 8);
    x4 = _mm_srai_epi32(Add(Mul(Sub(x4, x5), 181), c128), 8);
    x[0] = _mm_srai_epi32(Add(x7, x1), 8);
    x[1] = _mm_srai_epi32(Add(x3, x2), 8);
    x[2] = _mm_srai_epi32(Add(x0, x4), 8);
    x[3] = _mm_srai_epi32(Add(x8, x6), 8);
    x[4] = _mm_srai_epi32(Sub(x8, x6), 8);
    x[5] = _mm_srai_epi32(Sub(x0, x4), 8);
    x[6] = _mm_srai_epi32(Sub(x3, x2), 8);
    x[7] = _mm_srai_epi32(Sub(x7, x1), 8);
}

// Column pass; x[r] holds row r of four columns, one column a lane. Results -256..255.
inline void Columns(__m128i x[8])
{
    const __m128i four = _mm_set1_epi32(4), c128 = _mm_set1_epi32(128);
    __m128i x1 = _mm_slli_epi32(x[4], 8), x2 = x[6], x3 = x[2], x4 = x[1], x5 = x[7], x6 = x[5], x7 = x[3];
    __m128i x0 = Add(_mm_slli_epi32(x[0], 8), _mm_set1_epi32(8192));
    __m128i x8 = Add(Mul(Add(x4, x5), kIdctW7), four);
    x4 = _mm_srai_epi32(Add(x8, Mul(x4, kIdctW1 - kIdctW7)), 3);
    x5 = _mm_srai_epi32(Sub(x8, Mul(x5, kIdctW1 + kIdctW7)), 3);
    x8 = Add(Mul(Add(x6, x7), kIdctW3), four);
    x6 = _mm_srai_epi32(Sub(x8, Mul(x6, kIdctW3 - kIdctW5)), 3);
    x7 = _mm_srai_epi32(Sub(x8, Mul(x7, kIdctW3 + kIdctW5)), 3);
    x8 = Add(x0, x1);
    x0 = Sub(x0, x1);
    x1 = Add(Mul(Add(x3, x2), kIdctW6), four);
    x2 = _mm_srai_epi32(Sub(x1, Mul(x2, kIdctW2 + kIdctW6)), 3);
    x3 = _mm_srai_epi32(Add(x1, Mul(x3, kIdctW2 - kIdctW6)), 3);
    x1 = Add(x4, x6);
    x4 = Sub(x4, x6);
    x6 = Add(x5, x7);
    x5 = Sub(x5, x7);
    x7 = Add(x8, x3);
    x8 = Sub(x8, x3);
    x3 = Add(x0, x2);
    x0 = Sub(x0, x2);
    x2 = _mm_srai_epi32(Add(Mul(Add(x4, x5), 181), c128), 8);
    x4 = _mm_srai_epi32(Add(Mul(Sub(x4, x5), 181), c128), 8);
    const __m128i lo = _mm_set1_epi32(-256), hi = _mm_set1_epi32(255);
    const __m128i res[8] = {Add(x7, x1), Add(x3, x2), Add(x0, x4), Add(x8, x6),
                            Sub(x8, x6), Sub(x0, x4), Sub(x3, x2), Sub(x7, x1)};
    #pragma GCC unroll 8
    for (int r = 0; r < 8; ++r)
        x[r] = _mm_min_epi32(_mm_max_epi32(_mm_srai_epi32(res[r], 14), lo), hi);
}

inline void Transpose4(const __m128i* in, __m128i* out)
{
    const __m128i t0 = _mm_unpacklo_epi32(in[0], in[1]), t1 = _mm_unpacklo_epi32(in[2], in[3]);
    const __m128i t2 = _mm_unpackhi_epi32(in[0], in[1]), t3 = _mm_unpackhi_epi32(in[2], in[3]);
    out[0] = _mm_unpacklo_epi64(t0, t1);
    out[1] = _mm_unpackhi_epi64(t0, t1);
    out[2] = _mm_unpacklo_epi64(t2, t3);
    out[3] = _mm_unpackhi_epi64(t2, t3);
}

} // namespace

// The column pass alone, for the plain transform's row results: four columns at a time.
// Called only for row results small enough for 32-bit arithmetic (odd rows within 4238).
void ippiIdctColumns_Sse41(const int* t, int* out)
{
    for (int half = 0; half < 2; ++half) {
        __m128i x[8];
        for (int r = 0; r < 8; ++r)
            x[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 8 * r + 4 * half));
        Columns(x);
        for (int r = 0; r < 8; ++r)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * r + 4 * half), x[r]);
    }
}

bool ippiIdct8x8_Sse41(const short* in, bool small, short* out16, unsigned char* out8, int step8)
{
    __m128i r[8];
    #pragma GCC unroll 8
    for (int i = 0; i < 8; ++i)
        r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * i));
    if (small) {
        const __m128i keep = _mm_set_epi16(0, 0, 0, 0, -1, -1, -1, -1);
        #pragma GCC unroll 8
        for (int i = 0; i < 4; ++i)
            r[i] = _mm_and_si128(r[i], keep);
        #pragma GCC unroll 8
        for (int i = 4; i < 8; ++i)
            r[i] = _mm_setzero_si128();
    }
    // The row pass stays inside 32 bits while the odd coefficients of every row are
    // within 1024 (its rotation by 181 meets at most 10498 times their size).
    const __m128i odd = _mm_set_epi16(-1, 0, -1, 0, -1, 0, -1, 0);
    __m128i peak = _mm_setzero_si128();
    #pragma GCC unroll 8
    for (int i = 0; i < 8; ++i)
        peak = _mm_max_epu16(peak, _mm_and_si128(_mm_abs_epi16(r[i]), odd));
    const __m128i above = _mm_subs_epu16(peak, _mm_set1_epi16(1024));
    if (!_mm_testz_si128(above, above))
        return false;

    // Transpose: c[k] holds coefficient k of rows 0..7.
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    const __m128i c[8] = {_mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4), _mm_unpacklo_epi64(b1, b5),
                          _mm_unpackhi_epi64(b1, b5), _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
                          _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7)};
    __m128i top[8], bottom[8]; // rows 0..3 and 4..7, one row a lane
    #pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        top[k] = _mm_cvtepi16_epi32(c[k]);
        bottom[k] = _mm_cvtepi16_epi32(_mm_srli_si128(c[k], 8));
    }
    Rows(top);
    Rows(bottom);
    // Back to one column a lane: left[r] and right[r] hold columns 0..3 and 4..7 of row r.
    __m128i left[8], right[8];
    Transpose4(top, left);
    Transpose4(top + 4, right);
    Transpose4(bottom, left + 4);
    Transpose4(bottom + 4, right + 4);
    // The 32-bit column pass needs the odd rows within 4238.
    __m128i oddPeak = _mm_setzero_si128();
    #pragma GCC unroll 8
    for (int i = 1; i < 8; i += 2)
        oddPeak = _mm_max_epu32(oddPeak, _mm_max_epu32(_mm_abs_epi32(left[i]), _mm_abs_epi32(right[i])));
    const __m128i over = _mm_cmpgt_epi32(oddPeak, _mm_set1_epi32(4238));
    if (!_mm_testz_si128(over, over))
        return false;
    Columns(left);
    Columns(right);
    #pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        const __m128i row = _mm_packs_epi32(left[i], right[i]);
        if (out16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out16 + 8 * i), row);
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out8 + i * step8), _mm_packus_epi16(row, row));
    }
    return true;
}

// The whole video inverse DCT of one block with AVX2: each pass over all eight rows or
// columns at once, one to a 32-bit lane. Same numbers as the plain transform; blocks
// that would need its 64-bit arithmetic are left to it.
#include <immintrin.h>

#include "platform/ipp/VideoCodingTransformKernels.h"

namespace {

inline __m256i Mul(__m256i a, int k) { return _mm256_mullo_epi32(a, _mm256_set1_epi32(k)); }
inline __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
inline __m256i Sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
inline __m256i Sra(__m256i a, int n) { return _mm256_srai_epi32(a, n); }

// One pass. Rows: x0 = b0 << 11 + 128, results >> 8, nothing between. Columns: x0 =
// b0 << 8 + 8192, the products rounded >> 3 on the way, results >> 14 limited to -256..255.
template <bool Columns>
inline void Pass(__m256i x[8])
{
    const __m256i c128 = _mm256_set1_epi32(128);
    const __m256i four = _mm256_set1_epi32(Columns ? 4 : 0);
    const int shift = Columns ? 3 : 0;
    __m256i x0 = Add(_mm256_slli_epi32(x[0], Columns ? 8 : 11), _mm256_set1_epi32(Columns ? 8192 : 128));
    __m256i x1 = _mm256_slli_epi32(x[4], Columns ? 8 : 11), x2 = x[6], x3 = x[2], x4 = x[1], x5 = x[7], x6 = x[5],
            x7 = x[3];
    __m256i x8 = Add(Mul(Add(x4, x5), kIdctW7), four);
    x4 = Sra(Add(x8, Mul(x4, kIdctW1 - kIdctW7)), shift);
    x5 = Sra(Sub(x8, Mul(x5, kIdctW1 + kIdctW7)), shift);
    x8 = Add(Mul(Add(x6, x7), kIdctW3), four);
    x6 = Sra(Sub(x8, Mul(x6, kIdctW3 - kIdctW5)), shift);
    x7 = Sra(Sub(x8, Mul(x7, kIdctW3 + kIdctW5)), shift);
    x8 = Add(x0, x1);
    x0 = Sub(x0, x1);
    x1 = Add(Mul(Add(x3, x2), kIdctW6), four);
    x2 = Sra(Sub(x1, Mul(x2, kIdctW2 + kIdctW6)), shift);
    x3 = Sra(Add(x1, Mul(x3, kIdctW2 - kIdctW6)), shift);
    x1 = Add(x4, x6);
    x4 = Sub(x4, x6);
    x6 = Add(x5, x7);
    x5 = Sub(x5, x7);
    x7 = Add(x8, x3);
    x8 = Sub(x8, x3);
    x3 = Add(x0, x2);
    x0 = Sub(x0, x2);
    x2 = Sra(Add(Mul(Add(x4, x5), 181), c128), 8);
    x4 = Sra(Add(Mul(Sub(x4, x5), 181), c128), 8);
    const __m256i res[8] = {Add(x7, x1), Add(x3, x2), Add(x0, x4), Add(x8, x6),
                            Sub(x8, x6), Sub(x0, x4), Sub(x3, x2), Sub(x7, x1)};
    const __m256i lo = _mm256_set1_epi32(-256), hi = _mm256_set1_epi32(255);
    #pragma GCC unroll 8
    for (int r = 0; r < 8; ++r)
        x[r] = Columns ? _mm256_min_epi32(_mm256_max_epi32(Sra(res[r], 14), lo), hi) : Sra(res[r], 8);
}

// x[k] lane j becomes x[j] lane k.
inline void Transpose8(__m256i x[8])
{
    __m256i a[8], b[8];
    #pragma GCC unroll 8
    for (int i = 0; i < 8; i += 2) {
        a[i] = _mm256_unpacklo_epi32(x[i], x[i + 1]);
        a[i + 1] = _mm256_unpackhi_epi32(x[i], x[i + 1]);
    }
    #pragma GCC unroll 8
    for (int i = 0; i < 8; i += 4) {
        b[i] = _mm256_unpacklo_epi64(a[i], a[i + 2]);
        b[i + 1] = _mm256_unpackhi_epi64(a[i], a[i + 2]);
        b[i + 2] = _mm256_unpacklo_epi64(a[i + 1], a[i + 3]);
        b[i + 3] = _mm256_unpackhi_epi64(a[i + 1], a[i + 3]);
    }
    #pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
        x[i] = _mm256_permute2x128_si256(b[i], b[i + 4], 0x20);
        x[i + 4] = _mm256_permute2x128_si256(b[i], b[i + 4], 0x31);
    }
}

} // namespace

bool ippiIdct8x8_Avx2(const short* in, bool small, short* out16, unsigned char* out8, int step8)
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
    // x[k] lane j: coefficient k of row j.
    __m256i x[8];
    #pragma GCC unroll 8
    for (int i = 0; i < 8; ++i)
        x[i] = _mm256_cvtepi16_epi32(r[i]);
    Transpose8(x);
    Pass<false>(x);
    // Back to x[r] lane c: row r, column c. The 32-bit column pass needs the odd rows
    // within 4238.
    Transpose8(x);
    __m256i oddPeak = _mm256_setzero_si256();
    #pragma GCC unroll 8
    for (int i = 1; i < 8; i += 2)
        oddPeak = _mm256_max_epu32(oddPeak, _mm256_abs_epi32(x[i]));
    const __m256i over = _mm256_cmpgt_epi32(oddPeak, _mm256_set1_epi32(4238));
    if (!_mm256_testz_si256(over, over))
        return false;
    Pass<true>(x);
    #pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        const __m128i row = _mm_packs_epi32(_mm256_castsi256_si128(x[i]), _mm256_extracti128_si256(x[i], 1));
        if (out16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out16 + 8 * i), row);
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out8 + i * step8), _mm_packus_epi16(row, row));
    }
    return true;
}

// The whole video inverse DCT of one block with AVX2: each pass over all eight rows or
// columns at once, one to a 32-bit lane. Every rotation of the plain transform is one
// multiply-add of a 16-bit pair, W7 * (a + b) + (W1 - W7) * a being W1 * a + W7 * b exactly,
// so the numbers are the plain transform's. Blocks that would need its 64-bit arithmetic, or
// whose row results leave 16 bits, are left to it.
#include <immintrin.h>

#include "platform/ipp/VideoCodingTransformKernels.h"

namespace {

inline __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
inline __m256i Sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
inline __m256i Sra(__m256i a, int n) { return _mm256_srai_epi32(a, n); }
inline __m256i K(int v) { return _mm256_set1_epi32(v); }
// The 16-bit pair (p, q) of every 32-bit lane, for multiply-adds with (p, q) pairs.
inline __m256i Pair(int p, int q) { return K(static_cast<int>((static_cast<unsigned>(q) << 16) | (p & 0xFFFF))); }
inline __m256i Madd(__m256i pairs, int p, int q) { return _mm256_madd_epi16(pairs, Pair(p, q)); }

// One pass on the pairs (x1, x7), (x5, x3), (x0, x4), (x2, x6) of every lane. Rows: x0 and
// x4 count 2048 times, 128 added, results >> 8, nothing between. Columns: x0 and x4 count
// 256 times, 8192 added, the products rounded >> 3 on the way, results >> 14.
template <bool Columns>
inline void Pass(__m256i p17, __m256i p53, __m256i p04, __m256i p26, __m256i res[8])
{
    const int unit = Columns ? 256 : 2048;
    const __m256i bias = K(Columns ? 8192 : 128);
    const auto rounded = [](__m256i v) { return Columns ? Sra(Add(v, K(4)), 3) : v; };
    __m256i x4 = rounded(Madd(p17, kIdctW1, kIdctW7));
    __m256i x5 = rounded(Madd(p17, kIdctW7, -kIdctW1));
    __m256i x6 = rounded(Madd(p53, kIdctW5, kIdctW3));
    __m256i x7 = rounded(Madd(p53, kIdctW3, -kIdctW5));
    __m256i x8 = Add(Madd(p04, unit, unit), bias);
    __m256i x0 = Add(Madd(p04, unit, -unit), bias);
    __m256i x2 = rounded(Madd(p26, kIdctW6, -kIdctW2));
    __m256i x3 = rounded(Madd(p26, kIdctW2, kIdctW6));
    __m256i x1 = Add(x4, x6);
    x4 = Sub(x4, x6);
    x6 = Add(x5, x7);
    x5 = Sub(x5, x7);
    x7 = Add(x8, x3);
    x8 = Sub(x8, x3);
    x3 = Add(x0, x2);
    x0 = Sub(x0, x2);
    const __m256i c181 = K(181), c128 = K(128);
    x2 = Sra(Add(_mm256_mullo_epi32(Add(x4, x5), c181), c128), 8);
    x4 = Sra(Add(_mm256_mullo_epi32(Sub(x4, x5), c181), c128), 8);
    const int shift = Columns ? 14 : 8;
    res[0] = Sra(Add(x7, x1), shift);
    res[1] = Sra(Add(x3, x2), shift);
    res[2] = Sra(Add(x0, x4), shift);
    res[3] = Sra(Add(x8, x6), shift);
    res[4] = Sra(Sub(x8, x6), shift);
    res[5] = Sra(Sub(x0, x4), shift);
    res[6] = Sra(Sub(x3, x2), shift);
    res[7] = Sra(Sub(x7, x1), shift);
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

// The pairs (low 16 bits of a, low 16 bits of b) of every lane; both fit 16 bits.
inline __m256i Interleave(__m256i a, __m256i b) { return _mm256_blend_epi16(a, _mm256_slli_epi32(b, 16), 0xAA); }

// The transform of one block into rows[i]: output rows 2i and 2i + 1, limited to -256..255;
// false for a block the plain transform must take.
[[gnu::always_inline]] inline bool Transform(const short* in, bool small, __m256i rows[4])
{
    // y[j]: row j in the low half, row j + 4 in the high half, each reordered to the pairs
    // (1, 7), (5, 3), (0, 4), (2, 6).
    const __m256i order = _mm256_setr_epi8(2, 3, 14, 15, 10, 11, 6, 7, 0, 1, 8, 9, 4, 5, 12, 13, //
                                           2, 3, 14, 15, 10, 11, 6, 7, 0, 1, 8, 9, 4, 5, 12, 13);
    __m256i y[4];
    #pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * j));
        const __m128i hi = small ? _mm_setzero_si128() : _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * j + 32));
        y[j] = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        if (small) // only the top-left 4x4 coefficients
            y[j] = _mm256_and_si256(y[j], _mm256_setr_epi16(-1, -1, -1, -1, 0, 0, 0, 0, -1, -1, -1, -1, 0, 0, 0, 0));
        y[j] = _mm256_shuffle_epi8(y[j], order);
    }
    // The row pass stays inside 32 bits while the odd coefficients of every row are
    // within 1024 (its rotation by 181 meets at most 10498 times their size). They are
    // the first four of each reordered row.
    const __m256i oddLanes = _mm256_setr_epi16(-1, -1, -1, -1, 0, 0, 0, 0, -1, -1, -1, -1, 0, 0, 0, 0);
    __m256i peak = _mm256_setzero_si256();
    #pragma GCC unroll 4
    for (int j = 0; j < 4; ++j)
        peak = _mm256_max_epu16(peak, _mm256_and_si256(_mm256_abs_epi16(y[j]), oddLanes));
    const __m256i above = _mm256_subs_epu16(peak, _mm256_set1_epi16(1024));
    if (!_mm256_testz_si256(above, above))
        return false;
    // Gather each pair over the rows: lane j of p17 is the pair (1, 7) of row j.
    const __m256i a01 = _mm256_unpacklo_epi32(y[0], y[1]), b01 = _mm256_unpackhi_epi32(y[0], y[1]);
    const __m256i a23 = _mm256_unpacklo_epi32(y[2], y[3]), b23 = _mm256_unpackhi_epi32(y[2], y[3]);
    const __m256i p17 = _mm256_unpacklo_epi64(a01, a23), p53 = _mm256_unpackhi_epi64(a01, a23);
    const __m256i p04 = _mm256_unpacklo_epi64(b01, b23), p26 = _mm256_unpackhi_epi64(b01, b23);
    // x[k] lane j: result k of row j.
    __m256i x[8];
    Pass<false>(p17, p53, p04, p26, x);
    // The column pass takes its inputs as 16-bit pairs, and stays inside 32 bits while the
    // odd rows of the row results are within 4238.
    __m256i all = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
    #pragma GCC unroll 8
    for (int i = 0; i < 8; ++i)
        all = _mm256_max_epu32(all, _mm256_abs_epi32(x[i]));
    Transpose8(x); // x[r] lane c: row r, column c
    #pragma GCC unroll 8
    for (int i = 1; i < 8; i += 2)
        odd = _mm256_max_epu32(odd, _mm256_abs_epi32(x[i]));
    const __m256i over = _mm256_or_si256(_mm256_cmpgt_epi32(odd, K(4238)), _mm256_cmpgt_epi32(all, K(32767)));
    if (!_mm256_testz_si256(over, over))
        return false;
    __m256i o[8];
    Pass<true>(Interleave(x[1], x[7]), Interleave(x[5], x[3]), Interleave(x[0], x[4]), Interleave(x[2], x[6]), o);
    // o[r] lane c: output row r, column c; two rows to a vector, limited to -256..255.
    const __m256i lo = _mm256_set1_epi16(-256), hi = _mm256_set1_epi16(255);
    #pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const __m256i two = _mm256_permute4x64_epi64(_mm256_packs_epi32(o[2 * i], o[2 * i + 1]), 0xD8);
        rows[i] = _mm256_min_epi16(_mm256_max_epi16(two, lo), hi);
    }
    return true;
}

} // namespace

bool ippiIdct8x8_Avx2(const short* in, bool small, short* out16, unsigned char* out8, int step8)
{
    __m256i rows[4];
    if (!Transform(in, small, rows))
        return false;
    #pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        if (out16) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out16 + 16 * i), rows[i]);
        } else {
            const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(rows[i]), _mm256_extracti128_si256(rows[i], 1));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out8 + 2 * i * step8), bytes);
            _mm_storeh_pd(reinterpret_cast<double*>(out8 + (2 * i + 1) * step8), _mm_castsi128_pd(bytes));
        }
    }
    return true;
}

bool ippiIdct8x8Add_Avx2(const short* in, unsigned char* dst, int step)
{
    __m256i rows[4];
    if (!Transform(in, false, rows))
        return false;
    #pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        unsigned char* d0 = dst + 2 * i * step;
        unsigned char* d1 = d0 + step;
        const __m128i samples = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d0)),
                                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d1)));
        const __m256i sum = _mm256_add_epi16(_mm256_cvtepu8_epi16(samples), rows[i]);
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d0), bytes);
        _mm_storeh_pd(reinterpret_cast<double*>(d1), _mm_castsi128_pd(bytes));
    }
    return true;
}

// The column pass of the video inverse DCT, four columns at a time with SSE4.1. Called
// only on processors that have it and only for row results small enough for 32-bit
// arithmetic (odd rows within 4238); it gives the same numbers as the plain column pass.
#include <smmintrin.h>

#include "platform/ipp/VideoCodingTransformKernels.h"

void ippiIdctColumns_Sse41(const int* t, int* out)
{
    const __m128i lo = _mm_set1_epi32(-256), hi = _mm_set1_epi32(255);
    auto mul = [](__m128i a, int k) { return _mm_mullo_epi32(a, _mm_set1_epi32(k)); };
    auto add = [](__m128i a, __m128i b) { return _mm_add_epi32(a, b); };
    auto sub = [](__m128i a, __m128i b) { return _mm_sub_epi32(a, b); };
    const __m128i four = _mm_set1_epi32(4), c128 = _mm_set1_epi32(128);
    for (int half = 0; half < 2; ++half) {
        auto row = [&](int r) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 8 * r + 4 * half)); };
        __m128i x1 = _mm_slli_epi32(row(4), 8), x2 = row(6), x3 = row(2), x4 = row(1), x5 = row(7), x6 = row(5),
                x7 = row(3);
        __m128i x0 = add(_mm_slli_epi32(row(0), 8), _mm_set1_epi32(8192));
        __m128i x8 = add(mul(add(x4, x5), kIdctW7), four);
        x4 = _mm_srai_epi32(add(x8, mul(x4, kIdctW1 - kIdctW7)), 3);
        x5 = _mm_srai_epi32(sub(x8, mul(x5, kIdctW1 + kIdctW7)), 3);
        x8 = add(mul(add(x6, x7), kIdctW3), four);
        x6 = _mm_srai_epi32(sub(x8, mul(x6, kIdctW3 - kIdctW5)), 3);
        x7 = _mm_srai_epi32(sub(x8, mul(x7, kIdctW3 + kIdctW5)), 3);
        x8 = add(x0, x1);
        x0 = sub(x0, x1);
        x1 = add(mul(add(x3, x2), kIdctW6), four);
        x2 = _mm_srai_epi32(sub(x1, mul(x2, kIdctW2 + kIdctW6)), 3);
        x3 = _mm_srai_epi32(add(x1, mul(x3, kIdctW2 - kIdctW6)), 3);
        x1 = add(x4, x6);
        x4 = sub(x4, x6);
        x6 = add(x5, x7);
        x5 = sub(x5, x7);
        x7 = add(x8, x3);
        x8 = sub(x8, x3);
        x3 = add(x0, x2);
        x0 = sub(x0, x2);
        x2 = _mm_srai_epi32(add(mul(add(x4, x5), 181), c128), 8);
        x4 = _mm_srai_epi32(add(mul(sub(x4, x5), 181), c128), 8);
        const __m128i res[8] = {add(x7, x1), add(x3, x2), add(x0, x4), add(x8, x6),
                                sub(x8, x6), sub(x0, x4), sub(x3, x2), sub(x7, x1)};
        for (int r = 0; r < 8; ++r) {
            const __m128i v = _mm_min_epi32(_mm_max_epi32(_mm_srai_epi32(res[r], 14), lo), hi);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * r + 4 * half), v);
        }
    }
}

/*
 * Doubles the width of subsampled JPEG rows with a triangle filter, either along one row or across
 * two input rows. The two-row filter has a plain form and vector forms, and a dispatcher picks
 * between the vector ones once, by processor. H2V2Pair supplies the edge samples and leftovers of
 * the SSE2 form, so its rounding and the vector rounding must stay identical.
 */
#include "platform/ipp/JpegSampling.h"

#include "platform/ipp/JpegSamplingPixel.h"

#include <algorithm>
#include <cstdint>
#include <emmintrin.h>

IppStatus ippiSampleUpRowH2V1_Triangle_JPEG_8u_C1(const Ipp8u* src, int srcWidth, Ipp8u* dst)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    if (srcWidth <= 0)
        return ippStsSizeErr;
    // A single sample has no neighbour, and the general path would read src[1].
    if (srcWidth == 1) {
        dst[0] = dst[1] = src[0];
        return ippStsNoErr;
    }
    dst[0] = src[0];
    // Inputs 10, 20 give 10, 13, 17, 20: the inner outputs are (30 + 20 + 2) >> 2 and (60 + 10 +
    // 1) >> 2.
    dst[1] = static_cast<Ipp8u>((src[0] * 3 + src[1] + 2) >> 2);
    for (int i = 1; i < srcWidth - 1; ++i) {
        int v = src[i] * 3;
        dst[2 * i] = static_cast<Ipp8u>((v + src[i - 1] + 1) >> 2);
        dst[2 * i + 1] = static_cast<Ipp8u>((v + src[i + 1] + 2) >> 2);
    }
    int last = srcWidth - 1;
    dst[2 * last] = static_cast<Ipp8u>((src[last] * 3 + src[last - 1] + 1) >> 2);
    dst[2 * last + 1] = src[last];
    return ippStsNoErr;
}

using jpeg_sampling::H2V2Pair;

IppStatus ippiSampleUpRowH2V2_Triangle_JPEG_8u_C1_Ref(const Ipp8u* src, const Ipp8u* near, int srcWidth, Ipp8u* dst)
{
    if (!src || !near || !dst)
        return ippStsNullPtrErr;
    if (srcWidth <= 0)
        return ippStsSizeErr;
    // At the edges the outer neighbour is the sample itself.
    for (int i = 0; i < srcWidth; ++i)
        H2V2Pair(src, near, srcWidth, i, dst);
    return ippStsNoErr;
}

// Works in stretches of at most kChunk inputs: it first stores the column sums, then filters them
// horizontally eight at a time. Input 0, the last input and any remainder go through H2V2Pair.
IppStatus ippiSampleUpRowH2V2_Triangle_JPEG_8u_C1_Sse2(const Ipp8u* src, const Ipp8u* near, int srcWidth, Ipp8u* dst)
{
    if (!src || !near || !dst)
        return ippStsNullPtrErr;
    if (srcWidth <= 0)
        return ippStsSizeErr;
    const __m128i zero = _mm_setzero_si128();
    const __m128i c8 = _mm_set1_epi16(8), c7 = _mm_set1_epi16(7);
    // The column sums 3 * src + near of a stretch of the row, with one sum of margin on each
    // side, then the horizontal triangle over them.
    constexpr int kChunk = 1024;
    alignas(16) int16_t col[kChunk + 16];
    H2V2Pair(src, near, srcWidth, 0, dst);
    int i = 1;
    // A vector step needs eight inputs plus one right neighbour, hence 9. This also makes n at
    // least 8.
    while (i + 9 <= srcWidth) {
        // Outputs of inputs i .. i + n - 1 need sums i - 1 .. i + n.
        const int n = std::min(kChunk, (srcWidth - 1 - i) / 8 * 8);
        int16_t* c = col + 1;
        for (int k = -1; k < n + 1; k += 8) {
            // The final load is pulled back so it ends at the last sample, rewriting a few sums
            // with equal values. With srcWidth = 20 and i = 1, n is 16 and the loads start at 0, 8
            // and 12 instead of 16; inputs 17..19 are left to the scalar loop.
            const int at = std::min(i + k, srcWidth - 8);
            __m128i s8 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + at)), zero);
            __m128i n8 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(near + at)), zero);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(c + (at - i)),
                             _mm_add_epi16(_mm_add_epi16(s8, _mm_add_epi16(s8, s8)), n8));
        }
        for (int k = 0; k < n; k += 8) {
            __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + k - 1));
            __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + k));
            __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + k + 1));
            __m128i cur3 = _mm_add_epi16(cur, _mm_add_epi16(cur, cur));
            // 16-bit lanes suffice: a column sum is at most 4 * 255 = 1020, so the total with
            // rounding is at most 4088, and 4088 >> 4 is 255.
            __m128i even = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(cur3, left), c8), 4);
            __m128i odd = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(cur3, right), c7), 4);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * (i + k)),
                             _mm_unpacklo_epi8(_mm_packus_epi16(even, even), _mm_packus_epi16(odd, odd)));
        }
        i += n;
    }
    for (; i < srcWidth; ++i)
        H2V2Pair(src, near, srcWidth, i, dst);
    return ippStsNoErr;
}

bool ippJpegSamplingHasAvx2()
{
    // The function-local static runs the processor query once and keeps the answer for later
    // calls.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

IppStatus ippiSampleUpRowH2V2_Triangle_JPEG_8u_C1(const Ipp8u* src, const Ipp8u* near, int srcWidth, Ipp8u* dst)
{
    // SSE2 is part of every x86-64 processor; AVX2 is taken when the processor has it.
    static const auto fn = ippJpegSamplingHasAvx2() ? ippiSampleUpRowH2V2_Triangle_JPEG_8u_C1_Avx2
                                                    : ippiSampleUpRowH2V2_Triangle_JPEG_8u_C1_Sse2;
    // Arguments are checked inside the chosen form, so the dispatcher passes them on untouched.
    return fn(src, near, srcWidth, dst);
}

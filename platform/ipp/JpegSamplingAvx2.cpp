// AVX2 form of the triangle upsampling of one H2V2 row, sixteen input samples at a time.
// Every function here is compiled for AVX2; the caller picks this form only when the
// processor has it.
#include "platform/ipp/JpegSampling.h"
#include "platform/ipp/JpegSamplingPixel.h"

#include <algorithm>
#include <cstdint>
#include <immintrin.h>

#define AVX2 __attribute__((target("avx2")))

AVX2 IppStatus ippiSampleUpRowH2V2_Triangle_JPEG_8u_C1_Avx2(const Ipp8u* src, const Ipp8u* near, int srcWidth,
                                                           Ipp8u* dst)
{
    if (!src || !near || !dst)
        return ippStsNullPtrErr;
    if (srcWidth <= 0)
        return ippStsSizeErr;
    const __m256i c8 = _mm256_set1_epi16(8), c7 = _mm256_set1_epi16(7);
    // packus leaves each lane as eight even then eight odd outputs: this puts them in turn.
    const __m256i weave = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1, 9, 2, 10, 3,
                                           11, 4, 12, 5, 13, 6, 14, 7, 15);
    // The column sums 3 * src + near of a stretch of the row, with one sum of margin on each
    // side, then the horizontal triangle over them.
    constexpr int kChunk = 1024;
    alignas(32) int16_t col[kChunk + 32];
    // Sixteen column sums of inputs at .. at + 15 into c, where c[0] is the sum of input i.
    auto sums = [&](int16_t* c, int at, int i) {
        const __m256i s16 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at)));
        const __m256i n16 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(near + at)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c + (at - i)),
                            _mm256_add_epi16(_mm256_add_epi16(s16, _mm256_add_epi16(s16, s16)), n16));
    };
    // Outputs of the sixteen inputs whose sums start at c (with c[-1] and c[16] beside them).
    auto triangle = [&](const int16_t* c, Ipp8u* out) {
        const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c - 1));
        const __m256i cur = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c));
        const __m256i right = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 1));
        const __m256i cur3 = _mm256_add_epi16(cur, _mm256_add_epi16(cur, cur));
        const __m256i even = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(cur3, left), c8), 4);
        const __m256i odd = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(cur3, right), c7), 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_shuffle_epi8(_mm256_packus_epi16(even, odd), weave));
    };
    jpeg_sampling::H2V2Pair(src, near, srcWidth, 0, dst);
    int i = 1;
    int16_t* c = col + 1;
    while (i + 17 <= srcWidth) {
        // Outputs of inputs i .. i + n - 1 need sums i - 1 .. i + n.
        const int n = std::min(kChunk, (srcWidth - 1 - i) / 16 * 16);
        for (int k = -1; k < n + 1; k += 16)
            sums(c, std::min(i + k, srcWidth - 16), i);
        for (int k = 0; k < n; k += 16)
            triangle(c + k, dst + 2 * (i + k));
        i += n;
    }
    if (i < srcWidth - 1 && srcWidth >= 18) {
        // The rest but the edge sample as one more stretch ending there; it redoes a few
        // outputs, with the same values.
        i = srcWidth - 17;
        sums(c, i - 1, i);
        sums(c, srcWidth - 16, i);
        triangle(c, dst + 2 * i);
        i = srcWidth - 1;
    }
    for (; i < srcWidth; ++i)
        jpeg_sampling::H2V2Pair(src, near, srcWidth, i, dst);
    return ippStsNoErr;
}

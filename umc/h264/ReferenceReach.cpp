// The largest downward motion vector of a macroblock, plain and with SSE2.
#include "umc/h264/ReferenceReach.h"

#include <algorithm>

#include <emmintrin.h>

namespace UMC {

// Finds the largest vertical motion component among the blocks of a macroblock that refer to a
// picture, once block by block and once eight at a time. Both versions start from kNoReference and
// must agree for the same input.
int32_t LargestDownwardVectorPlain(const int8_t* const refIdx[2], const MotionVector* const vectors[2])
{
    int32_t down = kNoReference;
    for (int l = 0; l < 2; ++l) {
        if (!refIdx[l] || !vectors[l])
            continue;
        for (int b = 0; b < 16; ++b)
            if (refIdx[l][b] >= 0)
                down = std::max<int32_t>(down, vectors[l][b].mvy);
    }
    return down;
}

int32_t LargestDownwardVectorSse2(const int8_t* const refIdx[2], const MotionVector* const vectors[2])
{
    const __m128i none = _mm_set1_epi16(INT16_MIN);
    __m128i down = none;
    for (int l = 0; l < 2; ++l) {
        if (!refIdx[l] || !vectors[l])
            continue;
        // 0xFF where the block refers to a picture.
        const __m128i refers =
            _mm_cmpgt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(refIdx[l])), _mm_set1_epi8(-1));
        const __m128i* v = reinterpret_cast<const __m128i*>(vectors[l]);
        // The arithmetic shift sign-extends each component, so it already fits 16 bits and the
        // saturating pack leaves it unchanged.
        for (int half = 0; half < 2; ++half) {
            // Eight vectors' vertical components (the high halves of their 32-bit words).
            const __m128i y = _mm_packs_epi32(_mm_srai_epi32(_mm_loadu_si128(v + 2 * half), 16),
                                              _mm_srai_epi32(_mm_loadu_si128(v + 2 * half + 1), 16));
            // Doubling each mask byte widens it to a 16-bit lane, for blocks 0 to 7 and then 8 to
            // 15.
            const __m128i mask = half ? _mm_unpackhi_epi8(refers, refers) : _mm_unpacklo_epi8(refers, refers);
            // Unused blocks become INT16_MIN, which never wins the signed maximum.
            down = _mm_max_epi16(down, _mm_or_si128(_mm_and_si128(mask, y), _mm_andnot_si128(mask, none)));
        }
    }
    // Three folds bring eight lanes to four, two and one, leaving the maximum in the lowest.
    down = _mm_max_epi16(down, _mm_shuffle_epi32(down, _MM_SHUFFLE(1, 0, 3, 2)));
    down = _mm_max_epi16(down, _mm_shuffle_epi32(down, _MM_SHUFFLE(2, 3, 0, 1)));
    down = _mm_max_epi16(down, _mm_shufflelo_epi16(down, _MM_SHUFFLE(2, 3, 0, 1)));
    // The cast drops the neighbouring lane and restores the sign: 0xFFF8 becomes -8.
    return static_cast<int16_t>(_mm_cvtsi128_si32(down));
}

} // namespace UMC

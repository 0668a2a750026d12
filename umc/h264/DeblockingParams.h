#pragma once
// Filter parameters of one deblocking primitive call: alpha and beta per edge group (the
// macroblock edge, the internal edges) and the clip value of each bS byte.
#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "umc/h264/Deblocking.h"
#include "umc/h264/DeblockingTables.h"

namespace UMC {

struct EdgeParams {
    uint8_t alpha[2];
    uint8_t beta[2];
    uint8_t clip[16];
};

// Fills group `group` (0 the macroblock edge, 1 the internal edges) for the averaged QP `qp`
// and the clip values clip[clipAt ..] of the `count` bS bytes at bs.
inline void FillEdge(EdgeParams& p, int group, int32_t qp, const EdgeFilterContext& ctx, const uint8_t* bs,
                     int clipAt, int count)
{
    const int32_t indexA = std::clamp(qp + ctx.alphaOffset, 0, 51);
    const int32_t indexB = std::clamp(qp + ctx.betaOffset, 0, 51);
    p.alpha[group] = AlphaTable[indexA];
    p.beta[group] = BetaTable[indexB];
    for (int i = 0; i < count; ++i)
        p.clip[clipAt + i] = ClipTable[indexA][std::min<int>(bs[i], 4)];
}

// The alpha, beta and clip values of the four luma edges: edge 0 at the averaged QP qp0 (when
// `edge0`), the internal edges at qp. Clip byte i is the clip row's value for bS[i].
inline void FillLumaEdges(EdgeParams& p, bool edge0, int32_t qp0, int32_t qp, const EdgeFilterContext& ctx,
                          const uint8_t* bs)
{
    const int32_t indexA = std::clamp(qp + ctx.alphaOffset, 0, 51);
    const int32_t indexB = std::clamp(qp + ctx.betaOffset, 0, 51);
    p.alpha[1] = AlphaTable[indexA];
    p.beta[1] = BetaTable[indexB];
    int32_t indexA0 = indexA;
    if (edge0) {
        indexA0 = std::clamp(qp0 + ctx.alphaOffset, 0, 51);
        p.alpha[0] = AlphaTable[indexA0];
        p.beta[0] = BetaTable[std::clamp(qp0 + ctx.betaOffset, 0, 51)];
    }
#if defined(__SSE2__)
    // Per lane: the row's bS 1, 2 and 3 values (edge 0's row in lanes 0..3), chosen by the bS byte.
    const uint8_t* r0 = ClipTable[indexA0];
    const uint8_t* r1 = ClipTable[indexA];
    auto column = [&](int k) {
        return _mm_set_epi32(r1[k] * 0x01010101, r1[k] * 0x01010101, r1[k] * 0x01010101, r0[k] * 0x01010101);
    };
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bs));
    const __m128i three = _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(b, _mm_set1_epi8(2)), _mm_setzero_si128()),
                                        _mm_set1_epi8(-1)); // bS 3 and 4
    const __m128i clip = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8(1)), column(1)),
                                                   _mm_and_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8(2)), column(2))),
                                      _mm_and_si128(three, column(3)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p.clip), clip);
#else
    for (int i = 0; i < 16; ++i)
        p.clip[i] = ClipTable[i < 4 ? indexA0 : indexA][std::min<int>(bs[i], 4)];
#endif
}

} // namespace UMC

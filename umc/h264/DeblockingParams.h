#pragma once
// Filter parameters of one deblocking primitive call: alpha and beta per edge group (the
// macroblock edge, the internal edges) and the clip value of each bS byte.
#include <algorithm>
#include <cstdint>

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

} // namespace UMC

// Motion vector prediction from the neighbouring partitions: left (A), above (B), above right
// (C, or above left D when C is not there), by direction for 16x8 and 8x16 partitions, else by
// the median; the P_Skip vector; and the references and vectors of spatial direct prediction.
#include <algorithm>

#include "umc/h264/SegmentDecoder.h"

namespace UMC {

namespace {

struct NeighbourMotion {
    bool available;
    int32_t refIdx;
    MotionVector mv;
};

inline int32_t Median(int32_t a, int32_t b, int32_t c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// The motion of the 4x4 block at (bx, by) relative to the current macroblock (bx -1..4, by -1..3).
// Blocks of the current macroblock count only when decoded before the block `before` (decoding order).
// In MBAFF frames a neighbour of the other kind (field / frame) is seen as the current macroblock
// would code it: a frame neighbour's vertical component halved and its index doubled for a field
// macroblock, the reverse for a frame macroblock.
// The above left neighbour of a partition below the macroblock's top is found by the last sample
// row of block row by (lastRow).
[[gnu::always_inline]] inline NeighbourMotion MotionAt(const H264SegmentDecoder& sd, int32_t list, int32_t bx, int32_t by, int32_t before,
                                bool lastRow = false)
{
    const H264BlockLocation at =
        (bx < 0 && by >= 0 && lastRow) ? sd.LumaLeftBlockAtRow(4 * by + 3) : sd.LumaNeighbourBlock(bx, by);
    if (at.mbAddr < 0)
        return {false, -1, {}};
    if (at.mbAddr == sd.CurrentMBAddr && kRasterToDecodeOrder[at.block] >= before)
        return {false, -1, {}};
    const int8_t* refs = sd.RefIdx[list];
    const MotionVector* mvs = sd.MotionVectors[list];
    NeighbourMotion m{true, refs ? refs[16 * at.mbAddr + at.block] : -1,
                      mvs ? mvs[16 * at.mbAddr + at.block] : MotionVector{}};
    if (sd.IsMBAFF && at.mbAddr != sd.CurrentMBAddr && m.refIdx >= 0) {
        const bool curField = sd.IsFieldMacroblock(sd.CurrentMBAddr);
        const bool nField = sd.IsFieldMacroblock(at.mbAddr);
        if (curField && !nField) {
            m.mv.mvy = static_cast<int16_t>(m.mv.mvy / 2);
            m.refIdx *= 2;
        } else if (!curField && nField) {
            m.mv.mvy = static_cast<int16_t>(m.mv.mvy * 2);
            m.refIdx >>= 1;
        }
    }
    return m;
}

// A (left), B (above) and C (above right, else above left) of the whole macroblock, read once
// for both its reference and its vector prediction.
struct MacroblockNeighbours {
    NeighbourMotion a, b, c;
};

[[gnu::always_inline]] inline MacroblockNeighbours WholeMacroblockNeighbours(const H264SegmentDecoder& sd, int32_t list)
{
    const int8_t* refs = sd.RefIdx[list];
    const MotionVector* mvs = sd.MotionVectors[list];
    if (!sd.IsMBAFF && refs && mvs) {
        // Frame and field pictures: the facing corner blocks of the four neighbouring macroblocks.
        const H264NeighbourMBs& m = sd.MBNeighbourhood.mbs;
        auto at = [refs, mvs](int32_t addr, int32_t block) {
            return addr < 0 ? NeighbourMotion{false, -1, {}} : NeighbourMotion{true, refs[16 * addr + block], mvs[16 * addr + block]};
        };
        MacroblockNeighbours n{at(m.mbAddrA, 3), at(m.mbAddrB, 12), at(m.mbAddrC, 12)};
        if (m.mbAddrC < 0)
            n.c = at(m.mbAddrD, 15);
        return n;
    }
    MacroblockNeighbours n{MotionAt(sd, list, -1, 0, 0), MotionAt(sd, list, 0, -1, 0), MotionAt(sd, list, 4, -1, 0)};
    if (!n.c.available)
        n.c = MotionAt(sd, list, -1, -1, 0);
    return n;
}

// The prediction for reference refIdx from the neighbours a, b, c (shape as PredictMotionVector).
[[gnu::always_inline]] inline MotionVector PredictFrom(NeighbourMotion a, NeighbourMotion b, NeighbourMotion c, int32_t refIdx, int32_t shape)
{
    switch (shape) {
    case 1:
        if (b.refIdx == refIdx)
            return b.mv;
        break;
    case 2:
    case 3:
        if (a.refIdx == refIdx)
            return a.mv;
        break;
    case 4:
        if (c.refIdx == refIdx)
            return c.mv;
        break;
    default:
        break;
    }
    if (!b.available && !c.available && a.available)
        b = c = a;
    const int matches = (a.refIdx == refIdx) + (b.refIdx == refIdx) + (c.refIdx == refIdx);
    if (matches == 1)
        return a.refIdx == refIdx ? a.mv : (b.refIdx == refIdx ? b.mv : c.mv);
    return {static_cast<int16_t>(Median(a.mv.mvx, b.mv.mvx, c.mv.mvx)),
            static_cast<int16_t>(Median(a.mv.mvy, b.mv.mvy, c.mv.mvy))};
}

} // namespace

namespace {

// MotionAt in frame and field pictures: the block (bx, by) from the current macroblock or the
// facing blocks of its neighbours, read straight from the list's records.
[[gnu::always_inline]] inline NeighbourMotion FrameMotionAt(const H264SegmentDecoder& sd, const int8_t* refs,
                                                            const MotionVector* mvs, int32_t bx, int32_t by,
                                                            int32_t before)
{
    const H264NeighbourMBs& n = sd.MBNeighbourhood.mbs;
    int32_t mb;
    int32_t blk;
    if (by >= 0) {
        if (bx >= 4)
            return {false, -1, {}};
        if (bx >= 0) {
            blk = 4 * by + bx;
            if (kRasterToDecodeOrder[blk] >= before)
                return {false, -1, {}};
            mb = sd.CurrentMBAddr;
        } else {
            mb = n.mbAddrA;
            blk = 4 * by + 3;
        }
    } else if (bx < 0) {
        mb = n.mbAddrD;
        blk = 15;
    } else if (bx < 4) {
        mb = n.mbAddrB;
        blk = 12 + bx;
    } else {
        mb = n.mbAddrC;
        blk = 12;
    }
    if (mb < 0)
        return {false, -1, {}};
    return {true, refs[16 * mb + blk], mvs[16 * mb + blk]};
}

// The prediction through the general neighbour records (MBAFF frames).
[[gnu::noinline]] MotionVector PredictFromNeighbours(const H264SegmentDecoder& sd, int32_t list, int32_t x, int32_t y,
                                                     int32_t w, int32_t refIdx, int32_t shape, int32_t before)
{
    const NeighbourMotion a = MotionAt(sd, list, x - 1, y, before);
    const NeighbourMotion b = MotionAt(sd, list, x, y - 1, before);
    NeighbourMotion c = MotionAt(sd, list, x + w, y - 1, before);
    if (!c.available)
        c = MotionAt(sd, list, x - 1, y - 1, before, true);
    return PredictFrom(a, b, c, refIdx, shape);
}

} // namespace

MotionVector H264SegmentDecoder::PredictMotionVector(int32_t list, int32_t x, int32_t y, int32_t w, int32_t refIdx,
                                                     int32_t shape) const
{
    const int32_t before = kRasterToDecodeOrder[4 * y + x];
    const int8_t* refs = RefIdx[list];
    const MotionVector* mvs = MotionVectors[list];
    if (!IsMBAFF && refs && mvs) {
        const NeighbourMotion a = FrameMotionAt(*this, refs, mvs, x - 1, y, before);
        const NeighbourMotion b = FrameMotionAt(*this, refs, mvs, x, y - 1, before);
        NeighbourMotion c = FrameMotionAt(*this, refs, mvs, x + w, y - 1, before);
        if (!c.available)
            c = FrameMotionAt(*this, refs, mvs, x - 1, y - 1, before);
        return PredictFrom(a, b, c, refIdx, shape);
    }
    return PredictFromNeighbours(*this, list, x, y, w, refIdx, shape, before);
}

namespace {

inline bool IsZeroVector(MotionVector mv) { return (mv.mvx | mv.mvy) == 0; }

// The P_Skip vector in frame and field pictures, from the facing corner blocks of the neighbouring
// macroblocks (the rule of PredictSkipMotionVector below, without the general neighbour records).
inline MotionVector PredictSkipFromCorners(const H264NeighbourMBs& m, const int8_t* refs, const MotionVector* mvs)
{
    if (m.mbAddrA < 0 || m.mbAddrB < 0)
        return {};
    const int32_t a = 16 * m.mbAddrA + 3;
    const int32_t b = 16 * m.mbAddrB + 12;
    const int32_t refA = refs[a];
    const int32_t refB = refs[b];
    const MotionVector mvA = mvs[a];
    const MotionVector mvB = mvs[b];
    if ((refA == 0 && IsZeroVector(mvA)) || (refB == 0 && IsZeroVector(mvB)))
        return {};
    // C, or D where C is not there; neither: no reference, zero vector.
    const int32_t c = m.mbAddrC >= 0 ? 16 * m.mbAddrC + 12 : (m.mbAddrD >= 0 ? 16 * m.mbAddrD + 15 : -1);
    const int32_t refC = c >= 0 ? refs[c] : -1;
    const MotionVector mvC = c >= 0 ? mvs[c] : MotionVector{};
    const int matches = (refA == 0) + (refB == 0) + (refC == 0);
    if (matches == 1)
        return refA == 0 ? mvA : (refB == 0 ? mvB : mvC);
    return {static_cast<int16_t>(Median(mvA.mvx, mvB.mvx, mvC.mvx)), static_cast<int16_t>(Median(mvA.mvy, mvB.mvy, mvC.mvy))};
}

} // namespace

namespace {

// The P_Skip vector through the general neighbour records (MBAFF frames).
[[gnu::noinline]] MotionVector PredictSkipFromNeighbours(const H264SegmentDecoder& sd)
{
    const MacroblockNeighbours n = WholeMacroblockNeighbours(sd, 0);
    if (!n.a.available || !n.b.available)
        return {};
    if ((n.a.refIdx == 0 && n.a.mv.mvx == 0 && n.a.mv.mvy == 0) || (n.b.refIdx == 0 && n.b.mv.mvx == 0 && n.b.mv.mvy == 0))
        return {};
    return PredictFrom(n.a, n.b, n.c, 0, 0);
}

} // namespace

MotionVector H264SegmentDecoder::PredictSkipMotionVector() const
{
    if (!IsMBAFF && RefIdx[0] && MotionVectors[0])
        return PredictSkipFromCorners(MBNeighbourhood.mbs, RefIdx[0], MotionVectors[0]);
    return PredictSkipFromNeighbours(*this);
}

bool H264SegmentDecoder::PredictSpatialDirect(int8_t (&ref)[2], MotionVector (&mv)[2]) const
{
    MacroblockNeighbours n[2];
    for (int32_t list = 0; list < 2; ++list) {
        n[list] = WholeMacroblockNeighbours(*this, list);
        // The smallest non-negative index of A, B, C; -1 when none refers to the list.
        auto minPositive = [](int32_t p, int32_t q) { return (p >= 0 && q >= 0) ? std::min(p, q) : std::max(p, q); };
        ref[list] = static_cast<int8_t>(minPositive(n[list].a.refIdx, minPositive(n[list].b.refIdx, n[list].c.refIdx)));
    }
    if (ref[0] < 0 && ref[1] < 0) {
        ref[0] = ref[1] = 0;
        mv[0] = mv[1] = MotionVector{};
        return false;
    }
    for (int32_t list = 0; list < 2; ++list)
        mv[list] = ref[list] >= 0 ? PredictFrom(n[list].a, n[list].b, n[list].c, ref[list], 0) : MotionVector{};
    return true;
}

} // namespace UMC

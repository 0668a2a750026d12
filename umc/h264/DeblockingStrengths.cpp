// Boundary strengths of one macroblock for the deblocking filter (frame and field pictures, MBAFF
// frames).
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "umc/h264/Deblocking.h"
#include "umc/h264/H264DecoderFrame.h"
#include "umc/h264/SegmentDecoder.h"
#include "umc/h264/mb/MacroblockRecords.h"

namespace UMC {

namespace {

// Coded-block bit of raster 4x4 block b in a local record (bits are kept in decoding order).
inline bool Coded(const H264MacroblockLocalInfo& info, int b)
{
    return (info.lumaCodedMask >> (1 + kRasterToDecodeOrder[b])) & 1u;
}

inline uint64_t Word(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The coded-block bits of a local record in raster order (bit b for raster block b): each 8x8
// quadrant's four bits (decoding order: top-left, top-right, bottom-left, bottom-right) spread
// to raster rows.
inline uint32_t RasterCoded(const H264MacroblockLocalInfo& info)
{
    const uint32_t m = info.lumaCodedMask >> 1;
    auto spread = [](uint32_t n) { return (n & 3u) | ((n & 12u) << 2); };
    return spread(m & 15u) | (spread((m >> 4) & 15u) << 2) | (spread((m >> 8) & 15u) << 8) |
           (spread((m >> 12) & 15u) << 10);
}

// Eight mask bits as eight bytes of 2 (bit set) or 0, byte i for bit i.
inline uint64_t TwoPerBit(uint32_t bits8)
{
    uint64_t x = (bits8 * 0x0101010101010101ull) & 0x8040201008040201ull; // byte i keeps bit i
    x = ((x + 0x7F7F7F7F7F7F7F7Full) >> 7) & 0x0101010101010101ull;      // 1 where it is set
    return x << 1;
}

// Segment strengths of edges 1..3 (bS[4..15]) from a mask of their raster positions: 2 where the
// bit is set, else 0. Horizontal edges take the bits as they lie; vertical edges (edge e, segment
// k at raster bit 4k + e) take the 4x4 bit matrix transposed first.
inline void InnerStrengths(uint8_t* bs, uint32_t either, int32_t dir)
{
    uint32_t bits = either;
    if (dir == 0) {
        uint32_t t = (bits ^ (bits >> 3)) & 0x0A0Au;
        bits ^= t ^ (t << 3);
        t = (bits ^ (bits >> 6)) & 0x00CCu;
        bits ^= t ^ (t << 6);
    }
    const uint64_t lo = TwoPerBit(bits & 0xFFu);
    const uint64_t hi = TwoPerBit((bits >> 8) & 0xFFu);
    const uint32_t edge1 = static_cast<uint32_t>(lo >> 32);
    std::memcpy(bs + 4, &edge1, 4);
    std::memcpy(bs + 8, &hi, 8);
}

} // namespace

void H264SegmentDecoder::SetIntraStrengths(EdgeFilterContext& ctx) const
{
    ctx.anyStrength[0] = ctx.anyStrength[1] = 1;
    if (ctx.filterEdge0[0])
        std::memset(ctx.bS[0], 4, 4);
    std::memset(ctx.bS[0] + 4, 3, 12);
    if (ctx.filterEdge0[1])
        std::memset(ctx.bS[1], ctx.isField ? 3 : 4, 4);
    std::memset(ctx.bS[1] + 4, 3, 12);
}

void H264SegmentDecoder::SetInterStrengths(EdgeFilterContext& ctx) const
{
    if (IsIntraMbType(GlobalInfo[ctx.mbIndex].mbType)) {
        SetIntraStrengths(ctx);
        return;
    }
    ComputeStrengths(0, ctx);
    ComputeStrengths(1, ctx);
}

void H264SegmentDecoder::ComputeStrengths(int32_t dir, EdgeFilterContext& ctx) const
{
    const int32_t cur = ctx.mbIndex;
    const H264MacroblockLocalInfo& q = LocalInfo[cur];
    // The reference list of each side's slice, looked up once: [0] the current macroblock's,
    // [1] the neighbour's, per list.
    H264DecoderFrame::H264DecoderRefPicList* lists[2][2] = {};
    bool listsReady[2] = {false, false};
    // Reference key of a block: the picture its ref_idx names in its own macroblock's slice.
    auto key = [&](int32_t mb, int list, int blk) -> const void* {
        const int8_t* refs = RefIdx[list];
        if (!refs || refs[16 * mb + blk] < 0)
            return nullptr;
        int32_t r = refs[16 * mb + blk];
        // A field macroblock of an MBAFF frame names fields: frame r >> 1, parity r & 1 (same as
        // the macroblock's own, or opposite). Edges join only macroblocks of one parity there.
        uintptr_t parity = 0;
        if (Frame && Frame->structureForDec == 3 && (GlobalInfo[mb].mbFlags & MBFLAG_FIELD)) {
            parity = static_cast<uintptr_t>(r & 1);
            r >>= 1;
        }
        const int side = mb == cur ? 0 : 1;
        if (!listsReady[side]) {
            for (int l = 0; l < 2; ++l)
                lists[side][l] = (Frame && RefIdx[l]) ? Frame->GetRefPicList(GlobalInfo[mb].sliceNumber, l) : nullptr;
            listsReady[side] = true;
        }
        if (const auto* found = lists[side][list]; found && r < 34 && found->refPicList[list][r]) {
            // Fields of one frame are different references: the parity joins the key.
            if (Frame->structureForDec < 2)
                parity = GetRefFieldParity(found->flags[list], r) & 1;
            return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(found->refPicList[list][r]) | parity);
        }
        // No list record: compare indices within one slice.
        return reinterpret_cast<const void*>(static_cast<intptr_t>(2 * r + 2 + parity));
    };
    // (The record pointers are held locally: the strength stores may alias them otherwise.)
    const int8_t* const refIdx[2] = {RefIdx[0], RefIdx[1]};
    const MotionVector* const vectors[2] = {MotionVectors[0], MotionVectors[1]};
    const GlobalMbInfo* const global = GlobalInfo;
    // Within one slice, equal indices name the same picture: blocks with the same indices and
    // the same vectors in both lists (as inside one partition) leave the edge unfiltered.
    auto sameMotion = [&](int32_t mbP, int bp, int bq) {
        if (mbP != cur && global[mbP].sliceNumber != global[cur].sliceNumber)
            return false;
        const int32_t a = 16 * cur + bq, b = 16 * mbP + bp;
        for (int list = 0; list < 2; ++list) {
            if (refIdx[list] && refIdx[list][a] != refIdx[list][b])
                return false;
            if (vectors[list]) {
                uint32_t va, vb;
                std::memcpy(&va, vectors[list] + a, 4);
                std::memcpy(&vb, vectors[list] + b, 4);
                if (va != vb)
                    return false;
            }
        }
        return true;
    };
    // One motion for the whole macroblock (one partition, skipped, or direct alike): inside it
    // only coded blocks are filtered.
    // (Compared without early exits: branches would mispredict more than they save.)
    bool uniform;
#if defined(__SSE2__)
    __m128i differ = _mm_setzero_si128();
    for (int list = 0; list < 2; ++list) {
        if (refIdx[list]) {
            const int8_t* refs = refIdx[list] + 16 * cur;
            differ = _mm_or_si128(differ, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(refs)),
                                                        _mm_set1_epi8(refs[0])));
        }
        if (vectors[list]) {
            const auto* mvs = reinterpret_cast<const __m128i*>(vectors[list] + 16 * cur);
            const __m128i first = _mm_shuffle_epi32(_mm_cvtsi32_si128(_mm_cvtsi128_si32(_mm_loadu_si128(mvs))), 0);
            for (int i = 0; i < 4; ++i)
                differ = _mm_or_si128(differ, _mm_xor_si128(_mm_loadu_si128(mvs + i), first));
        }
    }
    uniform = _mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) == 0xFFFF;
#else
    uint64_t differ = 0;
    for (int list = 0; list < 2; ++list) {
        if (refIdx[list]) {
            const auto* refs = reinterpret_cast<const uint8_t*>(refIdx[list] + 16 * cur);
            const uint64_t first = refs[0] * 0x0101010101010101ull;
            differ |= (Word(refs) ^ first) | (Word(refs + 8) ^ first);
        }
        if (vectors[list]) {
            const auto* mvs = reinterpret_cast<const uint8_t*>(vectors[list] + 16 * cur);
            const uint64_t first = (Word(mvs) & 0xFFFFFFFFull) * 0x100000001ull;
            for (int i = 0; i < 64; i += 8)
                differ |= Word(mvs + i) ^ first;
        }
    }
    uniform = differ == 0;
#endif
    const uint32_t codedQ = RasterCoded(q);
    auto mvFails = [&vectors, &ctx](int32_t mbA, int blkA, int listA, int32_t mbB, int blkB, int listB) {
        const MotionVector a = vectors[listA] ? vectors[listA][16 * mbA + blkA] : MotionVector{};
        const MotionVector b = vectors[listB] ? vectors[listB][16 * mbB + blkB] : MotionVector{};
        return std::abs(a.mvx - b.mvx) >= 4 || std::abs(a.mvy - b.mvy) >= ctx.mvLimit;
    };
    // An inter segment whose blocks have no coefficients and not the same motion.
    auto segment = [&](int32_t mbP, int bp, int bq) -> uint8_t {
        const void* q0 = key(cur, 0, bq);
        const void* q1 = key(cur, 1, bq);
        const void* p0 = key(mbP, 0, bp);
        const void* p1 = key(mbP, 1, bp);
        if (!((q0 == p0 && q1 == p1) || (q0 == p1 && q1 == p0)))
            return 1;
        if (q0 == q1) {
            const bool straight = !mvFails(cur, bq, 0, mbP, bp, 0) && !mvFails(cur, bq, 1, mbP, bp, 1);
            const bool crossed = !mvFails(cur, bq, 0, mbP, bp, 1) && !mvFails(cur, bq, 1, mbP, bp, 0);
            return (straight || crossed) ? 0 : 1;
        }
        if (q0 == p0)
            return (mvFails(cur, bq, 0, mbP, bp, 0) || mvFails(cur, bq, 1, mbP, bp, 1)) ? 1 : 0;
        return (mvFails(cur, bq, 0, mbP, bp, 1) || mvFails(cur, bq, 1, mbP, bp, 0)) ? 1 : 0;
    };
    uint8_t* bs = ctx.bS[dir];
    // Inside a macroblock of one motion: bS 2 where either block is coded, with the coded bits
    // in raster order, the block across (left or above) one or four bits lower.
    if (uniform) {
        const uint32_t either = (codedQ | (codedQ << (dir == 0 ? 1 : 4))) & (dir == 0 ? 0xEEEEu : 0xFFF0u);
        InnerStrengths(bs, either, dir);
        if (either != 0)
            ctx.anyStrength[dir] = 1;
    }
    for (int e = 0; e < 4; ++e) {
        if (e == 0 && !ctx.filterEdge0[dir])
            continue;
        if (e > 0 && uniform)
            break;
        // q: the current blocks on the edge; p: the blocks across it.
        const int32_t mbP = e == 0 ? ctx.neighbour[dir] : cur;
        if (IsIntraMbType(global[mbP].mbType)) {
            std::memset(bs + 4 * e, e == 0 ? ((dir == 1 && ctx.isField) ? 3 : 4) : 3, 4);
            ctx.anyStrength[dir] = 1;
            continue;
        }
        const uint32_t codedP = e == 0 ? RasterCoded(LocalInfo[mbP]) : codedQ;
        for (int k = 0; k < 4; ++k) {
            const int bq = dir == 0 ? 4 * k + e : 4 * e + k;
            const int bp = e == 0 ? (dir == 0 ? 4 * k + 3 : 12 + k) : (dir == 0 ? bq - 1 : bq - 4);
            uint8_t v;
            if (((codedQ >> bq) | (codedP >> bp)) & 1u)
                v = 2;
            else if (sameMotion(mbP, bp, bq))
                v = 0;
            else
                v = segment(mbP, bp, bq);
            bs[4 * e + k] = v;
            if (v)
                ctx.anyStrength[dir] = 1;
        }
    }
}

void H264SegmentDecoder::SetIntraStrengthsMbaff(EdgeFilterContext& ctx) const
{
    SetIntraStrengths(ctx);
    // Horizontal macroblock edges are 4 only between two frame macroblocks.
    if (ctx.filterEdge0[1] && (ctx.isField || ctx.mixedTop))
        std::memset(ctx.bS[1], 3, 4);
    if (ctx.mixedLeft)
        std::memset(ctx.mixedLeftBS, 4, sizeof(ctx.mixedLeftBS));
    if (ctx.mixedTop)
        std::memset(ctx.secondTopBS, 3, 4);
}

void H264SegmentDecoder::SetInterStrengthsMbaff(EdgeFilterContext& ctx) const
{
    if (IsIntraMbType(GlobalInfo[ctx.mbIndex].mbType)) {
        SetIntraStrengthsMbaff(ctx);
        return;
    }
    if (ctx.mixedLeft)
        SetMixedLeftStrengths(ctx);
    ComputeStrengths(0, ctx);
    // A field macroblock under a frame pair, or an upper frame macroblock under a field pair:
    // a mixed top edge (the latter filtered once per field above).
    const bool topMixed =
        ctx.filterEdge0[1] &&
        (ctx.mixedTop || (ctx.isField && !(GlobalInfo[ctx.neighbour[1]].mbFlags & MBFLAG_FIELD)));
    if (!topMixed) {
        ComputeStrengths(1, ctx);
        return;
    }
    if (ctx.mixedTop)
        SetMixedTopStrengths(ctx, ctx.neighbour[1] + 1, ctx.secondTopBS);
    SetMixedTopStrengths(ctx, ctx.neighbour[1], ctx.bS[1]);
    ctx.filterEdge0[1] = 0;
    ComputeStrengths(1, ctx);
    ctx.filterEdge0[1] = 1;
}

void H264SegmentDecoder::SetMixedTopStrengths(EdgeFilterContext& ctx, int32_t above, uint8_t* bs) const
{
    // Across a field/frame boundary no motion is compared: 3 intra, 2 coded, else 1.
    ctx.anyStrength[1] = 1;
    if (IsIntraMbType(GlobalInfo[above].mbType)) {
        std::memset(bs, 3, 4);
        return;
    }
    const H264MacroblockLocalInfo& q = LocalInfo[ctx.mbIndex];
    const H264MacroblockLocalInfo& p = LocalInfo[above];
    for (int k = 0; k < 4; ++k)
        bs[k] = (Coded(q, k) || Coded(p, 12 + k)) ? 2 : 1;
}

void H264SegmentDecoder::SetMixedLeftStrengths(EdgeFilterContext& ctx) const
{
    // Per macroblock i of the left pair, bS byte j covers the current lines that lie against it:
    // frame macroblock (left pair field): the lines of parity i of block row j; field macroblock
    // (left pair frame): field lines 8i + 2j and 8i + 2j + 1.
    ctx.anyStrength[0] = 1;
    const H264MacroblockLocalInfo& q = LocalInfo[ctx.mbIndex];
    const int32_t lowerOffset = (ctx.mbIndex & 1) ? 2 : 0;
    for (int i = 0; i < 2; ++i) {
        const int32_t left = ctx.leftPair[i];
        uint8_t* bs = ctx.mixedLeftBS[i];
        if (IsIntraMbType(GlobalInfo[left].mbType)) {
            std::memset(bs, 4, 4);
            continue;
        }
        const H264MacroblockLocalInfo& p = LocalInfo[left];
        for (int j = 0; j < 4; ++j) {
            const int currentRow = ctx.isField ? 2 * i + j / 2 : j;
            const int leftRow = ctx.isField ? j : j / 2 + lowerOffset;
            bs[j] = (Coded(q, 4 * currentRow) || Coded(p, 4 * leftRow + 3)) ? 2 : 1;
        }
    }
}

} // namespace UMC

// Boundary strengths of one macroblock for the deblocking filter (frame and field pictures, MBAFF
// frames).
#include <array>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "umc/h264/Deblocking.h"
#include "umc/h264/DeblockingStrengthBytes.h"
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

// Raster bits 0..7 of the coded-block bits of two 8x8 quadrants side by side (decoding order:
// each quadrant's top-left, top-right, bottom-left, bottom-right).
constexpr std::array<uint8_t, 256> kQuadrantPairToRaster = [] {
    std::array<uint8_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
        auto spread = [](uint32_t q) { return (q & 3u) | ((q & 12u) << 2); };
        t[n] = static_cast<uint8_t>(spread(n & 15u) | (spread(n >> 4) << 2));
    }
    return t;
}();

// The coded-block bits of a local record in raster order (bit b for raster block b).
inline uint32_t RasterCoded(const H264MacroblockLocalInfo& info)
{
    const uint32_t m = info.lumaCodedMask >> 1;
    return kQuadrantPairToRaster[m & 0xFFu] | (uint32_t(kQuadrantPairToRaster[(m >> 8) & 0xFFu]) << 8);
}

// The records of one macroblock's 16 blocks in both lists.
struct BlockRecords {
    const int8_t* refs[2];
    const MotionVector* vectors[2];
};

// What the 16 block edges of one direction share, bit b for the edge between raster block b of
// the current macroblock and the block left of it (direction 0) or above it (direction 1); the
// blocks across edge 0 come from `across` (the neighbour, or anything when edge 0 is not compared).
struct EdgeFacts {
    uint32_t sameRefs;    // equal reference indices in both lists
    uint32_t closeMotion; // in both lists, vectors differ by less than 4 across and mvLimit down
    uint32_t singleList;  // the current block predicts from exactly one list
    uint32_t otherCount;  // the two blocks predict from different numbers of lists
};

#if defined(__SSE2__)

// Per 16-bit lane: whether |p - q| is over the lane's limit. Saturating differences: damaged
// vectors cannot wrap below the limits.
inline __m128i Over(__m128i p, __m128i q, __m128i limit)
{
    return _mm_cmpgt_epi16(_mm_max_epi16(_mm_subs_epi16(p, q), _mm_subs_epi16(q, p)), limit);
}

// One list's vectors: per block (raster order, one byte each) non-zero when a component differs
// from the block across by its limit or more.
template <int Dir>
inline __m128i VectorsApart(const MotionVector* cur, const MotionVector* across, __m128i limit)
{
    auto load = [](const MotionVector* v) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v)); };
    const __m128i q0 = load(cur), q1 = load(cur + 4), q2 = load(cur + 8), q3 = load(cur + 12);
    __m128i p0, p1, p2, p3;
    if constexpr (Dir == 0) {
        // Each row moved one block right, the neighbour's last column coming in.
        auto shifted = [&](__m128i q, const MotionVector* n) {
            return _mm_or_si128(_mm_slli_si128(q, 4), _mm_srli_si128(load(n), 12));
        };
        p0 = shifted(q0, across);
        p1 = shifted(q1, across + 4);
        p2 = shifted(q2, across + 8);
        p3 = shifted(q3, across + 12);
    } else {
        p0 = load(across + 12);
        p1 = q0;
        p2 = q1;
        p3 = q2;
    }
    return _mm_packs_epi16(_mm_packs_epi32(Over(p0, q0, limit), Over(p1, q1, limit)),
                           _mm_packs_epi32(Over(p2, q2, limit), Over(p3, q3, limit)));
}

// One list's indices: the indices of the blocks across, in raster order of the current blocks.
template <int Dir>
inline __m128i RefsAcross(__m128i q, const int8_t* across)
{
    const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(across));
    if constexpr (Dir == 0) {
        const __m128i column0 = _mm_set1_epi32(0xFF); // the first block of each row
        return _mm_or_si128(_mm_andnot_si128(column0, _mm_slli_si128(q, 1)),
                            _mm_and_si128(column0, _mm_srli_si128(n, 3)));
    } else {
        return _mm_or_si128(_mm_slli_si128(q, 4), _mm_srli_si128(n, 12));
    }
}

template <int Dir>
EdgeFacts CompareAcross(const BlockRecords& cur, const BlockRecords& across, int32_t mvLimit)
{
    const __m128i q0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur.refs[0]));
    const __m128i q1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur.refs[1]));
    const __m128i p0 = RefsAcross<Dir>(q0, across.refs[0]), p1 = RefsAcross<Dir>(q1, across.refs[1]);
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(p0, q0), _mm_cmpeq_epi8(p1, q1));
    // x limit 3, y limit mvLimit - 1 (lanes over them fail).
    const __m128i limit = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(mvLimit - 1) << 16) | 3u));
    const __m128i apart = _mm_or_si128(VectorsApart<Dir>(cur.vectors[0], across.vectors[0], limit),
                                       VectorsApart<Dir>(cur.vectors[1], across.vectors[1], limit));
    EdgeFacts f;
    f.sameRefs = static_cast<uint32_t>(_mm_movemask_epi8(same));
    f.closeMotion = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(apart, _mm_setzero_si128())));
    // Sign bits: index -1, the list unused. One list used where they differ, none where both are set.
    const __m128i qOne = _mm_xor_si128(q0, q1), pOne = _mm_xor_si128(p0, p1);
    const __m128i qNone = _mm_and_si128(q0, q1), pNone = _mm_and_si128(p0, p1);
    f.singleList = static_cast<uint32_t>(_mm_movemask_epi8(qOne));
    f.otherCount = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_xor_si128(qOne, pOne), _mm_xor_si128(qNone, pNone))));
    return f;
}

#else

template <int Dir>
EdgeFacts CompareAcross(const BlockRecords& cur, const BlockRecords& across, int32_t mvLimit)
{
    EdgeFacts f{0, 0, 0, 0};
    for (int b = 0; b < 16; ++b) {
        const bool edge0 = Dir == 0 ? (b & 3) == 0 : b < 4;
        const BlockRecords& side = edge0 ? across : cur;
        const int p = Dir == 0 ? (edge0 ? b + 3 : b - 1) : (edge0 ? b + 12 : b - 4);
        bool same = true, close = true;
        int used = 0, usedAcross = 0;
        for (int list = 0; list < 2; ++list) {
            same = same && side.refs[list][p] == cur.refs[list][b];
            used += cur.refs[list][b] >= 0;
            usedAcross += side.refs[list][p] >= 0;
            const MotionVector a = side.vectors[list][p], c = cur.vectors[list][b];
            close = close && std::abs(a.mvx - c.mvx) < 4 && std::abs(a.mvy - c.mvy) < mvLimit;
        }
        f.sameRefs |= uint32_t(same) << b;
        f.closeMotion |= uint32_t(close) << b;
        f.singleList |= uint32_t(used == 1) << b;
        f.otherCount |= uint32_t(used != usedAcross) << b;
    }
    return f;
}

#endif

// Whether all 16 blocks of a macroblock share one reference and vector per list: one 16x16
// partition, or a skipped macroblock outside B slices.
inline bool OneMotion(const GlobalMbInfo& info, bool skipIsUniform)
{
    return info.mbType == MBTYPE_FORWARD || info.mbType == MBTYPE_BACKWARD || info.mbType == MBTYPE_BIDIR ||
           (info.mbType == MBTYPE_SKIPPED && skipIsUniform);
}

// Writes one direction's bS bytes from the raster bits of the edges of strength 2 and 1; the
// bytes of edge 0 only when it is filtered.
template <int Dir>
void StoreStrengths(EdgeFilterContext& ctx, uint32_t twos, uint32_t ones, bool intraAcross)
{
    uint8_t* bs = ctx.bS[Dir];
    uint32_t edge0;
    std::memcpy(&edge0, bs, 4);
    StrengthBytes<Dir>(twos, ones, bs);
    if (!ctx.filterEdge0[Dir])
        std::memcpy(bs, &edge0, 4);
    else if (intraAcross)
        std::memset(bs, (Dir == 1 && ctx.isField) ? 3 : 4, 4);
    if (twos | ones || intraAcross)
        ctx.anyStrength[Dir] = 1;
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
    const uint32_t coded = RasterCoded(LocalInfo[ctx.mbIndex]);
    EdgeStrengths<0>(ctx, coded);
    EdgeStrengths<1>(ctx, coded);
}

// The list records of two macroblocks (an edge's two sides), each looked up when first asked for:
// an edge's blocks ask for them again and again, and with a slice a macroblock each lookup reads
// another slice object.
class H264SegmentDecoder::MbListRecords {
public:
    MbListRecords(const H264SegmentDecoder& decoder, int32_t first, int32_t second) : sd(decoder), mbs{first, second}
    {
    }
    const H264DecoderFrame::H264DecoderRefPicList* Of(int32_t mb) const
    {
        const int i = mb == mbs[0] ? 0 : mb == mbs[1] ? 1 : -1;
        if (i < 0)
            return Lookup(mb);
        if (!known[i]) {
            records[i] = Lookup(mb);
            known[i] = true;
        }
        return records[i];
    }

private:
    const H264DecoderFrame::H264DecoderRefPicList* Lookup(int32_t mb) const
    {
        // A picture still received: the record kept with the slice (the frame's index grows).
        if (sd.SlicesByNumber) {
            const H264Slice* own = sd.SliceByNumber(sd.GlobalInfo[mb].sliceNumber);
            return own ? own->listRecord : nullptr;
        }
        return sd.Frame ? sd.Frame->GetRefPicList(sd.GlobalInfo[mb].sliceNumber, 0) : nullptr;
    }

    const H264SegmentDecoder& sd;
    int32_t mbs[2];
    mutable const H264DecoderFrame::H264DecoderRefPicList* records[2] = {};
    mutable bool known[2] = {};
};

uint8_t H264SegmentDecoder::MotionStrength(const EdgeFilterContext& ctx, int32_t mbP, int bp, int bq,
                                           const MbListRecords& lists) const
{
    const int32_t cur = ctx.mbIndex;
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
        const H264DecoderFrame::H264DecoderRefPicList* found = lists.Of(mb);
        if (found && r < 34 && found->refPicList[list][r]) {
            // Fields of one frame are different references: the parity joins the key.
            if (Frame->structureForDec < 2)
                parity = GetRefFieldParity(found->flags[list], r) & 1;
            return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(found->refPicList[list][r]) | parity);
        }
        // No list record: compare indices within one slice.
        return reinterpret_cast<const void*>(static_cast<intptr_t>(2 * r + 2 + parity));
    };
    auto mvFails = [&](int32_t mbA, int blkA, int listA, int32_t mbB, int blkB, int listB) {
        const MotionVector a = MotionVectors[listA] ? MotionVectors[listA][16 * mbA + blkA] : MotionVector{};
        const MotionVector b = MotionVectors[listB] ? MotionVectors[listB][16 * mbB + blkB] : MotionVector{};
        return std::abs(a.mvx - b.mvx) >= 4 || std::abs(a.mvy - b.mvy) >= ctx.mvLimit;
    };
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
}

void H264SegmentDecoder::ComputeStrengths(int32_t dir, EdgeFilterContext& ctx) const
{
    const uint32_t coded = RasterCoded(LocalInfo[ctx.mbIndex]);
    dir == 0 ? EdgeStrengths<0>(ctx, coded) : EdgeStrengths<1>(ctx, coded);
}

template <int Dir>
void H264SegmentDecoder::EdgeStrengths(EdgeFilterContext& ctx, uint32_t codedQ) const
{
    const int32_t cur = ctx.mbIndex;
    const int32_t nb = ctx.neighbour[Dir];
    // Raster bits of the blocks on edge 0, and the step from a block to the one across its edge.
    constexpr uint32_t edge0Bits = Dir == 0 ? 0x1111u : 0x000Fu;
    constexpr int stepBack = Dir == 0 ? 1 : 4;
    // bS 2 where either block is coded; the internal edges first.
    uint32_t twos = (codedQ | (codedQ << stepBack)) & ~edge0Bits & 0xFFFFu;
    uint32_t compared = ~edge0Bits & 0xFFFFu; // edges whose strength is derived here
    uint32_t comparable = compared;           // ... of which indices compare as pictures
    bool intraAcross = false;
    int32_t across = cur;
    const GlobalMbInfo& q = GlobalInfo[cur];
    if (ctx.filterEdge0[Dir]) {
        const GlobalMbInfo& p = GlobalInfo[nb];
        if (IsIntraMbType(p.mbType)) {
            intraAcross = true;
        } else {
            const uint32_t codedP = RasterCoded(LocalInfo[nb]);
            twos |= (codedQ | (codedP >> (Dir == 0 ? 3 : 12))) & edge0Bits;
            compared = 0xFFFFu;
            across = nb;
            // Equal indices name one picture only within one slice (and, in MBAFF frames, for
            // macroblocks of one kind).
            if (p.sliceNumber == q.sliceNumber && ((p.mbFlags ^ q.mbFlags) & MBFLAG_FIELD) == 0)
                comparable = 0xFFFFu;
        }
    }
    const bool haveRecords = RefIdx[0] && RefIdx[1] && MotionVectors[0] && MotionVectors[1];
    if (haveRecords && OneMotion(q, ctx.skipIsUniform)) {
        // One motion inside: the internal edges are 0 unless coded. Against a neighbour of one
        // motion in the same slice, edge 0 is settled by one pair of blocks.
        if (across == cur) {
            StoreStrengths<Dir>(ctx, twos, 0, intraAcross);
            return;
        }
        const GlobalMbInfo& p = GlobalInfo[nb];
        if (comparable == 0xFFFFu && OneMotion(p, ctx.skipIsUniform)) {
            const int bp = Dir == 0 ? 3 : 12;
            const int8_t q0 = RefIdx[0][16 * cur], q1 = RefIdx[1][16 * cur];
            const int8_t p0 = RefIdx[0][16 * nb + bp], p1 = RefIdx[1][16 * nb + bp];
            auto close = [&](int list) {
                const MotionVector a = MotionVectors[list][16 * nb + bp], c = MotionVectors[list][16 * cur];
                return std::abs(a.mvx - c.mvx) < 4 && std::abs(a.mvy - c.mvy) < ctx.mvLimit;
            };
            const int used = (q0 >= 0) + (q1 >= 0), usedAcross = (p0 >= 0) + (p1 >= 0);
            const bool closeMotion = close(0) && close(1);
            const bool sameSettled = q0 == p0 && q1 == p1 && (closeMotion || used == 1);
            bool one;
            if (sameSettled || used != usedAcross)
                one = !(sameSettled && closeMotion);
            else
                one = MotionStrength(ctx, nb, bp, 0, MbListRecords(*this, cur, nb)) != 0;
            StoreStrengths<Dir>(ctx, twos, one ? edge0Bits & ~twos : 0u, intraAcross);
            return;
        }
    }
    // (Without block records every edge is settled one by one.)
    EdgeFacts f{0, 0, 0, 0};
    if (haveRecords) {
        auto records = [this](int32_t mb) {
            return BlockRecords{{RefIdx[0] + 16 * mb, RefIdx[1] + 16 * mb},
                                {MotionVectors[0] + 16 * mb, MotionVectors[1] + 16 * mb}};
        };
        f = CompareAcross<Dir>(records(cur), records(across), ctx.mvLimit);
    }
    // Same pictures: 0 with close vectors; 1 without, when only one list is used (else the
    // pictures of the two lists may be one, and the crossed pairing counts too). The rest
    // compare the pictures themselves.
    // Blocks of different numbers of vectors take 1 whatever their pictures.
    const uint32_t sameSettled = f.sameRefs & comparable & (f.closeMotion | f.singleList);
    const uint32_t settled = sameSettled | (f.otherCount & compared);
    uint32_t ones = (settled & ~twos) & ~(sameSettled & f.closeMotion);
    const MbListRecords lists(*this, cur, nb);
    for (uint32_t m = compared & ~twos & ~settled; m; m &= m - 1) {
        const int b = __builtin_ctz(m);
        const bool onEdge0 = (edge0Bits >> b) & 1u;
        const int bp = onEdge0 ? b + (Dir == 0 ? 3 : 12) : b - stepBack;
        ones |= uint32_t(MotionStrength(ctx, onEdge0 ? nb : cur, bp, b, lists)) << b;
    }
    StoreStrengths<Dir>(ctx, twos, ones, intraAcross);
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

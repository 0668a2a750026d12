// Deblocking of MBAFF frames: where each macroblock of a pair lies, and the edges between a
// field pair and a frame pair. Macroblocks are indexed in pair order (upper, lower); a field
// macroblock covers every other line of its pair, the lower one starting on the pair's second line.
#include <cstring>

#include "platform/ipp/VideoCodingH264Deblock.h"
#include "umc/h264/Deblocking.h"
#include "umc/h264/DeblockingParams.h"
#include "umc/h264/H264DecoderFrame.h"
#include "umc/h264/H264Headers.h"
#include "umc/h264/SegmentDecoder.h"
#include "umc/h264/mb/ChromaQp.h"
#include "umc/h264/mb/MacroblockRecords.h"

namespace UMC {

namespace {

// One call of a half-edge primitive on the left edge: the lines start `row` lines of the
// macroblock's own line step down, `step` of those apart.
struct HalfEdgeCall {
    int32_t row;
    int32_t step;
    int32_t leftMb; // 0 upper, 1 lower macroblock of the left pair
    uint8_t bs[4];
};

void CallHalfEdge(bool lumaStyle, uint8_t* plane, int32_t pitch, int32_t bitDepth, const EdgeParams& p,
                  const uint8_t* bs)
{
    const int entry = lumaStyle ? 8 : 9;
    if (bitDepth > 8)
        DeblockingPrimitiveTable_16u[entry](reinterpret_cast<Ipp16u*>(plane), pitch, p.alpha, p.beta, p.clip, bs,
                                            bitDepth);
    else
        DeblockingPrimitiveTable_8u[entry](plane, pitch, p.alpha, p.beta, p.clip, bs, bitDepth);
}

// The lines of a mixed left edge and their strengths. Luma-style planes (luma, 4:4:4 chroma)
// take 8 lines per call with one bS per two lines; 4:2:0 / 4:2:2 chroma 4 lines, one bS each.
// A line takes the strength of the luma line of the same field it corresponds to.
int MixedLeftCalls(const EdgeFilterContext& ctx, int format, HalfEdgeCall calls[4])
{
    const bool field = ctx.isField != 0;
    const uint8_t(&b)[2][4] = ctx.mixedLeftBS;
    int n = 0;
    auto add = [&](int32_t row, int32_t step, int32_t left, const uint8_t* bs) {
        calls[n] = HalfEdgeCall{row, step, left, {bs[0], bs[1], bs[2], bs[3]}};
        ++n;
    };
    for (int i = 0; i < 2; ++i) {
        if (format == 1) {
            // Field: chroma lines 4i.. lie against left frame macroblock i; frame: the lines of
            // parity i against left field macroblock i.
            add(field ? 4 * i : i, field ? 1 : 2, i, b[i]);
        } else if (format == 2) {
            if (field) {
                const uint8_t upper[4] = {b[i][0], b[i][0], b[i][1], b[i][1]};
                const uint8_t lower[4] = {b[i][2], b[i][2], b[i][3], b[i][3]};
                add(8 * i, 1, i, upper);
                add(8 * i + 4, 1, i, lower);
            } else {
                add(i, 4, i, b[i]);
                add(i + 2, 4, i, b[i]);
            }
        } else {
            add(field ? 8 * i : i, field ? 1 : 2, i, b[i]);
        }
    }
    return n;
}

} // namespace

bool H264SegmentDecoder::SetupEdgeFilterContextMbaff(EdgeFilterContext& ctx, const H264SliceHeader* header)
{
    uint8_t* planes[3];
    if (!LoadEdgeFilterPlanes(ctx, header, planes))
        return false;
    const int32_t mb = ctx.mbIndex;
    const int32_t pair = mb / 2;
    const bool lower = (mb & 1) != 0;
    const int32_t column = pair % WidthMBs;
    const int32_t pairRow = pair / WidthMBs;
    const bool field = (GlobalInfo[mb].mbFlags & MBFLAG_FIELD) != 0;
    const int32_t lumaBytes = BitDepthLuma > 8 ? 2 : 1;
    const int32_t chromaBytes = BitDepthChroma > 8 ? 2 : 1;
    const int32_t lumaPitch = Frame->lumaPitch;
    const int32_t chromaPitch = Frame->chromaPitch;
    // A frame macroblock starts 16 lines into its pair when lower, a field macroblock one line.
    const int32_t firstLine = lower ? (field ? 1 : 16) : 0;
    ctx.lumaPlane = planes[0] + ((pairRow * 32 + firstLine) * lumaPitch + column * 16) * lumaBytes;
    ctx.cbPlane = ctx.crPlane = nullptr;
    if (ctx.chromaFormat != 0) {
        const int32_t width = ctx.chromaFormat == 3 ? 16 : 8;
        const int32_t height = ctx.chromaFormat == 1 ? 8 : 16;
        const int32_t chromaFirstLine = lower ? (field ? 1 : height) : 0;
        const int32_t offset = ((pairRow * 2 * height + chromaFirstLine) * chromaPitch + column * width) * chromaBytes;
        ctx.cbPlane = planes[1] + offset;
        ctx.crPlane = planes[2] + offset;
    }
    ctx.lumaStep = field ? 2 * lumaPitch : lumaPitch;
    ctx.chromaStep = field ? 2 * chromaPitch : chromaPitch;

    const int32_t left = mb - 2;                // same place in the left pair
    const int32_t above = mb - 2 * WidthMBs;    // same place in the pair above
    ctx.filterEdge0[0] = column != 0;
    // The lower frame macroblock's top edge lies inside its own pair.
    ctx.filterEdge0[1] = (!field && lower) || pairRow != 0;
    if (header->disable_deblocking_filter_idc == 2) {
        const uint16_t own = GlobalInfo[mb].sliceNumber;
        if (ctx.filterEdge0[0] && GlobalInfo[left].sliceNumber != own)
            ctx.filterEdge0[0] = 0;
        if (ctx.filterEdge0[1] && (field || !lower) && GlobalInfo[above].sliceNumber != own)
            ctx.filterEdge0[1] = 0;
    }
    const int32_t leftUpper = (mb & ~1) - 2;
    ctx.leftPair[0] = leftUpper;
    ctx.leftPair[1] = leftUpper + 1;
    if (ctx.filterEdge0[0] && ((GlobalInfo[leftUpper].mbFlags & MBFLAG_FIELD) != 0) != field) {
        ctx.filterEdge0[0] = 0;
        ctx.mixedLeft = 1;
    }
    const bool aboveField = pairRow != 0 && (GlobalInfo[(above & ~1)].mbFlags & MBFLAG_FIELD) != 0;
    ctx.mixedTop = (!lower && !field && ctx.filterEdge0[1] && aboveField) ? 1 : 0;

    ctx.neighbour[0] = left;
    if (!field && lower)
        ctx.neighbour[1] = mb - 1;
    else if (lower)
        ctx.neighbour[1] = above; // the lower macroblock above: field of the same parity, or the frame one
    else
        ctx.neighbour[1] = aboveField ? above : above + 1;
    ctx.mvLimit = field ? 2 : 4;
    ctx.isField = field ? 1 : 0;
    return true;
}

void H264SegmentDecoder::FilterLumaMixedLeftEdge(EdgeFilterContext& ctx)
{
    const int32_t bytes = ctx.lumaBitDepth > 8 ? 2 : 1;
    const int32_t qp = LocalInfo[ctx.mbIndex].qp;
    HalfEdgeCall calls[4];
    const int n = MixedLeftCalls(ctx, 0, calls);
    for (int c = 0; c < n; ++c) {
        const HalfEdgeCall& call = calls[c];
        EdgeParams p{};
        FillEdge(p, 0, (qp + LocalInfo[ctx.leftPair[call.leftMb]].qp + 1) >> 1, ctx, call.bs, 0, 4);
        CallHalfEdge(true, ctx.lumaPlane + call.row * ctx.lumaStep * bytes, call.step * ctx.lumaStep,
                     ctx.lumaBitDepth, p, call.bs);
    }
    FilterLumaEdges(0, ctx); // the internal edges
}

void H264SegmentDecoder::FilterChromaMixedLeftEdge(EdgeFilterContext& ctx)
{
    const int32_t bytes = ctx.chromaBitDepth > 8 ? 2 : 1;
    const int32_t qp = LocalInfo[ctx.mbIndex].qp;
    HalfEdgeCall calls[4];
    const int n = MixedLeftCalls(ctx, ctx.chromaFormat, calls);
    uint8_t* planes[2] = {ctx.cbPlane, ctx.crPlane};
    for (int plane = 0; plane < 2; ++plane) {
        const int32_t offset = ctx.chromaQpOffset[plane];
        const int32_t qpc = ChromaQp(qp, offset, ctx.chromaBitDepth);
        for (int c = 0; c < n; ++c) {
            const HalfEdgeCall& call = calls[c];
            const int32_t qpn = ChromaQp(LocalInfo[ctx.leftPair[call.leftMb]].qp, offset, ctx.chromaBitDepth);
            EdgeParams p{};
            FillEdge(p, 0, (qpc + qpn + 1) >> 1, ctx, call.bs, 0, 4);
            CallHalfEdge(ctx.chromaFormat == 3, planes[plane] + call.row * ctx.chromaStep * bytes,
                         call.step * ctx.chromaStep, ctx.chromaBitDepth, p, call.bs);
        }
    }
    FilterChromaEdges(0, ctx); // the internal edges
}

void H264SegmentDecoder::FilterMixedTopEdge(EdgeFilterContext& ctx, bool luma)
{
    // Edge 0 twice on field lines (even lines against the upper field macroblock above, odd
    // lines against the lower one), then the internal edges on frame lines.
    uint8_t* bs = ctx.bS[1];
    uint8_t internal[12];
    uint8_t first[4];
    std::memcpy(first, bs, 4);
    std::memcpy(internal, bs + 4, 12);
    std::memset(bs + 4, 0, 12);
    auto filter = [&] { luma ? FilterLumaEdges(1, ctx) : FilterChromaEdges(1, ctx); };
    int32_t& step = luma ? ctx.lumaStep : ctx.chromaStep;
    const int32_t lineBytes = step * ((luma ? ctx.lumaBitDepth : ctx.chromaBitDepth) > 8 ? 2 : 1);
    step *= 2;
    filter();
    std::memcpy(bs, ctx.secondTopBS, 4);
    ctx.neighbour[1] += 1;
    if (luma) {
        ctx.lumaPlane += lineBytes;
    } else {
        ctx.cbPlane += lineBytes;
        ctx.crPlane += lineBytes;
    }
    filter();
    if (luma) {
        ctx.lumaPlane -= lineBytes;
    } else {
        ctx.cbPlane -= lineBytes;
        ctx.crPlane -= lineBytes;
    }
    ctx.neighbour[1] -= 1;
    step /= 2;
    std::memset(bs, 0, 4);
    std::memcpy(bs + 4, internal, 12);
    ctx.filterEdge0[1] = 0;
    filter();
    ctx.filterEdge0[1] = 1;
    std::memcpy(bs, first, 4);
}

} // namespace UMC

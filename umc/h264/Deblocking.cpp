// In-loop deblocking of frame and field pictures and MBAFF frames (their placement and mixed
// edges in DeblockingMbaff.cpp): per macroblock the context is filled, the
// boundary strengths derived, then chroma and luma edges are filtered in place by the
// deblocking primitives (chroma first, except 4:4:4 chroma which comes after: the luma pass clears
// the strengths of the edges an 8x8 transform does not have).
#include <algorithm>
#include <cstring>

#include "platform/ipp/VideoCodingH264Deblock.h"
#include "umc/h264/Deblocking.h"
#include "umc/h264/DeblockingParams.h"
#include "umc/h264/H264DecoderFrame.h"
#include "umc/h264/H264Headers.h"
#include "umc/h264/H264Slice.h"
#include "umc/h264/RowProgress.h"
#include "umc/h264/SegmentDecoder.h"
#include "umc/h264/mb/ChromaQp.h"

namespace UMC {

namespace {

int32_t MbQp(const H264SegmentDecoder& sd, int32_t mb) { return sd.LocalInfo[mb].qp; }

} // namespace

const H264Slice* H264SegmentDecoder::SliceByNumber(int32_t number) const
{
    const H264Slice* slice = nullptr;
    if (SlicesByNumber) {
        slice = number >= 1 && number <= SlicesByNumberCount ? SlicesByNumber[number - 1] : nullptr;
    } else if (Frame) {
        int32_t field = 0;
        const int32_t at = Frame->SliceIndexInField(number, field) - 1;
        const H264DecoderFrameInfo* own = Frame->frameInfo[field].get();
        if (DeblockPicture && own != DeblockPicture)
            return nullptr;
        slice = own ? own->GetSlice(at) : nullptr;
    }
    return slice && slice->sliceNumber == number ? slice : nullptr;
}

const H264Slice* H264SegmentDecoder::FindSliceOfMb(int32_t mbIndex) const
{
    if (!Frame || !GlobalInfo)
        return nullptr;
    const int32_t number = GlobalInfo[mbIndex].sliceNumber;
    // The slices of a picture are kept with the frame info of their field, in their order of
    // arrival: the number finds the slice at once unless the list was reordered. Else look in both,
    // except in a picture still received, whose list is read only as far as the task knows it.
    if (const H264Slice* slice = SliceByNumber(number); slice && slice->IsBottomField() == (IsBottomField != 0))
        return slice;
    if (SlicesByNumber)
        return nullptr;
    for (int i = 0; i < 2; ++i) {
        const H264DecoderFrameInfo* info = Frame->frameInfo[i].get();
        if (!info || (DeblockPicture && info != DeblockPicture))
            continue;
        for (int32_t s = 0; s < info->GetSliceCount(); ++s) {
            H264Slice* slice = info->GetSlice(s);
            if (slice && slice->sliceNumber == number && slice->IsBottomField() == (IsBottomField != 0))
                return slice;
        }
    }
    return nullptr;
}

void H264SegmentDecoder::DeblockSegment(int32_t firstMB, int32_t count)
{
    if (!SliceHeader || SliceHeader->disable_deblocking_filter_idc == 1)
        return;
    DeblockPerMBSlice = false;
    const int32_t type = SliceHeader->slice_type;
    if (type < 0 || type > 4)
        return;
    EdgeFilterContext picture;
    if (!PrepareEdgeFilter(picture, SliceHeader))
        return;
    const int32_t limit = WidthMBs * HeightMBs;
    for (int32_t mb = std::max(firstMB, 0); mb < firstMB + count && mb < limit; ++mb)
        DeblockMacroblock(mb, SliceHeader, type, picture);
}

void H264SegmentDecoder::DeblockPictureRange(int32_t firstMB, int32_t count)
{
    DeblockPerMBSlice = true;
    const int32_t limit = WidthMBs * HeightMBs;
    // One row of a picture deblocked row by row: each macroblock waits for the row above to be
    // two macroblocks ahead, and the row's own progress is published as it goes (the task's end
    // publishes the whole row however it went). In an MBAFF frame the row is one of pairs and
    // progress counts whole pairs: a pair's filter reaches into the pair above, whichever of its
    // macroblocks it filters.
    RowProgressCounter* above = nullptr;
    RowProgressCounter* own = nullptr;
    const int32_t unit = DeblockRowPairs ? 2 : 1;
    const int32_t rowLength = WidthMBs * unit;
    if (DeblockRowProgress && WidthMBs > 0 && firstMB >= 0 && firstMB < limit) {
        const int32_t row = DeblockRowOf(firstMB - FieldStart());
        own = DeblockRowProgress + row;
        above = row > 0 ? own - 1 : nullptr;
    }
    // The picture's context is prepared again whenever the slice changes.
    EdgeFilterContext picture;
    const H264SliceHeader* prepared = nullptr;
    bool ready = false;
    for (int32_t mb = std::max(firstMB, 0); mb < firstMB + count && mb < limit; ++mb) {
        const int32_t column = mb % rowLength / unit;
        if (above && mb % unit == 0)
            WaitForRowProgress(*above, std::min(column + 2, WidthMBs));
        const H264Slice* slice = FindSliceOfMb(mb);
        const H264SliceHeader* header = slice ? &slice->GetSliceHeader() : nullptr;
        const int32_t type = header ? header->slice_type : -1;
        // A macroblock at or past the end of a slice cut where its data failed is concealed, not
        // filtered, as when the slice is deblocked by itself (slice groups have no such end).
        const bool cut = slice && !slice->hasSliceGroups && mb - FieldStart() >= slice->mbLimit;
        if (header && !cut && header->disable_deblocking_filter_idc != 1 && type >= 0 && type <= 4) {
            if (header != prepared) {
                prepared = header;
                ready = PrepareEdgeFilter(picture, header);
            }
            if (ready)
                DeblockMacroblock(mb, header, type, picture);
        }
        if (own && mb % unit == unit - 1)
            PublishRowProgress(*own, column + 1);
    }
}

void H264SegmentDecoder::DeblockMacroblock(int32_t mbIndex, const H264SliceHeader* header, int32_t sliceType,
                                           const EdgeFilterContext& picture)
{
    EdgeFilterContext ctx = picture;
    ctx.mbIndex = mbIndex;
    const bool mbaff = header->MbaffFrameFlag != 0;
    if (mbaff) {
        if (!SetupEdgeFilterContextMbaff(ctx, header))
            return;
    } else {
        PlaceEdgeFilter(ctx, header);
    }
    const bool intra = sliceType == INTRASLICE || sliceType == S_INTRASLICE;
    ctx.skipIsUniform = sliceType != BPREDSLICE;
    if (mbaff)
        intra ? SetIntraStrengthsMbaff(ctx) : SetInterStrengthsMbaff(ctx);
    else
        intra ? SetIntraStrengths(ctx) : SetInterStrengths(ctx);
    // (Directions without any strength are passed over here: most inter macroblocks have none.)
    auto chroma = [&] {
        if (ctx.mixedLeft)
            FilterChromaMixedLeftEdge(ctx);
        else if (ctx.anyStrength[0])
            FilterChromaEdges(0, ctx);
        if (ctx.mixedTop)
            FilterMixedTopEdge(ctx, false);
        else if (ctx.anyStrength[1])
            FilterChromaEdges(1, ctx);
    };
    if (ctx.chromaFormat == 1 || ctx.chromaFormat == 2)
        chroma();
    if (ctx.mixedLeft)
        FilterLumaMixedLeftEdge(ctx);
    else
        FilterLumaEdges(0, ctx);
    if (ctx.mixedTop)
        FilterMixedTopEdge(ctx, true);
    else
        FilterLumaEdges(1, ctx);
    // 4:4:4 chroma follows luma's edges, so after the luma pass has cleared those an 8x8
    // transform does not have.
    if (ctx.chromaFormat == 3)
        chroma();
}

bool H264SegmentDecoder::LoadEdgeFilterPlanes(EdgeFilterContext& ctx, const H264SliceHeader* header,
                                              uint8_t* planes[3]) const
{
    if (!Frame || !Frame->planeY || !LocalInfo || !GlobalInfo || WidthMBs <= 0)
        return false;
    ctx.lumaBitDepth = BitDepthLuma;
    ctx.chromaBitDepth = BitDepthChroma;
    ctx.chromaFormat = Frame->chromaFormat;
    planes[0] = Frame->planeY;
    planes[1] = Frame->planeU;
    planes[2] = Frame->planeV;
    if (SPS && SPS->separate_colour_plane_flag) {
        // A separately coded colour plane is filtered as the luma of a monochrome picture.
        ctx.chromaFormat = 0;
        planes[0] = Frame->ColourPlane(header->colour_plane_id);
        planes[1] = planes[2] = nullptr;
    }
    std::memset(ctx.bS, 0, sizeof(ctx.bS));
    ctx.anyStrength[0] = ctx.anyStrength[1] = 0;
    ctx.mixedLeft = ctx.mixedTop = 0;
    ctx.skipIsUniform = 0;
    ctx.alphaOffset = header->slice_alpha_c0_offset;
    ctx.betaOffset = header->slice_beta_offset;
    ctx.chromaQpOffset[0] = PPS ? PPS->chroma_qp_index_offset[0] : 0;
    ctx.chromaQpOffset[1] = PPS ? PPS->chroma_qp_index_offset[1] : 0;
    return planes[0] && (ctx.chromaFormat == 0 || (planes[1] && planes[2]));
}

bool H264SegmentDecoder::SetupEdgeFilterContext(EdgeFilterContext& ctx, const H264SliceHeader* header)
{
    const int32_t mb = ctx.mbIndex;
    if (!PrepareEdgeFilter(ctx, header))
        return false;
    ctx.mbIndex = mb;
    PlaceEdgeFilter(ctx, header);
    return true;
}

bool H264SegmentDecoder::PrepareEdgeFilter(EdgeFilterContext& ctx, const H264SliceHeader* header)
{
    uint8_t* planes[3];
    if (!LoadEdgeFilterPlanes(ctx, header, planes))
        return false;
    const int32_t lumaBytes = BitDepthLuma > 8 ? 2 : 1;
    const int32_t chromaBytes = BitDepthChroma > 8 ? 2 : 1;
    uint8_t* y = planes[0];
    uint8_t* u = planes[1];
    uint8_t* v = planes[2];
    int32_t lumaPitch = Frame->lumaPitch;
    int32_t chromaPitch = Frame->chromaPitch;
    ctx.firstRow = 0;
    const bool field = Frame->structureForDec < 2;
    if (field) {
        if (IsBottomField) {
            y += lumaPitch * lumaBytes;
            if (u)
                u += chromaPitch * chromaBytes;
            if (v)
                v += chromaPitch * chromaBytes;
            ctx.firstRow = HeightMBs / 2;
        }
        lumaPitch *= 2;
        chromaPitch *= 2;
    }
    ctx.lumaPlane = y;
    ctx.cbPlane = u;
    ctx.crPlane = v;
    ctx.lumaStep = lumaPitch;
    ctx.chromaStep = chromaPitch;
    ctx.mvLimit = field ? 2 : 4;
    ctx.isField = field ? 1 : 0;
    return true;
}

void H264SegmentDecoder::PlaceEdgeFilter(EdgeFilterContext& ctx, const H264SliceHeader* header) const
{
    const int32_t lumaBytes = ctx.lumaBitDepth > 8 ? 2 : 1;
    const int32_t chromaBytes = ctx.chromaBitDepth > 8 ? 2 : 1;
    const int32_t mb = ctx.mbIndex;
    const int32_t column = mb % WidthMBs;
    const int32_t row = mb / WidthMBs - ctx.firstRow;
    ctx.lumaPlane += (row * 16 * ctx.lumaStep + column * 16) * lumaBytes;
    int32_t chromaOffset = 0;
    switch (ctx.chromaFormat) {
    case 0:
        break;
    case 1:
        chromaOffset = (row * 16 * ctx.chromaStep + column * 16) / 2;
        break;
    case 2:
        chromaOffset = column * 8 + row * 16 * ctx.chromaStep;
        break;
    default:
        chromaOffset = row * 16 * ctx.lumaStep + column * 16;
        break;
    }
    if (ctx.cbPlane) {
        ctx.cbPlane += chromaOffset * chromaBytes;
        ctx.crPlane += chromaOffset * chromaBytes;
    }
    ctx.filterEdge0[0] = column != 0;
    ctx.filterEdge0[1] = row != 0;
    if (header->disable_deblocking_filter_idc == 2) {
        const uint16_t own = GlobalInfo[mb].sliceNumber;
        if (ctx.filterEdge0[0] && GlobalInfo[mb - 1].sliceNumber != own)
            ctx.filterEdge0[0] = 0;
        if (ctx.filterEdge0[1] && GlobalInfo[mb - WidthMBs].sliceNumber != own)
            ctx.filterEdge0[1] = 0;
    }
    ctx.neighbour[0] = mb - 1;
    ctx.neighbour[1] = mb - WidthMBs;
}

void H264SegmentDecoder::FilterLumaEdges(int32_t dir, EdgeFilterContext& ctx)
{
    if (!ctx.anyStrength[dir])
        return;
    uint8_t* bs = ctx.bS[dir];
    if (GlobalInfo[ctx.mbIndex].mbFlags & MBFLAG_TRANSFORM_8X8) {
        std::memset(bs + 4, 0, 4);
        std::memset(bs + 12, 0, 4);
    }
    EdgeParams p{};
    const int32_t qp = MbQp(*this, ctx.mbIndex);
    const bool edge0 = ctx.filterEdge0[dir] != 0;
    FillLumaEdges(p, edge0, edge0 ? (qp + MbQp(*this, ctx.neighbour[dir]) + 1) >> 1 : qp, qp, ctx, bs);
    if (ctx.lumaBitDepth > 8)
        DeblockingPrimitiveTable_16u[dir](reinterpret_cast<Ipp16u*>(ctx.lumaPlane), ctx.lumaStep, p.alpha, p.beta,
                                          p.clip, bs, ctx.lumaBitDepth);
    else
        DeblockingPrimitiveTable_8u[dir](ctx.lumaPlane, ctx.lumaStep, p.alpha, p.beta, p.clip, bs, ctx.lumaBitDepth);
}

void H264SegmentDecoder::FilterChromaEdges(int32_t dir, EdgeFilterContext& ctx)
{
    if (!ctx.anyStrength[dir])
        return;
    const uint8_t* bs = ctx.bS[dir];
    const int32_t qp = MbQp(*this, ctx.mbIndex);
    const int entry = 2 * ctx.chromaFormat + dir;
    // 4:2:0 both directions and 4:2:2 vertical filter two chroma edges (luma edges 0 and 2);
    // 4:2:2 horizontal filters four.
    // 4:4:4 chroma has luma's four edges in both directions.
    const bool fourEdges = (ctx.chromaFormat == 2 && dir == 1) || ctx.chromaFormat == 3;
    uint8_t* planes[2] = {ctx.cbPlane, ctx.crPlane};
    EdgeParams p[2]{};
    for (int plane = 0; plane < 2; ++plane) {
        const int32_t offset = ctx.chromaQpOffset[plane];
        if (plane == 1 && offset == ctx.chromaQpOffset[0]) {
            p[1] = p[0];
            break;
        }
        const int32_t qpc = ChromaQp(qp, offset, ctx.chromaBitDepth);
        if (ctx.filterEdge0[dir]) {
            const int32_t qpn = ChromaQp(MbQp(*this, ctx.neighbour[dir]), offset, ctx.chromaBitDepth);
            FillEdge(p[plane], 0, (qpc + qpn + 1) >> 1, ctx, bs, 0, 4);
        }
        if (fourEdges)
            FillEdge(p[plane], 1, qpc, ctx, bs + 4, 4, 12);
        else
            FillEdge(p[plane], 1, qpc, ctx, bs + 8, 4, 4);
    }
    if (ctx.chromaFormat == 1 && ctx.chromaBitDepth <= 8) {
        // Both planes in one call.
        const uint8_t alpha[4] = {p[0].alpha[0], p[0].alpha[1], p[1].alpha[0], p[1].alpha[1]};
        const uint8_t beta[4] = {p[0].beta[0], p[0].beta[1], p[1].beta[0], p[1].beta[1]};
        uint8_t tc0[16];
        std::memcpy(tc0, p[0].clip, 8);
        std::memcpy(tc0 + 8, p[1].clip, 8);
        DeblockChromaPair420_8u(ctx.cbPlane, ctx.crPlane, ctx.chromaStep, alpha, beta, tc0, bs, dir == 0);
        return;
    }
    for (int plane = 0; plane < 2; ++plane) {
        if (ctx.chromaBitDepth > 8)
            DeblockingPrimitiveTable_16u[entry](reinterpret_cast<Ipp16u*>(planes[plane]), ctx.chromaStep,
                                                p[plane].alpha, p[plane].beta, p[plane].clip, bs, ctx.chromaBitDepth);
        else
            DeblockingPrimitiveTable_8u[entry](planes[plane], ctx.chromaStep, p[plane].alpha, p[plane].beta,
                                               p[plane].clip, bs, ctx.chromaBitDepth);
    }
}

} // namespace UMC

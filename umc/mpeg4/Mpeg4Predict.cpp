/*
 * Builds macroblock predictions from a reference frame, adds decoded residuals to them and
 * recovers the decoding position after bitstream errors. The frame and field predictors clip
 * vectors, fetch luma, then derive one chroma vector per fetch of u and v. They write straight
 * into the destination planes, and the residual is added in place there, so prediction has to come
 * first. The packet search and the group-of-blocks walk move the shared read position in the
 * decoder state. Both hand lost macroblocks to the same concealment routine, which can also reset
 * their records.
 */
#include "umc/mpeg4/Mpeg4Predict.h"

#include "platform/ipp/VideoCodingInterpolate.h"

namespace UMC {

void Mpeg4PredictFrameMb(const Mpeg4DecoderState& s, const Mpeg4Frame& ref, const Mpeg4MbPlanes& dst,
                         const Mpeg4Vector* mv, bool four, int row, int column, int rounding, Mpeg4Vector* clipped)
{
    const bool quarter = s.quarter_sample != 0;
    const int W = s.video_object_layer_width, H = s.video_object_layer_height;
    const Mpeg4MbPlanes src = Mpeg4PlanesAt(ref, row, column);
    Mpeg4Vector cv;
    if (four) {
        for (int b = 0; b < 4; ++b) {
            const int bx = 16 * column + 8 * (b & 1), by = 16 * row + 8 * (b >> 1);
            // The window starts 16 samples outside the picture and is 32 larger in each dimension.
            // The block's own position and size of 8 go in, so the four vectors may be clipped
            // differently.
            const Mpeg4Vector c = Mpeg4ClipVector(mv[b], -16, -16, W + 32, H + 32, 8, bx, by, quarter);
            if (clipped)
                clipped[b] = c;
            const int off = 8 * (b >> 1), offx = 8 * (b & 1);
            Mpeg4Fetch(src.y + off * src.yPitch + offx, src.yPitch, dst.y + off * dst.yPitch + offx, dst.yPitch, 8, 8, c,
                       quarter, rounding);
        }
        // Chroma comes from the four unclipped vectors and is then clipped itself, against a
        // window of half the luma size. The single-vector branch instead derives it from the
        // already clipped vector.
        cv = Mpeg4ChromaVector4(mv, quarter);
        cv = Mpeg4ClipVector(cv, -8, -8, W / 2 + 16, H / 2 + 16, 8, 8 * column, 8 * row, false);
    } else {
        const Mpeg4Vector c = Mpeg4ClipVector(mv[0], -16, -16, W + 32, H + 32, 16, 16 * column, 16 * row, quarter);
        // The caller may pass null. Otherwise four entries are filled even for one vector, so
        // readers can index by block in both modes.
        if (clipped)
            for (int b = 0; b < 4; ++b)
                clipped[b] = c;
        Mpeg4Fetch(src.y, src.yPitch, dst.y, dst.yPitch, 16, 16, c, quarter, rounding);
        cv = Mpeg4ChromaVector(c, quarter);
    }
    Mpeg4Fetch(src.u, src.uPitch, dst.u, dst.uPitch, 8, 8, cv, false, rounding);
    Mpeg4Fetch(src.v, src.vPitch, dst.v, dst.vPitch, 8, 8, cv, false, rounding);
}

void Mpeg4PredictFieldMb(const Mpeg4DecoderState& s, const Mpeg4Frame& ref, const Mpeg4MbPlanes& dst,
                         const Mpeg4Vector* field, const int* refField, int row, int column, int rounding)
{
    const bool quarter = s.quarter_sample != 0;
    const int W = s.video_object_layer_width, H = s.video_object_layer_height;
    const Mpeg4MbPlanes src = Mpeg4PlanesAt(ref, row, column);
    for (int f = 0; f < 2; ++f) {
        // Clip as a frame vector with the vertical component doubled, then back to field units.
        Mpeg4Vector fv{field[f].x, static_cast<int16_t>(field[f].y * 2)};
        fv = Mpeg4ClipVector(fv, -16, -16, W + 32, H + 32, 16, 16 * column, 16 * row, quarter);
        fv.y = static_cast<int16_t>(fv.y >> 1);
        // The selected reference field sets the starting line, and the doubled pitch then skips
        // the other field's lines. Destination field f is filled the same way, 8 lines of 16
        // samples.
        const uint8_t* ySrc = src.y + refField[f] * src.yPitch;
        Mpeg4Fetch(ySrc, 2 * src.yPitch, dst.y + f * dst.yPitch, 2 * dst.yPitch, 16, 8, fv, quarter, rounding);
        int cx = fv.x, cy = fv.y;
        if (quarter) {
            // Quarter-sample vectors are halved before the chroma derivation, which is why it is
            // called with false. The two components round differently: -3 becomes -1 horizontally
            // (towards zero) but -2 vertically (downwards).
            cx = cx >= 0 ? cx >> 1 : -((-cx) >> 1);
            cy = cy >> 1;
        }
        const Mpeg4Vector cv = Mpeg4ChromaVector(Mpeg4Vector{static_cast<int16_t>(cx), static_cast<int16_t>(cy)}, false);
        Mpeg4Fetch(src.u + refField[f] * src.uPitch, 2 * src.uPitch, dst.u + f * dst.uPitch, 2 * dst.uPitch, 8, 4, cv,
                   false, rounding);
        Mpeg4Fetch(src.v + refField[f] * src.vPitch, 2 * src.vPitch, dst.v + f * dst.vPitch, 2 * dst.vPitch, 8, 4, cv,
                   false, rounding);
    }
}

void Mpeg4AddResidual(const Mpeg4MbPlanes& dst, const int16_t* coef, int cbp, int dctType)
{
    for (int b = 0; b < 4; ++b) {
        // Bits 32, 16, 8 and 4 stand for luma blocks 0 to 3, and bits 2 and 1 for u and v. With
        // cbp 36, luma blocks 0 and 3 are added. Coefficients stay at 64 * b whether or not
        // earlier blocks are coded.
        if (!(cbp & (32 >> b)))
            continue;
        uint8_t* d;
        int pitch;
        if (dctType) {
            d = dst.y + (b & 1) * 8 + (b >> 1) * dst.yPitch;
            pitch = 2 * dst.yPitch;
        } else {
            d = dst.y + (b & 1) * 8 + (b >> 1) * 8 * dst.yPitch;
            pitch = dst.yPitch;
        }
        ippiAddResidual_8u(coef + 64 * b, 8, d, pitch, 8, 8);
    }
    if (cbp & 2)
        ippiAddResidual_8u(coef + 64 * 4, 8, dst.u, dst.uPitch, 8, 8);
    if (cbp & 1)
        ippiAddResidual_8u(coef + 64 * 5, 8, dst.v, dst.vPitch, 8, 8);
}

void Mpeg4CopyMb(const Mpeg4Frame& src, const Mpeg4MbPlanes& dst, int row, int column)
{
    const Mpeg4MbPlanes p = Mpeg4PlanesAt(src, row, column);
    ippiCopy_8u(p.y, p.yPitch, dst.y, dst.yPitch, 16, 16);
    ippiCopy_8u(p.u, p.uPitch, dst.u, dst.uPitch, 8, 8);
    ippiCopy_8u(p.v, p.vPitch, dst.v, dst.vPitch, 8, 8);
}

Mpeg4BlockTargets Mpeg4IntraTargets(const Mpeg4MbPlanes& p, int dctType)
{
    // Entries 0 to 5 follow the block order of the residual code, and the luma layout for each
    // dctType must stay the same as there.
    Mpeg4BlockTargets t;
    if (dctType) {
        t.dst[0] = p.y, t.dst[1] = p.y + 8, t.dst[2] = p.y + p.yPitch, t.dst[3] = p.y + p.yPitch + 8;
        for (int i = 0; i < 4; ++i)
            t.pitch[i] = 2 * p.yPitch;
    } else {
        t.dst[0] = p.y, t.dst[1] = p.y + 8, t.dst[2] = p.y + 8 * p.yPitch, t.dst[3] = p.y + 8 * p.yPitch + 8;
        for (int i = 0; i < 4; ++i)
            t.pitch[i] = p.yPitch;
    }
    t.dst[4] = p.u, t.pitch[4] = p.uPitch;
    t.dst[5] = p.v, t.pitch[5] = p.vPitch;
    return t;
}

void Mpeg4ConcealRange(Mpeg4DecoderState& s, int from, int to, bool markRecords)
{
    if (to > s.mbCount)
        to = s.mbCount;
    if (from < 0)
        from = 0;
    // An empty or reversed range is a no-op, so callers can pass a target at or before the current
    // macroblock.
    if (to <= from)
        return;
    // The linear index is split into column and row: with 11 columns, macroblock 25 is column 3 of
    // row 2.
    Mpeg4ConcealMacroblocks(s.pastFrame, s.currentFrame, s.mbColumns, s.mbRows, to - from, from % s.mbColumns,
                            from / s.mbColumns);
    if (!markRecords)
        return;
    if (s.mbInfo) {
        for (int i = from; i < to; ++i) {
            Mpeg4MacroblockInfo& m = s.mbInfo[i];
            m = Mpeg4MacroblockInfo{};
            m.mbType = MB_INTRA; // no vectors to predict from or to take as co-located
        }
    }
    if (s.skipMap)
        for (int i = from; i < to; ++i)
            s.skipMap[i] = 0;
}

int Mpeg4FindNextPacket(Mpeg4DecoderState& s, int mb)
{
    for (;;) {
        if (s.resync_marker_disable || !Mpeg4FindResyncMarker(s)) {
            Mpeg4ConcealRange(s, mb, s.mbCount, s.vop_coding_type != MPEG4_B_VOP);
            return -1;
        }
        // Remembered before parsing, since the header parser may move the read position.
        const uint8_t* at = s.bits.readPos;
        int found = 0;
        // A parse that succeeds without setting found counts as a miss too, and the search goes
        // on.
        if (Mpeg4ParseVideoPacketHeader(s, found) == MPEG4_OK && found)
            return s.macroblock_number;
        // Search on past this marker.
        const uint8_t* next = at + 2 < Mpeg4DataEnd(s) ? at + 2 : Mpeg4DataEnd(s);
        // The position is only ever moved forward, to at least two bytes past the rejected marker
        // or to the data end, so the same marker is not matched again. A parser that got further
        // keeps its place.
        if (s.bits.readPos < next)
            s.bits.readPos = next;
        s.bits.bitOffset = 0;
    }
}

Mpeg4GobStep Mpeg4NextInGobs(Mpeg4DecoderState& s, bool ok, int& mb, int& inGob, int& quant, int& result)
{
    if (ok) {
        ++mb;
        if (mb == s.mbCount) {
            Mpeg4AlignByte(s);
            return Mpeg4GobStep::End;
        }
        // The last group has no header after it, so its macroblocks continue until mb reaches
        // mbCount.
        if (++inGob < s.num_macroblocks_in_gob || s.gob_number >= s.num_gobs_in_vop - 1)
            return Mpeg4GobStep::Next;
    } else {
        result = MPEG4_ERROR;
        // mb was not advanced on failure, so concealment starts with the failed macroblock itself.
        if (!Mpeg4FindGobStart(s)) {
            Mpeg4ConcealRange(s, mb, s.mbCount);
            return Mpeg4GobStep::End;
        }
    }
    // Group-of-blocks header.
    while (Mpeg4ParseGobHeader(s) != MPEG4_OK) {
        result = MPEG4_ERROR;
        if (!Mpeg4FindGobStart(s)) {
            Mpeg4ConcealRange(s, mb, s.mbCount);
            return Mpeg4GobStep::End;
        }
    }
    // When the header is flagged as missing, mb and quant carry on unchanged and only the count
    // within the group restarts.
    if (!s.gobHeaderMissing) {
        quant = s.gquant;
        // Group 3 with one row per group and 11 columns starts at macroblock 33. If mb is 25, then
        // 25 to 32 are concealed; after an intact group first equals mb and nothing is.
        const int first = s.gob_number * s.num_rows_in_gob * s.mbColumns;
        Mpeg4ConcealRange(s, mb, first);
        // The concealment above stops at mbCount, so the rest of the picture is already filled
        // here.
        if (first >= s.mbCount)
            return Mpeg4GobStep::End;
        mb = first;
    }
    inGob = 0;
    return Mpeg4GobStep::NewGob;
}

} // namespace UMC

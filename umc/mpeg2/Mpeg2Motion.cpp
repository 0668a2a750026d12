// Motion vectors and motion-compensated prediction. Every fetch is checked against the
// reference plane in both dimensions; an area that leaves the plane is read with its
// edges extended and the picture is reported damaged.
#include "platform/ipp/VideoCodingH263.h"
#include "platform/ipp/VideoCodingMpeg2.h"
#include "umc/mpeg2/Mpeg2Layers.h"
#include "umc/mpeg2/Mpeg2Vlc.h"

namespace UMC {

namespace {

bool Is422(const MPEG2VideoDecoderBase& d) { return d.Stream().colorFormat == YUV422; }
bool IsFieldPicture(const MPEG2VideoDecoderBase& d) { return d.pic.picture_structure != FRAME_PICTURE; }
int Parity(const MPEG2VideoDecoderBase& d) { return d.pic.picture_structure == BOTTOM_FIELD ? 1 : 0; }

// The prediction of a rectangle whose reference area (needW x needH at ix, iy) leaves the
// plane: the nearest edge samples are read instead, and the slice is marked.
[[gnu::noinline]] void PredictClamped(MPEG2SliceContext& c, const uint8_t* base, int pitch, int planeW, int planeH,
                                      int ix, int iy, int mode, int w, int h, uint8_t* dst, int dstPitch,
                                      bool average)
{
    const int needW = w + (mode & 1);
    const int needH = h + (mode >> 1);
    uint8_t area[17 * 32];
    for (int j = 0; j < needH; ++j) {
        int sy = iy + j;
        sy = sy < 0 ? 0 : (sy >= planeH ? planeH - 1 : sy);
        for (int i = 0; i < needW; ++i) {
            int sx = ix + i;
            sx = sx < 0 ? 0 : (sx >= planeW ? planeW - 1 : sx);
            area[j * 32 + i] = base[static_cast<long>(sy) * pitch + sx];
        }
    }
    c.predictionClamped = 1;
    if (average)
        ippiMCAverage_8u_Fast(area, 32, dst, dstPitch, w, h, mode);
    else
        ippiCopyHalfpel_H263_8u(area, 32, dst, dstPitch, w, h, mode, 0);
}

// One rectangle of one plane from reference slot `ref`. refField < 0 addresses frame
// lines, 0/1 the lines of that field. (x, y) is the block's place in the addressed lines,
// (vx, vy) the vector in half samples of this plane. Inlined into its few callers: it runs
// three times per prediction.
[[gnu::always_inline]] inline void PredictRect(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c, int ref, int plane,
                                               int refField, int x, int y, int vx, int vy, int w, int h, uint8_t* dst,
                                               int dstPitch, bool average)
{
    const uint8_t* base = d.frames[ref].planes[plane];
    if (!base || !dst)
        return;
    int pitch = plane ? d.chromaPitch : d.lumaPitch;
    const int planeW = plane ? 8 * d.mbWidth : 16 * d.mbWidth;
    int planeH = plane ? (Is422(d) ? 16 : 8) * d.mbHeight : 16 * d.mbHeight;
    if (refField >= 0) {
        base += refField * pitch;
        pitch *= 2;
        planeH /= 2;
    }
    const int ix = x + (vx >> 1);
    const int iy = y + (vy >> 1);
    const int mode = (vx & 1) | ((vy & 1) << 1);
    const int needW = w + (mode & 1);
    const int needH = h + (mode >> 1);
    if (ix >= 0 && iy >= 0 && ix + needW <= planeW && iy + needH <= planeH) [[likely]] {
        const uint8_t* src = base + static_cast<long>(iy) * pitch + ix;
        if (average)
            ippiMCAverage_8u_Fast(src, pitch, dst, dstPitch, w, h, mode);
        else if (mode == 0)
            ippiCopy_H263_8u(src, pitch, dst, dstPitch, w, h);
        else
            ippiCopyHalfpel_H263_8u(src, pitch, dst, dstPitch, w, h, mode, 0);
        return;
    }
    PredictClamped(c, base, pitch, planeW, planeH, ix, iy, mode, w, h, dst, dstPitch, average);
}

// Destination of the macroblock in the current slot: plane origins and pitches, for the
// macroblock's lines (a field picture's macroblock lies on its field's lines).
struct MbDest {
    uint8_t* plane[3];
    int lumaPitch;
    int chromaPitch;
};

MbDest Destination(MPEG2VideoDecoderBase& d, const MPEG2SliceContext& c)
{
    MbDest m;
    for (int i = 0; i < 3; ++i)
        m.plane[i] = c.blockDest[i];
    const int k = IsFieldPicture(d) ? 2 : 1;
    m.lumaPitch = k * d.lumaPitch;
    m.chromaPitch = k * d.chromaPitch;
    return m;
}

// Luma and both chroma rectangles of one part of a macroblock. yLuma and hLuma are in
// the addressed lines; the chroma part follows the chroma format.
void PredictPart(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c, int ref, int refField, int yLuma, int hLuma, int vx,
                 int vy, uint8_t* const dst[3], int dstLumaPitch, int dstChromaPitch, bool average)
{
    const bool is422 = Is422(d);
    PredictRect(d, c, ref, 0, refField, 16 * c.mbColumn, yLuma, vx, vy, 16, hLuma, dst[0], dstLumaPitch, average);
    const int cvx = vx / 2;
    const int cvy = is422 ? vy : vy / 2;
    const int cy = is422 ? yLuma : yLuma / 2;
    const int ch = is422 ? hLuma : hLuma / 2;
    for (int p = 1; p <= 2; ++p)
        PredictRect(d, c, ref, p, refField, 8 * c.mbColumn, cy, cvx, cvy, 8, ch, dst[p], dstChromaPitch, average);
}

inline Status ReadComponent(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c, int16_t* component, int k)
{
    if (PeekBits(c, 1)) {
        SkipBits(c, 1);
        return UMC_OK;
    }
    return DecodeMotionComponent(d, component, k, c);
}

// Reference slot of a field prediction in a field picture.
int FieldReference(const MPEG2VideoDecoderBase& d, int s, int fieldSelect)
{
    if (s == 1)
        return d.newerRefIndex;
    if (d.pic.picture_coding_type == P_PICTURE && d.secondField && fieldSelect != Parity(d))
        return d.currentFrameIndex;
    return d.olderRefIndex;
}

int Reference(const MPEG2VideoDecoderBase& d, int s) { return s ? d.newerRefIndex : d.olderRefIndex; }

} // namespace

Status DecodeMotionComponent(MPEG2VideoDecoderBase& d, int16_t* component, int k, MPEG2SliceContext& c)
{
    const int code = VlcDecode(c, d.motionCodeTable);
    if (code == -1000) {
        c.motionCodeError = 1;
        return UMC_ERR_INVALID_STREAM;
    }
    const int r = d.pic.rSize[k];
    int delta = code;
    if (r > 0 && code != 0) {
        const int residual = static_cast<int>(GetBits(c, r));
        const int magnitude = (((code < 0 ? -code : code) - 1) << r) + residual + 1;
        delta = code < 0 ? -magnitude : magnitude;
    }
    int v = *component + delta;
    if (v < d.pic.mvLow[k])
        v += d.pic.mvRange[k];
    else if (v > d.pic.mvHigh[k])
        v -= d.pic.mvRange[k];
    *component = static_cast<int16_t>(v);
    return UMC_OK;
}

Status DecodeMotionVector(MPEG2VideoDecoderBase& d, int r, int s, MPEG2SliceContext& c)
{
    const bool fieldInFrame = c.motionType == 1 && d.pic.picture_structure == FRAME_PICTURE;
    int16_t* pmv = &c.PMV[r * 4 + s * 2];
    Status st = ReadComponent(d, c, &pmv[0], s * 2);
    int16_t vertical = fieldInFrame ? static_cast<int16_t>(pmv[1] >> 1) : pmv[1];
    const Status st2 = ReadComponent(d, c, &vertical, s * 2 + 1);
    pmv[1] = fieldInFrame ? static_cast<int16_t>(vertical * 2) : vertical;
    c.mv[r * 4 + s * 2] = pmv[0];
    c.mv[r * 4 + s * 2 + 1] = vertical;
    return st ? st : st2;
}

void PredictDirection(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c, int s, bool average)
{
    const MbDest m = Destination(d, c);
    int16_t* pmv0 = &c.PMV[s * 2];
    int16_t* pmv1 = &c.PMV[4 + s * 2];
    if (!IsFieldPicture(d)) {
        if (c.motionType == 2) {
            ReadComponent(d, c, &pmv0[0], s * 2);
            ReadComponent(d, c, &pmv0[1], s * 2 + 1);
            pmv1[0] = pmv0[0];
            pmv1[1] = pmv0[1];
            PredictPart(d, c, Reference(d, s), -1, 16 * c.mbRow, 16, pmv0[0], pmv0[1], m.plane, m.lumaPitch,
                        m.chromaPitch, average);
            return;
        }
        // Field prediction in a frame picture: one vector per field of the macroblock.
        int select[2];
        int16_t vertical[2];
        for (int r = 0; r < 2; ++r) {
            int16_t* pmv = r ? pmv1 : pmv0;
            select[r] = static_cast<int>(GetBits(c, 1));
            ReadComponent(d, c, &pmv[0], s * 2);
            vertical[r] = static_cast<int16_t>(pmv[1] >> 1);
            ReadComponent(d, c, &vertical[r], s * 2 + 1);
            pmv[1] = static_cast<int16_t>(vertical[r] * 2);
        }
        for (int r = 0; r < 2; ++r) {
            const int16_t* pmv = r ? pmv1 : pmv0;
            uint8_t* dst[3] = {m.plane[0] + r * d.lumaPitch, m.plane[1] + r * d.chromaPitch,
                               m.plane[2] + r * d.chromaPitch};
            PredictPart(d, c, Reference(d, s), select[r], 8 * c.mbRow, 8, pmv[0], vertical[r], dst,
                        2 * d.lumaPitch, 2 * d.chromaPitch, average);
        }
        return;
    }
    if (c.motionType == 1) {
        const int select = static_cast<int>(GetBits(c, 1));
        ReadComponent(d, c, &pmv0[0], s * 2);
        ReadComponent(d, c, &pmv0[1], s * 2 + 1);
        pmv1[0] = pmv0[0];
        pmv1[1] = pmv0[1];
        PredictPart(d, c, FieldReference(d, s, select), select, 16 * c.mbRow, 16, pmv0[0], pmv0[1], m.plane,
                    m.lumaPitch, m.chromaPitch, average);
        return;
    }
    // 16x8 prediction: upper and lower halves with their own vectors and fields.
    int select[2];
    for (int r = 0; r < 2; ++r) {
        int16_t* pmv = r ? pmv1 : pmv0;
        select[r] = static_cast<int>(GetBits(c, 1));
        ReadComponent(d, c, &pmv[0], s * 2);
        ReadComponent(d, c, &pmv[1], s * 2 + 1);
    }
    const int chromaHalf = Is422(d) ? 8 : 4;
    for (int r = 0; r < 2; ++r) {
        const int16_t* pmv = r ? pmv1 : pmv0;
        uint8_t* dst[3] = {m.plane[0] + r * 8 * m.lumaPitch, m.plane[1] + r * chromaHalf * m.chromaPitch,
                           m.plane[2] + r * chromaHalf * m.chromaPitch};
        PredictPart(d, c, FieldReference(d, s, select[r]), select[r], 16 * c.mbRow + 8 * r, 8, pmv[0], pmv[1],
                    dst, m.lumaPitch, m.chromaPitch, average);
    }
}

namespace {

// dmvector: '0' 0, '10' 1, '11' -1.
int ReadDmvector(MPEG2SliceContext& c)
{
    if (!GetBits(c, 1))
        return 0;
    return GetBits(c, 1) ? -1 : 1;
}

int Half(int v) { return (v + (v > 0 ? 1 : 0)) >> 1; }
int ThreeHalf(int v) { return (3 * v + (v > 0 ? 1 : 0)) >> 1; }

} // namespace

void PredictDualPrime(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c)
{
    const bool field = IsFieldPicture(d);
    int16_t* pmv = &c.PMV[0];
    // Horizontal and vertical components, each followed by its dmvector.
    if (PeekBits(c, 1))
        SkipBits(c, 1);
    else
        DecodeMotionComponent(d, &pmv[0], 0, c);
    const int dmv0 = ReadDmvector(c);
    int16_t vertical = field ? pmv[1] : static_cast<int16_t>(pmv[1] >> 1);
    if (PeekBits(c, 1))
        SkipBits(c, 1);
    else
        DecodeMotionComponent(d, &vertical, 1, c);
    const int dmv1 = ReadDmvector(c);
    pmv[1] = field ? vertical : static_cast<int16_t>(vertical * 2);
    c.PMV[4] = pmv[0];
    c.PMV[5] = pmv[1];
    const int vx = pmv[0];
    const int vy = vertical;
    c.mv[0] = static_cast<int16_t>(vx);
    c.mv[1] = static_cast<int16_t>(vy);

    const MbDest m = Destination(d, c);
    const int fwd = d.olderRefIndex;
    if (field) {
        const int parity = Parity(d);
        const int e = parity ? 1 : -1;
        c.mv[4] = static_cast<int16_t>(Half(vx) + dmv0);
        c.mv[5] = static_cast<int16_t>(Half(vy) + dmv1 + e);
        const int opposite = d.secondField ? d.currentFrameIndex : fwd;
        PredictPart(d, c, fwd, parity, 16 * c.mbRow, 16, vx, vy, m.plane, m.lumaPitch, m.chromaPitch, false);
        PredictPart(d, c, opposite, 1 - parity, 16 * c.mbRow, 16, c.mv[4], c.mv[5], m.plane, m.lumaPitch,
                    m.chromaPitch, true);
        return;
    }
    if (d.pic.top_field_first) {
        c.mv[4] = static_cast<int16_t>(Half(vx) + dmv0);
        c.mv[5] = static_cast<int16_t>(Half(vy) + dmv1 - 1);
        c.mv[6] = static_cast<int16_t>(ThreeHalf(vx) + dmv0);
        c.mv[7] = static_cast<int16_t>(ThreeHalf(vy) + dmv1 + 1);
    } else {
        c.mv[4] = static_cast<int16_t>(ThreeHalf(vx) + dmv0);
        c.mv[5] = static_cast<int16_t>(ThreeHalf(vy) + dmv1 - 1);
        c.mv[6] = static_cast<int16_t>(Half(vx) + dmv0);
        c.mv[7] = static_cast<int16_t>(Half(vy) + dmv1 + 1);
    }
    for (int f = 0; f < 2; ++f) {
        uint8_t* dst[3] = {m.plane[0] + f * d.lumaPitch, m.plane[1] + f * d.chromaPitch,
                           m.plane[2] + f * d.chromaPitch};
        PredictPart(d, c, fwd, f, 8 * c.mbRow, 8, vx, vy, dst, 2 * d.lumaPitch, 2 * d.chromaPitch, false);
        PredictPart(d, c, fwd, 1 - f, 8 * c.mbRow, 8, c.mv[4 + 2 * f], c.mv[5 + 2 * f], dst, 2 * d.lumaPitch,
                    2 * d.chromaPitch, true);
    }
}

void CopyZeroVector(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c)
{
    const MbDest m = Destination(d, c);
    const int refField = IsFieldPicture(d) ? Parity(d) : -1;
    PredictPart(d, c, d.olderRefIndex, refField, 16 * c.mbRow, 16, 0, 0, m.plane, m.lumaPitch, m.chromaPitch, false);
}

void PredictSkippedB(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c)
{
    const MbDest m = Destination(d, c);
    const int refField = IsFieldPicture(d) ? Parity(d) : -1;
    for (int i = 0; i < 4; ++i)
        c.mv[i] = c.PMV[i];
    bool written = false;
    if (c.motionForward || !c.motionBackward) {
        PredictPart(d, c, d.olderRefIndex, refField, 16 * c.mbRow, 16, c.PMV[0], c.PMV[1], m.plane, m.lumaPitch,
                    m.chromaPitch, false);
        written = true;
    }
    if (c.motionBackward)
        PredictPart(d, c, d.newerRefIndex, refField, 16 * c.mbRow, 16, c.PMV[2], c.PMV[3], m.plane, m.lumaPitch,
                    m.chromaPitch, written);
}

void PredictMpeg1(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c, int s, bool average)
{
    int16_t* pmv = &c.PMV[s * 2];
    const bool fullPel = s ? d.pic.full_pel_backward_vector : d.pic.full_pel_forward_vector;
    for (int t = 0; t < 2; ++t) {
        int16_t v = fullPel ? static_cast<int16_t>(pmv[t] >> 1) : pmv[t];
        ReadComponent(d, c, &v, s * 2 + t);
        pmv[t] = fullPel ? static_cast<int16_t>(v * 2) : v;
    }
    c.PMV[4 + s * 2] = pmv[0];
    c.PMV[5 + s * 2] = pmv[1];
    const MbDest m = Destination(d, c);
    PredictPart(d, c, Reference(d, s), -1, 16 * c.mbRow, 16, pmv[0], pmv[1], m.plane, m.lumaPitch, m.chromaPitch,
                average);
}

} // namespace UMC

// Slice headers, the division of a picture's slices among the slice threads, and the
// MPEG-1 macroblock loop.
#include <algorithm>

#include "umc/mpeg2/Mpeg2Block.h"
#include "umc/mpeg2/Mpeg2Layers.h"
#include "umc/mpeg2/Mpeg2Vlc.h"

namespace UMC {

namespace {

constexpr int kMaxSliceStarts = 1024;

// Offsets (from start) of the slice start codes of one picture, and where its slices end.
int FindSliceStarts(const uint8_t* start, const uint8_t* end, int* offsets, const uint8_t** slicesEnd)
{
    int count = 0;
    const uint8_t* p = start;
    *slicesEnd = end;
    while (p + 3 < end) {
        if (p[0] == 0 && p[1] == 0 && p[2] == 1) {
            const int code = p[3];
            if (code == 0 || code >= 0xB0) {
                *slicesEnd = p;
                return count;
            }
            if (count < kMaxSliceStarts)
                offsets[count++] = static_cast<int>(p - start);
            p += 4;
        } else {
            ++p;
        }
    }
    return count;
}

} // namespace

int DecodeSlices(MPEG2VideoDecoderBase& d)
{
    ClearCurrentSkipMap(d);
    MPEG2SliceContext& c0 = d.sliceContexts[0];
    c0.sliceVerticalPosition = 1;
    for (auto& c : d.sliceContexts)
        c.predictionClamped = 0;
    int used = 1;
    if (d.threadCount > 1) {
        const uint8_t* start = c0.bitPtr + ((c0.bitOffset + 7) >> 3);
        static thread_local int offsets[kMaxSliceStarts];
        const uint8_t* slicesEnd = nullptr;
        const int count = FindSliceStarts(start, c0.dataEnd, offsets, &slicesEnd);
        const long total = slicesEnd - start;
        int n = d.threadCount;
        int index = 0;
        const uint8_t* cut = start;
        int worker = 1;
        for (int k = 0; k < n - 1 && count > 1 && worker < d.threadCount; ++k) {
            const long target = (k + 1) * total / n;
            while (index < count && offsets[index] <= cut - start)
                ++index;
            while (index < count && offsets[index] < target)
                ++index;
            if (index >= count)
                break;
            MPEG2SliceContext& w = d.sliceContexts[worker++];
            w.dataStart = w.bitPtr = cut;
            w.bitOffset = 0;
            w.dataEnd = start + offsets[index];
            w.sliceVerticalPosition = 1;
            cut = start + offsets[index];
        }
        used = worker;
        if (used > 1) {
            c0.bitPtr = cut;
            c0.bitOffset = 0;
            c0.dataStart = cut;
        }
        // Context 0 keeps its own end: the reader finishes after the picture's last slice.
    }
    d.lastThreadsUsed = used;
    for (int i = 1; i < used; ++i) {
        d.threadArguments[i].result = 0;
        OsEventSignal(&d.startEvents[i]);
    }
    int result = DecodeSliceRange(d, 0);
    for (int i = 1; i < used; ++i) {
        OsEventWait(&d.doneEvents[i]);
        if (d.threadArguments[i].result)
            result = 1;
    }
    for (int i = 0; i < used; ++i)
        if (d.sliceContexts[i].predictionClamped)
            result = 1;
    if (d.pic.picture_structure != FRAME_PICTURE)
        d.secondField ^= 1;
    ++d.decodedPictureCount;
    return result;
}

int DecodeSliceRange(MPEG2VideoDecoderBase& d, int index)
{
    MPEG2SliceContext& c = d.sliceContexts[index];
    int result = 0;
    for (;;) {
        const Status header = DecodeSliceHeader(d, c);
        if (header == UMC_ERR_NOT_ENOUGH_DATA)
            break;
        if (header != UMC_OK) {
            // A broken slice header: the rest of the range is passed over, the picture marked.
            result = 1;
            if (header == UMC_ERR_INVALID_STREAM && c.sliceVerticalPosition > d.pic.maxSliceRow)
                break;
            continue;
        }
        if (DecodeSlice(d, c) != UMC_OK)
            result = 1;
    }
    return result;
}

Status DecodeSliceHeader(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c)
{
    const int code = FindNextStartCode(c);
    if (code < 0) {
        c.bitPtr = c.dataEnd;
        c.bitOffset = 0;
        return UMC_ERR_NOT_ENOUGH_DATA;
    }
    if (code == 0x100 || code >= 0x1B0)
        return UMC_ERR_NOT_ENOUGH_DATA;
    SkipBits(c, 32);
    c.sliceVerticalPosition = code & 0xFF;
    if (d.Stream().height > 2800) {
        if (c.sliceVerticalPosition > 128)
            return UMC_ERR_INVALID_STREAM;
        c.sliceVerticalPosition += static_cast<int>(GetBits(c, 3)) * 128;
    }
    if (c.sliceVerticalPosition > d.pic.maxSliceRow)
        return UMC_ERR_INVALID_STREAM;
    if (d.sequenceExtensionId == 5 && d.scalable_mode == 0) {
        SkipBits(c, 7);
        return UMC_ERR_UNSUPPORTED;
    }
    const int q = static_cast<int>(GetBits(c, 5));
    if (q == 0)
        return UMC_ERR_INVALID_STREAM;
    if (GetBits(c, 1)) {
        // intra_slice_flag group, then extra_information_slice bytes.
        while (BytesLeft(c) > 0) {
            const uint32_t group = GetBits(c, 9);
            if (!(group & 1))
                break;
        }
    }
    c.quantiser_scale = d.Stream().streamType == MPEG1_VIDEO ? q : kQuantiserScale[d.pic.q_scale_type][q];
    for (auto& v : c.PMV)
        v = 0;
    c.motionForward = c.motionBackward = 0;
    c.sliceStart = 1;
    return UMC_OK;
}

Status DecodeSlice(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c)
{
    if (d.Stream().streamType == MPEG1_VIDEO)
        return DecodeSliceMpeg1(d, c);
    const bool field = d.pic.picture_structure != FRAME_PICTURE;
    const bool intra = d.pic.picture_coding_type == I_PICTURE;
    switch (d.Stream().colorFormat) {
    case YUV420:
        return intra ? DecodeSlice420I(d, c) : (field ? DecodeSlice420FieldPB(d, c) : DecodeSlice420FramePB(d, c));
    case YUV422:
        return intra ? DecodeSlice422I(d, c) : (field ? DecodeSlice422FieldPB(d, c) : DecodeSlice422FramePB(d, c));
    default:
        return UMC_ERR_INVALID_STREAM;
    }
}

namespace {

void PlaceMpeg1(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c)
{
    const MPEG2FrameSlot& slot = d.frames[d.currentFrameIndex];
    c.lumaOffset = (c.mbRow * d.lumaPitch + c.mbColumn) * 16;
    c.chromaOffset = (c.mbRow * d.chromaPitch + c.mbColumn) * 8;
    c.blockDest[0] = slot.planes[0] + c.lumaOffset;
    c.blockDest[1] = slot.planes[1] + c.chromaOffset;
    c.blockDest[2] = slot.planes[2] + c.chromaOffset;
}

} // namespace

Status DecodeSliceMpeg1(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c)
{
    const MPEG2PictureState& pic = d.pic;
    const int type = pic.picture_coding_type;
    c.motionType = 2;
    c.motionCodeError = 0;
    c.dcPredictor[0] = c.dcPredictor[1] = c.dcPredictor[2] = 128;
    bool first = true;
    for (;;) {
        while (PeekBits(c, 11) == 15)
            SkipBits(c, 11);
        if (PeekBits(c, 11) == 0)
            return UMC_OK;
        int increment = 0;
        while (PeekBits(c, 11) == 8) {
            SkipBits(c, 11);
            increment += 33;
            if (increment > 65536)
                return UMC_ERR_INVALID_STREAM;
        }
        const long bitsLeft = static_cast<long>(c.dataEnd - c.bitPtr) * 8 - c.bitOffset;
        if (bitsLeft <= 0)
            return bitsLeft == 0 ? UMC_OK : UMC_ERR_INVALID_STREAM;
        const int v = VlcDecode(c, d.mbAddressIncrementTable);
        if (v < 1)
            return UMC_ERR_INVALID_STREAM;
        increment += v;
        if (increment > 1 || first)
            c.dcPredictor[0] = c.dcPredictor[1] = c.dcPredictor[2] = 128;
        if (first) {
            first = false;
            c.mbRow = c.sliceVerticalPosition - 1;
            c.mbColumn = increment - 1;
            c.sliceStart = 0;
            if (c.mbColumn >= d.mbWidth)
                return UMC_ERR_INVALID_STREAM;
        } else {
            int skipped = increment - 1;
            if (skipped > 0) {
                if (type == P_PICTURE)
                    for (auto& p : c.PMV)
                        p = 0;
                for (int i = 0; i < skipped; ++i) {
                    if (++c.mbColumn >= d.mbWidth) {
                        c.mbColumn = 0;
                        if (++c.mbRow >= d.mbHeight)
                            return UMC_ERR_INVALID_STREAM;
                    }
                    PlaceMpeg1(d, c);
                    if (type == P_PICTURE)
                        CopyZeroVector(d, c);
                    else if (type == B_PICTURE)
                        PredictSkippedB(d, c);
                }
            }
            if (++c.mbColumn >= d.mbWidth) {
                c.mbColumn = 0;
                if (++c.mbRow >= d.mbHeight)
                    return UMC_OK;
            }
        }
        if (c.mbRow >= d.mbHeight)
            return UMC_OK;

        int mbType;
        if (pic.isDPicture) {
            SkipBits(c, 1);
            mbType = MB_INTRA;
        } else {
            mbType = VlcDecode(c, d.mbTypeTable[type - 1]);
            if (mbType == -1000)
                return UMC_ERR_INVALID_STREAM;
        }
        if (mbType & MB_QUANT) {
            const int q = static_cast<int>(GetBits(c, 5));
            if (q == 0)
                return UMC_ERR_INVALID_STREAM;
            c.quantiser_scale = q;
        }
        PlaceMpeg1(d, c);
        if (mbType & MB_INTRA) {
            for (auto& p : c.PMV)
                p = 0;
            c.motionForward = c.motionBackward = 0;
            const int offsets[4] = {0, 8, 8 * d.lumaPitch, 8 * d.lumaPitch + 8};
            for (int i = 0; i < 6; ++i) {
                const int plane = i < 4 ? 0 : i - 3;
                uint8_t* dst = c.blockDest[plane] + (i < 4 ? offsets[i] : 0);
                const int pitch = plane ? d.chromaPitch : d.lumaPitch;
                MPEG2BitPos pos{c.bitPtr, c.bitOffset};
                const int flags = (plane ? 1 : 0) | (pic.isDPicture ? 4 : 0);
                if (DecodeIntraBlockMpeg1(pos, c.intraSpecLuma, dst, pitch, c.dcPredictor[plane], flags,
                                          c.quantiser_scale))
                    return UMC_ERR_INVALID_STREAM;
                c.bitPtr = pos.bitPtr;
                c.bitOffset = pos.bitOffset;
            }
            if (pic.isDPicture && !GetBits(c, 1))
                return UMC_ERR_INVALID_STREAM;
            continue;
        }
        c.dcPredictor[0] = c.dcPredictor[1] = c.dcPredictor[2] = 128;
        c.motionForward = (mbType & MB_FORWARD) ? 1 : 0;
        c.motionBackward = (mbType & MB_BACKWARD) ? 1 : 0;
        if (c.motionForward) {
            PredictMpeg1(d, c, 0, false);
            if (c.motionBackward)
                PredictMpeg1(d, c, 1, true);
        } else if (c.motionBackward) {
            PredictMpeg1(d, c, 1, false);
        } else {
            for (auto& p : c.PMV)
                p = 0;
            CopyZeroVector(d, c);
        }
        if (c.motionCodeError)
            return UMC_ERR_INVALID_STREAM;
        if (mbType & MB_PATTERN) {
            const int cbp = VlcDecode(c, d.codedBlockPatternTable);
            if (cbp == -1000)
                return UMC_ERR_INVALID_STREAM;
            const int offsets[4] = {0, 8, 8 * d.lumaPitch, 8 * d.lumaPitch + 8};
            for (int i = 0; i < 6; ++i) {
                if (!(cbp & (32 >> i)))
                    continue;
                const int plane = i < 4 ? 0 : i - 3;
                uint8_t* dst = c.blockDest[plane] + (i < 4 ? offsets[i] : 0);
                const int pitch = plane ? d.chromaPitch : d.lumaPitch;
                MPEG2BitPos pos{c.bitPtr, c.bitOffset};
                if (DecodeInterBlockMpeg1(pos, i < 4 ? c.interSpecLuma : c.interSpecLuma, dst, pitch,
                                          c.quantiser_scale))
                    return UMC_ERR_INVALID_STREAM;
                c.bitPtr = pos.bitPtr;
                c.bitOffset = pos.bitOffset;
            }
        }
    }
}

} // namespace UMC

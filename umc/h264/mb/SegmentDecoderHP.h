#pragma once
// The macroblock layer: one body of class templates over the coefficient type, the sample
// types, the chroma format C, the field-picture flag F and the High-profile flag M. The objects
// hold no data; every operation works on the segment decoder it is given.
//
// Built so far: both sample families, chroma formats 0, 1 and (High) 2 and 3: I slices (I_NxN with
// the 4x4 and, in High instances, the 8x8 transform, I_16x16, I_PCM) of frame, field and MBAFF
// pictures; P and B slices (weighted prediction, spatial and temporal direct over frame and field
// co-located pictures included) of the same pictures. MBAFF frames walk macroblock pairs (top,
// then bottom) in the frame instances. CAVLC and CABAC throughout. Other instances and slice
// kinds refuse their segments with UMC_ERR_UNSUPPORTED; the caller conceals them.
#include "umc/core/Align.h"
#include "umc/h264/mb/MBDecoder.h"
#include "umc/h264/mb/MBReconstructor.h"
#include "umc/h264/mb/SegmentDecoderHPBase.h"

namespace UMC {

template <class Decoder, class Reconstructor, typename Coeff, typename PlaneY, typename PlaneUV, int C, int F, int M>
class SegmentDecoderHP : public SegmentDecoderHPBase, public Decoder, public Reconstructor {
public:
    // What this instance decodes in this build.
    static constexpr bool kBuilt = C == 0 || C == 1 || ((C == 2 || C == 3) && M != 0);

    Status DecodeSegmentCAVLC(uint32_t first, uint32_t end, SD* sd) override
    {
        return RunLoop(static_cast<int32_t>(first), static_cast<int32_t>(end), sd, true, false);
    }
    Status DecodeAndReconstructSegmentCAVLC(int32_t first, int32_t end, SD* sd) override
    {
        return RunLoop(first, end, sd, true, true);
    }
    Status DecodeSegmentCABAC(uint32_t first, uint32_t end, SD* sd) override
    {
        return RunLoop(static_cast<int32_t>(first), static_cast<int32_t>(end), sd, true, false, true);
    }
    Status DecodeAndReconstructSegmentCABAC(int32_t first, int32_t end, SD* sd) override
    {
        return RunLoop(first, end, sd, true, true, true);
    }
    Status ReconstructSegment(uint32_t first, uint32_t end, SD* sd) override
    {
        return RunLoop(static_cast<int32_t>(first), static_cast<int32_t>(end), sd, false, true);
    }
    Status ReconstructSegmentByMBMap(int32_t first, int32_t end, SD* sd) override
    {
        return RunLoop(first, end, sd, false, true, false, true);
    }

    void RestoreErrorRect(int32_t start, int32_t end, H264DecoderFrame* reference, SD* sd) override
    {
        H264Slice* slice = sd->Slice;
        // The macroblock before the one that failed is restored too, unless it belongs to the
        // slice before: that slice decoded it without fault (and may be decoded on another
        // thread, before or after this one).
        if (slice && start > slice->firstMb)
            start = slice->EndAfterFailure(start);
        if (start >= end || !slice || !slice->pps || slice->pps->num_slice_groups > 1)
            return;
        RestoreMacroblockRange(start, end, reference, sd);
    }

    void RestoreMacroblockRange(int32_t start, int32_t end, H264DecoderFrame* reference, SD* sd,
                                int32_t plane = -1) override
    {
        H264Slice* slice = sd->Slice;
        if (start < 0 || start >= end || !slice || !slice->frame)
            return;
        H264DecoderFrame* frame = slice->frame;
        const int32_t w = slice->widthInMbs;
        const int32_t h = slice->heightInMbs;
        sd->WidthMBs = w;
        sd->HeightMBs = h;
        const int32_t frameMbs = frame->structureForDec < 2 ? w * h / 2 : w * h;
        if (w <= 0 || h <= 0 || !frame->planeY)
            return;
        end = std::min(end, frameMbs);
        if (start >= end)
            return;
        int32_t lumaPitch = frame->lumaPitch;
        int32_t chromaPitch = frame->chromaPitch;
        int32_t bottom = 0;
        if (frame->structureForDec < 2) {
            lumaPitch *= 2;
            chromaPitch *= 2;
            bottom = slice->IsBottomField() ? 1 : 0;
        }
        // MBAFF frames number macroblocks by pairs: the area is whole pairs, 32 rows high.
        const bool pairs = slice->header.MbaffFrameFlag != 0 && frame->structureForDec >= 2;
        const int32_t first = pairs ? start / 2 : start;
        const int32_t last = pairs ? (end - 1) / 2 : end - 1;
        const int32_t rows = pairs ? 32 : 16;
        const int32_t x0 = (first % w) * 16, y0 = (first / w) * rows;
        const int32_t x1 = (last % w) * 16, y1 = (last / w) * rows;
        // Without a source the area becomes mid-grey at the picture's bit depth.
        const int32_t depthLuma = slice->sps ? slice->sps->bit_depth_luma : 8;
        const int32_t depthChroma = slice->sps ? slice->sps->bit_depth_chroma : 8;
        // A slice of a separately coded colour plane restores that plane alone.
        const bool separate = slice->sps && slice->sps->separate_colour_plane_flag;
        plane = separate ? (plane >= 0 && plane <= 2 ? plane : slice->header.colour_plane_id) : 0;
        if (!frame->ColourPlane(plane))
            return;
        const bool haveLuma = reference && reference->ColourPlane(plane);
        CopyOrFillPlaneRect<PlaneY>(haveLuma ? reference->ColourPlane(plane) : nullptr, frame->ColourPlane(plane),
                                    lumaPitch, x0, y0, x1, y1, w, bottom, 16, rows, 1 << (depthLuma - 1));
        const int32_t format = separate ? 0 : frame->chromaFormat;
        if (format < 1 || format > 3 || !frame->planeU || !frame->planeV)
            return;
        const int32_t sx = format == 3 ? 0 : 1;
        const int32_t sy = format == 1 ? 1 : 0;
        const bool haveChroma = reference && reference->planeU && reference->planeV;
        CopyOrFillPlaneRect<PlaneUV>(haveChroma ? reference->planeU : nullptr, frame->planeU, chromaPitch, x0 >> sx,
                                     y0 >> sy, x1 >> sx, y1 >> sy, w, bottom, 16 >> sx, rows >> sy, 1 << (depthChroma - 1));
        CopyOrFillPlaneRect<PlaneUV>(haveChroma ? reference->planeV : nullptr, frame->planeV, chromaPitch, x0 >> sx,
                                     y0 >> sy, x1 >> sx, y1 >> sy, w, bottom, 16 >> sx, rows >> sy, 1 << (depthChroma - 1));
    }

    // Copies (or, without a source, fills with fill) the macroblocks from (x0, y0) to (x1, y1) in
    // raster order: a first band, a last band and the whole rows between them.
    template <typename T>
    static void CopyOrFillPlaneRect(const uint8_t* src, uint8_t* dst, int32_t pitch, int32_t x0, int32_t y0, int32_t x1,
                                    int32_t y1, int32_t widthMbs, int32_t bottom, int32_t mbWidth, int32_t mbHeight,
                                    int32_t fill)
    {
        const int32_t rowWidth = widthMbs * mbWidth;
        const int32_t fieldOffset = bottom * pitch / 2;
        auto band = [&](int32_t xs, int32_t xe, int32_t ys, int32_t ye) {
            for (int32_t yy = ys; yy < ye; ++yy) {
                T* d = reinterpret_cast<T*>(dst) + fieldOffset + yy * pitch + xs;
                if (src)
                    std::memcpy(d, reinterpret_cast<const T*>(src) + fieldOffset + yy * pitch + xs, (xe - xs) * sizeof(T));
                else
                    std::fill(d, d + (xe - xs), static_cast<T>(fill));
            }
        };
        band(x0, y1 == y0 ? x1 + mbWidth : rowWidth, y0, y0 + mbHeight);
        if (y1 > y0)
            band(0, x1 + mbWidth, y1, y1 + mbHeight);
        if (y1 - y0 > mbHeight)
            band(0, rowWidth, y0 + mbHeight, y1);
    }

private:
    static void PointAtMacroblock(SD* sd)
    {
        const int32_t a = sd->CurrentMBAddr;
        sd->CurMBInfo = sd->GlobalInfo + a;
        sd->CurLocalInfo = sd->LocalInfo + a;
        sd->CurCoeffCounts = sd->CoeffCounts + a * kCoeffCountsPerMb;
        for (int l = 0; l < 2; ++l) {
            sd->CurMV[l] = sd->MotionVectors[l] ? sd->MotionVectors[l] + 16 * a : nullptr;
            sd->CurMVD[l] = sd->MVDs[l] ? sd->MVDs[l] + 16 * a : nullptr;
            sd->CurRefIdx[l] = sd->RefIdx[l] ? sd->RefIdx[l] + 16 * a : nullptr;
        }
        if (sd->IsMBAFF) {
            sd->PairMBAddr = (a & 1) ? a - 1 : a + 1;
            sd->PairMBInfo = sd->GlobalInfo + sd->PairMBAddr;
            sd->PairLocalInfo = sd->LocalInfo + sd->PairMBAddr;
        }
    }

    static bool CanRun(const SD* sd, int32_t first, int32_t end)
    {
        // MBAFF frames come in frame instances.
        if (!kBuilt || (sd->IsMBAFF && F) || (sd->SliceGroups > 1 && !sd->NextMBMap))
            return false;
        // P and B slices (weighting included) of frame and field pictures; SP slices come later.
        const bool pSlice = sd->SliceType == PREDSLICE && sd->PPS && sd->RefPicLists[0] && (!F || sd->RefPicListFlags[0]);
        const bool bSlice = sd->SliceType == BPREDSLICE && sd->PPS && sd->RefPicLists[0] && sd->RefPicLists[1] &&
                            sd->Slice && (!F || (sd->RefPicListFlags[0] && sd->RefPicListFlags[1]));
        if (sd->SliceType != INTRASLICE && sd->SliceType != S_INTRASLICE && !pSlice && !bSlice)
            return false;
        if ((pSlice || bSlice) && (!sd->MotionVectors[0] || !sd->RefIdx[0]))
            return false;
        if (bSlice && (!sd->MotionVectors[1] || !sd->RefIdx[1]))
            return false;
        return sd->GlobalInfo && sd->LocalInfo && sd->CoeffCounts && sd->IntraPredModes && sd->PlaneY &&
               (C == 0 || (sd->PlaneU && sd->PlaneV)) && first >= 0 && end <= sd->WidthMBs * sd->HeightMBs;
    }

    // With several slice groups the decode-and-reconstruct loops and the map reconstruction walk
    // the next-macroblock links, and end counts macroblocks along them (first + count).
    Status RunLoop(int32_t first, int32_t end, SD* sd, bool decode, bool reconstruct, bool cabac = false,
                   bool byMap = false)
    {
        sd->CurrentMBAddr = first;
        if (decode)
            sd->DataUnfinished = false;
        const bool followMap = sd->SliceGroups > 1 && (byMap || (decode && reconstruct));
        if (!CanRun(sd, first, end))
            return first < end ? UMC_ERR_UNSUPPORTED : UMC_OK;
        const int32_t rowAdjust = (F && sd->IsBottomField) ? sd->HeightMBs / 2 : 0;
        // The picture's own macroblocks in the frame arrays: a link leaving them ends the walk.
        const int32_t pictureStart = rowAdjust * sd->WidthMBs;
        const int32_t pictureEnd = pictureStart + (F ? sd->WidthMBs * (sd->HeightMBs / 2) : sd->WidthMBs * sd->HeightMBs);
        if (followMap && (first < pictureStart || first >= pictureEnd))
            return first < end ? UMC_ERR_INVALID_STREAM : UMC_OK;
        SetPosition(sd, first, rowAdjust);
        uint8_t* base = decode && reconstruct ? nullptr : sd->PieceCoeffBuffer;
        if (decode && !reconstruct)
            sd->CoeffWritePtr = base;
        if (reconstruct && !decode)
            sd->CoeffReadPtr = base;
        if (decode) {
            if (!cabac && !sd->Bitstream->EnsureCAVLCTables())
                return UMC_ERR_ALLOC;
            // The QP carried into the segment must be one reconstruction can use.
            if (sd->CurrentQP < -6 * (sd->BitDepthLuma - 8) || sd->CurrentQP > 51)
                return UMC_ERR_INVALID_STREAM;
        }
        const bool intraSlice = sd->SliceType == INTRASLICE || sd->SliceType == S_INTRASLICE;
        const bool bSlice = sd->SliceType == BPREDSLICE;
        void (*decodeEntry)(SD*) = intraSlice ? &Decoder::DecodeMacroblock_ISlice_CAVLC
                                              : (bSlice ? &Decoder::DecodeMacroblock_BSlice_CAVLC
                                                        : &Decoder::DecodeMacroblock_PSlice_CAVLC);
        if (cabac)
            decodeEntry = intraSlice ? &Decoder::DecodeMacroblock_ISlice_CABAC
                                     : (bSlice ? &Decoder::DecodeMacroblock_BSlice_CABAC
                                               : &Decoder::DecodeMacroblock_PSlice_CABAC);
        void (*reconstructEntry)(SD*) = intraSlice ? &Reconstructor::ReconstructMacroblock_ISlice
                                                   : (bSlice ? &Reconstructor::ReconstructMacroblock_BSlice
                                                             : &Reconstructor::ReconstructMacroblock_PSlice);
        Status status = UMC_OK;
        for (int32_t i = first; i < end; ++i) {
            if (decode && reconstruct) {
                sd->CoeffWritePtr = sd->CoeffReadPtr = sd->PieceCoeffBuffer;
            } else if (decode) {
                sd->CoeffWritePtr = AlignUp(sd->CoeffWritePtr);
            } else {
                sd->CoeffReadPtr = AlignUp(sd->CoeffReadPtr);
            }
            PointAtMacroblock(sd);
            if (decode)
                decodeEntry(sd);
            if (reconstruct)
                reconstructEntry(sd);
            // end_of_slice_flag after every macroblock (MBAFF: after every pair). The code must
            // end where the data does; a macroblock read from beyond the data fails.
            if (decode && cabac && (!sd->IsMBAFF || (sd->CurrentMBAddr & 1))) {
                if (cabac::Final(sd->Bitstream)) {
                    if (sd->Bitstream->CabacPastData() || sd->Bitstream->CabacShortOfData())
                        sd->NoteDamagedData();
                    ++sd->CurrentMBAddr;
                    status = UMC_ERR_END_OF_STREAM;
                    break;
                }
                if (sd->Bitstream->CabacPastData())
                    throw h264_exception(UMC_ERR_INVALID_STREAM);
            }
            // CAVLC: the data ends where its stop bit comes next. Short of the slice's end (the
            // slices after it were lost, or it is a slice group's), that is a clean end, not
            // damage: the macroblock just decoded is whole. (Reading past the stop bit is damage:
            // the next macroblock fails, or the slice ends with its data unfinished.)
            if (decode && !cabac && sd->SkipRunLeft <= 0 && sd->Bitstream->AtStopBit()) {
                ++sd->CurrentMBAddr;
                status = UMC_ERR_END_OF_STREAM;
                break;
            }
            if (followMap) {
                const int32_t next = sd->NextMBMap[sd->CurrentMBAddr];
                if (next <= sd->CurrentMBAddr || next >= pictureEnd) {
                    // The slice group has no further macroblock: its slice ends here, and its
                    // data should have.
                    if (decode)
                        sd->NoteDamagedData();
                    ++sd->CurrentMBAddr;
                    if (i + 1 < end)
                        status = UMC_ERR_END_OF_STREAM;
                    break;
                }
                sd->CurrentMBAddr = next;
                SetPosition(sd, next, rowAdjust);
                continue;
            }
            ++sd->CurrentMBAddr;
            if (sd->IsMBAFF)
                SetPosition(sd, sd->CurrentMBAddr, 0);
            else
                ++sd->MBX;
        }
        // Run to its end with data left: damage, unless a later segment of the slice goes on.
        if (decode)
            sd->DataUnfinished = status == UMC_OK && !followMap;
        if (decode && sd->Slice) {
            sd->Slice->skipRunState = sd->SkipRunLeft;
            sd->Slice->qpState = sd->CurrentQP;
            sd->Slice->qpDeltaState = sd->LastQPDelta;
        }
        return status;
    }

    // Column and row of macroblock a; MBAFF frames number pairs in raster order, top before bottom,
    // and the row counts macroblock rows (2 per pair row).
    static void SetPosition(SD* sd, int32_t a, int32_t rowAdjust)
    {
        if (sd->IsMBAFF) {
            sd->MBX = (a >> 1) % sd->WidthMBs;
            sd->MBY = 2 * ((a >> 1) / sd->WidthMBs) + (a & 1);
            return;
        }
        sd->MBX = a % sd->WidthMBs;
        sd->MBY = a / sd->WidthMBs - rowAdjust;
    }

    static uint8_t* AlignUp(uint8_t* p) { return UMC::AlignUp(p, 16); }
};

} // namespace UMC

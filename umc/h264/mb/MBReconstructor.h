#pragma once
// The macroblock reconstructor: intra prediction and residual, motion-compensated prediction
// (one list, both lists, weighted) and inter residual, and the copy of I_PCM samples.
#include "platform/ipp/VideoCodingH264InterBlock.h"
#include "umc/h264/mb/LayerCommon.h"

namespace UMC {

// The reconstruction entries of a sample family (8-bit samples with 16-bit coefficients, or
// 16-bit samples with 32-bit coefficients).
template <typename Coeff>
struct ReconEntries;

#define LUMO_H264_RECON_ENTRIES(S)                                                                                    \
    static constexpr auto LumaIntra16x16 = &ReconstructLumaIntra16x16_##S;                                           \
    static constexpr auto LumaIntra4x4 = &ReconstructLumaIntra4x4_##S;                                               \
    static constexpr auto LumaIntra16x16High = &ReconstructLumaIntra16x16High_##S;                                   \
    static constexpr auto LumaIntra4x4High = &ReconstructLumaIntra4x4High_##S;                                       \
    static constexpr auto LumaIntra8x8High = &ReconstructLumaIntra8x8High_##S;                                       \
    static constexpr auto LumaIntra4x4Half = &ReconstructLumaIntra4x4Half_##S;                                       \
    static constexpr auto LumaIntra4x4HalfHigh = &ReconstructLumaIntra4x4HalfHigh_##S;                               \
    static constexpr auto LumaIntra8x8HalfHigh = &ReconstructLumaIntra8x8HalfHigh_##S;                               \
    static constexpr auto ChromaIntra = &ReconstructChromaIntra_##S;                                                 \
    static constexpr auto ChromaIntraHalf = &ReconstructChromaIntraHalf_##S;                                         \
    static constexpr auto ChromaIntraHigh = &ReconstructChromaIntraHigh_##S;                                         \
    static constexpr auto ChromaIntraHalfHigh = &ReconstructChromaIntraHalfHigh_##S;                                 \
    static constexpr auto Chroma422IntraHigh = &ReconstructChroma422IntraHigh_##S;                                   \
    static constexpr auto Chroma422IntraHalfHigh = &ReconstructChroma422IntraHalfHigh_##S;                           \
    static constexpr auto Chroma444IntraHalfHigh = &ReconstructChroma444IntraHalfHigh_##S;                           \
    static constexpr auto LumaInter4x4 = &ReconstructLumaInter4x4_##S;                                               \
    static constexpr auto LumaInter4x4High = &ReconstructLumaInter4x4High_##S;                                       \
    static constexpr auto LumaInter8x8High = &ReconstructLumaInter8x8High_##S;                                       \
    static constexpr auto ChromaInter = &ReconstructChromaInter_##S;                                                 \
    static constexpr auto ChromaInterHigh = &ReconstructChromaInterHigh_##S;                                         \
    static constexpr auto Chroma422InterHigh = &ReconstructChroma422InterHigh_##S;                                   \
    static constexpr auto Chroma444IntraHigh = &ReconstructChroma444IntraHigh_##S;                                   \
    static constexpr auto Chroma444InterHigh = &ReconstructChroma444InterHigh_##S;                                   \
    static constexpr auto WeightUni = &WeightBlockUni_##S;                                                          \
    static constexpr auto WeightBiExplicit = &WeightBlockBiExplicit_##S;                                            \
    static constexpr auto WeightBiImplicit = &WeightBlockBiImplicit_##S;
template <>
struct ReconEntries<int16_t> {
    LUMO_H264_RECON_ENTRIES(8u)
};
template <>
struct ReconEntries<int32_t> {
    LUMO_H264_RECON_ENTRIES(16u)
};
#undef LUMO_H264_RECON_ENTRIES

template <typename Coeff, typename PlaneY, typename PlaneUV, int C, int F, int M>
class MBReconstructor {
public:
    static void ReconstructPCMMacroblock(int32_t lumaOffset, int32_t chromaOffset, int32_t lumaPitch,
                                         int32_t chromaPitch, SD* sd)
    {
        const auto* src = reinterpret_cast<const PlaneY*>(sd->CoeffReadPtr);
        PlaneY* y = reinterpret_cast<PlaneY*>(sd->PlaneY) + lumaOffset;
        for (int i = 0; i < 16; ++i)
            std::memcpy(y + i * lumaPitch, src + 16 * i, 16 * sizeof(PlaneY));
        const auto* csrc = reinterpret_cast<const PlaneUV*>(src + 256);
        if constexpr (C != 0) {
            constexpr int w = ChromaTraits<C>::kWidth;
            constexpr int h = ChromaTraits<C>::kHeight;
            PlaneUV* planes[2] = {reinterpret_cast<PlaneUV*>(sd->PlaneU) + chromaOffset,
                                  reinterpret_cast<PlaneUV*>(sd->PlaneV) + chromaOffset};
            for (PlaneUV* p : planes)
                for (int i = 0; i < h; ++i, csrc += w)
                    std::memcpy(p + i * chromaPitch, csrc, w * sizeof(PlaneUV));
        }
        sd->CoeffReadPtr = reinterpret_cast<uint8_t*>(const_cast<PlaneUV*>(csrc));
    }

    // The chroma planes of a 4:4:4 macroblock as the 4:4:4 entries take them: QP'C of each (0 when
    // the transform is bypassed, which depends on QP'Y alone) and its level-scale rows (the intra or
    // inter lists of the transform size).
    struct Chroma444 {
        int32_t qp[2];
        const Ipp16s* levelScale[2];
        uint8_t bypass;
    };
    static Chroma444 Chroma444Of(SD* sd, int32_t qpPrimeY, bool intra, bool transform8x8)
    {
        const H264PicParamSet* pps = sd->PPS;
        Chroma444 c{};
        c.bypass = sd->SPS && sd->SPS->qpprime_y_zero_transform_bypass_flag && qpPrimeY == 0;
        for (int p = 0; p < 2; ++p) {
            c.qp[p] = c.bypass ? 0
                               : ChromaQpPrime(sd->CurLocalInfo->qp, pps->chroma_qp_index_offset[p], sd->BitDepthChroma);
            c.levelScale[p] = transform8x8 ? pps->LevelScales8x8((intra ? 2 : 3) + 2 * p, c.qp[p])
                                           : pps->LevelScales4x4((intra ? 1 : 4) + p, c.qp[p]);
        }
        return c;
    }

    // The colour component whose scaling lists the luma blocks take: a separately coded colour
    // plane is coded like luma but dequantised with the lists of its own colour_plane_id.
    static int32_t LumaListsPlane(const SD* sd) { return sd->RecordPlane; }

    // The 8x8 blocks with coefficients in the buffer (bit q for quadrant q) from a coded-block mask
    // in the luma layout, where an 8x8 block sets the bits of its four 4x4 blocks.
    static uint32_t CodedQuadrants(uint32_t mask)
    {
        uint32_t quadrants = 0;
        for (int q = 0; q < 4; ++q)
            quadrants |= ((mask >> (1 + 4 * q)) & 1u) << q;
        return quadrants;
    }

    static void ReconstructMacroblock_ISlice(SD* sd)
    {
        // A prediction mode that needs samples the macroblock may not use (or no mode at all) is
        // damage: the primitives predict what they can and say so.
        if (!ReconstructIntraMacroblock(sd))
            sd->NoteDamagedData();
    }

    // False when a prediction mode was refused.
    static bool ReconstructIntraMacroblock(SD* sd)
    {
        const GlobalMbInfo* info = sd->CurMBInfo;
        const H264MacroblockLocalInfo* local = sd->CurLocalInfo;
        const Placement at = PlacementOf(sd);
        const int32_t lumaPitch = at.lumaPitch;
        const int32_t chromaPitch = at.chromaPitch;
        const int32_t lumaOffset = at.lumaOffset;
        const int32_t chromaOffset = at.chromaOffset;
        if (info->mbType == MBTYPE_PCM) {
            ReconstructPCMMacroblock(lumaOffset, chromaOffset, lumaPitch, chromaPitch, sd);
            return true;
        }
        bool wholeModes = true;
        const auto note = [&wholeModes](IppStatus status) { wholeModes = wholeModes && status == ippStsNoErr; };
        const int32_t qpY = local->qp + 6 * (sd->BitDepthLuma - 8);
        // A field macroblock of an MBAFF frame beside a frame pair of one intra and one inter
        // macroblock (constrained intra prediction) has its upper 8 rows left of the pair's top
        // macroblock and its lower 8 rows left of its bottom one: each half has its own edge byte.
        uint8_t upper = 0;
        uint8_t lower = 0;
        int32_t halves = 0;
        if (sd->IsMBAFF)
            sd->SplitIntraAvailabilityMBAFF(upper, lower, halves);
        else
            upper = static_cast<uint8_t>(local->intraAvailability & 0xFF);
        const uint8_t edge = upper | lower;
        Coeff** pos = reinterpret_cast<Coeff**>(&sd->CoeffReadPtr);
        PlaneY* y = reinterpret_cast<PlaneY*>(sd->PlaneY) + lumaOffset;
        PlaneY* yLower = y + 8 * lumaPitch;
        const int32_t* modes = sd->IntraPredModes + sd->CurrentMBAddr * kIntraModesPerMb;
        const bool intra16x16 = info->mbType == MBTYPE_INTRA_16x16;
        const bool t8x8 = (info->mbFlags & MBFLAG_TRANSFORM_8X8) != 0;
        const int32_t depthY = sd->BitDepthLuma;
        const int32_t depthC = sd->BitDepthChroma;
        using R = ReconEntries<Coeff>;
        if constexpr (M == 0) {
            const uint32_t coded = local->lumaCodedMask;
            if (intra16x16)
                note(R::LumaIntra16x16(pos, y, lumaPitch, modes[0], coded, qpY, edge, depthY));
            else if (!halves)
                note(R::LumaIntra4x4(pos, y, lumaPitch, modes, coded, qpY, edge, depthY));
            else {
                note(R::LumaIntra4x4Half(pos, y, lumaPitch, modes, coded >> 1, qpY, upper, depthY));
                note(R::LumaIntra4x4Half(pos, yLower, lumaPitch, modes + 8, coded >> 9, qpY, lower, depthY));
            }
        } else {
            const H264PicParamSet* pps = sd->PPS;
            const uint8_t bypass = sd->SPS ? sd->SPS->qpprime_y_zero_transform_bypass_flag : 0;
            const int32_t lists = LumaListsPlane(sd);
            const Ipp16s* ls4 = pps->LevelScales4x4(lists, qpY);
            const Ipp16s* ls8 = pps->LevelScales8x8(2 * lists, qpY);
            const uint32_t coded = local->lumaCodedMask;
            if (intra16x16) {
                note(R::LumaIntra16x16High(pos, y, lumaPitch, modes[0], coded, qpY, edge, ls4, bypass, depthY));
            } else if (t8x8) {
                const uint32_t quadrants = CodedQuadrants(coded);
                if (!halves) {
                    note(R::LumaIntra8x8High(pos, y, lumaPitch, modes, quadrants, qpY, edge, ls8, bypass, depthY));
                } else {
                    note(R::LumaIntra8x8HalfHigh(pos, y, lumaPitch, modes, quadrants & 3, qpY, upper, ls8, bypass,
                                                 depthY));
                    note(R::LumaIntra8x8HalfHigh(pos, yLower, lumaPitch, modes + 2, quadrants >> 2, qpY, lower, ls8,
                                                 bypass, depthY));
                }
            } else if (!halves) {
                note(R::LumaIntra4x4High(pos, y, lumaPitch, modes, coded, qpY, edge, ls4, bypass, depthY));
            } else {
                note(R::LumaIntra4x4HalfHigh(pos, y, lumaPitch, modes, coded >> 1, qpY, upper, ls4, bypass, depthY));
                note(R::LumaIntra4x4HalfHigh(pos, yLower, lumaPitch, modes + 8, coded >> 9, qpY, lower, ls4, bypass,
                                             depthY));
            }
        }
        if constexpr (C == 0)
            return wholeModes;
        PlaneUV* u = reinterpret_cast<PlaneUV*>(sd->PlaneU) + chromaOffset;
        PlaneUV* v = reinterpret_cast<PlaneUV*>(sd->PlaneV) + chromaOffset;
        if constexpr (C == 3 && M != 0) {
            // Cb and Cr of 4:4:4 are predicted with the luma modes and coded like luma.
            const int kind = intra16x16 ? 2 : (t8x8 ? 1 : 0);
            const Chroma444 c = Chroma444Of(sd, qpY, true, kind == 1);
            const uint32_t cbCoded = kind == 1 ? CodedQuadrants(local->cbCodedMask) : local->cbCodedMask;
            const uint32_t crCoded = kind == 1 ? CodedQuadrants(local->crCodedMask) : local->crCodedMask;
            if (!halves)
                note(R::Chroma444IntraHigh(pos, u, v, chromaPitch, kind, modes, cbCoded, crCoded, c.qp[0], c.qp[1], edge,
                                           c.levelScale[0], c.levelScale[1], c.bypass, depthC));
            else
                note(R::Chroma444IntraHalfHigh(pos, u, v, chromaPitch, kind, modes, cbCoded, crCoded, c.qp[0], c.qp[1],
                                               upper, lower, c.levelScale[0], c.levelScale[1], c.bypass, depthC));
        }
        if constexpr (C == 2 && M != 0) {
            const H264PicParamSet* pps = sd->PPS;
            const int32_t qpCb = ChromaQpPrime(local->qp, pps->chroma_qp_index_offset[0], depthC);
            const int32_t qpCr = ChromaQpPrime(local->qp, pps->chroma_qp_index_offset[1], depthC);
            const uint8_t bypass = sd->SPS ? sd->SPS->qpprime_y_zero_transform_bypass_flag : 0;
            // The 2x4 chroma DC is scaled with the level scale of QP'C + 3.
            const int32_t dcCb = pps->LevelScales4x4(1, qpCb + 3)[0];
            const int32_t dcCr = pps->LevelScales4x4(2, qpCr + 3)[0];
            if (!halves)
                note(R::Chroma422IntraHigh(pos, u, v, chromaPitch, local->intraChromaPredMode, local->cbCodedMask,
                                           local->crCodedMask, qpCb, qpCr, dcCb, dcCr, edge, pps->LevelScales4x4(1, qpCb),
                                           pps->LevelScales4x4(2, qpCr), bypass, depthC));
            else
                note(R::Chroma422IntraHalfHigh(pos, u, v, chromaPitch, local->intraChromaPredMode, local->cbCodedMask,
                                               local->crCodedMask, qpCb, qpCr, dcCb, dcCr, upper, lower,
                                               pps->LevelScales4x4(1, qpCb), pps->LevelScales4x4(2, qpCr), bypass,
                                               depthC));
        }
        if constexpr (C == 1) {
            const int32_t qpCb = ChromaQpPrime(local->qp, sd->PPS->chroma_qp_index_offset[0], depthC);
            const uint8_t mode = local->intraChromaPredMode;
            if constexpr (M == 0) {
                if (!halves)
                    note(R::ChromaIntra(pos, u, v, chromaPitch, mode, local->cbCodedMask, local->crCodedMask, qpCb, edge,
                                        depthC));
                else
                    note(R::ChromaIntraHalf(pos, u, v, chromaPitch, mode, local->cbCodedMask, local->crCodedMask, qpCb,
                                            upper, lower, depthC));
            } else {
                const int32_t qpCr = ChromaQpPrime(local->qp, sd->PPS->chroma_qp_index_offset[1], depthC);
                const uint8_t bypass = sd->SPS ? sd->SPS->qpprime_y_zero_transform_bypass_flag : 0;
                const Ipp16s* lsCb = sd->PPS->LevelScales4x4(1, qpCb);
                const Ipp16s* lsCr = sd->PPS->LevelScales4x4(2, qpCr);
                if (!halves)
                    note(R::ChromaIntraHigh(pos, u, v, chromaPitch, mode, local->cbCodedMask, local->crCodedMask, qpCb,
                                            qpCr, edge, lsCb, lsCr, bypass, depthC));
                else
                    note(R::ChromaIntraHalfHigh(pos, u, v, chromaPitch, mode, local->cbCodedMask, local->crCodedMask, qpCb,
                                                qpCr, upper, lower, lsCb, lsCr, bypass, depthC));
            }
        }
        return wholeModes;
    }
    static void ReconstructMacroblock_PSlice(SD* sd) { ReconstructInterSliceMacroblock(sd); }
    static void ReconstructMacroblock_BSlice(SD* sd) { ReconstructInterSliceMacroblock(sd); }

    // Where the current macroblock's samples lie: offsets of its top left sample and the pitches
    // between its rows. A field macroblock of an MBAFF frame takes every other frame row, the
    // bottom one of its pair starting one row below the top one.
    struct Placement {
        int32_t lumaOffset;
        int32_t chromaOffset;
        int32_t lumaPitch;
        int32_t chromaPitch;
    };
    static Placement PlacementOf(const SD* sd)
    {
        constexpr int sx = C == 3 ? 0 : 1;
        constexpr int sy = (C == 1 || C == 0) ? 1 : 0;
        Placement p{16 * sd->MBY * sd->LumaPitch + 16 * sd->MBX,
                    ((16 * sd->MBY) >> sy) * sd->ChromaPitch + ((16 * sd->MBX) >> sx), sd->LumaPitch, sd->ChromaPitch};
        if (sd->IsFieldMacroblock(sd->CurrentMBAddr)) {
            if (sd->CurrentMBAddr & 1) {
                p.lumaOffset -= 15 * sd->LumaPitch;
                p.chromaOffset -= ((16 >> sy) - 1) * sd->ChromaPitch;
            }
            p.lumaPitch *= 2;
            p.chromaPitch *= 2;
        }
        return p;
    }

    // Where a prediction goes: luma and both chroma planes with their pitches (samples).
    struct PredictionTarget {
        PlaneY* y;
        int32_t pitchY;
        PlaneUV* u;
        PlaneUV* v;
        int32_t pitchC;
    };

    // The reference picture of entry ref of a list; one that does not match the picture is refused.
    // Predicting from a stand-in or from a picture that is no real one marks the picture damaged.
    static const H264DecoderFrame* ReferencePicture(SD* sd, int list, int ref)
    {
        const H264DecoderFrame* picture =
            (ref >= 0 && ref < MAX_NUM_REF_IDX && sd->RefPicLists[list]) ? sd->RefPicLists[list][ref] : nullptr;
        const H264DecoderFrame* frame = sd->Frame;
        if (!picture || !picture->planeY || picture->lumaSize.width != frame->lumaSize.width ||
            picture->lumaSize.height != frame->lumaSize.height || picture->chromaFormat != frame->chromaFormat ||
            picture->bitDepth != frame->bitDepth || (C != 0 && (!picture->planeU || !picture->planeV)))
            throw h264_exception(UMC_ERR_INVALID_STREAM); // no usable reference: conceal
        if (!picture->isRealPicture || (sd->RefPicListFlags[list][ref] & REF_FLAG_STAND_IN))
            sd->NoteDamagedData();
        return picture;
    }

    // Interpolates the w x h 4x4 blocks at (x, y) from one list's reference into target, or
    // averages the prediction into the samples there (the second list of a default bi-prediction).
    static void Interpolate(SD* sd, int list, int x, int y, int w, int h, const PredictionTarget& target,
                            bool average = false)
    {
        const int b = 4 * y + x;
        const int ref = sd->CurRefIdx[list][b];
        const MotionVector mv = sd->CurMV[list][b];
        // A field picture predicts from one field of the reference frame: its rows start one frame
        // row down for a bottom field and lie two frame rows apart. A field macroblock of an MBAFF
        // frame does the same with the frame list seen as a list of fields: entry ref >> 1, the
        // field of its own parity for even ref, the other one for odd ref.
        const bool fieldMb = sd->IsFieldMacroblock(sd->CurrentMBAddr);
        constexpr bool fieldPicture = F != 0;
        const int field = (fieldPicture || fieldMb) ? 1 : 0;
        const H264DecoderFrame* picture = ReferencePicture(sd, list, fieldMb ? ref >> 1 : ref);
        int ownParity = 0;
        int parity = 0;
        if constexpr (fieldPicture) {
            ownParity = static_cast<int>(sd->IsBottomField);
            parity = GetRefFieldParity(sd->RefPicListFlags[list], ref) & 1;
        } else if (fieldMb) {
            ownParity = sd->CurrentMBAddr & 1;
            parity = ownParity ^ (ref & 1);
        }
        // The macroblock's top row in the rows of the picture it predicts in.
        const int32_t mbRow = fieldMb ? 16 * (sd->MBY >> 1) : 16 * sd->MBY;
        // A separately coded colour plane predicts from the same plane of the reference (colour
        // plane 0 otherwise).
        const PlaneY* lumaPlane =
            reinterpret_cast<const PlaneY*>(picture->ColourPlane(sd->SliceHeader->colour_plane_id)) +
            parity * picture->lumaPitch;
        const int32_t lumaX = 16 * sd->MBX + 4 * x;
        const int32_t lumaY = mbRow + 4 * y;
        const int32_t lumaHeight = picture->lumaSize.height >> field;
        h264inter::predictLuma(lumaPlane, picture->lumaPitch << field, picture->lumaSize.width, lumaHeight, lumaX, lumaY,
                               mv.mvx, mv.mvy, 4 * w, 4 * h, target.y, target.pitchY, LumaDepth(sd), average);
        if constexpr (C == 3) {
            // 4:4:4 chroma is interpolated as luma is, plane by plane.
            for (int p = 0; p < 2; ++p)
                h264inter::predictLuma(reinterpret_cast<const PlaneUV*>(p ? picture->planeV : picture->planeU) +
                                           parity * picture->chromaPitch,
                                       picture->chromaPitch << field, picture->lumaSize.width, lumaHeight, lumaX, lumaY,
                                       mv.mvx, mv.mvy, 4 * w, 4 * h, p ? target.v : target.u, target.pitchC,
                                       ChromaDepth(sd), average);
        }
        if constexpr (C == 1 || C == 2) {
            constexpr int sy = C == 1 ? 1 : 0;
            // 4:2:0 fields of opposite parity: the chroma rows of a bottom field lie a quarter of a
            // field row lower than those of the top field.
            const int fieldShift = (field && C == 1 && parity != ownParity) ? (parity ? -2 : 2) : 0;
            h264inter::predictChroma(
                reinterpret_cast<const PlaneUV*>(picture->planeU) + parity * picture->chromaPitch,
                reinterpret_cast<const PlaneUV*>(picture->planeV) + parity * picture->chromaPitch,
                picture->chromaPitch << field, picture->chromaSize.width, picture->chromaSize.height >> field,
                8 * sd->MBX + 2 * x, (mbRow >> sy) + ((4 * y) >> sy), mv.mvx,
                (C == 1 ? mv.mvy : 2 * mv.mvy) + fieldShift, // eighths of a chroma sample
                2 * w, (4 * h) >> sy, target.u, target.v, target.pitchC, ChromaDepth(sd), average);
        }
    }

    // The bit depths as the interpolation takes them: 8 for 8-bit samples whatever the stream says,
    // 8 to 16 for the 16-bit family.
    static int LumaDepth(const SD* sd) { return sizeof(PlaneY) == 1 ? 8 : std::clamp<int>(sd->BitDepthLuma, 8, 16); }
    static int ChromaDepth(const SD* sd)
    {
        return sizeof(PlaneUV) == 1 ? 8 : std::clamp<int>(sd->BitDepthChroma, 8, 16);
    }

    // Motion-compensated prediction of the w x h 4x4 blocks at (x, y) of the current macroblock
    // from one list or both, weighted as the picture parameter set says.
    static void PredictBlock(SD* sd, int x, int y, int w, int h)
    {
        using R = ReconEntries<Coeff>;
        constexpr int sy = C == 1 ? 1 : 0;
        constexpr int sx = C == 3 ? 0 : 1;
        const int b = 4 * y + x;
        const int ref0 = sd->CurRefIdx[0][b];
        const int ref1 = sd->CurRefIdx[1] ? sd->CurRefIdx[1][b] : -1;
        const bool bSlice = sd->SliceType == BPREDSLICE;
        // 1 explicit, 2 implicit, otherwise none (weighted_bipred_idc 3 is reserved and averages).
        const int bipred = sd->PPS->weighted_bipred_idc;
        const int weighting = bSlice ? (bipred == 1 || bipred == 2 ? bipred : 0) : (sd->PPS->weighted_pred_flag ? 1 : 0);
        const Placement at = PlacementOf(sd);
        const int32_t chromaAt = at.chromaOffset + ((4 * y) >> sy) * at.chromaPitch + ((4 * x) >> sx);
        const PredictionTarget plane{
            reinterpret_cast<PlaneY*>(sd->PlaneY) + at.lumaOffset + 4 * y * at.lumaPitch + 4 * x, at.lumaPitch,
            C != 0 ? reinterpret_cast<PlaneUV*>(sd->PlaneU) + chromaAt : nullptr,
            C != 0 ? reinterpret_cast<PlaneUV*>(sd->PlaneV) + chromaAt : nullptr, at.chromaPitch};
        // Explicit weights of a field macroblock of an MBAFF frame belong to the frame entries.
        const bool fieldMb = sd->IsFieldMacroblock(sd->CurrentMBAddr);
        const int weightRef0 = fieldMb ? ref0 >> 1 : ref0;
        const int weightRef1 = fieldMb ? ref1 >> 1 : ref1;
        const ::IppiSize lumaSize{4 * w, 4 * h};
        const ::IppiSize chromaSize{(4 * w) >> sx, (4 * h) >> sy};
        const H264SliceHeader* header = sd->SliceHeader;
        if (ref0 >= 0 && ref1 >= 0) {
            // Equal weights: list 1's prediction is averaged straight into list 0's.
            if (weighting == 0 || (weighting == 2 && ImplicitWeight(sd, ref0, ref1) >> 2 == 32)) {
                Interpolate(sd, 0, x, y, w, h, plane);
                Interpolate(sd, 1, x, y, w, h, plane, true);
                return;
            }
            // Otherwise list 0's prediction goes into the picture, list 1's beside it, and the
            // weighted sum of the two replaces the first.
            alignas(16) PlaneY y1[256];
            constexpr int32_t cPitch = 16 >> sx;
            alignas(16) PlaneUV c1[2][cPitch * 16];
            Interpolate(sd, 0, x, y, w, h, plane);
            Interpolate(sd, 1, x, y, w, h, {y1, 16, c1[0], c1[1], cPitch});
            const WeightTableEntry& e0 = sd->Slice->Tables().weightTables[0][weightRef0];
            const WeightTableEntry& e1 = sd->Slice->Tables().weightTables[1][weightRef1];
            const int32_t w1 = ImplicitWeight(sd, ref0, ref1) >> 2;
            auto combine = [&](auto* dst, int32_t pitch, const auto* s1, int32_t pitch1, ::IppiSize size, int plane,
                               int32_t depth) {
                if (weighting == 1) {
                    const bool luma = plane < 0;
                    R::WeightBiExplicit(dst, s1, dst, pitch, pitch1, pitch,
                                        luma ? header->luma_log2_weight_denom : header->chroma_log2_weight_denom,
                                        luma ? e0.luma_weight : e0.chroma_weight[plane],
                                        luma ? e0.luma_offset : e0.chroma_offset[plane],
                                        luma ? e1.luma_weight : e1.chroma_weight[plane],
                                        luma ? e1.luma_offset : e1.chroma_offset[plane], size, depth);
                } else {
                    R::WeightBiImplicit(dst, s1, dst, pitch, pitch1, pitch, 64 - w1, w1, size, depth);
                }
            };
            combine(plane.y, plane.pitchY, y1, 16, lumaSize, -1, sd->BitDepthLuma);
            if constexpr (C != 0) {
                combine(plane.u, plane.pitchC, c1[0], cPitch, chromaSize, 0, sd->BitDepthChroma);
                combine(plane.v, plane.pitchC, c1[1], cPitch, chromaSize, 1, sd->BitDepthChroma);
            }
            return;
        }
        const int list = ref0 >= 0 ? 0 : 1;
        const int ref = list ? ref1 : ref0;
        Interpolate(sd, list, x, y, w, h, plane);
        // Explicit weighting of one list; a reference without weights keeps the plain prediction.
        if (weighting != 1 || !sd->Slice || ref < 0 || ref >= MAX_NUM_REF_IDX)
            return;
        const WeightTableEntry& e = sd->Slice->Tables().weightTables[list][list ? weightRef1 : weightRef0];
        if (e.luma_weight_flag)
            R::WeightUni(plane.y, plane.pitchY, header->luma_log2_weight_denom, e.luma_weight, e.luma_offset, lumaSize,
                         sd->BitDepthLuma);
        if constexpr (C != 0) {
            if (e.chroma_weight_flag) {
                R::WeightUni(plane.u, plane.pitchC, header->chroma_log2_weight_denom, e.chroma_weight[0],
                             e.chroma_offset[0], chromaSize, sd->BitDepthChroma);
                R::WeightUni(plane.v, plane.pitchC, header->chroma_log2_weight_denom, e.chroma_weight[1],
                             e.chroma_offset[1], chromaSize, sd->BitDepthChroma);
            }
        }
    }

    // The implicit weight of list 1 (in 1/256) for the pair of entries: in a field macroblock of an
    // MBAFF frame from the order counts of its own field and of the two reference fields.
    static int32_t ImplicitWeight(const SD* sd, int ref0, int ref1)
    {
        const H264Slice* slice = sd->Slice;
        if (!sd->IsFieldMacroblock(sd->CurrentMBAddr)) {
            return slice->ImplicitWeight(static_cast<size_t>(ref1) * MAX_NUM_REF_IDX + static_cast<size_t>(ref0));
        }
        const int own = sd->CurrentMBAddr & 1;
        return slice->ImplicitWeightMbaff(static_cast<size_t>(H264Slice::MbaffImplicitIndex(own, ref0, ref1)));
    }

    static void AddInterResidual(SD* sd)
    {
        using R = ReconEntries<Coeff>;
        const H264MacroblockLocalInfo* local = sd->CurLocalInfo;
        const int32_t qpY = local->qp + 6 * (sd->BitDepthLuma - 8);
        Coeff** pos = reinterpret_cast<Coeff**>(&sd->CoeffReadPtr);
        const Placement at = PlacementOf(sd);
        PlaneY* y = reinterpret_cast<PlaneY*>(sd->PlaneY) + at.lumaOffset;
        const int32_t depthY = sd->BitDepthLuma;
        const int32_t depthC = sd->BitDepthChroma;
        const H264PicParamSet* pps = sd->PPS;
        const uint8_t bypass = sd->SPS ? sd->SPS->qpprime_y_zero_transform_bypass_flag : 0;
        if constexpr (M == 0) {
            R::LumaInter4x4(pos, y, at.lumaPitch, local->lumaCodedMask, qpY, depthY);
        } else {
            const int32_t lists = LumaListsPlane(sd);
            if (sd->CurMBInfo->mbFlags & MBFLAG_TRANSFORM_8X8)
                R::LumaInter8x8High(pos, y, at.lumaPitch, CodedQuadrants(local->lumaCodedMask), qpY,
                                    pps->LevelScales8x8(2 * lists + 1, qpY), bypass, depthY);
            else
                R::LumaInter4x4High(pos, y, at.lumaPitch, local->lumaCodedMask, qpY, pps->LevelScales4x4(3 + lists, qpY),
                                    bypass, depthY);
        }
        if constexpr (C == 3 && M != 0) {
            const int32_t offset = at.chromaOffset;
            const bool t8x8 = (sd->CurMBInfo->mbFlags & MBFLAG_TRANSFORM_8X8) != 0;
            const Chroma444 c = Chroma444Of(sd, qpY, false, t8x8);
            R::Chroma444InterHigh(pos, reinterpret_cast<PlaneUV*>(sd->PlaneU) + offset,
                                  reinterpret_cast<PlaneUV*>(sd->PlaneV) + offset, at.chromaPitch,
                                  t8x8 ? CodedQuadrants(local->cbCodedMask) : local->cbCodedMask,
                                  t8x8 ? CodedQuadrants(local->crCodedMask) : local->crCodedMask,
                                  c.qp[0], c.qp[1], c.levelScale[0], c.levelScale[1], t8x8 ? 1 : 0, c.bypass, depthC);
        }
        if constexpr (C == 1 || C == 2) {
            const int32_t offset = at.chromaOffset;
            PlaneUV* u = reinterpret_cast<PlaneUV*>(sd->PlaneU) + offset;
            PlaneUV* v = reinterpret_cast<PlaneUV*>(sd->PlaneV) + offset;
            const int32_t qpCb = ChromaQpPrime(local->qp, pps->chroma_qp_index_offset[0], depthC);
            if constexpr (M == 0) {
                R::ChromaInter(pos, u, v, at.chromaPitch, local->cbCodedMask, local->crCodedMask, qpCb, depthC);
            } else {
                const int32_t qpCr = ChromaQpPrime(local->qp, pps->chroma_qp_index_offset[1], depthC);
                if constexpr (C == 1)
                    R::ChromaInterHigh(pos, u, v, at.chromaPitch, local->cbCodedMask, local->crCodedMask, qpCb, qpCr,
                                       pps->LevelScales4x4(4, qpCb), pps->LevelScales4x4(5, qpCr), bypass, depthC);
                else
                    R::Chroma422InterHigh(pos, u, v, at.chromaPitch, local->cbCodedMask, local->crCodedMask, qpCb, qpCr,
                                          pps->LevelScales4x4(4, qpCb + 3)[0], pps->LevelScales4x4(5, qpCr + 3)[0],
                                          pps->LevelScales4x4(4, qpCb), pps->LevelScales4x4(5, qpCr), bypass, depthC);
            }
        }
    }
    // A macroblock of a P or B slice: intra ones as in I slices; the others predicted by whole
    // partitions where the type says so, else by 8x8 blocks whose 4x4 blocks share their motion,
    // else by 4x4 blocks; then their residual added.
    static void ReconstructInterSliceMacroblock(SD* sd)
    {
        const GlobalMbInfo* info = sd->CurMBInfo;
        if (IsIntraMbType(info->mbType)) {
            ReconstructMacroblock_ISlice(sd);
            return;
        }
        switch (info->mbType) {
        case MBTYPE_FORWARD:
        case MBTYPE_BACKWARD:
        case MBTYPE_BIDIR:
            PredictBlock(sd, 0, 0, 4, 4);
            break;
        case MBTYPE_INTER_16x8:
            PredictBlock(sd, 0, 0, 4, 2);
            PredictBlock(sd, 0, 2, 4, 2);
            break;
        case MBTYPE_INTER_8x16:
            PredictBlock(sd, 0, 0, 2, 4);
            PredictBlock(sd, 2, 0, 2, 4);
            break;
        default:
            // A P skip, or any macroblock whose 4x4 blocks all share one motion, is one prediction.
            if ((info->mbType == MBTYPE_SKIPPED && sd->SliceType != BPREDSLICE) || SameMotion(sd, 0, 0, 4)) {
                PredictBlock(sd, 0, 0, 4, 4);
                break;
            }
            for (int k = 0; k < 4; ++k) {
                const int x0 = 2 * (k & 1);
                const int y0 = k & 2;
                if (SameMotion(sd, x0, y0, 2)) {
                    PredictBlock(sd, x0, y0, 2, 2);
                } else {
                    for (int i = 0; i < 4; ++i)
                        PredictBlock(sd, x0 + (i & 1), y0 + (i >> 1), 1, 1);
                }
            }
            break;
        }
        if (info->mbType == MBTYPE_SKIPPED || sd->CurLocalInfo->cbp == 0)
            return;
        AddInterResidual(sd);
    }

    // The n x n (2 or 4) 4x4 blocks from (x0, y0) use the same references and vectors; the vectors
    // of a list no block uses are not compared (those of list 1 in a P slice are left over from
    // elsewhere). Rows are compared whole: n references, n vectors (4 bytes each).
    static bool SameMotion(const SD* sd, int x0, int y0, int n)
    {
        const int b0 = 4 * y0 + x0;
        for (int list = 0; list < 2; ++list) {
            const int8_t* refs = sd->CurRefIdx[list];
            if (!refs)
                continue;
            const int8_t ref = refs[b0];
            uint32_t mv;
            std::memcpy(&mv, sd->CurMV[list] + b0, 4);
            const uint32_t refRow = static_cast<uint8_t>(ref) * (n == 4 ? 0x01010101u : 0x0101u);
            const uint64_t mvPair = mv * 0x100000001ull;
            for (int y = 0; y < n; ++y) {
                const int b = b0 + 4 * y;
                uint32_t r = 0;
                std::memcpy(&r, refs + b, n);
                if (r != refRow)
                    return false;
                if (ref < 0)
                    continue;
                for (int x = 0; x < n; x += 2) {
                    uint64_t v;
                    std::memcpy(&v, sd->CurMV[list] + b + x, 8);
                    if (v != mvPair)
                        return false;
                }
            }
        }
        return true;
    }
};

} // namespace UMC

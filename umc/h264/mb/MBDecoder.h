#pragma once
// The macroblock decoder: the macroblock-layer syntax of I, P and B slices (CAVLC and CABAC),
// motion data and direct prediction, leaving records and coefficients for the reconstruction.
#include <algorithm>
#include <cstdlib>

#include "umc/h264/mb/ResidualDecoders.h"

namespace UMC {

template <typename Coeff, typename PlaneY, typename PlaneUV, int C, int F, int M>
class MBDecoder : public ResidualDecoderCABAC<Coeff, C, F>,
                  public ResidualDecoderCAVLC<Coeff, C, F>,
                  public ResidualDecoderPCM<Coeff, PlaneY, PlaneUV, C, F> {
    using CAVLC = ResidualDecoderCAVLC<Coeff, C, F>;
    using ResidualCABAC = ResidualDecoderCABAC<Coeff, C, F>;
    using PCM = ResidualDecoderPCM<Coeff, PlaneY, PlaneUV, C, F>;

public:
    static void DecodePCMMacroblock(SD* sd)
    {
        PCM::ReadPCMSamples(sd);
        sd->CurLocalInfo->lumaCodedMask = 0x1FFFF;
        if constexpr (C != 0) {
            sd->CurLocalInfo->cbCodedMask = PCM::GetAllChromaACBlocksMask() | 1u;
            sd->CurLocalInfo->crCodedMask = PCM::GetAllChromaACBlocksMask() | 1u;
        }
        sd->LastQPDelta = 0;
    }

    // Macroblock start: clear the records, settle the pair's mb_field_decoding_flag (MBAFF), then
    // find the neighbouring macroblocks (their facing blocks: FindNeighbourBlocks). CAVLC: the flag
    // is read before a coded macroblock at the top of a pair and at the bottom after a skipped top;
    // a skipped top takes the bottom's flag (the next bit) when its run ends there, else the flag is
    // inferred. CABAC settles it in the slice readers.
    enum class FieldFlag { kNone, kCavlcCoded, kCavlcSkipped };
    static void StartMacroblock(SD* sd, FieldFlag field = FieldFlag::kNone)
    {
        std::memset(sd->CurLocalInfo, 0, sizeof(H264MacroblockLocalInfo));
        std::memset(sd->CurMBInfo->subMbType, 0, 4);
        sd->CurLocalInfo->qp = static_cast<int8_t>(sd->CurrentQP);
        sd->CurMBInfo->sliceNumber = sd->SliceNumber;
        sd->CurMBInfo->mbFlags &= static_cast<uint8_t>(~MBFLAG_SKIPPED);
        for (int l = 0; l < 2; ++l) {
            if (sd->CurRefIdx[l])
                std::memset(sd->CurRefIdx[l], -1, 16);
            if (sd->CurMVD[l])
                std::memset(sd->CurMVD[l], 0, 16 * sizeof(MotionVector));
        }
        if (!sd->IsMBAFF) {
            sd->CurMBInfo->mbFlags &= static_cast<uint8_t>(~MBFLAG_FIELD);
        } else if (field != FieldFlag::kNone) {
            const bool top = !(sd->CurrentMBAddr & 1);
            if (field == FieldFlag::kCavlcCoded) {
                if (top || (sd->PairMBInfo->mbFlags & MBFLAG_SKIPPED))
                    sd->ReadMBFieldDecodingFlagCAVLC();
            } else if (top) {
                if (sd->SkipRunLeft < 0) {
                    sd->SetPairFieldFlag(sd->Bitstream->PeekBits(1));
                } else {
                    sd->UpdateNeighbourMBs();
                    sd->InferMBFieldDecodingFlag();
                }
            }
        }
        sd->UpdateNeighbourMBs();
        if (sd->IsMBAFF)
            sd->DeriveNeighbourBlockLocationsMbaff(C);
    }

    // The neighbours again once the pair's field decoding flag is known.
    static void RefreshNeighbours(SD* sd)
    {
        sd->UpdateNeighbourMBs();
        if (sd->IsMBAFF)
            sd->DeriveNeighbourBlockLocationsMbaff(C);
    }

    // The facing blocks of the neighbours, for the readers of intra modes and residual: frame and
    // field pictures find them only for the macroblocks that read them (skipped and residual-free
    // ones do not); MBAFF frames have them from the pair's neighbours already.
    static void FindNeighbourBlocks(SD* sd)
    {
        if (!sd->IsMBAFF)
            sd->DeriveNeighbourBlockLocations(C);
    }

    static void ReadFieldFlagCABAC(SD* sd)
    {
        const H264NeighbourMBs& p = sd->MBNeighbourhood.pairs;
        auto cond = [sd](int32_t a) { return (a >= 0 && (sd->GlobalInfo[a].mbFlags & MBFLAG_FIELD)) ? 1u : 0u; };
        sd->SetPairFieldFlag(cabac::Bin(sd->Bitstream, cabac::CTX_MB_FIELD + cond(p.mbAddrA) + cond(p.mbAddrB)));
        RefreshNeighbours(sd);
    }

    // mb_skip_flag of a P or B macroblock (CABAC) with the pair's mb_field_decoding_flag in MBAFF
    // frames: at the top of a pair the flag is inferred for the skip contexts; a skipped top reads
    // the bottom's skip flag and, when the bottom is coded, the flag, before the top is decoded.
    static bool ReadSkipCABAC(SD* sd, uint32_t offset)
    {
        if (!sd->IsMBAFF)
            return ReadSkipFlagCABAC(sd, offset) != 0;
        if (sd->CurrentMBAddr & 1) {
            if (sd->PairMBInfo->mbFlags & MBFLAG_SKIPPED)
                return sd->PairBottomSkipFlag != 0;
            return ReadSkipFlagCABAC(sd, offset) != 0;
        }
        sd->InferMBFieldDecodingFlag();
        RefreshNeighbours(sd);
        if (!ReadSkipFlagCABAC(sd, offset)) {
            ReadFieldFlagCABAC(sd);
            return false;
        }
        // The bottom's skip flag with the bottom's neighbours (the top counts as skipped).
        const int32_t top = sd->CurrentMBAddr;
        GlobalMbInfo* topInfo = sd->CurMBInfo;
        topInfo->mbFlags |= MBFLAG_SKIPPED;
        sd->CurrentMBAddr = top + 1;
        ++sd->MBY;
        sd->CurMBInfo = sd->GlobalInfo + top + 1;
        sd->CurMBInfo->sliceNumber = sd->SliceNumber;
        sd->UpdateNeighbourMBs();
        sd->PairBottomSkipFlag = ReadSkipFlagCABAC(sd, offset);
        sd->CurrentMBAddr = top;
        --sd->MBY;
        sd->CurMBInfo = topInfo;
        sd->UpdateNeighbourMBs();
        if (!sd->PairBottomSkipFlag)
            ReadFieldFlagCABAC(sd);
        else
            RefreshNeighbours(sd);
        return true;
    }

    // A macroblock without residual: no coded blocks, no coefficients, no mb_qp_delta.
    static void NoResidual(SD* sd)
    {
        H264MacroblockLocalInfo* local = sd->CurLocalInfo;
        local->lumaCodedMask = local->cbCodedMask = local->crCodedMask = 0;
        std::memset(sd->CurCoeffCounts, 0, kCoeffCountsPerMb);
        sd->LastQPDelta = 0;
    }

    // mb_qp_delta: the common delta 0 is the single bit 1.
    static void ReadQpDelta(SD* sd)
    {
        if (sd->Bitstream->PeekBits(1)) {
            sd->Bitstream->Get1Bit();
        } else {
            sd->ReadMBQPDeltaCAVLC();
            sd->CurrentQP = sd->CurLocalInfo->qp;
        }
    }

    // Prediction information, coded_block_pattern, mb_qp_delta and residual of an intra
    // macroblock whose mb_type has been read.
    static void DecodeIntraMacroblockCAVLC(SD* sd)
    {
        H264MacroblockLocalInfo* local = sd->CurLocalInfo;
        const int type = sd->CurMBInfo->mbType;
        if (type == MBTYPE_PCM) {
            DecodePCMMacroblock(sd);
            return;
        }
        FindNeighbourBlocks(sd);
        int32_t* modes = sd->IntraPredModes + sd->CurrentMBAddr * kIntraModesPerMb;
        if (type == MBTYPE_INTRA) {
            if constexpr (M != 0) {
                if (sd->PPS->transform_8x8_mode_flag && sd->Bitstream->Get1Bit())
                    sd->CurMBInfo->mbFlags |= MBFLAG_TRANSFORM_8X8;
            }
            if (sd->CurMBInfo->mbFlags & MBFLAG_TRANSFORM_8X8)
                sd->ReadIntraPredModes8x8CAVLC(modes, sd->ConstrainedIntraPred);
            else
                sd->ReadIntraPredModes4x4CAVLC(modes, sd->ConstrainedIntraPred);
        } else {
            for (int i = 0; i < 4; ++i)
                modes[i] = static_cast<int32_t>(sd->Intra16x16Params & 3);
        }
        if constexpr (C == 1 || C == 2) { // 4:4:4 chroma uses the luma modes
            const uint32_t mode = sd->Bitstream->GetVLCElementU();
            if (mode > 3)
                throw h264_exception(UMC_ERR_INVALID_STREAM);
            local->intraChromaPredMode = static_cast<uint8_t>(mode);
        }
        sd->ComputeIntraNeighbourAvailability();
        if (type == MBTYPE_INTRA) {
            local->cbp = static_cast<uint8_t>(sd->ReadCodedBlockPatternCAVLC(C));
            if (local->cbp == 0) {
                NoResidual(sd);
                return;
            }
        }
        ReadQpDelta(sd);
        if (type == MBTYPE_INTRA) {
            if (sd->CurMBInfo->mbFlags & MBFLAG_TRANSFORM_8X8)
                CAVLC::DecodeCoefficients8x8(sd);
            else
                CAVLC::DecodeCoefficients4x4(sd, 16);
            return;
        }
        // Intra16x16: each component's DC block before its AC blocks.
        CAVLC::DecodeCoefficients4x4(sd, 15);
    }

    static void DecodeMacroblock_ISlice_CAVLC(SD* sd)
    {
        StartMacroblock(sd, FieldFlag::kCavlcCoded);
        sd->ReadIMBTypeCAVLC();
        DecodeIntraMacroblockCAVLC(sd);
    }
    // ---- CABAC macroblock syntax ----
    static bool Skipped(const SD* sd, int32_t mb) { return (sd->GlobalInfo[mb].mbFlags & MBFLAG_SKIPPED) != 0; }

    static uint32_t ReadSkipFlagCABAC(SD* sd, uint32_t offset)
    {
        const H264NeighbourMBs& n = sd->MBNeighbourhood.mbs;
        const uint32_t a = (n.mbAddrA >= 0 && !Skipped(sd, n.mbAddrA)) ? 1u : 0u;
        const uint32_t b = (n.mbAddrB >= 0 && !Skipped(sd, n.mbAddrB)) ? 1u : 0u;
        return cabac::Bin(sd->Bitstream, offset + a + b);
    }

    // The I_16x16 / I_PCM part of an intra mb_type after its first bin (offset: I slices 3,
    // prefixed P 17, B 32).
    static void ReadIntraTypeSuffixCABAC(SD* sd, uint32_t offset, bool iSlice)
    {
        H264Bitstream* bs = sd->Bitstream;
        if (cabac::Final(bs)) {
            sd->ApplyIntraMbType(25);
            return;
        }
        const uint32_t luma = cabac::Bin(bs, offset + (iSlice ? 3 : 1));
        uint32_t chroma = cabac::Bin(bs, offset + (iSlice ? 4 : 2));
        if (chroma)
            chroma += cabac::Bin(bs, offset + (iSlice ? 5 : 2));
        uint32_t mode = cabac::Bin(bs, offset + (iSlice ? 6 : 3)) << 1;
        mode |= cabac::Bin(bs, offset + (iSlice ? 7 : 3));
        sd->ApplyIntraMbType(1 + mode + 4 * chroma + 12 * luma);
    }

    static void ReadIntraMbTypeCABAC(SD* sd, uint32_t offset, bool iSlice)
    {
        uint32_t ctx = offset;
        if (iSlice) {
            const H264NeighbourMBs& n = sd->MBNeighbourhood.mbs;
            auto cond = [sd](int32_t mb) { return (mb >= 0 && sd->GlobalInfo[mb].mbType != MBTYPE_INTRA) ? 1u : 0u; };
            ctx += cond(n.mbAddrA) + cond(n.mbAddrB);
        }
        if (!cabac::Bin(sd->Bitstream, ctx)) {
            sd->ApplyIntraMbType(0);
            return;
        }
        ReadIntraTypeSuffixCABAC(sd, offset, iSlice);
    }

    static int32_t ReadIntraModeCABAC(H264SegmentDecoder& sd, int32_t predicted)
    {
        if (cabac::Bin(sd.Bitstream, cabac::CTX_PREV_INTRA_MODE))
            return predicted;
        int32_t rem = static_cast<int32_t>(cabac::Bin(sd.Bitstream, cabac::CTX_REM_INTRA_MODE));
        rem |= static_cast<int32_t>(cabac::Bin(sd.Bitstream, cabac::CTX_REM_INTRA_MODE)) << 1;
        rem |= static_cast<int32_t>(cabac::Bin(sd.Bitstream, cabac::CTX_REM_INTRA_MODE)) << 2;
        return rem < predicted ? rem : rem + 1;
    }

    static uint32_t ReadChromaModeCABAC(SD* sd)
    {
        const H264NeighbourMBs& n = sd->MBNeighbourhood.mbs;
        auto cond = [sd](int32_t mb) {
            if (mb < 0)
                return 0u;
            const int type = sd->GlobalInfo[mb].mbType;
            return (IsIntraMbType(type) && type != MBTYPE_PCM && sd->LocalInfo[mb].intraChromaPredMode != 0) ? 1u : 0u;
        };
        H264Bitstream* bs = sd->Bitstream;
        if (!cabac::Bin(bs, cabac::CTX_INTRA_CHROMA_MODE + cond(n.mbAddrA) + cond(n.mbAddrB)))
            return 0;
        if (!cabac::Bin(bs, cabac::CTX_INTRA_CHROMA_MODE + 3))
            return 1;
        return cabac::Bin(bs, cabac::CTX_INTRA_CHROMA_MODE + 3) ? 3 : 2;
    }

    static uint8_t ReadCodedBlockPatternCABAC(SD* sd)
    {
        const H264NeighbourMBs& n = sd->MBNeighbourhood.mbs;
        H264Bitstream* bs = sd->Bitstream;
        auto lumaBit = [sd](int32_t mb, int b8) -> uint32_t {
            if (mb < 0 || sd->GlobalInfo[mb].mbType == MBTYPE_PCM)
                return 0;
            if (Skipped(sd, mb))
                return 1;
            return ((sd->LocalInfo[mb].cbp >> b8) & 1) ? 0u : 1u;
        };
        // The 8x8 block of the macroblock holding the 4x4 block at (bx, by) outside it.
        auto outside = [sd, &lumaBit](int bx, int by) {
            const H264BlockLocation at = sd->LumaNeighbourBlock(bx, by);
            return lumaBit(at.mbAddr, ((at.block >> 3) << 1) | ((at.block & 3) >> 1));
        };
        uint32_t cbp = 0;
        for (int b8 = 0; b8 < 4; ++b8) {
            const uint32_t a = (b8 & 1) ? (((cbp >> (b8 - 1)) & 1) ? 0u : 1u) : outside(-1, b8);
            const uint32_t b = (b8 & 2) ? (((cbp >> (b8 - 2)) & 1) ? 0u : 1u) : outside(2 * b8, -1);
            cbp |= cabac::Bin(bs, cabac::CTX_CBP_LUMA + a + 2 * b) << b8;
        }
        if constexpr (C == 1 || C == 2) {
            auto chroma = [sd](int32_t mb, int level) -> uint32_t {
                if (mb < 0)
                    return 0;
                if (sd->GlobalInfo[mb].mbType == MBTYPE_PCM)
                    return 1;
                if (Skipped(sd, mb))
                    return 0;
                return ((sd->LocalInfo[mb].cbp >> 4) & 3) >= static_cast<uint32_t>(level) ? 1u : 0u;
            };
            if (cabac::Bin(bs, cabac::CTX_CBP_CHROMA + chroma(n.mbAddrA, 1) + 2 * chroma(n.mbAddrB, 1))) {
                const uint32_t two = cabac::Bin(bs, cabac::CTX_CBP_CHROMA + 4 + chroma(n.mbAddrA, 2) + 2 * chroma(n.mbAddrB, 2));
                cbp |= (two ? 2u : 1u) << 4;
            }
        }
        return static_cast<uint8_t>(cbp);
    }

    static void ReadQpDeltaCABAC(SD* sd)
    {
        H264Bitstream* bs = sd->Bitstream;
        const int32_t qpBdOffset = 6 * (sd->BitDepthLuma - 8);
        const uint32_t k = cabac::UnaryCapped(bs, cabac::CTX_MB_QP_DELTA + (sd->LastQPDelta != 0 ? 1 : 0),
                                              cabac::CTX_MB_QP_DELTA + 2, cabac::CTX_MB_QP_DELTA + 3,
                                              static_cast<uint32_t>(2 * (26 + qpBdOffset / 2)));
        const int32_t delta = (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
        if (delta < -(26 + qpBdOffset / 2) || delta > 25 + qpBdOffset / 2)
            throw h264_exception(UMC_ERR_INVALID_STREAM);
        H264MacroblockLocalInfo* local = sd->CurLocalInfo;
        local->qp = static_cast<int8_t>((local->qp + delta + 52 + 2 * qpBdOffset) % (52 + qpBdOffset) - qpBdOffset);
        sd->CurrentQP = local->qp;
        sd->LastQPDelta = delta;
    }

    static uint32_t ReadTransform8x8FlagCABAC(SD* sd)
    {
        const H264NeighbourMBs& n = sd->MBNeighbourhood.mbs;
        auto cond = [sd](int32_t mb) { return (mb >= 0 && (sd->GlobalInfo[mb].mbFlags & MBFLAG_TRANSFORM_8X8)) ? 1u : 0u; };
        return cabac::Bin(sd->Bitstream, cabac::CTX_TRANSFORM_8X8 + cond(n.mbAddrA) + cond(n.mbAddrB));
    }

    // Intra macroblock after its mb_type (CABAC): modes, chroma mode, cbp, qp delta, residual.
    static void DecodeIntraMacroblockCABAC(SD* sd)
    {
        H264MacroblockLocalInfo* local = sd->CurLocalInfo;
        GlobalMbInfo* info = sd->CurMBInfo;
        const int type = info->mbType;
        if (type == MBTYPE_PCM) {
            cabac::Stop(sd->Bitstream);
            DecodePCMMacroblock(sd);
            cabac::Restart(sd->Bitstream);
            return;
        }
        FindNeighbourBlocks(sd);
        int32_t* modes = sd->IntraPredModes + sd->CurrentMBAddr * kIntraModesPerMb;
        if (type == MBTYPE_INTRA) {
            if constexpr (M != 0) {
                if (sd->PPS->transform_8x8_mode_flag && ReadTransform8x8FlagCABAC(sd))
                    info->mbFlags |= MBFLAG_TRANSFORM_8X8;
            }
            if (info->mbFlags & MBFLAG_TRANSFORM_8X8)
                sd->ReadIntraPredModes8x8(modes, sd->ConstrainedIntraPred, &ReadIntraModeCABAC);
            else
                sd->ReadIntraPredModes4x4(modes, sd->ConstrainedIntraPred, &ReadIntraModeCABAC);
        } else {
            for (int i = 0; i < 4; ++i)
                modes[i] = static_cast<int32_t>(sd->Intra16x16Params & 3);
        }
        if constexpr (C == 1 || C == 2)
            local->intraChromaPredMode = static_cast<uint8_t>(ReadChromaModeCABAC(sd));
        sd->ComputeIntraNeighbourAvailability();
        if (type == MBTYPE_INTRA) {
            local->cbp = ReadCodedBlockPatternCABAC(sd);
            if (local->cbp == 0) {
                NoResidual(sd);
                return;
            }
        }
        ReadQpDeltaCABAC(sd);
        ResidualCABAC::DecodeCoefficientsCABAC(sd);
    }

    // The motion data of the neighbouring 4x4 block (bx, by) relative to the current macroblock,
    // for the contexts of ref_idx and mvd: -1 for a block outside the picture or slice.
    static int32_t NeighbourMb(const SD* sd, int bx, int by, int& blk)
    {
        const H264BlockLocation at = sd->LumaNeighbourBlock(bx, by);
        blk = at.block;
        return at.mbAddr;
    }

    // A block predicted in direct mode (B_Skip, B_Direct_16x16, B_Direct_8x8).
    static bool DirectBlock(const SD* sd, int32_t mb, int blk)
    {
        if (sd->SliceType != BPREDSLICE)
            return false;
        const GlobalMbInfo& g = sd->GlobalInfo[mb];
        if (g.mbType == MBTYPE_DIRECT || (g.mbFlags & MBFLAG_SKIPPED))
            return true;
        const int k = ((blk >> 3) << 1) | ((blk & 3) >> 1);
        return g.mbType == MBTYPE_INTER_8x8 && sd->LocalInfo[mb].partDirection[k] == 3;
    }

    static int8_t ReadRefIdxCABAC(SD* sd, int list, int x, int y)
    {
        const int32_t refs = ActiveRefs(sd, list);
        if (refs <= 1)
            return 0;
        auto cond = [sd, list](int bx, int by) -> uint32_t {
            int blk;
            const int32_t mb = NeighbourMb(sd, bx, by, blk);
            if (mb < 0 || Skipped(sd, mb) || IsIntraMbType(sd->GlobalInfo[mb].mbType) || DirectBlock(sd, mb, blk))
                return 0;
            // A frame macroblock sees a field neighbour's indices halved (two fields per frame).
            const int32_t zero = (!sd->IsFieldMacroblock(sd->CurrentMBAddr) && sd->IsFieldMacroblock(mb)) ? 1 : 0;
            return sd->RefIdx[list][16 * mb + blk] > zero ? 1u : 0u;
        };
        const uint32_t inc = cond(x - 1, y) + 2 * cond(x, y - 1);
        const uint32_t r = cabac::UnaryCapped(sd->Bitstream, cabac::CTX_REF_IDX + inc, cabac::CTX_REF_IDX + 4,
                                              cabac::CTX_REF_IDX + 5, 32);
        if (r >= static_cast<uint32_t>(refs))
            throw h264_exception(UMC_ERR_INVALID_STREAM);
        return static_cast<int8_t>(r);
    }

    static int32_t ReadMvdComponentCABAC(SD* sd, int list, int x, int y, int comp)
    {
        auto absOf = [sd, list, comp](int bx, int by) -> int32_t {
            int blk;
            const int32_t mb = NeighbourMb(sd, bx, by, blk);
            if (mb < 0 || !sd->MVDs[list])
                return 0;
            const MotionVector d = sd->MVDs[list][16 * mb + blk];
            if (!comp)
                return std::abs(d.mvx);
            // Vertical differences between frame and field macroblocks count in the current one's rows.
            const bool curField = sd->IsFieldMacroblock(sd->CurrentMBAddr);
            const bool nField = sd->IsFieldMacroblock(mb);
            const int32_t v = std::abs(d.mvy);
            return curField == nField ? v : (curField ? v / 2 : v * 2);
        };
        const int32_t sum = absOf(x - 1, y) + absOf(x, y - 1);
        const uint32_t base = comp ? cabac::CTX_MVD_Y : cabac::CTX_MVD_X;
        H264Bitstream* bs = sd->Bitstream;
        if (!cabac::Bin(bs, base + (sum < 3 ? 0 : (sum > 32 ? 2 : 1))))
            return 0;
        int32_t prefix = 1;
        static constexpr uint32_t kInc[9] = {0, 3, 4, 5, 6, 6, 6, 6, 6};
        while (prefix < 9 && cabac::Bin(bs, base + kInc[prefix]))
            ++prefix;
        int32_t value = prefix;
        if (prefix == 9)
            value += static_cast<int32_t>(cabac::ExpGolombBypass(bs, 3));
        return cabac::Bypass(bs) ? -value : value;
    }

    // Reads one partition's mvd (CABAC) and completes its vector.
    static void ReadPartitionVectorCABAC(SD* sd, int list, int x, int y, int w, int h, int shape)
    {
        const int32_t dx = ReadMvdComponentCABAC(sd, list, x, y, 0);
        const int32_t dy = ReadMvdComponentCABAC(sd, list, x, y, 1);
        StorePartitionVector(sd, list, x, y, w, h, shape, dx, dy);
    }

    static void DecodeMacroblock_PSlice_CABAC(SD* sd)
    {
        StartMacroblock(sd);
        H264Bitstream* bs = sd->Bitstream;
        if (ReadSkipCABAC(sd, cabac::CTX_MB_SKIP_P)) {
            DecodeSkippedMacroblock(sd);
            return;
        }
        GlobalMbInfo* info = sd->CurMBInfo;
        if (cabac::Bin(bs, cabac::CTX_MB_TYPE_P)) {
            ReadIntraMbTypeCABAC(sd, cabac::CTX_MB_TYPE_P_INTRA, false);
            DecodeIntraMacroblockCABAC(sd);
            return;
        }
        if (!cabac::Bin(bs, cabac::CTX_MB_TYPE_P + 1))
            info->mbType = cabac::Bin(bs, cabac::CTX_MB_TYPE_P + 2) ? MBTYPE_INTER_8x8 : MBTYPE_FORWARD;
        else
            info->mbType = cabac::Bin(bs, cabac::CTX_MB_TYPE_P + 3) ? MBTYPE_INTER_16x8 : MBTYPE_INTER_8x16;
        int parts[4][6];
        int partCount = 0;
        PartitionsOf(info->mbType, 0, 0, parts, partCount);
        if (info->mbType == MBTYPE_INTER_8x8) {
            for (int k = 0; k < 4; ++k) {
                uint32_t sub;
                if (cabac::Bin(bs, cabac::CTX_SUB_MB_TYPE_P))
                    sub = 0;
                else if (!cabac::Bin(bs, cabac::CTX_SUB_MB_TYPE_P + 1))
                    sub = 1;
                else
                    sub = cabac::Bin(bs, cabac::CTX_SUB_MB_TYPE_P + 2) ? 2 : 3;
                info->subMbType[k] = static_cast<uint8_t>(sub + 1);
            }
        }
        ReadMotion(sd, parts, partCount, &ReadRefIdxCABAC, &ReadPartitionVectorCABAC);
        DecodeInterResidualCABAC(sd);
    }

    // Partitions of a 16x16, 16x8 or 8x16 macroblock: x, y, w, h, direction, vector shape.
    static void PartitionsOf(int mbType, int dir0, int dir1, int (&parts)[4][6], int& count)
    {
        count = 0;
        auto add = [&](int x, int y, int w, int h, int dir, int shape) {
            int p[6] = {x, y, w, h, dir, shape};
            std::copy(p, p + 6, parts[count++]);
        };
        if (mbType == MBTYPE_INTER_16x8) {
            add(0, 0, 4, 2, dir0, 1);
            add(0, 2, 4, 2, dir1, 2);
        } else if (mbType == MBTYPE_INTER_8x16) {
            add(0, 0, 2, 4, dir0, 3);
            add(2, 0, 2, 4, dir1, 4);
        } else if (mbType != MBTYPE_INTER_8x8 && mbType != MBTYPE_DIRECT) {
            add(0, 0, 4, 4, dir0, 0);
        }
    }

    using RefReader = int8_t (*)(SD* sd, int list, int x, int y);
    using VectorReader = void (*)(SD* sd, int list, int x, int y, int w, int h, int shape);
    static int8_t ReadRefIdxCAVLC(SD* sd, int list, int, int) { return ReadRefIdx(sd, list); }

    // ref_idx of both lists, then the vectors of both lists, in partition order (B slices; P
    // slices read list 0 only). Direct 8x8 blocks have no motion syntax.
    static void ReadMotion(SD* sd, const int (&parts)[4][6], int partCount, RefReader readRef, VectorReader readVector)
    {
        GlobalMbInfo* info = sd->CurMBInfo;
        H264MacroblockLocalInfo* local = sd->CurLocalInfo;
        const bool split = info->mbType == MBTYPE_INTER_8x8;
        const bool bSlice = sd->SliceType == BPREDSLICE;
        auto uses = [](int dir, int list) { return dir == 2 || dir == list; };
        auto dirOf8x8 = [&](int k) { return bSlice ? static_cast<int>(local->partDirection[k]) : 0; };
        for (int list = 0; list < (bSlice ? 2 : 1); ++list) {
            if (split) {
                for (int k = 0; k < 4; ++k)
                    if (dirOf8x8(k) != 3 && uses(dirOf8x8(k), list))
                        SetRefIdx(sd, list, 2 * (k & 1), k & 2, 2, 2, readRef(sd, list, 2 * (k & 1), k & 2));
            } else {
                for (int i = 0; i < partCount; ++i)
                    if (uses(parts[i][4], list))
                        SetRefIdx(sd, list, parts[i][0], parts[i][1], parts[i][2], parts[i][3],
                                  readRef(sd, list, parts[i][0], parts[i][1]));
            }
        }
        for (int list = 0; list < (bSlice ? 2 : 1); ++list) {
            if (split) {
                for (int k = 0; k < 4; ++k) {
                    if (dirOf8x8(k) == 3 || !uses(dirOf8x8(k), list))
                        continue;
                    int count, w, h;
                    SubPartitions(info->subMbType[k], count, w, h);
                    for (int i = 0; i < count; ++i)
                        readVector(sd, list, 2 * (k & 1) + (w == 1 ? (i & 1) : 0),
                                   (k & 2) + (h == 1 ? (w == 1 ? i >> 1 : i) : 0), w, h, 0);
                }
            } else {
                for (int i = 0; i < partCount; ++i)
                    if (uses(parts[i][4], list))
                        readVector(sd, list, parts[i][0], parts[i][1], parts[i][2], parts[i][3], parts[i][5]);
            }
        }
    }

    // coded_block_pattern, transform_size_8x8_flag, mb_qp_delta and residual of an inter macroblock (CABAC).
    static void DecodeInterResidualCABAC(SD* sd)
    {
        H264MacroblockLocalInfo* local = sd->CurLocalInfo;
        GlobalMbInfo* info = sd->CurMBInfo;
        local->cbp = ReadCodedBlockPatternCABAC(sd);
        if constexpr (M != 0) {
            bool whole8x8 = info->mbType != MBTYPE_DIRECT || sd->Direct8x8Inference;
            if (info->mbType == MBTYPE_INTER_8x8)
                for (int k = 0; k < 4; ++k)
                    whole8x8 = whole8x8 && (info->subMbType[k] == 1 || (info->subMbType[k] == 0 && sd->Direct8x8Inference));
            if ((local->cbp & 15) && sd->PPS->transform_8x8_mode_flag && whole8x8 && ReadTransform8x8FlagCABAC(sd))
                info->mbFlags |= MBFLAG_TRANSFORM_8X8;
        }
        if (local->cbp == 0) {
            NoResidual(sd);
            return;
        }
        ReadQpDeltaCABAC(sd);
        FindNeighbourBlocks(sd);
        ResidualCABAC::DecodeCoefficientsCABAC(sd);
    }

    static void DecodeMacroblock_BSlice_CABAC(SD* sd)
    {
        StartMacroblock(sd);
        H264Bitstream* bs = sd->Bitstream;
        GlobalMbInfo* info = sd->CurMBInfo;
        if (ReadSkipCABAC(sd, cabac::CTX_MB_SKIP_B)) {
            info->mbType = MBTYPE_SKIPPED;
            info->mbFlags |= MBFLAG_SKIPPED;
            std::memset(sd->CurCoeffCounts, 0, kCoeffCountsPerMb);
            sd->LastQPDelta = 0;
            DeriveDirect(sd, 0xF);
            return;
        }
        const H264NeighbourMBs& n = sd->MBNeighbourhood.mbs;
        auto cond = [sd](int32_t mb) {
            return (mb >= 0 && !Skipped(sd, mb) && sd->GlobalInfo[mb].mbType != MBTYPE_DIRECT) ? 1u : 0u;
        };
        uint32_t code;
        if (!cabac::Bin(bs, cabac::CTX_MB_TYPE_B + cond(n.mbAddrA) + cond(n.mbAddrB))) {
            code = 0;
        } else if (!cabac::Bin(bs, cabac::CTX_MB_TYPE_B + 3)) {
            code = 1 + cabac::Bin(bs, cabac::CTX_MB_TYPE_B + 5);
        } else {
            uint32_t bits = cabac::Bin(bs, cabac::CTX_MB_TYPE_B + 4) << 3;
            bits |= cabac::Bin(bs, cabac::CTX_MB_TYPE_B + 5) << 2;
            bits |= cabac::Bin(bs, cabac::CTX_MB_TYPE_B + 5) << 1;
            bits |= cabac::Bin(bs, cabac::CTX_MB_TYPE_B + 5);
            if (bits < 8) {
                code = bits + 3;
            } else if (bits == 13) {
                ReadIntraMbTypeCABAC(sd, cabac::CTX_MB_TYPE_B_INTRA, false);
                DecodeIntraMacroblockCABAC(sd);
                return;
            } else if (bits == 14) {
                code = 11;
            } else if (bits == 15) {
                code = 22;
            } else {
                code = ((bits << 1) | cabac::Bin(bs, cabac::CTX_MB_TYPE_B + 5)) - 4;
            }
        }
        H264MacroblockLocalInfo* local = sd->CurLocalInfo;
        static constexpr uint8_t kPairs[9][2] = {{0, 0}, {1, 1}, {0, 1}, {1, 0}, {0, 2}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
        int parts[4][6];
        int partCount = 0;
        if (code == 0) {
            info->mbType = MBTYPE_DIRECT;
            DeriveDirect(sd, 0xF);
        } else if (code <= 3) {
            info->mbType = code == 1 ? MBTYPE_FORWARD : (code == 2 ? MBTYPE_BACKWARD : MBTYPE_BIDIR);
            PartitionsOf(info->mbType, static_cast<int>(code) - 1, 0, parts, partCount);
        } else if (code <= 21) {
            info->mbType = (code & 1) == 0 ? MBTYPE_INTER_16x8 : MBTYPE_INTER_8x16;
            local->partDirection[0] = kPairs[(code - 4) / 2][0];
            local->partDirection[1] = kPairs[(code - 4) / 2][1];
            PartitionsOf(info->mbType, local->partDirection[0], local->partDirection[1], parts, partCount);
        } else {
            info->mbType = MBTYPE_INTER_8x8;
            uint32_t subs[4];
            for (uint32_t& sub : subs) {
                if (!cabac::Bin(bs, cabac::CTX_SUB_MB_TYPE_B)) {
                    sub = 0;
                } else if (!cabac::Bin(bs, cabac::CTX_SUB_MB_TYPE_B + 1)) {
                    sub = 1 + cabac::Bin(bs, cabac::CTX_SUB_MB_TYPE_B + 3);
                } else {
                    sub = 3;
                    if (cabac::Bin(bs, cabac::CTX_SUB_MB_TYPE_B + 2)) {
                        if (cabac::Bin(bs, cabac::CTX_SUB_MB_TYPE_B + 3)) {
                            sub = 11 + cabac::Bin(bs, cabac::CTX_SUB_MB_TYPE_B + 3);
                        } else {
                            sub = 7;
                            sub += 2 * cabac::Bin(bs, cabac::CTX_SUB_MB_TYPE_B + 3);
                            sub += cabac::Bin(bs, cabac::CTX_SUB_MB_TYPE_B + 3);
                        }
                    } else {
                        sub += 2 * cabac::Bin(bs, cabac::CTX_SUB_MB_TYPE_B + 3);
                        sub += cabac::Bin(bs, cabac::CTX_SUB_MB_TYPE_B + 3);
                    }
                }
            }
            SetBSubMbTypes(sd, subs);
        }
        ReadMotion(sd, parts, partCount, &ReadRefIdxCABAC, &ReadPartitionVectorCABAC);
        DecodeInterResidualCABAC(sd);
    }

    static void DecodeMacroblock_ISlice_CABAC(SD* sd)
    {
        StartMacroblock(sd);
        if (sd->IsMBAFF && !(sd->CurrentMBAddr & 1))
            ReadFieldFlagCABAC(sd);
        ReadIntraMbTypeCABAC(sd, cabac::CTX_MB_TYPE_I, true);
        DecodeIntraMacroblockCABAC(sd);
    }

    // P slices: a run of skipped macroblocks, or a coded macroblock (intra or predicted from list 0).
    static void DecodeMacroblock_PSlice_CAVLC(SD* sd)
    {
        // SkipRunLeft: 0 a run precedes this macroblock, n > 0 skipped macroblocks left in the run,
        // -1 the run is over and this macroblock is coded.
        if (sd->SkipRunLeft == 0) {
            const int32_t run = sd->ReadMBSkipRunCAVLC();
            sd->SkipRunLeft = run > 0 ? run : -1;
        }
        if (sd->SkipRunLeft > 0) {
            sd->SkipRunLeft = sd->SkipRunLeft > 1 ? sd->SkipRunLeft - 1 : -1;
            StartMacroblock(sd, FieldFlag::kCavlcSkipped);
            DecodeSkippedMacroblock(sd);
            return;
        }
        sd->SkipRunLeft = 0;
        StartMacroblock(sd, FieldFlag::kCavlcCoded);
        const uint32_t code = sd->Bitstream->GetVLCElementU();
        if (code >= 5) {
            sd->ApplyIntraMbType(code - 5);
            DecodeIntraMacroblockCAVLC(sd);
            return;
        }
        static constexpr int8_t kTypes[5] = {MBTYPE_FORWARD, MBTYPE_INTER_16x8, MBTYPE_INTER_8x16, MBTYPE_INTER_8x8,
                                             MBTYPE_INTER_8x8_REF0};
        sd->CurMBInfo->mbType = kTypes[code];
        DecodeInterPredictionCAVLC(sd);
        DecodeInterResidualCAVLC(sd);
    }

    static void DecodeSkippedMacroblock(SD* sd)
    {
        sd->CurMBInfo->mbType = MBTYPE_SKIPPED;
        sd->CurMBInfo->mbFlags |= MBFLAG_SKIPPED;
        std::memset(sd->CurCoeffCounts, 0, kCoeffCountsPerMb);
        sd->LastQPDelta = 0;
        const MotionVector mv = sd->PredictSkipMotionVector();
        std::memset(sd->CurRefIdx[0], 0, 16);
        // Through a local pointer: the byte stores above may alias the decoder's fields. A row of
        // four vectors at a time: the record's line is usually not cached yet.
        MotionVector* mvs = sd->CurMV[0];
        const MotionVector row[4] = {mv, mv, mv, mv};
        for (int r = 0; r < 4; ++r)
            std::memcpy(mvs + 4 * r, row, sizeof row);
    }

    // The entries of a list the current macroblock refers to: a field macroblock of an MBAFF frame
    // sees each frame entry as two fields (so it codes ref_idx even with one active entry).
    static int32_t ActiveRefs(const SD* sd, int list)
    {
        const int32_t n = static_cast<int32_t>(list ? sd->SliceHeader->num_ref_idx_l1_active
                                                    : sd->SliceHeader->num_ref_idx_l0_active);
        return sd->IsFieldMacroblock(sd->CurrentMBAddr) ? 2 * n : n;
    }

    static int8_t ReadRefIdx(SD* sd, int list)
    {
        const int32_t refs = ActiveRefs(sd, list);
        if (refs <= 1)
            return 0;
        const uint32_t r = refs == 2 ? 1u - sd->Bitstream->Get1Bit() : sd->Bitstream->GetVLCElementU();
        if (r >= static_cast<uint32_t>(refs))
            throw h264_exception(UMC_ERR_INVALID_STREAM);
        return static_cast<int8_t>(r);
    }

    // Reads one mvd of a list and completes the partition's vector from its prediction.
    static void ReadPartitionVector(SD* sd, int list, int x, int y, int w, int h, int shape)
    {
        const int32_t dx = sd->Bitstream->GetVLCElementS();
        const int32_t dy = sd->Bitstream->GetVLCElementS();
        StorePartitionVector(sd, list, x, y, w, h, shape, dx, dy);
    }

    // Completes a partition's vector from its prediction and the mvd (dx, dy).
    static void StorePartitionVector(SD* sd, int list, int x, int y, int w, int h, int shape, int32_t dx, int32_t dy)
    {
        const int8_t ref = sd->CurRefIdx[list][4 * y + x];
        const MotionVector mvp = sd->PredictMotionVector(list, x, y, w, ref, shape);
        const int32_t mx = mvp.mvx + dx;
        const int32_t my = mvp.mvy + dy;
        if (mx < -32768 || mx > 32767 || my < -32768 || my > 32767)
            throw h264_exception(UMC_ERR_INVALID_STREAM);
        const MotionVector mv{static_cast<int16_t>(mx), static_cast<int16_t>(my)};
        const MotionVector mvd{static_cast<int16_t>(std::clamp(dx, -32768, 32767)),
                               static_cast<int16_t>(std::clamp(dy, -32768, 32767))};
        // Through local pointers: the stores may alias the decoder's fields.
        MotionVector* const mvs = sd->CurMV[list];
        MotionVector* const mvds = sd->CurMVD[list];
        FillBlocks(mvs, x, y, w, h, mv);
        if (mvds)
            FillBlocks(mvds, x, y, w, h, mvd);
    }

    static void SetRefIdx(SD* sd, int list, int x, int y, int w, int h, int8_t ref)
    {
        FillBlocks(sd->CurRefIdx[list], x, y, w, h, ref);
    }

    // Writes v into the four 4x4 blocks of an 8x8 block whose first block is `first`.
    template <typename T>
    static void Fill8x8(T* records, int first, T v)
    {
        const T pair[2] = {v, v};
        std::memcpy(records + first, pair, sizeof pair);
        std::memcpy(records + first + 4, pair, sizeof pair);
    }

    // Writes v into the w x h 4x4 blocks at (x, y) of a macroblock's records (raster order).
    template <typename T>
    static void FillBlocks(T* records, int x, int y, int w, int h, T v)
    {
        for (int yy = y; yy < y + h; ++yy)
            for (int xx = x; xx < x + w; ++xx)
                records[4 * yy + xx] = v;
    }

    // Sub-partitions of an 8x8 block by its subMbType code: count, width and height in 4x4 blocks.
    static void SubPartitions(int code, int& count, int& w, int& h)
    {
        count = code == 1 ? 1 : (code == 4 ? 4 : 2);
        w = (code == 1 || code == 2) ? 2 : 1;
        h = (code == 1 || code == 3) ? 2 : 1;
    }

    // ref_idx and mvd of list 0 for every partition, each vector completed as soon as it is read.
    static void DecodeInterPredictionCAVLC(SD* sd)
    {
        GlobalMbInfo* info = sd->CurMBInfo;
        switch (info->mbType) {
        case MBTYPE_FORWARD:
            SetRefIdx(sd, 0, 0, 0, 4, 4, ReadRefIdx(sd, 0));
            ReadPartitionVector(sd, 0, 0, 0, 4, 4, 0);
            break;
        case MBTYPE_INTER_16x8: {
            const int8_t r0 = ReadRefIdx(sd, 0);
            const int8_t r1 = ReadRefIdx(sd, 0);
            SetRefIdx(sd, 0, 0, 0, 4, 2, r0);
            SetRefIdx(sd, 0, 0, 2, 4, 2, r1);
            ReadPartitionVector(sd, 0, 0, 0, 4, 2, 1);
            ReadPartitionVector(sd, 0, 0, 2, 4, 2, 2);
            break;
        }
        case MBTYPE_INTER_8x16: {
            const int8_t r0 = ReadRefIdx(sd, 0);
            const int8_t r1 = ReadRefIdx(sd, 0);
            SetRefIdx(sd, 0, 0, 0, 2, 4, r0);
            SetRefIdx(sd, 0, 2, 0, 2, 4, r1);
            ReadPartitionVector(sd, 0, 0, 0, 2, 4, 3);
            ReadPartitionVector(sd, 0, 2, 0, 2, 4, 4);
            break;
        }
        default: {
            for (int k = 0; k < 4; ++k) {
                const uint32_t sub = sd->Bitstream->GetVLCElementU();
                if (sub > 3)
                    throw h264_exception(UMC_ERR_INVALID_STREAM);
                info->subMbType[k] = static_cast<uint8_t>(sub + 1);
            }
            for (int k = 0; k < 4; ++k)
                SetRefIdx(sd, 0, 2 * (k & 1), k & 2, 2, 2, info->mbType == MBTYPE_INTER_8x8 ? ReadRefIdx(sd, 0) : 0);
            for (int k = 0; k < 4; ++k) {
                int count, w, h;
                SubPartitions(info->subMbType[k], count, w, h);
                for (int i = 0; i < count; ++i)
                    ReadPartitionVector(sd, 0, 2 * (k & 1) + (w == 1 ? (i & 1) : 0),
                                        (k & 2) + (h == 1 ? (w == 1 ? i >> 1 : i) : 0), w, h, 0);
            }
            break;
        }
        }
    }

    // coded_block_pattern, transform_size_8x8_flag, mb_qp_delta and residual of an inter macroblock.
    static void DecodeInterResidualCAVLC(SD* sd)
    {
        H264MacroblockLocalInfo* local = sd->CurLocalInfo;
        GlobalMbInfo* info = sd->CurMBInfo;
        local->cbp = static_cast<uint8_t>(sd->ReadCodedBlockPatternCAVLC(C));
        if constexpr (M != 0) {
            // No partition smaller than 8x8 (direct ones only with 8x8 inference).
            bool whole8x8 = info->mbType != MBTYPE_DIRECT || sd->Direct8x8Inference;
            if (info->mbType == MBTYPE_INTER_8x8 || info->mbType == MBTYPE_INTER_8x8_REF0)
                for (int k = 0; k < 4; ++k)
                    whole8x8 = whole8x8 && (info->subMbType[k] == 1 || (info->subMbType[k] == 0 && sd->Direct8x8Inference));
            if ((local->cbp & 15) && sd->PPS->transform_8x8_mode_flag && whole8x8 && sd->Bitstream->Get1Bit())
                info->mbFlags |= MBFLAG_TRANSFORM_8X8;
        }
        if (local->cbp == 0) {
            NoResidual(sd);
            return;
        }
        ReadQpDelta(sd);
        FindNeighbourBlocks(sd);
        if (info->mbFlags & MBFLAG_TRANSFORM_8X8)
            CAVLC::DecodeCoefficients8x8(sd);
        else
            CAVLC::DecodeCoefficients4x4(sd, 16);
    }
    // B slices: skip runs of B_Skip, direct, single-list and bi-predicted partitions.
    static void DecodeMacroblock_BSlice_CAVLC(SD* sd)
    {
        if (sd->SkipRunLeft == 0) {
            const int32_t run = sd->ReadMBSkipRunCAVLC();
            sd->SkipRunLeft = run > 0 ? run : -1;
        }
        GlobalMbInfo* info = sd->CurMBInfo;
        if (sd->SkipRunLeft > 0) {
            sd->SkipRunLeft = sd->SkipRunLeft > 1 ? sd->SkipRunLeft - 1 : -1;
            StartMacroblock(sd, FieldFlag::kCavlcSkipped);
            info->mbType = MBTYPE_SKIPPED;
            info->mbFlags |= MBFLAG_SKIPPED;
            std::memset(sd->CurCoeffCounts, 0, kCoeffCountsPerMb);
            sd->LastQPDelta = 0;
            DeriveDirect(sd, 0xF);
            return;
        }
        sd->SkipRunLeft = 0;
        StartMacroblock(sd, FieldFlag::kCavlcCoded);
        const uint32_t code = sd->Bitstream->GetVLCElementU();
        if (code >= 23) {
            sd->ApplyIntraMbType(code - 23);
            DecodeIntraMacroblockCAVLC(sd);
            return;
        }
        H264MacroblockLocalInfo* local = sd->CurLocalInfo;
        // Prediction directions of the two partitions of 16x8 / 8x16 types (0 L0, 1 L1, 2 both).
        static constexpr uint8_t kPairs[9][2] = {{0, 0}, {1, 1}, {0, 1}, {1, 0}, {0, 2}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
        // Partitions: x, y, w, h, direction, vector prediction shape.
        int parts[4][6];
        int partCount = 0;
        if (code == 0) {
            info->mbType = MBTYPE_DIRECT;
            DeriveDirect(sd, 0xF);
        } else if (code <= 3) {
            info->mbType = code == 1 ? MBTYPE_FORWARD : (code == 2 ? MBTYPE_BACKWARD : MBTYPE_BIDIR);
            const int dir = static_cast<int>(code) - 1;
            int p[6] = {0, 0, 4, 4, dir, 0};
            std::copy(p, p + 6, parts[partCount++]);
        } else if (code <= 21) {
            const bool horizontal = (code & 1) == 0; // 16x8
            info->mbType = horizontal ? MBTYPE_INTER_16x8 : MBTYPE_INTER_8x16;
            for (int i = 0; i < 2; ++i) {
                const int dir = kPairs[(code - 4) / 2][i];
                local->partDirection[i] = static_cast<uint8_t>(dir);
                int p[6] = {horizontal ? 0 : 2 * i, horizontal ? 2 * i : 0, horizontal ? 4 : 2, horizontal ? 2 : 4, dir,
                            horizontal ? 1 + i : 3 + i};
                std::copy(p, p + 6, parts[partCount++]);
            }
        } else {
            info->mbType = MBTYPE_INTER_8x8;
            uint32_t subs[4];
            for (uint32_t& sub : subs) {
                sub = sd->Bitstream->GetVLCElementU();
                if (sub > 12)
                    throw h264_exception(UMC_ERR_INVALID_STREAM);
            }
            SetBSubMbTypes(sd, subs);
        }
        ReadMotion(sd, parts, partCount, &ReadRefIdxCAVLC, &ReadPartitionVector);
        DecodeInterResidualCAVLC(sd);
    }

    // The four sub_mb_type values (0..12) of a B_8x8 macroblock, however they were read: shape
    // code and direction of each 8x8 block (3: direct), then the direct blocks' prediction.
    static void SetBSubMbTypes(SD* sd, const uint32_t (&subs)[4])
    {
        static constexpr uint8_t kSub[13][2] = {{0, 3}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {3, 0}, {2, 1},
                                                {3, 1}, {2, 2}, {3, 2}, {4, 0}, {4, 1}, {4, 2}};
        GlobalMbInfo* info = sd->CurMBInfo;
        H264MacroblockLocalInfo* local = sd->CurLocalInfo;
        int direct = 0;
        for (int k = 0; k < 4; ++k) {
            info->subMbType[k] = kSub[subs[k]][0];
            local->partDirection[k] = kSub[subs[k]][1];
            if (kSub[subs[k]][1] == 3)
                direct |= 1 << k;
        }
        if (direct)
            DeriveDirect(sd, direct);
    }

    static void DeriveDirect(SD* sd, int mask)
    {
        if (sd->DirectSpatialMvPred)
            DeriveSpatialDirect(sd, mask);
        else
            DeriveTemporalDirect(sd, mask);
    }

    // The co-located picture (list 1 entry 0): a frame (MBAFF or not) or a field pair.
    static H264DecoderFrame* ColocatedPicture(SD* sd)
    {
        H264DecoderFrame* col = sd->RefPicLists[1] ? sd->RefPicLists[1][0] : nullptr;
        const H264DecoderFrame* frame = sd->Frame;
        if (!col || !col->mbRefIdx[0] || !col->mbRefIdx[1] || !col->mbMotionVectors[0] || !col->mbMotionVectors[1] ||
            !col->globalMbInfo || col->lumaSize.width != frame->lumaSize.width ||
            col->lumaSize.height != frame->lumaSize.height || (F && !sd->RefPicListFlags[1]))
            throw h264_exception(UMC_ERR_INVALID_STREAM);
        // Pairs need an even number of macroblock rows (a damaged stream may bring an MBAFF
        // picture into a sequence of single frames).
        if (col->structureForDec == 3 && (sd->HeightMBs & 1))
            throw h264_exception(UMC_ERR_INVALID_STREAM);
        return col;
    }

    // Where the co-located block of 4x4 block blk lies: 16 x macroblock + block in the co-located
    // picture's arrays, and how its vertical vector component converts (-1 field to frame: doubled,
    // 1 frame to field: halved, 0 as it is). A field picture keeps its macroblocks in the frame's
    // arrays, the bottom field's after the top field's; an MBAFF frame keeps them pair by pair (top
    // then bottom macroblock), whose field pairs hold the top field's rows first.
    struct ColocatedBlock {
        int32_t index;
        int verticalScale;
    };
    static ColocatedBlock LocateColocated(const SD* sd, const H264DecoderFrame* col, int blk)
    {
        const int xCol = blk & 3;
        const int yCol = 4 * (blk >> 2);
        const int32_t addr = sd->CurrentMBAddr;
        const int32_t w = sd->WidthMBs;
        const int32_t fieldMbs = w * (sd->HeightMBs / 2);
        const bool colField = col->structureForDec < 2;
        const bool colMbaff = col->structureForDec == 3;
        const GlobalMbInfo* colInfo = col->RecordsOfPlane(sd->RecordPlane).globalInfo;
        auto fieldPairAt = [colInfo](int32_t pairTop) { return (colInfo[pairTop].mbFlags & MBFLAG_FIELD) != 0; };
        if constexpr (F) {
            const int32_t a = addr - (sd->IsBottomField ? fieldMbs : 0);
            if (colField) {
                const int colParity = GetRefFieldParity(sd->RefPicListFlags[1], 0) & 1;
                return {16 * (a + (colParity ? fieldMbs : 0)) + blk, 0};
            }
            if (colMbaff) {
                // The pair at the field macroblock's place: its macroblock of this parity, or the
                // frame macroblock holding the block's rows.
                if (fieldPairAt(2 * a))
                    return {16 * (2 * a + static_cast<int32_t>(sd->IsBottomField)) + blk, 0};
                return {16 * (2 * a + yCol / 8) + (2 * yCol) % 16 + xCol, 1};
            }
            const int32_t mb = 2 * w * (a / w) + a % w + w * (yCol / 8);
            return {16 * mb + (2 * yCol) % 16 + xCol, 1};
        } else {
            // The current macroblock as a frame row mby (MBAFF: pair row x 2 + bottom) and column.
            const int32_t mbx = sd->MBX;
            const int32_t mby = sd->MBY;
            const bool fieldMb = sd->IsFieldMacroblock(sd->CurrentMBAddr);
            // A frame macroblock over a field pair takes the field nearer in order, the bottom one on a tie.
            auto nearerBottom = [sd, col]() {
                const int32_t cur = std::min(sd->Frame->poc[0], sd->Frame->poc[1]);
                const int topIndex = col->bottomFieldFlag[0] == 0 ? 0 : 1;
                return std::abs(cur - col->poc[topIndex]) >= std::abs(cur - col->poc[1 - topIndex]);
            };
            if (colField) {
                const bool bottom = fieldMb ? (addr & 1) != 0 : nearerBottom();
                const int32_t mb = w * (mby / 2) + mbx + (bottom ? fieldMbs : 0);
                if (fieldMb)
                    return {16 * mb + blk, 0};
                return {16 * mb + 8 * (mby % 2) + 4 * (yCol / 8) + xCol, -1};
            }
            auto frameMbAt = [colMbaff, w, mbx](int32_t row) {
                return colMbaff ? 2 * (w * (row / 2) + mbx) + (row & 1) : w * row + mbx;
            };
            const int32_t pairTop = 2 * (w * (mby / 2) + mbx);
            const bool colFieldPair = colMbaff && fieldPairAt(pairTop);
            if (fieldMb == colFieldPair)
                return {16 * (colFieldPair ? pairTop + (addr & 1) : frameMbAt(mby)) + blk, 0};
            if (fieldMb)
                return {16 * frameMbAt(2 * (mby / 2) + yCol / 8) + (2 * yCol) % 16 + xCol, 1};
            return {16 * (pairTop + (nearerBottom() ? 1 : 0)) + 8 * (mby % 2) + 4 * (yCol / 8) + xCol, -1};
        }
    }
    // The corner 4x4 block of each 8x8 block, which stands for all four under 8x8 inference.
    static constexpr int kCorners[4] = {0, 3, 12, 15};
    static ColocatedBlock LocateColocated(const SD* sd, const H264DecoderFrame* col, int k, int blk)
    {
        return LocateColocated(sd, col, sd->Direct8x8Inference ? kCorners[k] : blk);
    }

    // Index into the current list 0 of the picture the co-located block referred to (entry colRef
    // of the co-located slice's list colList): in a field picture or a field macroblock the field
    // the co-located block referred to, or of a frame reference the field of the current parity; 0
    // when the list does not hold it.
    static int ColocatedRefIdxL0(const SD* sd, H264DecoderFrame* col, int32_t colMb, int colList, int colRef)
    {
        const H264DecoderFrame::H264DecoderRefPicList* lists =
            col->GetRefPicList(col->RecordsOfPlane(sd->RecordPlane).globalInfo[colMb].sliceNumber, colList);
        // A field macroblock of an MBAFF frame refers to fields of its frame list.
        const bool colFieldMb =
            col->structureForDec == 3 && (col->RecordsOfPlane(sd->RecordPlane).globalInfo[colMb].mbFlags & MBFLAG_FIELD);
        const int colEntry = colFieldMb ? colRef >> 1 : colRef;
        if (!lists || colRef < 0 || colEntry >= MAX_NUM_REF_IDX)
            return 0;
        const H264DecoderFrame* target = lists->refPicList[colList][colEntry];
        // The parity of the referred field; -1 for a frame.
        int colParity = -1;
        if (col->structureForDec < 2)
            colParity = GetRefFieldParity(lists->flags[colList], colRef) & 1;
        else if (colFieldMb)
            colParity = (colMb & 1) ^ (colRef & 1);
        const int32_t refs = static_cast<int32_t>(sd->SliceHeader->num_ref_idx_l0_active);
        if constexpr (F) {
            const int parity = colParity >= 0 ? colParity : static_cast<int>(sd->IsBottomField);
            for (int r = 0; target && r < refs && r < MAX_NUM_REF_IDX && sd->RefPicLists[0][r]; ++r)
                if (sd->RefPicLists[0][r] == target && (GetRefFieldParity(sd->RefPicListFlags[0], r) & 1) == parity)
                    return r;
            return 0;
        }
        int r = 0;
        while (r < refs && r < MAX_NUM_REF_IDX && sd->RefPicLists[0][r] && sd->RefPicLists[0][r] != target)
            ++r;
        if (!target || r >= refs || r >= MAX_NUM_REF_IDX || !sd->RefPicLists[0][r])
            return 0;
        if (!sd->IsFieldMacroblock(sd->CurrentMBAddr))
            return r;
        const int own = sd->CurrentMBAddr & 1;
        return 2 * r + ((colParity >= 0 ? colParity : own) != own ? 1 : 0);
    }

    // The temporal direct scale of list 0 entry refL0 against list 1 entry 0: in a field macroblock
    // of an MBAFF frame from the order counts of its own field and of the fields referred to.
    static int32_t DirectScale(const SD* sd, int refL0)
    {
        const H264Slice* slice = sd->Slice;
        if (!sd->IsFieldMacroblock(sd->CurrentMBAddr))
            return slice->DirectScaleFactors[refL0];
        if (!slice->DirectScaleFactorsMbaff)
            throw h264_exception(UMC_ERR_INVALID_STREAM);
        return (*slice->DirectScaleFactorsMbaff)[H264Slice::MbaffDirectIndex(sd->CurrentMBAddr & 1, refL0, 0)];
    }

    // Temporal direct prediction of the 8x8 blocks in mask: the co-located block's vector scaled
    // by the distances of the pictures, list 0 referring to the co-located block's reference.
    static void DeriveTemporalDirect(SD* sd, int mask)
    {
        H264DecoderFrame* col = ColocatedPicture(sd);
        const H264DecoderFrame::MacroblockRecords colRecords = col->RecordsOfPlane(sd->RecordPlane);
        for (int k = 0; k < 4; ++k) {
            if (!(mask & (1 << k)))
                continue;
            // Under 8x8 inference the four blocks share the corner's co-located block: one derivation.
            const int first = 8 * (k >> 1) + 2 * (k & 1);
            const int blocks = sd->Direct8x8Inference ? 1 : 4;
            for (int i = 0; i < blocks; ++i) {
                const int blk = first + 4 * (i >> 1) + (i & 1);
                const ColocatedBlock at = LocateColocated(sd, col, k, blk);
                int colList = 0;
                int colRef = colRecords.refIdx[0][at.index];
                if (colRef < 0) {
                    colList = 1;
                    colRef = colRecords.refIdx[1][at.index];
                }
                int refL0 = 0;
                MotionVector mvCol{};
                if (colRef >= 0) {
                    mvCol = colRecords.motionVectors[colList][at.index];
                    if (at.verticalScale < 0)
                        mvCol.mvy = static_cast<int16_t>(2 * mvCol.mvy);
                    else if (at.verticalScale > 0)
                        mvCol.mvy = static_cast<int16_t>(mvCol.mvy / 2);
                    refL0 = ColocatedRefIdxL0(sd, col, at.index / 16, colList, colRef);
                }
                const int32_t scale = DirectScale(sd, refL0);
                const MotionVector mv0{static_cast<int16_t>((scale * mvCol.mvx + 128) >> 8),
                                       static_cast<int16_t>((scale * mvCol.mvy + 128) >> 8)};
                const MotionVector mv1{static_cast<int16_t>(mv0.mvx - mvCol.mvx), static_cast<int16_t>(mv0.mvy - mvCol.mvy)};
                if (blocks == 1) {
                    Fill8x8(sd->CurRefIdx[0], first, static_cast<int8_t>(refL0));
                    Fill8x8(sd->CurRefIdx[1], first, int8_t{0});
                    Fill8x8(sd->CurMV[0], first, mv0);
                    Fill8x8(sd->CurMV[1], first, mv1);
                    continue;
                }
                sd->CurRefIdx[0][blk] = static_cast<int8_t>(refL0);
                sd->CurRefIdx[1][blk] = 0;
                sd->CurMV[0][blk] = mv0;
                sd->CurMV[1][blk] = mv1;
            }
        }
    }

    // Spatial direct prediction of the 8x8 blocks in mask: reference indices from the
    // neighbours of the macroblock, vectors predicted for them, zero where the co-located block of
    // the first list 1 picture hardly moves.
    static void DeriveSpatialDirect(SD* sd, int mask)
    {
        int8_t ref[2];
        MotionVector mvp[2];
        const bool anyRef = sd->PredictSpatialDirect(ref, mvp);
        const H264DecoderFrame* col = ColocatedPicture(sd);
        const H264DecoderFrame::MacroblockRecords colRecords = col->RecordsOfPlane(sd->RecordPlane);
        const bool colShortTerm = sd->RefPicListFlags[1] && (sd->RefPicListFlags[1][0] & 8);
        // The co-located block decides only for a list with reference 0.
        const bool colDecides = anyRef && colShortTerm && (ref[0] == 0 || ref[1] == 0);
        // Frame over frame: the co-located macroblock sits at the current one's address.
        const int32_t sameAddress =
            (!F && !sd->IsMBAFF && col->structureForDec == 2) ? 16 * sd->CurrentMBAddr : -1;
        auto colZero = [&](int k, int blk) {
            if (!colDecides)
                return false;
            const int32_t colBlk = sameAddress >= 0
                                       ? sameAddress + (sd->Direct8x8Inference ? kCorners[k] : blk)
                                       : LocateColocated(sd, col, k, blk).index;
            int colRef = colRecords.refIdx[0][colBlk];
            MotionVector colMv = colRecords.motionVectors[0][colBlk];
            if (colRef < 0) {
                colRef = colRecords.refIdx[1][colBlk];
                colMv = colRecords.motionVectors[1][colBlk];
            }
            return colRef == 0 && colMv.mvx >= -1 && colMv.mvx <= 1 && colMv.mvy >= -1 && colMv.mvy <= 1;
        };
        // Through local pointers: the byte stores may alias the decoder's fields.
        int8_t* const refs[2] = {sd->CurRefIdx[0], sd->CurRefIdx[1]};
        MotionVector* const mvs[2] = {sd->CurMV[0], sd->CurMV[1]};
        const bool inference = sd->Direct8x8Inference;
        for (int k = 0; k < 4; ++k) {
            if (!(mask & (1 << k)))
                continue;
            const int first = 8 * (k >> 1) + 2 * (k & 1);
            for (int list = 0; list < 2; ++list)
                Fill8x8(refs[list], first, ref[list]);
            if (inference) {
                // The four blocks share one co-located corner block.
                const bool zero = colZero(k, kCorners[k]);
                for (int list = 0; list < 2; ++list)
                    Fill8x8(mvs[list], first, (ref[list] == 0 && zero) ? MotionVector{} : mvp[list]);
                continue;
            }
            for (int i = 0; i < 4; ++i) {
                const int blk = first + 4 * (i >> 1) + (i & 1);
                const bool zero = colZero(k, blk);
                for (int list = 0; list < 2; ++list)
                    mvs[list][blk] = (ref[list] == 0 && zero) ? MotionVector{} : mvp[list];
            }
        }
    }
};

} // namespace UMC

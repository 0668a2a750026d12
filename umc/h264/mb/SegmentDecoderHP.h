#pragma once
// The macroblock layer: one body of class templates over the coefficient type, the sample
// types, the chroma format C, the field-picture flag F and the High-profile flag M. The objects
// hold no data; every operation works on the segment decoder it is given.
//
// Built so far: both sample families, chroma formats 0, 1 and (High) 2, CAVLC slices without MBAFF:
// I slices (I_NxN with the 4x4 and, in High instances, the 8x8 transform, I_16x16, I_PCM) of frame
// and field pictures; P slices (weighted prediction included) of frame and field pictures; B slices
// (spatial and temporal direct, weighted prediction) of frame pictures. Other instances and slice kinds refuse their segments with UMC_ERR_UNSUPPORTED; the
// caller conceals them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/ipp/VideoCodingH264.h"
#include "umc/h264/H264Bitstream.h"
#include "umc/h264/H264CabacInitTables.h"
#include "umc/h264/H264DecoderFrame.h"
#include "umc/h264/H264Exception.h"
#include "umc/h264/H264Headers.h"
#include "umc/h264/H264Slice.h"
#include "umc/h264/SegmentDecoder.h"
#include "umc/h264/mb/CabacSyntax.h"
#include "umc/h264/mb/CavlcTablesAccess.h"
#include "umc/h264/mb/ChromaQp.h"
#include "umc/h264/mb/SegmentDecoderHPBase.h"

namespace UMC {

using SD = H264SegmentDecoderMultiThreaded;

// Chroma geometry of a format: block size of one plane in samples and AC block counts.
template <int C>
struct ChromaTraits {
    static constexpr int kWidth = C == 3 ? 16 : (C == 0 ? 0 : 8);
    static constexpr int kHeight = C == 1 ? 8 : (C == 0 ? 0 : 16);
    static constexpr int kAcBlocks = C == 1 ? 4 : (C == 2 ? 8 : (C == 3 ? 16 : 0));
    static constexpr uint32_t kAllAcMask = C == 2 ? 0x1FEu : (C == 3 ? 0x1FFFEu : 0x1Eu);
};

// ---- CAVLC residual ------------------------------------------------------------------------
template <typename Coeff, int C, int F>
class ResidualDecoderCAVLC {
public:
    static int ScanIndex(const SD* sd) { return (F || (sd->CurMBInfo->mbFlags & MBFLAG_FIELD)) ? 1 : 0; }

    // One 4x4 block (luma, Intra16x16 DC or AC, chroma AC) at the cursor; returns TotalCoeff.
    static int32_t DecodeCAVLCCoeffBlock(SD* sd, int32_t nC, int16_t maxCoeffs, Coeff** cursor, int scan)
    {
        return ReadBlockWithScan(sd, nC, maxCoeffs, cursor, H264ScanTable4x4[scan]);
    }

    static int32_t ReadBlockWithScan(SD* sd, int32_t nC, int16_t maxCoeffs, Coeff** cursor, const Ipp32s* scanTable)
    {
        H264Bitstream& bs = *sd->Bitstream;
        if (nC < 2 && bs.PeekBits(1)) {
            bs.Get1Bit(); // coeff_token of an empty block
            return 0;
        }
        const H264CavlcTables& t = CavlcTablesOf(bs);
        Ipp16s count = 0;
        IppStatus st;
        if constexpr (std::is_same_v<Coeff, int16_t>)
            st = DecodeCAVLCCoeffs_8u(WordPointer(bs), bs.BitOffsetAddress(), &count, cursor, static_cast<Ipp32u>(nC),
                                      maxCoeffs, t.coeffToken, t.totalZeros, t.runBefore, scanTable);
        else
            st = DecodeCAVLCCoeffs_16u(WordPointer(bs), bs.BitOffsetAddress(), &count, cursor, static_cast<Ipp32u>(nC),
                                       maxCoeffs, t.coeffToken, t.totalZeros, t.runBefore, scanTable);
        if (st < 0 || count < 0 || count > maxCoeffs)
            throw h264_exception(UMC_ERR_INVALID_STREAM);
        return count;
    }

    static int32_t DecodeChromaDc(SD* sd, Coeff** cursor)
    {
        H264Bitstream& bs = *sd->Bitstream;
        const H264CavlcTables& t = CavlcTablesOf(bs);
        Ipp16s count = 0;
        IppStatus st;
        if constexpr (C == 1) {
            if constexpr (std::is_same_v<Coeff, int16_t>)
                st = DecodeCAVLCChromaDcCoeffs420_8u(WordPointer(bs), bs.BitOffsetAddress(), &count, cursor,
                                                     t.coeffToken[3], t.chromaDcTotalZeros420, t.runBefore);
            else
                st = DecodeCAVLCChromaDcCoeffs420_16u(WordPointer(bs), bs.BitOffsetAddress(), &count, cursor,
                                                      t.coeffToken[3], t.chromaDcTotalZeros420, t.runBefore);
        } else {
            if constexpr (std::is_same_v<Coeff, int16_t>)
                st = DecodeCAVLCChromaDcCoeffs422_8u(WordPointer(bs), bs.BitOffsetAddress(), &count, cursor,
                                                     t.coeffToken[4], t.chromaDcTotalZeros422, t.runBefore);
            else
                st = DecodeCAVLCChromaDcCoeffs422_16u(WordPointer(bs), bs.BitOffsetAddress(), &count, cursor,
                                                      t.coeffToken[4], t.chromaDcTotalZeros422, t.runBefore);
        }
        if (st < 0 || count < 0 || count > 4 * C)
            throw h264_exception(UMC_ERR_INVALID_STREAM);
        return count;
    }

    // Left and top neighbours of luma 4x4 block blk (raster) of the current macroblock.
    static void LumaBlockNeighbours(const SD* sd, int blk, H264BlockLocation& left, H264BlockLocation& top)
    {
        const H264NeighbourBlockLocations& nb = sd->MBNeighbourhood.blocks;
        const int col = blk & 3;
        const int row = blk >> 2;
        left = col ? H264BlockLocation{sd->CurrentMBAddr, blk - 1} : nb.lumaLeft[row];
        top = row ? H264BlockLocation{sd->CurrentMBAddr, blk - 4}
                  : H264BlockLocation{nb.lumaAbove.mbAddr, nb.lumaAbove.block + col};
    }

    // Chroma DC and AC blocks of a macroblock (both transforms).
    static void DecodeChromaResidual(SD* sd, Coeff*& cursor, int scan)
    {
        if constexpr (C == 1 || C == 2) {
            const H264NeighbourBlockLocations& nb = sd->MBNeighbourhood.blocks;
            uint8_t* counts = sd->CurCoeffCounts;
            const uint8_t cbp = sd->CurLocalInfo->cbp;
            uint32_t masks[2] = {0, 0};
            if (cbp & 0x30) {
                for (int p = 0; p < 2; ++p)
                    masks[p] = DecodeChromaDc(sd, &cursor) ? 1u : 0u;
            }
            constexpr int kBlocks = ChromaTraits<C>::kAcBlocks;
            if (cbp & 0x20) {
                for (int p = 0; p < 2; ++p) {
                    const int base = 16 + kBlocks * p;
                    for (int b = 0; b < kBlocks; ++b) {
                        const int col = b & 1;
                        const int row = b >> 1;
                        const H264BlockLocation left =
                            col ? H264BlockLocation{sd->CurrentMBAddr, base + b - 1} : nb.chromaLeft[p][row];
                        const H264BlockLocation top = row ? H264BlockLocation{sd->CurrentMBAddr, base + b - 2}
                                                          : H264BlockLocation{nb.chromaAbove[p].mbAddr,
                                                                              nb.chromaAbove[p].block + col};
                        const int32_t n = DecodeCAVLCCoeffBlock(sd, sd->CoeffTokenContext(left, top), 15, &cursor, scan);
                        counts[base + b] = static_cast<uint8_t>(n);
                        if (n)
                            masks[p] |= 2u << b;
                    }
                }
            } else {
                std::memset(counts + 16, 0, 2 * kBlocks);
            }
            sd->CurLocalInfo->cbCodedMask = masks[0];
            sd->CurLocalInfo->crCodedMask = masks[1];
        }
    }

    // The residual of a macroblock with the 8x8 transform: each coded quadrant is read as four
    // interleaved 4x4 blocks whose coefficients fill the 8x8 block's scan, then chroma.
    static void DecodeCoefficients8x8(SD* sd)
    {
        static constexpr int32_t kIdentity[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        uint8_t* counts = sd->CurCoeffCounts;
        Coeff* cursor = reinterpret_cast<Coeff*>(sd->CoeffWritePtr);
        const int scan = ScanIndex(sd);
        const uint8_t cbp = sd->CurLocalInfo->cbp;
        uint32_t lumaMask = 0;
        for (int q = 0; q < 4; ++q) {
            if (!(cbp & (1 << q))) {
                for (int i = 0; i < 4; ++i)
                    counts[kRasterToDecodeOrder[4 * q + i]] = 0;
                continue;
            }
            Coeff* block = cursor;
            std::fill(block, block + 64, Coeff(0));
            bool any = false;
            for (int i = 0; i < 4; ++i) {
                const int blk = kRasterToDecodeOrder[4 * q + i];
                H264BlockLocation left, top;
                LumaBlockNeighbours(sd, blk, left, top);
                // Read in scan order (identity placement), then spread over the 8x8 scan.
                Coeff scratch[16] = {};
                Coeff* sc = scratch;
                const int32_t n = ReadBlockWithScan(sd, sd->CoeffTokenContext(left, top), 16, &sc, kIdentity);
                counts[blk] = static_cast<uint8_t>(n);
                if (n) {
                    any = true;
                    for (int k = 0; k < 16; ++k)
                        block[H264ScanTable8x8[scan][4 * k + i]] = scratch[k];
                }
            }
            if (any)
                lumaMask |= 0x1Eu << (4 * q);
            cursor += 64;
        }
        sd->CurLocalInfo->lumaCodedMask = lumaMask;
        DecodeChromaResidual(sd, cursor, scan);
        sd->CoeffWritePtr = reinterpret_cast<uint8_t*>(cursor);
    }

    // The whole residual of a macroblock with the 4x4 transform: luma blocks of the coded
    // quadrants, then chroma DC and AC.
    static void DecodeCoefficients4x4(SD* sd, int16_t maxCoeffs)
    {
        uint8_t* counts = sd->CurCoeffCounts;
        Coeff* cursor = reinterpret_cast<Coeff*>(sd->CoeffWritePtr);
        const int scan = ScanIndex(sd);
        const uint8_t cbp = sd->CurLocalInfo->cbp;
        uint32_t lumaMask = 0;
        for (int k = 0; k < 16; ++k) {
            const int blk = kRasterToDecodeOrder[k]; // reading order k -> raster block
            if (!(cbp & (1 << (k >> 2)))) {
                counts[blk] = 0;
                continue;
            }
            H264BlockLocation left, top;
            LumaBlockNeighbours(sd, blk, left, top);
            const int32_t n = DecodeCAVLCCoeffBlock(sd, sd->CoeffTokenContext(left, top), maxCoeffs, &cursor, scan);
            counts[blk] = static_cast<uint8_t>(n);
            if (n)
                lumaMask |= 2u << k;
        }
        sd->CurLocalInfo->lumaCodedMask = lumaMask;
        DecodeChromaResidual(sd, cursor, scan);
        sd->CoeffWritePtr = reinterpret_cast<uint8_t*>(cursor);
    }

private:
    static Ipp32u** WordPointer(H264Bitstream& bs)
    {
        return const_cast<Ipp32u**>(reinterpret_cast<const Ipp32u**>(bs.CurrentWordAddress()));
    }
};

// ---- CABAC residual ----------------------------------------------------------------------------
template <typename Coeff, int C, int F>
class ResidualDecoderCABAC {
public:
    // coded_block_flag of a neighbouring block: its coded bit; an unavailable neighbour counts as
    // coded for intra macroblocks only.
    static uint32_t NeighbourCoded(const SD* sd, int32_t mb, uint32_t mask, int bit, bool intra)
    {
        if (mb < 0)
            return intra ? 1u : 0u;
        return (mask >> bit) & 1u;
    }

    static uint32_t CodedBlockFlag(SD* sd, int category, uint32_t a, uint32_t b)
    {
        return cabac::Bin(sd->Bitstream, cabac::CTX_CODED_BLOCK_FLAG + cabac::kCategoryOffsetCodedFlag[category] + a + 2 * b);
    }

    // The residual of a macroblock (both transforms), coefficients into the buffer in the order the
    // reconstruction reads them.
    static void DecodeCoefficientsCABAC(SD* sd)
    {
        H264MacroblockLocalInfo* local = sd->CurLocalInfo;
        const GlobalMbInfo* info = sd->CurMBInfo;
        const H264NeighbourMBs& n = sd->MBNeighbourhood.mbs;
        const bool intra = IsIntraMbType(info->mbType);
        const bool i16 = info->mbType == MBTYPE_INTRA_16x16;
        const bool field = F || (info->mbFlags & MBFLAG_FIELD);
        const int scan = field ? 1 : 0;
        Coeff* cursor = reinterpret_cast<Coeff*>(sd->CoeffWritePtr);
        uint8_t* counts = sd->CurCoeffCounts;
        std::memset(counts, 0, kCoeffCountsPerMb);
        uint32_t lumaMask = 0;
        const uint8_t cbp = local->cbp;
        if (i16) {
            const uint32_t a = n.mbAddrA < 0 ? (intra ? 1u : 0u)
                                             : (sd->GlobalInfo[n.mbAddrA].mbType == MBTYPE_PCM ? 1u
                                                : sd->GlobalInfo[n.mbAddrA].mbType == MBTYPE_INTRA_16x16
                                                    ? (sd->LocalInfo[n.mbAddrA].lumaCodedMask & 1u) : 0u);
            const uint32_t b = n.mbAddrB < 0 ? (intra ? 1u : 0u)
                                             : (sd->GlobalInfo[n.mbAddrB].mbType == MBTYPE_PCM ? 1u
                                                : sd->GlobalInfo[n.mbAddrB].mbType == MBTYPE_INTRA_16x16
                                                    ? (sd->LocalInfo[n.mbAddrB].lumaCodedMask & 1u) : 0u);
            if (CodedBlockFlag(sd, 0, a, b)) {
                std::fill(cursor, cursor + 16, Coeff(0));
                cabac::ResidualBlock(sd->Bitstream, cursor, H264ScanTable4x4[scan], 0, 16, 0, field, 1);
                cursor += 16;
                lumaMask |= 1u;
            }
        }
        const bool t8x8 = (info->mbFlags & MBFLAG_TRANSFORM_8X8) != 0;
        for (int q = 0; q < 4; ++q) {
            if (!(cbp & (1 << q)))
                continue;
            if (t8x8) {
                std::fill(cursor, cursor + 64, Coeff(0));
                const int32_t nz = cabac::ResidualBlock(sd->Bitstream, cursor, H264ScanTable8x8[scan], 0, 64, 5, field, 1);
                cursor += 64;
                lumaMask |= 0x1Eu << (4 * q);
                for (int i = 0; i < 4; ++i)
                    counts[kRasterToDecodeOrder[4 * q + i]] = static_cast<uint8_t>(nz);
                continue;
            }
            for (int i = 0; i < 4; ++i) {
                const int k = 4 * q + i;
                const int blk = kRasterToDecodeOrder[k];
                const int col = blk & 3;
                const int row = blk >> 2;
                uint32_t a, b;
                if (col)
                    a = (lumaMask >> (1 + kRasterToDecodeOrder[blk - 1])) & 1u;
                else
                    a = NeighbourCoded(sd, n.mbAddrA, n.mbAddrA >= 0 ? sd->LocalInfo[n.mbAddrA].lumaCodedMask : 0,
                                       1 + kRasterToDecodeOrder[blk + 3], intra);
                if (row)
                    b = (lumaMask >> (1 + kRasterToDecodeOrder[blk - 4])) & 1u;
                else
                    b = NeighbourCoded(sd, n.mbAddrB, n.mbAddrB >= 0 ? sd->LocalInfo[n.mbAddrB].lumaCodedMask : 0,
                                       1 + kRasterToDecodeOrder[blk + 12], intra);
                if (!CodedBlockFlag(sd, i16 ? 1 : 2, a, b))
                    continue;
                std::fill(cursor, cursor + 16, Coeff(0));
                const int32_t nz = cabac::ResidualBlock(sd->Bitstream, cursor, H264ScanTable4x4[scan], i16 ? 1 : 0,
                                                        i16 ? 15 : 16, i16 ? 1 : 2, field, 1);
                cursor += 16;
                counts[blk] = static_cast<uint8_t>(nz);
                lumaMask |= 2u << k;
            }
        }
        local->lumaCodedMask = lumaMask;
        if constexpr (C == 1) {
            static constexpr int32_t kDcScan[4] = {0, 1, 2, 3};
            uint32_t masks[2] = {0, 0};
            if (cbp & 0x30) {
                for (int p = 0; p < 2; ++p) {
                    auto dcOf = [&](int32_t mb) -> uint32_t {
                        if (mb < 0)
                            return intra ? 1u : 0u;
                        const H264MacroblockLocalInfo& l = sd->LocalInfo[mb];
                        return ((p ? l.crCodedMask : l.cbCodedMask) & 1u);
                    };
                    if (!cabac::Bin(sd->Bitstream, cabac::CTX_CODED_BLOCK_FLAG + cabac::kCategoryOffsetCodedFlag[3] +
                                                         dcOf(n.mbAddrA) + 2 * dcOf(n.mbAddrB)))
                        continue;
                    std::fill(cursor, cursor + 4, Coeff(0));
                    cabac::ResidualBlock(sd->Bitstream, cursor, kDcScan, 0, 4, 3, field, 1);
                    cursor += 4;
                    masks[p] |= 1u;
                }
            }
            if (cbp & 0x20) {
                for (int p = 0; p < 2; ++p) {
                    for (int b = 0; b < 4; ++b) {
                        const int col = b & 1;
                        const int row = b >> 1;
                        auto acOf = [&](int32_t mb, int blk) -> uint32_t {
                            if (mb < 0)
                                return intra ? 1u : 0u;
                            const H264MacroblockLocalInfo& l = sd->LocalInfo[mb];
                            return ((p ? l.crCodedMask : l.cbCodedMask) >> (1 + blk)) & 1u;
                        };
                        const uint32_t a = col ? (masks[p] >> b) & 1u : acOf(n.mbAddrA, b + 1);
                        const uint32_t bb = row ? (masks[p] >> (b - 1)) & 1u : acOf(n.mbAddrB, b + 2);
                        if (!CodedBlockFlag(sd, 4, a, bb))
                            continue;
                        std::fill(cursor, cursor + 16, Coeff(0));
                        const int32_t nz =
                            cabac::ResidualBlock(sd->Bitstream, cursor, H264ScanTable4x4[scan], 1, 15, 4, field, 1);
                        cursor += 16;
                        counts[16 + 4 * p + b] = static_cast<uint8_t>(nz);
                        masks[p] |= 2u << b;
                    }
                }
            }
            local->cbCodedMask = masks[0];
            local->crCodedMask = masks[1];
        }
        sd->CoeffWritePtr = reinterpret_cast<uint8_t*>(cursor);
    }
};

// ---- PCM -------------------------------------------------------------------------------------
template <typename Coeff, typename PlaneY, typename PlaneUV, int C, int F>
class ResidualDecoderPCM {
public:
    static constexpr int kChromaSamples = 2 * ChromaTraits<C>::kWidth * ChromaTraits<C>::kHeight;

    static uint32_t GetAllChromaACBlocksMask() { return ChromaTraits<C>::kAllAcMask; }

    // Raw samples from the stream into the coefficient buffer: luma, then Cb, then Cr.
    static void ReadPCMSamples(SD* sd)
    {
        sd->CurLocalInfo->qp = 0;
        H264Bitstream& bs = *sd->Bitstream;
        bs.AlignPointerRight();
        auto* out = reinterpret_cast<PlaneY*>(sd->CoeffWritePtr);
        for (int i = 0; i < 256; ++i)
            out[i] = static_cast<PlaneY>(bs.GetBits(sd->BitDepthLuma));
        auto* chroma = reinterpret_cast<PlaneUV*>(out + 256);
        for (int i = 0; i < kChromaSamples; ++i)
            chroma[i] = static_cast<PlaneUV>(bs.GetBits(sd->BitDepthChroma));
        std::memset(sd->CurCoeffCounts, 16, kCoeffCountsPerMb);
        sd->CoeffWritePtr = reinterpret_cast<uint8_t*>(chroma + kChromaSamples);
    }
};

// ---- Macroblock decoder ------------------------------------------------------------------------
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

    // Macroblock start: clear the records, then find the neighbours.
    static void StartMacroblock(SD* sd)
    {
        std::memset(sd->CurLocalInfo, 0, sizeof(H264MacroblockLocalInfo));
        std::memset(sd->CurMBInfo->subMbType, 0, 4);
        sd->CurLocalInfo->qp = static_cast<int8_t>(sd->CurrentQP);
        sd->CurMBInfo->sliceNumber = sd->SliceNumber;
        for (int l = 0; l < 2; ++l) {
            if (sd->CurRefIdx[l])
                std::memset(sd->CurRefIdx[l], -1, 16);
            if (sd->CurMVD[l])
                std::memset(sd->CurMVD[l], 0, 16 * sizeof(MotionVector));
        }
        if (!sd->IsMBAFF)
            sd->CurMBInfo->mbFlags &= static_cast<uint8_t>(~MBFLAG_FIELD);
        else if (!(sd->CurrentMBAddr & 1))
            sd->ReadMBFieldDecodingFlagCAVLC();
        sd->UpdateNeighbourMBs();
        sd->DeriveNeighbourBlockLocations(C);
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
        if constexpr (C != 0) {
            const uint32_t mode = sd->ReadUE();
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
        // Intra16x16: the DC block first, with the context of luma block 0.
        const H264NeighbourBlockLocations& nb = sd->MBNeighbourhood.blocks;
        Coeff* cursor = reinterpret_cast<Coeff*>(sd->CoeffWritePtr);
        const int32_t nC = sd->CoeffTokenContext(nb.lumaLeft[0], nb.lumaAbove);
        const int32_t dc = CAVLC::DecodeCAVLCCoeffBlock(sd, nC, 16, &cursor, CAVLC::ScanIndex(sd));
        sd->CoeffWritePtr = reinterpret_cast<uint8_t*>(cursor);
        CAVLC::DecodeCoefficients4x4(sd, 15);
        if (dc)
            local->lumaCodedMask |= 1u;
    }

    static void DecodeMacroblock_ISlice_CAVLC(SD* sd)
    {
        StartMacroblock(sd);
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
        uint32_t cbp = 0;
        for (int b8 = 0; b8 < 4; ++b8) {
            const uint32_t a = (b8 & 1) ? (((cbp >> (b8 - 1)) & 1) ? 0u : 1u) : lumaBit(n.mbAddrA, b8 + 1);
            const uint32_t b = (b8 & 2) ? (((cbp >> (b8 - 2)) & 1) ? 0u : 1u) : lumaBit(n.mbAddrB, b8 + 2);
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
        if constexpr (C != 0)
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
        const H264NeighbourMBs& n = sd->MBNeighbourhood.mbs;
        if (bx < 0) {
            blk = 4 * by + 3;
            return n.mbAddrA;
        }
        if (by < 0) {
            blk = 12 + bx;
            return n.mbAddrB;
        }
        blk = 4 * by + bx;
        return sd->CurrentMBAddr;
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
        const int32_t refs = static_cast<int32_t>(list ? sd->SliceHeader->num_ref_idx_l1_active
                                                       : sd->SliceHeader->num_ref_idx_l0_active);
        if (refs <= 1)
            return 0;
        auto cond = [sd, list](int bx, int by) -> uint32_t {
            int blk;
            const int32_t mb = NeighbourMb(sd, bx, by, blk);
            if (mb < 0 || Skipped(sd, mb) || IsIntraMbType(sd->GlobalInfo[mb].mbType) || DirectBlock(sd, mb, blk))
                return 0;
            return sd->RefIdx[list][16 * mb + blk] > 0 ? 1u : 0u;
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
            return std::abs(comp ? d.mvy : d.mvx);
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
        if (ReadSkipFlagCABAC(sd, cabac::CTX_MB_SKIP_P)) {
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
        ResidualCABAC::DecodeCoefficientsCABAC(sd);
    }

    static void DecodeMacroblock_BSlice_CABAC(SD* sd)
    {
        StartMacroblock(sd);
        H264Bitstream* bs = sd->Bitstream;
        GlobalMbInfo* info = sd->CurMBInfo;
        if (ReadSkipFlagCABAC(sd, cabac::CTX_MB_SKIP_B)) {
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
            static constexpr uint8_t kSub[13][2] = {{0, 3}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {3, 0}, {2, 1},
                                                    {3, 1}, {2, 2}, {3, 2}, {4, 0}, {4, 1}, {4, 2}};
            int direct = 0;
            for (int k = 0; k < 4; ++k) {
                uint32_t sub;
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
                info->subMbType[k] = kSub[sub][0];
                local->partDirection[k] = kSub[sub][1];
                if (kSub[sub][1] == 3)
                    direct |= 1 << k;
            }
            if (direct)
                DeriveDirect(sd, direct);
        }
        ReadMotion(sd, parts, partCount, &ReadRefIdxCABAC, &ReadPartitionVectorCABAC);
        DecodeInterResidualCABAC(sd);
    }

    static void DecodeMacroblock_ISlice_CABAC(SD* sd)
    {
        StartMacroblock(sd);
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
        StartMacroblock(sd);
        if (sd->SkipRunLeft > 0) {
            sd->SkipRunLeft = sd->SkipRunLeft > 1 ? sd->SkipRunLeft - 1 : -1;
            DecodeSkippedMacroblock(sd);
            return;
        }
        sd->SkipRunLeft = 0;
        const uint32_t code = sd->ReadUE();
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
        for (int b = 0; b < 16; ++b) {
            sd->CurRefIdx[0][b] = 0;
            sd->CurMV[0][b] = mv;
        }
    }

    static int8_t ReadRefIdx(SD* sd, int list)
    {
        const int32_t refs = static_cast<int32_t>(list ? sd->SliceHeader->num_ref_idx_l1_active
                                                       : sd->SliceHeader->num_ref_idx_l0_active);
        if (refs <= 1)
            return 0;
        const uint32_t r = refs == 2 ? 1u - sd->Bitstream->Get1Bit() : sd->ReadUE();
        if (r >= static_cast<uint32_t>(refs))
            throw h264_exception(UMC_ERR_INVALID_STREAM);
        return static_cast<int8_t>(r);
    }

    // Reads one mvd of a list and completes the partition's vector from its prediction.
    static void ReadPartitionVector(SD* sd, int list, int x, int y, int w, int h, int shape)
    {
        const int32_t dx = sd->ReadSE();
        const int32_t dy = sd->ReadSE();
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
        for (int yy = y; yy < y + h; ++yy)
            for (int xx = x; xx < x + w; ++xx) {
                sd->CurMV[list][4 * yy + xx] = mv;
                if (sd->CurMVD[list])
                    sd->CurMVD[list][4 * yy + xx] = mvd;
            }
    }

    static void SetRefIdx(SD* sd, int list, int x, int y, int w, int h, int8_t ref)
    {
        for (int yy = y; yy < y + h; ++yy)
            for (int xx = x; xx < x + w; ++xx)
                sd->CurRefIdx[list][4 * yy + xx] = ref;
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
                const uint32_t sub = sd->ReadUE();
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
        StartMacroblock(sd);
        GlobalMbInfo* info = sd->CurMBInfo;
        if (sd->SkipRunLeft > 0) {
            sd->SkipRunLeft = sd->SkipRunLeft > 1 ? sd->SkipRunLeft - 1 : -1;
            info->mbType = MBTYPE_SKIPPED;
            info->mbFlags |= MBFLAG_SKIPPED;
            std::memset(sd->CurCoeffCounts, 0, kCoeffCountsPerMb);
            sd->LastQPDelta = 0;
            DeriveDirect(sd, 0xF);
            return;
        }
        sd->SkipRunLeft = 0;
        const uint32_t code = sd->ReadUE();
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
            // sub_mb_type: shape code and direction (3: direct).
            static constexpr uint8_t kSub[13][2] = {{0, 3}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {3, 0}, {2, 1},
                                                    {3, 1}, {2, 2}, {3, 2}, {4, 0}, {4, 1}, {4, 2}};
            int direct = 0;
            for (int k = 0; k < 4; ++k) {
                const uint32_t sub = sd->ReadUE();
                if (sub > 12)
                    throw h264_exception(UMC_ERR_INVALID_STREAM);
                info->subMbType[k] = kSub[sub][0];
                local->partDirection[k] = kSub[sub][1];
                if (kSub[sub][1] == 3)
                    direct |= 1 << k;
            }
            if (direct)
                DeriveDirect(sd, direct);
        }
        ReadMotion(sd, parts, partCount, &ReadRefIdxCAVLC, &ReadPartitionVector);
        DecodeInterResidualCAVLC(sd);
    }

    static void DeriveDirect(SD* sd, int mask)
    {
        if (sd->DirectSpatialMvPred)
            DeriveSpatialDirect(sd, mask);
        else
            DeriveTemporalDirect(sd, mask);
    }

    // The co-located picture (list 1 entry 0) and the motion of its block under 4x4 block blk
    // (the 8x8 block's corner with 8x8 inference): list 0 motion, else list 1.
    static H264DecoderFrame* ColocatedPicture(SD* sd)
    {
        H264DecoderFrame* col = sd->RefPicLists[1] ? sd->RefPicLists[1][0] : nullptr;
        const H264DecoderFrame* frame = sd->Frame;
        if (!col || !col->mbRefIdx[0] || !col->mbRefIdx[1] || !col->mbMotionVectors[0] || !col->mbMotionVectors[1] ||
            !col->globalMbInfo || col->lumaSize.width != frame->lumaSize.width ||
            col->lumaSize.height != frame->lumaSize.height)
            throw h264_exception(UMC_ERR_INVALID_STREAM);
        // Co-located fields and MBAFF frames need the mapping between frame and field
        // macroblocks, which comes with interlaced decoding.
        if (col->structureForDec != 2)
            throw h264_exception(UMC_ERR_UNSUPPORTED);
        return col;
    }
    static int ColocatedBlock(const SD* sd, int k, int blk)
    {
        static constexpr int kCorner[4] = {0, 3, 12, 15};
        return 16 * sd->CurrentMBAddr + (sd->Direct8x8Inference ? kCorner[k] : blk);
    }

    // Temporal direct prediction of the 8x8 blocks in mask: the co-located block's vector scaled
    // by the distances of the pictures, list 0 referring to the co-located block's reference.
    static void DeriveTemporalDirect(SD* sd, int mask)
    {
        H264DecoderFrame* col = ColocatedPicture(sd);
        for (int k = 0; k < 4; ++k) {
            if (!(mask & (1 << k)))
                continue;
            for (int i = 0; i < 4; ++i) {
                const int blk = 4 * ((k & 2) + (i >> 1)) + 2 * (k & 1) + (i & 1);
                const int colBlk = ColocatedBlock(sd, k, blk);
                int colList = 0;
                int colRef = col->mbRefIdx[0][colBlk];
                if (colRef < 0) {
                    colList = 1;
                    colRef = col->mbRefIdx[1][colBlk];
                }
                int refL0 = 0;
                MotionVector mvCol{};
                if (colRef >= 0) {
                    mvCol = col->mbMotionVectors[colList][colBlk];
                    // The picture the co-located block referred to, found in this slice's list 0.
                    const H264DecoderFrame::H264DecoderRefPicList* lists =
                        col->GetRefPicList(col->globalMbInfo[colBlk / 16].sliceNumber, colList);
                    const H264DecoderFrame* target = (lists && colRef < MAX_NUM_REF_IDX) ? lists->refPicList[colList][colRef] : nullptr;
                    refL0 = -1;
                    const int32_t refs = static_cast<int32_t>(sd->SliceHeader->num_ref_idx_l0_active);
                    for (int r = 0; target && r < refs && r < MAX_NUM_REF_IDX; ++r)
                        if (sd->RefPicLists[0][r] == target) {
                            refL0 = r;
                            break;
                        }
                    if (refL0 < 0)
                        throw h264_exception(UMC_ERR_INVALID_STREAM);
                }
                const int32_t scale = sd->Slice->DirectScaleFactors[refL0];
                const MotionVector mv0{static_cast<int16_t>((scale * mvCol.mvx + 128) >> 8),
                                       static_cast<int16_t>((scale * mvCol.mvy + 128) >> 8)};
                sd->CurRefIdx[0][blk] = static_cast<int8_t>(refL0);
                sd->CurRefIdx[1][blk] = 0;
                sd->CurMV[0][blk] = mv0;
                sd->CurMV[1][blk] = MotionVector{static_cast<int16_t>(mv0.mvx - mvCol.mvx),
                                                 static_cast<int16_t>(mv0.mvy - mvCol.mvy)};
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
        for (int list = 0; list < 2; ++list) {
            auto minPositive = [](int a, int b) { return (a >= 0 && b >= 0) ? std::min(a, b) : std::max(a, b); };
            const int a = sd->NeighbourRefIdx(list, -1, 0);
            const int b = sd->NeighbourRefIdx(list, 0, -1);
            int c = sd->NeighbourRefIdx(list, 4, -1);
            if (c == -2)
                c = sd->NeighbourRefIdx(list, -1, -1);
            ref[list] = static_cast<int8_t>(std::max(-1, minPositive(a, minPositive(b, c))));
        }
        const bool noRef = ref[0] < 0 && ref[1] < 0;
        if (noRef)
            ref[0] = ref[1] = 0;
        for (int list = 0; list < 2; ++list)
            mvp[list] = (!noRef && ref[list] >= 0) ? sd->PredictMotionVector(list, 0, 0, 4, ref[list], 0) : MotionVector{};
        const H264DecoderFrame* col = ColocatedPicture(sd);
        const bool colShortTerm = sd->RefPicListFlags[1] && (sd->RefPicListFlags[1][0] & 8);
        for (int k = 0; k < 4; ++k) {
            if (!(mask & (1 << k)))
                continue;
            for (int i = 0; i < 4; ++i) {
                const int blk = 4 * ((k & 2) + (i >> 1)) + 2 * (k & 1) + (i & 1);
                const int colBlk = ColocatedBlock(sd, k, blk);
                int colRef = col->mbRefIdx[0][colBlk];
                MotionVector colMv = col->mbMotionVectors[0][colBlk];
                if (colRef < 0) {
                    colRef = col->mbRefIdx[1][colBlk];
                    colMv = col->mbMotionVectors[1][colBlk];
                }
                const bool colZero = colShortTerm && colRef == 0 && colMv.mvx >= -1 && colMv.mvx <= 1 &&
                                     colMv.mvy >= -1 && colMv.mvy <= 1;
                for (int list = 0; list < 2; ++list) {
                    sd->CurRefIdx[list][blk] = ref[list];
                    sd->CurMV[list][blk] = (ref[list] < 0 || noRef || (ref[list] == 0 && colZero)) ? MotionVector{} : mvp[list];
                }
            }
        }
    }
};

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
    static constexpr auto ChromaIntra = &ReconstructChromaIntra_##S;                                                 \
    static constexpr auto ChromaIntraHigh = &ReconstructChromaIntraHigh_##S;                                         \
    static constexpr auto Chroma422IntraHigh = &ReconstructChroma422IntraHigh_##S;                                   \
    static constexpr auto LumaInter4x4 = &ReconstructLumaInter4x4_##S;                                               \
    static constexpr auto LumaInter4x4High = &ReconstructLumaInter4x4High_##S;                                       \
    static constexpr auto LumaInter8x8High = &ReconstructLumaInter8x8High_##S;                                       \
    static constexpr auto ChromaInter = &ReconstructChromaInter_##S;                                                 \
    static constexpr auto ChromaInterHigh = &ReconstructChromaInterHigh_##S;                                         \
    static constexpr auto Chroma422InterHigh = &ReconstructChroma422InterHigh_##S;                                   \
    static constexpr auto WeightUni = &WeightBlockUni_##S;                                                          \
    static constexpr auto WeightBiExplicit = &WeightBlockBiExplicit_##S;                                            \
    static constexpr auto WeightBiImplicit = &WeightBlockBiImplicit_##S;                                            \
    static constexpr auto Average = &AverageBlock_##S;                                                          \
    static constexpr auto LumaBlock = &InterpolateLumaBlock_##S;                                                     \
    static constexpr auto ChromaBlock = &InterpolateChromaBlock_##S;
template <>
struct ReconEntries<int16_t> {
    LUMO_H264_RECON_ENTRIES(8u)
};
template <>
struct ReconEntries<int32_t> {
    LUMO_H264_RECON_ENTRIES(16u)
};
#undef LUMO_H264_RECON_ENTRIES

// ---- Macroblock reconstructor ------------------------------------------------------------------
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

    static void ReconstructMacroblock_ISlice(SD* sd)
    {
        const GlobalMbInfo* info = sd->CurMBInfo;
        const H264MacroblockLocalInfo* local = sd->CurLocalInfo;
        int32_t lumaPitch = sd->LumaPitch;
        int32_t chromaPitch = sd->ChromaPitch;
        int32_t lumaOffset = 16 * sd->MBY * lumaPitch + 16 * sd->MBX;
        constexpr int sx = C == 3 ? 0 : 1;
        constexpr int sy = (C == 1 || C == 0) ? 1 : 0;
        int32_t chromaOffset = ((16 * sd->MBY) >> sy) * chromaPitch + ((16 * sd->MBX) >> sx);
        if (sd->IsMBAFF && (info->mbFlags & MBFLAG_FIELD)) {
            if (sd->CurrentMBAddr & 1) {
                lumaOffset -= 15 * lumaPitch;
                chromaOffset -= ((C == 1 || C == 0) ? 7 : 15) * chromaPitch;
            }
            lumaPitch *= 2;
            chromaPitch *= 2;
        }
        if (info->mbType == MBTYPE_PCM) {
            ReconstructPCMMacroblock(lumaOffset, chromaOffset, lumaPitch, chromaPitch, sd);
            return;
        }
        const int32_t qpY = local->qp + 6 * (sd->BitDepthLuma - 8);
        const uint8_t edge = static_cast<uint8_t>(local->intraAvailability & 0xFF);
        Coeff** pos = reinterpret_cast<Coeff**>(&sd->CoeffReadPtr);
        PlaneY* y = reinterpret_cast<PlaneY*>(sd->PlaneY) + lumaOffset;
        const int32_t* modes = sd->IntraPredModes + sd->CurrentMBAddr * kIntraModesPerMb;
        using R = ReconEntries<Coeff>;
        {
            const int32_t depthY = sd->BitDepthLuma;
            const int32_t depthC = sd->BitDepthChroma;
            if constexpr (M == 0) {
                if (info->mbType == MBTYPE_INTRA_16x16)
                    R::LumaIntra16x16(pos, y, lumaPitch, modes[0], local->lumaCodedMask, qpY, edge, depthY);
                else
                    R::LumaIntra4x4(pos, y, lumaPitch, modes, local->lumaCodedMask, qpY, edge, depthY);
            } else {
                const H264PicParamSet* pps = sd->PPS;
                const uint8_t bypass = sd->SPS ? sd->SPS->qpprime_y_zero_transform_bypass_flag : 0;
                const Ipp16s* ls4 = pps->LevelScale4x4[0][qpY];
                if (info->mbType == MBTYPE_INTRA_16x16)
                    R::LumaIntra16x16High(pos, y, lumaPitch, modes[0], local->lumaCodedMask, qpY, edge, ls4,
                                                     bypass, depthY);
                else if (info->mbFlags & MBFLAG_TRANSFORM_8X8)
                    R::LumaIntra8x8High(pos, y, lumaPitch, modes, local->cbp & 15u, qpY, edge,
                                                   pps->LevelScale8x8[0][qpY], bypass, depthY);
                else
                    R::LumaIntra4x4High(pos, y, lumaPitch, modes, local->lumaCodedMask, qpY, edge, ls4, bypass,
                                                   depthY);
            }
            if constexpr (C == 2 && M != 0) {
                PlaneUV* u = reinterpret_cast<PlaneUV*>(sd->PlaneU) + chromaOffset;
                PlaneUV* v = reinterpret_cast<PlaneUV*>(sd->PlaneV) + chromaOffset;
                const H264PicParamSet* pps = sd->PPS;
                const int32_t qpCb = ChromaQpPrime(local->qp, pps->chroma_qp_index_offset[0], depthC);
                const int32_t qpCr = ChromaQpPrime(local->qp, pps->chroma_qp_index_offset[1], depthC);
                const uint8_t bypass = sd->SPS ? sd->SPS->qpprime_y_zero_transform_bypass_flag : 0;
                // The 2x4 chroma DC is scaled with the level scale of QP'C + 3.
                R::Chroma422IntraHigh(pos, u, v, chromaPitch, local->intraChromaPredMode, local->cbCodedMask,
                                                 local->crCodedMask, qpCb, qpCr, pps->LevelScale4x4[1][qpCb + 3][0],
                                                 pps->LevelScale4x4[2][qpCr + 3][0], edge, pps->LevelScale4x4[1][qpCb],
                                                 pps->LevelScale4x4[2][qpCr], bypass, depthC);
            }
            if constexpr (C == 1) {
                PlaneUV* u = reinterpret_cast<PlaneUV*>(sd->PlaneU) + chromaOffset;
                PlaneUV* v = reinterpret_cast<PlaneUV*>(sd->PlaneV) + chromaOffset;
                const int32_t qpCb = ChromaQpPrime(local->qp, sd->PPS->chroma_qp_index_offset[0], depthC);
                if constexpr (M == 0) {
                    R::ChromaIntra(pos, u, v, chromaPitch, local->intraChromaPredMode, local->cbCodedMask,
                                              local->crCodedMask, qpCb, edge, depthC);
                } else {
                    const int32_t qpCr = ChromaQpPrime(local->qp, sd->PPS->chroma_qp_index_offset[1], depthC);
                    const uint8_t bypass = sd->SPS ? sd->SPS->qpprime_y_zero_transform_bypass_flag : 0;
                    R::ChromaIntraHigh(pos, u, v, chromaPitch, local->intraChromaPredMode, local->cbCodedMask,
                                                  local->crCodedMask, qpCb, qpCr, edge, sd->PPS->LevelScale4x4[1][qpCb],
                                                  sd->PPS->LevelScale4x4[2][qpCr], bypass, depthC);
                }
            }
        }
    }
    static void ReconstructMacroblock_PSlice(SD* sd) { ReconstructInterSliceMacroblock(sd); }
    static void ReconstructMacroblock_BSlice(SD* sd) { ReconstructInterSliceMacroblock(sd); }

    // Where a prediction goes: luma and both chroma planes with their pitches (samples).
    struct PredictionTarget {
        PlaneY* y;
        int32_t pitchY;
        PlaneUV* u;
        PlaneUV* v;
        int32_t pitchC;
    };

    // The reference picture of entry ref of a list; one that does not match the picture is refused.
    static const H264DecoderFrame* ReferencePicture(SD* sd, int list, int ref)
    {
        const H264DecoderFrame* picture =
            (ref >= 0 && ref < MAX_NUM_REF_IDX && sd->RefPicLists[list]) ? sd->RefPicLists[list][ref] : nullptr;
        const H264DecoderFrame* frame = sd->Frame;
        if (!picture || !picture->planeY || picture->lumaSize.width != frame->lumaSize.width ||
            picture->lumaSize.height != frame->lumaSize.height || picture->chromaFormat != frame->chromaFormat ||
            picture->bitDepth != frame->bitDepth || (C != 0 && (!picture->planeU || !picture->planeV)))
            throw h264_exception(UMC_ERR_INVALID_STREAM); // no usable reference: conceal
        return picture;
    }

    // Interpolates the w x h 4x4 blocks at (x, y) from one list's reference into target.
    static void Interpolate(SD* sd, int list, int x, int y, int w, int h, const PredictionTarget& target)
    {
        using R = ReconEntries<Coeff>;
        const int b = 4 * y + x;
        const int ref = sd->CurRefIdx[list][b];
        const H264DecoderFrame* picture = ReferencePicture(sd, list, ref);
        const MotionVector mv = sd->CurMV[list][b];
        // A field picture predicts from one field of the reference frame: its rows start one frame
        // row down for a bottom field and lie two frame rows apart.
        const int parity = F ? GetRefFieldParity(sd->RefPicListFlags[list], ref) & 1 : 0;
        InterpolationBlockParams<PlaneY> luma{};
        luma.srcPlane[0] = reinterpret_cast<const PlaneY*>(picture->planeY) + parity * picture->lumaPitch;
        luma.srcPitch = picture->lumaPitch << F;
        luma.dstPlane[0] = target.y;
        luma.dstPitch = target.pitchY;
        luma.frameWidth = picture->lumaSize.width;
        luma.frameHeight = picture->lumaSize.height >> F;
        luma.blockWidth = 4 * w;
        luma.blockHeight = 4 * h;
        luma.blockX = 16 * sd->MBX + 4 * x;
        luma.blockY = 16 * sd->MBY + 4 * y;
        luma.vectorX = mv.mvx;
        luma.vectorY = mv.mvy;
        luma.bitDepth = sd->BitDepthLuma;
        R::LumaBlock(&luma);
        if constexpr (C == 1 || C == 2) {
            constexpr int sy = C == 1 ? 1 : 0;
            InterpolationBlockParams<PlaneUV> chroma{};
            chroma.srcPlane[0] = reinterpret_cast<const PlaneUV*>(picture->planeU) + parity * picture->chromaPitch;
            chroma.srcPlane[1] = reinterpret_cast<const PlaneUV*>(picture->planeV) + parity * picture->chromaPitch;
            chroma.srcPitch = picture->chromaPitch << F;
            chroma.dstPlane[0] = target.u;
            chroma.dstPlane[1] = target.v;
            chroma.dstPitch = target.pitchC;
            chroma.frameWidth = picture->chromaSize.width;
            chroma.frameHeight = picture->chromaSize.height >> F;
            chroma.blockWidth = 2 * w;
            chroma.blockHeight = (4 * h) >> sy;
            chroma.blockX = 8 * sd->MBX + 2 * x;
            chroma.blockY = ((16 * sd->MBY) >> sy) + ((4 * y) >> sy);
            chroma.vectorX = mv.mvx;
            chroma.vectorY = C == 1 ? mv.mvy : 2 * mv.mvy; // eighths of a chroma sample
            // 4:2:0 fields of opposite parity: the chroma rows of a bottom field lie a quarter of a
            // field row lower than those of the top field.
            if (F && C == 1 && parity != static_cast<int>(sd->IsBottomField))
                chroma.vectorY += parity ? -2 : 2;
            chroma.bitDepth = sd->BitDepthChroma;
            R::ChromaBlock(&chroma);
        }
    }

    // Motion-compensated prediction of the w x h 4x4 blocks at (x, y) of the current macroblock
    // from one list or both, weighted as the picture parameter set says.
    static void PredictBlock(SD* sd, int x, int y, int w, int h)
    {
        using R = ReconEntries<Coeff>;
        constexpr int sy = C == 1 ? 1 : 0;
        const int b = 4 * y + x;
        const int ref0 = sd->CurRefIdx[0][b];
        const int ref1 = sd->CurRefIdx[1] ? sd->CurRefIdx[1][b] : -1;
        const bool bSlice = sd->SliceType == BPREDSLICE;
        const int weighting = bSlice ? sd->PPS->weighted_bipred_idc : (sd->PPS->weighted_pred_flag ? 1 : 0);
        const int32_t chromaY = ((16 * sd->MBY) >> sy) + ((4 * y) >> sy);
        const int32_t chromaX = 8 * sd->MBX + 2 * x;
        const PredictionTarget plane{
            reinterpret_cast<PlaneY*>(sd->PlaneY) + (16 * sd->MBY + 4 * y) * sd->LumaPitch + 16 * sd->MBX + 4 * x,
            sd->LumaPitch, reinterpret_cast<PlaneUV*>(sd->PlaneU) + chromaY * sd->ChromaPitch + chromaX,
            reinterpret_cast<PlaneUV*>(sd->PlaneV) + chromaY * sd->ChromaPitch + chromaX, sd->ChromaPitch};
        const ::IppiSize lumaSize{4 * w, 4 * h};
        const ::IppiSize chromaSize{2 * w, (4 * h) >> sy};
        const H264SliceHeader* header = sd->SliceHeader;
        if (ref0 >= 0 && ref1 >= 0) {
            alignas(16) PlaneY y0[256], y1[256];
            alignas(16) PlaneUV c0[2][128], c1[2][128];
            Interpolate(sd, 0, x, y, w, h, {y0, 16, c0[0], c0[1], 8});
            Interpolate(sd, 1, x, y, w, h, {y1, 16, c1[0], c1[1], 8});
            const WeightTableEntry& e0 = sd->Slice->weightTables[0][ref0];
            const WeightTableEntry& e1 = sd->Slice->weightTables[1][ref1];
            const int32_t w1 = sd->Slice->ImplicitWeights[ref1][ref0] >> 2;
            auto combine = [&](const auto* s0, const auto* s1, auto* dst, int32_t pitch, int32_t srcPitch, ::IppiSize size,
                               int plane, int32_t depth) {
                if (weighting == 1) {
                    const bool luma = plane < 0;
                    R::WeightBiExplicit(s0, s1, dst, srcPitch, srcPitch, pitch,
                                        luma ? header->luma_log2_weight_denom : header->chroma_log2_weight_denom,
                                        luma ? e0.luma_weight : e0.chroma_weight[plane],
                                        luma ? e0.luma_offset : e0.chroma_offset[plane],
                                        luma ? e1.luma_weight : e1.chroma_weight[plane],
                                        luma ? e1.luma_offset : e1.chroma_offset[plane], size, depth);
                } else if (weighting == 2) {
                    R::WeightBiImplicit(s0, s1, dst, srcPitch, srcPitch, pitch, 64 - w1, w1, size, depth);
                } else {
                    R::Average(s0, s1, dst, size.width, size.height, srcPitch, srcPitch, pitch, depth);
                }
            };
            combine(y0, y1, plane.y, plane.pitchY, 16, lumaSize, -1, sd->BitDepthLuma);
            if constexpr (C == 1 || C == 2) {
                combine(c0[0], c1[0], plane.u, plane.pitchC, 8, chromaSize, 0, sd->BitDepthChroma);
                combine(c0[1], c1[1], plane.v, plane.pitchC, 8, chromaSize, 1, sd->BitDepthChroma);
            }
            return;
        }
        const int list = ref0 >= 0 ? 0 : 1;
        const int ref = list ? ref1 : ref0;
        Interpolate(sd, list, x, y, w, h, plane);
        // Explicit weighting of one list; a reference without weights keeps the plain prediction.
        if (weighting != 1 || !sd->Slice || ref < 0 || ref >= MAX_NUM_REF_IDX)
            return;
        const WeightTableEntry& e = sd->Slice->weightTables[list][ref];
        if (e.luma_weight_flag)
            R::WeightUni(plane.y, plane.pitchY, header->luma_log2_weight_denom, e.luma_weight, e.luma_offset, lumaSize,
                         sd->BitDepthLuma);
        if constexpr (C == 1 || C == 2) {
            if (e.chroma_weight_flag) {
                R::WeightUni(plane.u, plane.pitchC, header->chroma_log2_weight_denom, e.chroma_weight[0],
                             e.chroma_offset[0], chromaSize, sd->BitDepthChroma);
                R::WeightUni(plane.v, plane.pitchC, header->chroma_log2_weight_denom, e.chroma_weight[1],
                             e.chroma_offset[1], chromaSize, sd->BitDepthChroma);
            }
        }
    }

    static void AddInterResidual(SD* sd)
    {
        using R = ReconEntries<Coeff>;
        const H264MacroblockLocalInfo* local = sd->CurLocalInfo;
        const int32_t qpY = local->qp + 6 * (sd->BitDepthLuma - 8);
        Coeff** pos = reinterpret_cast<Coeff**>(&sd->CoeffReadPtr);
        PlaneY* y = reinterpret_cast<PlaneY*>(sd->PlaneY) + 16 * sd->MBY * sd->LumaPitch + 16 * sd->MBX;
        const int32_t depthY = sd->BitDepthLuma;
        const int32_t depthC = sd->BitDepthChroma;
        const H264PicParamSet* pps = sd->PPS;
        const uint8_t bypass = sd->SPS ? sd->SPS->qpprime_y_zero_transform_bypass_flag : 0;
        if constexpr (M == 0) {
            R::LumaInter4x4(pos, y, sd->LumaPitch, local->lumaCodedMask, qpY, depthY);
        } else {
            if (sd->CurMBInfo->mbFlags & MBFLAG_TRANSFORM_8X8)
                R::LumaInter8x8High(pos, y, sd->LumaPitch, local->cbp & 15u, qpY, pps->LevelScale8x8[1][qpY], bypass, depthY);
            else
                R::LumaInter4x4High(pos, y, sd->LumaPitch, local->lumaCodedMask, qpY, pps->LevelScale4x4[3][qpY], bypass,
                                    depthY);
        }
        if constexpr (C == 1 || C == 2) {
            constexpr int sy = C == 1 ? 1 : 0;
            const int32_t offset = ((16 * sd->MBY) >> sy) * sd->ChromaPitch + 8 * sd->MBX;
            PlaneUV* u = reinterpret_cast<PlaneUV*>(sd->PlaneU) + offset;
            PlaneUV* v = reinterpret_cast<PlaneUV*>(sd->PlaneV) + offset;
            const int32_t qpCb = ChromaQpPrime(local->qp, pps->chroma_qp_index_offset[0], depthC);
            if constexpr (M == 0) {
                R::ChromaInter(pos, u, v, sd->ChromaPitch, local->cbCodedMask, local->crCodedMask, qpCb, depthC);
            } else {
                const int32_t qpCr = ChromaQpPrime(local->qp, pps->chroma_qp_index_offset[1], depthC);
                if constexpr (C == 1)
                    R::ChromaInterHigh(pos, u, v, sd->ChromaPitch, local->cbCodedMask, local->crCodedMask, qpCb, qpCr,
                                       pps->LevelScale4x4[4][qpCb], pps->LevelScale4x4[5][qpCr], bypass, depthC);
                else
                    R::Chroma422InterHigh(pos, u, v, sd->ChromaPitch, local->cbCodedMask, local->crCodedMask, qpCb, qpCr,
                                          pps->LevelScale4x4[4][qpCb + 3][0], pps->LevelScale4x4[5][qpCr + 3][0],
                                          pps->LevelScale4x4[4][qpCb], pps->LevelScale4x4[5][qpCr], bypass, depthC);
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
            for (int k = 0; k < 4; ++k) {
                const int x0 = 2 * (k & 1);
                const int y0 = k & 2;
                if (SameMotion(sd, x0, y0)) {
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

    // The four 4x4 blocks of the 8x8 block at (x0, y0) use the same references and vectors.
    static bool SameMotion(const SD* sd, int x0, int y0)
    {
        const int b0 = 4 * y0 + x0;
        for (int i = 1; i < 4; ++i) {
            const int b = b0 + 4 * (i >> 1) + (i & 1);
            for (int list = 0; list < 2; ++list) {
                if (sd->CurRefIdx[list][b] != sd->CurRefIdx[list][b0])
                    return false;
                if (sd->CurMV[list][b].mvx != sd->CurMV[list][b0].mvx || sd->CurMV[list][b].mvy != sd->CurMV[list][b0].mvy)
                    return false;
            }
        }
        return true;
    }
};

// ---- Segment layer -----------------------------------------------------------------------------
template <class Decoder, class Reconstructor, typename Coeff, typename PlaneY, typename PlaneUV, int C, int F, int M>
class SegmentDecoderHP : public SegmentDecoderHPBase, public Decoder, public Reconstructor {
public:
    // What this instance decodes in this build.
    static constexpr bool kBuilt = C == 0 || C == 1 || (C == 2 && M != 0);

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
        return RunLoop(first, end, sd, false, true);
    }

    void RestoreErrorRect(int32_t start, int32_t end, H264DecoderFrame* reference, SD* sd) override
    {
        if (start > 0)
            --start;
        H264Slice* slice = sd->Slice;
        if (start >= end || !slice || !slice->pps || slice->pps->num_slice_groups > 1)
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
        const int32_t x0 = (start % w) * 16, y0 = (start / w) * 16;
        const int32_t x1 = ((end - 1) % w) * 16, y1 = ((end - 1) / w) * 16;
        // Without a source the area becomes mid-grey at the picture's bit depth.
        const int32_t depthLuma = slice->sps ? slice->sps->bit_depth_luma : 8;
        const int32_t depthChroma = slice->sps ? slice->sps->bit_depth_chroma : 8;
        const bool haveLuma = reference && reference->planeY;
        CopyOrFillPlaneRect<PlaneY>(haveLuma ? reference->planeY : nullptr, frame->planeY, lumaPitch, x0, y0, x1, y1, w,
                                    bottom, 16, 16, 1 << (depthLuma - 1));
        const int32_t format = frame->chromaFormat;
        if (format < 1 || format > 3 || !frame->planeU || !frame->planeV)
            return;
        const int32_t sx = format == 3 ? 0 : 1;
        const int32_t sy = format == 1 ? 1 : 0;
        const bool haveChroma = reference && reference->planeU && reference->planeV;
        CopyOrFillPlaneRect<PlaneUV>(haveChroma ? reference->planeU : nullptr, frame->planeU, chromaPitch, x0 >> sx,
                                     y0 >> sy, x1 >> sx, y1 >> sy, w, bottom, 16 >> sx, 16 >> sy, 1 << (depthChroma - 1));
        CopyOrFillPlaneRect<PlaneUV>(haveChroma ? reference->planeV : nullptr, frame->planeV, chromaPitch, x0 >> sx,
                                     y0 >> sy, x1 >> sx, y1 >> sy, w, bottom, 16 >> sx, 16 >> sy, 1 << (depthChroma - 1));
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
        if (!kBuilt || sd->IsMBAFF || sd->SliceGroups > 1)
            return false;
        // P slices (weighting included) of frame and field pictures, B slices of frame pictures; SP
        // slices and the direct prediction of field pictures come later.
        const bool pSlice = sd->SliceType == PREDSLICE && sd->PPS && sd->RefPicLists[0] && (!F || sd->RefPicListFlags[0]);
        const bool bSlice = !F && sd->SliceType == BPREDSLICE && sd->PPS && sd->RefPicLists[0] && sd->RefPicLists[1] &&
                            sd->Slice;
        if (sd->SliceType != INTRASLICE && sd->SliceType != S_INTRASLICE && !pSlice && !bSlice)
            return false;
        if ((pSlice || bSlice) && (!sd->MotionVectors[0] || !sd->RefIdx[0]))
            return false;
        if (bSlice && (!sd->MotionVectors[1] || !sd->RefIdx[1]))
            return false;
        return sd->GlobalInfo && sd->LocalInfo && sd->CoeffCounts && sd->IntraPredModes && sd->PlaneY &&
               (C == 0 || (sd->PlaneU && sd->PlaneV)) && first >= 0 && end <= sd->WidthMBs * sd->HeightMBs;
    }

    Status RunLoop(int32_t first, int32_t end, SD* sd, bool decode, bool reconstruct, bool cabac = false)
    {
        sd->CurrentMBAddr = first;
        // CABAC slices need the reader's arithmetic decoding engine with its context initialisation
        // (and 4:2:2 CABAC chroma is not built).
        const bool cabacReady = kCabacEngineReady && C != 2 && CabacInitTablesComplete();
        if (!CanRun(sd, first, end) || (cabac && !cabacReady))
            return first < end ? UMC_ERR_UNSUPPORTED : UMC_OK;
        const int32_t rowAdjust = (F && sd->IsBottomField) ? sd->HeightMBs / 2 : 0;
        sd->MBX = first % sd->WidthMBs;
        sd->MBY = first / sd->WidthMBs - rowAdjust;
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
        if constexpr (kCabacEngineReady) {
            if (cabac)
                decodeEntry = intraSlice ? &Decoder::DecodeMacroblock_ISlice_CABAC
                                         : (bSlice ? &Decoder::DecodeMacroblock_BSlice_CABAC
                                                   : &Decoder::DecodeMacroblock_PSlice_CABAC);
        }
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
            if constexpr (kCabacEngineReady) {
                // end_of_slice_flag after every macroblock.
                if (decode && cabac && cabac::Final(sd->Bitstream)) {
                    ++sd->CurrentMBAddr;
                    status = UMC_ERR_END_OF_STREAM;
                    break;
                }
            }
            if (decode && !cabac && sd->SkipRunLeft <= 0 && sd->SliceGroups > 1 && !sd->Bitstream->HasMoreRbspData()) {
                ++sd->CurrentMBAddr;
                status = UMC_ERR_END_OF_STREAM;
                break;
            }
            ++sd->MBX;
            ++sd->CurrentMBAddr;
        }
        if (decode && sd->Slice) {
            sd->Slice->skipRunState = sd->SkipRunLeft;
            sd->Slice->qpState = sd->CurrentQP;
            sd->Slice->qpDeltaState = sd->LastQPDelta;
        }
        return status;
    }

    static uint8_t* AlignUp(uint8_t* p)
    {
        const auto v = reinterpret_cast<uintptr_t>(p);
        return p + ((16 - (v & 15)) & 15);
    }
};

} // namespace UMC

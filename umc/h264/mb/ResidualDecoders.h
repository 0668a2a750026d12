#pragma once
// The residual decoders of the macroblock layer: CAVLC and CABAC coefficient blocks of a
// macroblock, and the raw samples of I_PCM macroblocks, written into the coefficient buffer in
// the order the reconstruction reads them.
#include "umc/h264/mb/CabacSyntax.h"
#include "umc/h264/mb/CavlcTablesAccess.h"
#include "umc/h264/mb/LayerCommon.h"
#include "platform/ipp/VideoCodingH264Cavlc.h"

namespace UMC {

// ---- CAVLC residual ------------------------------------------------------------------------
template <typename Coeff, int C, int F>
class ResidualDecoderCAVLC {
public:
    static int ScanIndex(const SD* sd) { return (F || (sd->CurMBInfo->mbFlags & MBFLAG_FIELD)) ? 1 : 0; }

    // The blocks of colour component p (0 luma; 1 Cb and 2 Cr of 4:4:4, which are coded like luma):
    // its coded-block mask in the luma layout and its coefficient counts, kept after luma's.
    static constexpr int kLumaLikePlanes = C == 3 ? 3 : 1;

    // The residual of a macroblock with the 8x8 transform: each coded quadrant is read as four
    // interleaved 4x4 blocks whose coefficients fill the 8x8 block's scan, then chroma.
    static void DecodeCoefficients8x8(SD* sd)
    {
        Reader r(sd);
        Coeff* cursor = reinterpret_cast<Coeff*>(sd->CoeffWritePtr);
        const int scan = ScanIndex(sd);
        for (int p = 0; p < kLumaLikePlanes; ++p)
            SetCodedMask(*sd->CurLocalInfo, p, DecodeLumaLike8x8(sd, r, p, cursor, scan));
        DecodeChromaResidual(sd, r, cursor, scan);
        sd->CoeffWritePtr = reinterpret_cast<uint8_t*>(cursor);
    }

    // The whole residual of a macroblock with the 4x4 transform: luma blocks of the coded
    // quadrants, then chroma DC and AC. Intra16x16 macroblocks read their AC blocks
    // (maxCoeffs 15) here; with 4:4:4 each component's DC block comes before its AC blocks.
    static void DecodeCoefficients4x4(SD* sd, int16_t maxCoeffs)
    {
        Reader r(sd);
        Coeff* cursor = reinterpret_cast<Coeff*>(sd->CoeffWritePtr);
        const int scan = ScanIndex(sd);
        for (int p = 0; p < kLumaLikePlanes; ++p) {
            const LumaContext nb(sd, p);
            uint32_t dc = 0;
            if (maxCoeffs == 15)
                dc = r.Block(nb.left[0], nb.top[0], {16, 0, H264ScanTable4x4[scan], 15, 16}, cursor) ? 1u : 0u;
            SetCodedMask(*sd->CurLocalInfo, p, dc | DecodeLumaLike4x4(sd, r, nb, p, maxCoeffs, cursor, scan));
        }
        DecodeChromaResidual(sd, r, cursor, scan);
        sd->CoeffWritePtr = reinterpret_cast<uint8_t*>(cursor);
    }

private:
    // The macroblock's residual is read on one cursor, handed back to the slice's reader at the end
    // (also when a damaged block ends the macroblock).
    class Reader {
    public:
        explicit Reader(SD* sd)
            : bs(*sd->Bitstream), tables(CavlcTablesOf(bs)), c(Start(bs)),
              set{tables.coeffToken, tables.totalZeros, tables.runBefore}
        {
        }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        ~Reader() { c.Store(*bs.CurrentWordAddress(), *bs.BitOffsetAddress()); }

        // A block whose nC comes from the counts of its left and top neighbours (-1: unavailable);
        // coefficients by the shape at the cursor, which moves past the shape's cleared slots
        // when the block has any. Returns TotalCoeff.
        int32_t Block(int left, int top, const h264::CavlcBlockShape& shape, Coeff*& cursor)
        {
            const int n = BlockAt(left, top, shape, cursor);
            if (n)
                cursor += shape.clearSlots;
            return n;
        }

        // The same at out, without moving anything.
        int32_t BlockAt(int left, int top, const h264::CavlcBlockShape& shape, Coeff* out)
        {
            const int nC = TokenContext(left, top);
            if (nC < 2 && (c.Peek() >> 31)) { // coeff_token "1": an empty block, the most frequent case
                c.Skip(1);
                return 0;
            }
            return Checked(h264::ReadCavlcBlock(c, h264::CoeffTokenTableFor(set.coeffToken, nC), set, shape, out));
        }

        // A chroma DC block (4:2:0 or 4:2:2) at the cursor.
        int32_t ChromaDc(Coeff*& cursor)
        {
            static constexpr Ipp32s kDcPlace420[4] = {0, 1, 2, 3};
            constexpr int kCount = C == 2 ? 8 : 4;
            const h264::CavlcTableSet dcSet{set.coeffToken,
                                           C == 2 ? tables.chromaDcTotalZeros422 : tables.chromaDcTotalZeros420,
                                           set.runBefore, set.shortRuns, set.shortLevels};
            const h264::CavlcBlockShape shape{kCount, 0, C == 2 ? H264ScanTableChromaDc422 : kDcPlace420,
                                              kCount - 1, kCount};
            const int n = Checked(h264::ReadCavlcBlock(c, set.coeffToken[C == 2 ? 4 : 3], dcSet, shape, cursor));
            if (n)
                cursor += kCount;
            return n;
        }

    private:
        // The cursor reads the current word and the one after it: a position in the last word of
        // the buffer (only reached by damaged data walking through the padding) is refused.
        static h264::CavlcCursor Start(H264Bitstream& bs)
        {
            const uint32_t* word = *bs.CurrentWordAddress();
            if (bs.Limit() - word < 2)
                throw h264_exception(UMC_ERR_INVALID_STREAM);
            return h264::CavlcCursor(word, *bs.BitOffsetAddress());
        }
        static int TokenContext(int left, int top)
        {
            if (left >= 0 && top >= 0)
                return (left + top + 1) >> 1;
            return std::max(left, 0) + std::max(top, 0);
        }
        static int32_t Checked(int n)
        {
            if (n < 0)
                throw h264_exception(UMC_ERR_INVALID_STREAM);
            return n;
        }

        H264Bitstream& bs;
        const H264CavlcTables& tables;
        h264::CavlcCursor c;
        h264::CavlcTableSet set;
    };

    // Counts of a neighbouring block (-1 when unavailable), offset by the component's first block.
    static int CountAt(const SD* sd, const H264BlockLocation& at, int offset = 0)
    {
        return at.mbAddr >= 0 ? sd->CoeffCounts[at.mbAddr * kCoeffCountsPerMb + at.block + offset] : -1;
    }

    // Counts left of each row and above each column of component p's 4x4 blocks.
    struct LumaContext {
        LumaContext(const SD* sd, int p)
        {
            const H264NeighbourBlockLocations& nb = sd->MBNeighbourhood.blocks;
            for (int i = 0; i < 4; ++i) {
                left[i] = CountAt(sd, nb.lumaLeft[i], 16 * p);
                top[i] = CountAt(sd, nb.lumaAbove, 16 * p + i);
            }
        }
        int left[4];
        int top[4];
    };

    // Chroma DC and AC blocks of a macroblock (both transforms).
    static void DecodeChromaResidual(SD* sd, Reader& r, Coeff*& cursor, int scan)
    {
        if constexpr (C == 1 || C == 2) {
            const H264NeighbourBlockLocations& nb = sd->MBNeighbourhood.blocks;
            uint8_t* counts = sd->CurCoeffCounts;
            const uint8_t cbp = sd->CurLocalInfo->cbp;
            uint32_t masks[2] = {0, 0};
            if (cbp & 0x30) {
                for (int p = 0; p < 2; ++p)
                    masks[p] = r.ChromaDc(cursor) ? 1u : 0u;
            }
            constexpr int kBlocks = ChromaTraits<C>::kAcBlocks;
            if (cbp & 0x20) {
                const h264::CavlcBlockShape shape{15, 1, H264ScanTable4x4[scan], 15, 16};
                for (int p = 0; p < 2; ++p) {
                    const int base = 16 + kBlocks * p;
                    for (int b = 0; b < kBlocks; ++b) {
                        const int col = b & 1;
                        const int row = b >> 1;
                        const int left = col ? counts[base + b - 1] : CountAt(sd, nb.chromaLeft[p][row]);
                        const int top = row ? counts[base + b - 2] : CountAt(sd, nb.chromaAbove[p], col);
                        const int32_t n = r.Block(left, top, shape, cursor);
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

    // Where the four interleaved 4x4 blocks of an 8x8 block put their coefficients:
    // [scan][i][k] = the 8x8 raster slot of coefficient k of the i-th 4x4 block.
    static const Ipp32s (&EightByEightPlaces())[2][4][16]
    {
        static const auto places = [] {
            struct Places {
                Ipp32s v[2][4][16];
            } t{};
            for (int s = 0; s < 2; ++s)
                for (int i = 0; i < 4; ++i)
                    for (int k = 0; k < 16; ++k)
                        t.v[s][i][k] = H264ScanTable8x8[s][4 * k + i];
            return t;
        }();
        return places.v;
    }

    static uint32_t DecodeLumaLike8x8(SD* sd, Reader& r, int p, Coeff*& cursor, int scan)
    {
        const LumaContext nb(sd, p);
        uint8_t* counts = sd->CurCoeffCounts + 16 * p;
        const uint8_t cbp = sd->CurLocalInfo->cbp;
        const auto& places = EightByEightPlaces()[scan];
        uint32_t mask = 0;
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
                const int col = blk & 3;
                const int row = blk >> 2;
                const int left = col ? counts[blk - 1] : nb.left[row];
                const int top = row ? counts[blk - 4] : nb.top[col];
                const int32_t n = r.BlockAt(left, top, {16, 0, places[i], 63, 0}, block);
                counts[blk] = static_cast<uint8_t>(n);
                any |= n != 0;
            }
            // A quadrant without coefficients keeps no room: the mask tells which blocks are there.
            if (any) {
                mask |= 0x1Eu << (4 * q);
                cursor += 64;
            }
        }
        return mask;
    }

    static uint32_t DecodeLumaLike4x4(SD* sd, Reader& r, const LumaContext& nb, int p, int16_t maxCoeffs,
                                      Coeff*& cursor, int scan)
    {
        uint8_t* counts = sd->CurCoeffCounts + 16 * p;
        const uint8_t cbp = sd->CurLocalInfo->cbp;
        const h264::CavlcBlockShape shape{maxCoeffs, 16 - maxCoeffs, H264ScanTable4x4[scan], 15, 16};
        uint32_t mask = 0;
        for (int q = 0; q < 4; ++q) {
            // An uncoded quadrant: its two rows of two counts at once.
            const int first = 8 * (q >> 1) + 2 * (q & 1);
            if (!(cbp & (1 << q))) {
                std::memset(counts + first, 0, 2);
                std::memset(counts + first + 4, 0, 2);
                continue;
            }
            for (int k = 4 * q; k < 4 * q + 4; ++k) {
                const int blk = kRasterToDecodeOrder[k]; // reading order k -> raster block
                const int col = blk & 3;
                const int row = blk >> 2;
                const int left = col ? counts[blk - 1] : nb.left[row];
                const int top = row ? counts[blk - 4] : nb.top[col];
                const int32_t n = r.Block(left, top, shape, cursor);
                counts[blk] = static_cast<uint8_t>(n);
                if (n)
                    mask |= 2u << k;
            }
        }
        return mask;
    }
};

// ---- CABAC residual ----------------------------------------------------------------------------
template <typename Coeff, int C, int F>
class ResidualDecoderCABAC {
public:
    static constexpr int kLumaLikePlanes = C == 3 ? 3 : 1;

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
        return cabac::Bin(sd->Bitstream, cabac::kCodedBlockFlagBase[category] + a + 2 * b);
    }

    // The residual of a macroblock (both transforms), coefficients into the buffer in the order the
    // reconstruction reads them: each luma-like component (luma; Cb and Cr of 4:4:4) with its DC,
    // then the chroma of 4:2:0 and 4:2:2.
    static void DecodeCoefficientsCABAC(SD* sd)
    {
        H264MacroblockLocalInfo* local = sd->CurLocalInfo;
        const GlobalMbInfo* info = sd->CurMBInfo;
        const bool field = F || (info->mbFlags & MBFLAG_FIELD);
        Coeff* cursor = reinterpret_cast<Coeff*>(sd->CoeffWritePtr);
        std::memset(sd->CurCoeffCounts, 0, kCoeffCountsPerMb);
        for (int p = 0; p < kLumaLikePlanes; ++p)
            SetCodedMask(*local, p, DecodeLumaLike(sd, p, cursor, field));
        if constexpr (C == 1 || C == 2)
            DecodeChroma(sd, cursor, field);
        sd->CoeffWritePtr = reinterpret_cast<uint8_t*>(cursor);
    }

private:
    // Intra16x16 DC, then the 4x4 or 8x8 blocks of the coded quadrants, of component p; returns its
    // coded-block mask (bit 0 DC, bit 1 + k block k in decoding order; an 8x8 block sets its four).
    static uint32_t DecodeLumaLike(SD* sd, int p, Coeff*& cursor, bool field)
    {
        const H264MacroblockLocalInfo* local = sd->CurLocalInfo;
        const GlobalMbInfo* info = sd->CurMBInfo;
        const H264NeighbourMBs& n = sd->MBNeighbourhood.mbs;
        const bool intra = IsIntraMbType(info->mbType);
        const bool i16 = info->mbType == MBTYPE_INTRA_16x16;
        const int scan = field ? 1 : 0;
        uint8_t* counts = sd->CurCoeffCounts + 16 * p;
        const uint8_t cbp = local->cbp;
        uint32_t mask = 0;
        if (i16) {
            auto dcOf = [&](int32_t mb) -> uint32_t {
                if (mb < 0)
                    return intra ? 1u : 0u;
                const int type = sd->GlobalInfo[mb].mbType;
                if (type == MBTYPE_PCM)
                    return 1u;
                return type == MBTYPE_INTRA_16x16 ? CodedMaskOf(sd->LocalInfo[mb], p) & 1u : 0u;
            };
            const int category = cabac::LumaLikeCategory(p, 0);
            if (CodedBlockFlag(sd, category, dcOf(n.mbAddrA), dcOf(n.mbAddrB))) {
                std::fill(cursor, cursor + 16, Coeff(0));
                cabac::ResidualBlock(sd->Bitstream, cursor, H264ScanTable4x4[scan], 0, 16, category, field, 1);
                cursor += 16;
                mask |= 1u;
            }
        }
        const bool t8x8 = (info->mbFlags & MBFLAG_TRANSFORM_8X8) != 0;
        for (int q = 0; q < 4; ++q) {
            if (!(cbp & (1 << q)))
                continue;
            if (t8x8) {
                // Only 4:4:4 codes coded_block_flag of an 8x8 block; elsewhere it is 1.
                if constexpr (C == 3) {
                    const int category = cabac::LumaLikeCategory(p, 5);
                    if (!CodedBlockFlag(sd, category, Coded8x8Neighbour(sd, p, q, true, mask, intra),
                                        Coded8x8Neighbour(sd, p, q, false, mask, intra)))
                        continue;
                }
                std::fill(cursor, cursor + 64, Coeff(0));
                const int32_t nz = cabac::ResidualBlock(sd->Bitstream, cursor, H264ScanTable8x8[scan], 0, 64,
                                                        cabac::LumaLikeCategory(p, 5), field, 1);
                cursor += 64;
                mask |= 0x1Eu << (4 * q);
                for (int i = 0; i < 4; ++i)
                    counts[kRasterToDecodeOrder[4 * q + i]] = static_cast<uint8_t>(nz);
                continue;
            }
            const int category = cabac::LumaLikeCategory(p, i16 ? 1 : 2);
            for (int i = 0; i < 4; ++i) {
                const int k = 4 * q + i;
                const int blk = kRasterToDecodeOrder[k];
                const int col = blk & 3;
                const int row = blk >> 2;
                const H264NeighbourBlockLocations& nb = sd->MBNeighbourhood.blocks;
                auto outside = [&](const H264BlockLocation& at) {
                    return NeighbourCoded(sd, at.mbAddr, at.mbAddr >= 0 ? CodedMaskOf(sd->LocalInfo[at.mbAddr], p) : 0,
                                          1 + kRasterToDecodeOrder[at.block & 15], intra);
                };
                uint32_t a, b;
                if (col)
                    a = (mask >> (1 + kRasterToDecodeOrder[blk - 1])) & 1u;
                else
                    a = outside(nb.lumaLeft[row]);
                if (row)
                    b = (mask >> (1 + kRasterToDecodeOrder[blk - 4])) & 1u;
                else
                    b = outside({nb.lumaAbove.mbAddr, nb.lumaAbove.block + col});
                if (!CodedBlockFlag(sd, category, a, b))
                    continue;
                std::fill(cursor, cursor + 16, Coeff(0));
                const int32_t nz = cabac::ResidualBlock(sd->Bitstream, cursor, H264ScanTable4x4[scan], i16 ? 1 : 0,
                                                        i16 ? 15 : 16, category, field, 1);
                cursor += 16;
                counts[blk] = static_cast<uint8_t>(nz);
                mask |= 2u << k;
            }
        }
        return mask;
    }

    // coded_block_flag of the 8x8 block left of (or above) quadrant q of component p: only an 8x8
    // block of a coded quadrant with the 8x8 transform counts; an I_PCM neighbour counts as coded,
    // an unavailable one as coded for intra macroblocks only.
    static uint32_t Coded8x8Neighbour(const SD* sd, int p, int q, bool left, uint32_t ownMask, bool intra)
    {
        const bool inside = left ? (q & 1) != 0 : (q & 2) != 0;
        int nq = left ? q ^ 1 : q ^ 2;
        if (inside) // this macroblock uses the 8x8 transform
            return ((sd->CurLocalInfo->cbp >> nq) & 1) ? (ownMask >> (1 + 4 * nq)) & 1u : 0u;
        const H264BlockLocation at = left ? sd->LumaNeighbourBlock(-1, q & 2) : sd->LumaNeighbourBlock(2 * (q & 1), -1);
        const int32_t mb = at.mbAddr;
        nq = ((at.block >> 3) << 1) | ((at.block & 3) >> 1);
        if (mb < 0)
            return intra ? 1u : 0u;
        const GlobalMbInfo& g = sd->GlobalInfo[mb];
        if (g.mbType == MBTYPE_PCM)
            return 1u;
        const H264MacroblockLocalInfo& l = sd->LocalInfo[mb];
        if ((g.mbFlags & MBFLAG_SKIPPED) || !(g.mbFlags & MBFLAG_TRANSFORM_8X8) || !((l.cbp >> nq) & 1))
            return 0u;
        return (CodedMaskOf(l, p) >> (1 + 4 * nq)) & 1u;
    }

    // Chroma DC and AC of 4:2:0 and 4:2:2 (NumC8x8 1 or 2): DC blocks of 4 or 8 coefficients, then
    // 4 or 8 AC blocks per plane, two per row.
    static void DecodeChroma(SD* sd, Coeff*& cursor, bool field)
    {
        constexpr int kNumC8x8 = C == 2 ? 2 : 1;
        constexpr int kDcCount = 4 * kNumC8x8;
        constexpr int kBlocks = ChromaTraits<C>::kAcBlocks;
        static constexpr int32_t kDcScan420[4] = {0, 1, 2, 3};
        const int32_t* dcScan = C == 2 ? H264ScanTableChromaDc422 : kDcScan420;
        H264MacroblockLocalInfo* local = sd->CurLocalInfo;
        const H264NeighbourMBs& n = sd->MBNeighbourhood.mbs;
        const bool intra = IsIntraMbType(sd->CurMBInfo->mbType);
        const int scan = field ? 1 : 0;
        const uint8_t cbp = local->cbp;
        uint32_t masks[2] = {0, 0};
        if (cbp & 0x30) {
            for (int p = 0; p < 2; ++p) {
                auto dcOf = [&](int32_t mb) -> uint32_t {
                    if (mb < 0)
                        return intra ? 1u : 0u;
                    return CodedMaskOf(sd->LocalInfo[mb], p + 1) & 1u;
                };
                if (!CodedBlockFlag(sd, 3, dcOf(n.mbAddrA), dcOf(n.mbAddrB)))
                    continue;
                std::fill(cursor, cursor + kDcCount, Coeff(0));
                cabac::ResidualBlock(sd->Bitstream, cursor, dcScan, 0, kDcCount, 3, field, kNumC8x8);
                cursor += kDcCount;
                masks[p] |= 1u;
            }
        }
        if (cbp & 0x20) {
            for (int p = 0; p < 2; ++p) {
                for (int b = 0; b < kBlocks; ++b) {
                    const int col = b & 1;
                    const int row = b >> 1;
                    // Neighbouring AC blocks by their locations (block numbers count from 16,
                    // kBlocks per plane).
                    const H264NeighbourBlockLocations& nb = sd->MBNeighbourhood.blocks;
                    auto acOf = [&](const H264BlockLocation& at, int shift) -> uint32_t {
                        if (at.mbAddr < 0)
                            return intra ? 1u : 0u;
                        const int blk = at.block + shift - 16 - kBlocks * p;
                        return (CodedMaskOf(sd->LocalInfo[at.mbAddr], p + 1) >> (1 + blk)) & 1u;
                    };
                    const uint32_t a = col ? (masks[p] >> b) & 1u : acOf(nb.chromaLeft[p][row], 0);
                    const uint32_t bb = row ? (masks[p] >> (b - 1)) & 1u : acOf(nb.chromaAbove[p], col);
                    if (!CodedBlockFlag(sd, 4, a, bb))
                        continue;
                    std::fill(cursor, cursor + 16, Coeff(0));
                    const int32_t nz =
                        cabac::ResidualBlock(sd->Bitstream, cursor, H264ScanTable4x4[scan], 1, 15, 4, field, 1);
                    cursor += 16;
                    sd->CurCoeffCounts[16 + kBlocks * p + b] = static_cast<uint8_t>(nz);
                    masks[p] |= 2u << b;
                }
            }
        }
        local->cbCodedMask = masks[0];
        local->crCodedMask = masks[1];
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

} // namespace UMC

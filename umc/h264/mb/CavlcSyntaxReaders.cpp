// CAVLC macroblock syntax readers other than the residual: mb_type, intra prediction modes,
// coded_block_pattern, mb_qp_delta, mb_skip_run and mb_field_decoding_flag. One body serves
// every instance of the macroblock layer.
#include <algorithm>

#include "umc/h264/H264Bitstream.h"
#include "umc/h264/H264Exception.h"
#include "umc/h264/H264Headers.h"
#include "umc/h264/SegmentDecoder.h"

namespace UMC {

namespace {

// coded_block_pattern by code number: [code][0 intra NxN, 1 inter], with chroma.
constexpr uint8_t kCbpChroma[48][2] = {
    {47, 0},  {31, 16}, {15, 1},  {0, 2},   {23, 4},  {27, 8},  {29, 32}, {30, 3},  {7, 5},   {11, 10},
    {13, 12}, {14, 15}, {39, 47}, {43, 7},  {45, 11}, {46, 13}, {16, 14}, {3, 6},   {5, 9},   {10, 31},
    {12, 35}, {19, 37}, {21, 42}, {26, 44}, {28, 33}, {35, 34}, {37, 36}, {42, 40}, {44, 39}, {1, 43},
    {2, 45},  {4, 46},  {8, 17},  {17, 18}, {18, 20}, {20, 24}, {24, 19}, {6, 21},  {9, 26},  {22, 28},
    {25, 23}, {32, 27}, {33, 29}, {34, 30}, {36, 22}, {40, 25}, {38, 38}, {41, 41}};
// Without chroma (monochrome, and 4:4:4 where chroma is coded like luma).
constexpr uint8_t kCbpLumaOnly[16][2] = {{15, 0}, {0, 1}, {7, 2},   {11, 4},  {13, 8}, {14, 3}, {3, 5},  {5, 10},
                                         {10, 12}, {12, 15}, {1, 7}, {2, 11}, {4, 13}, {8, 14}, {6, 6}, {9, 9}};

} // namespace

uint32_t H264SegmentDecoder::ReadUE() { return Bitstream->GetVLCElementU(); }

int32_t H264SegmentDecoder::ReadSE() { return Bitstream->GetVLCElementS(); }

void H264SegmentDecoder::ReadMBQPDeltaCAVLC()
{
    const int32_t delta = ReadSE();
    const int32_t qpBdOffset = 6 * (BitDepthLuma - 8);
    // A delta outside its range can only come from damaged data; it would give a QP that
    // reconstruction cannot use.
    if (delta < -(26 + qpBdOffset / 2) || delta > 25 + qpBdOffset / 2)
        throw h264_exception(UMC_ERR_INVALID_STREAM);
    const int32_t qp = CurLocalInfo->qp + delta;
    CurLocalInfo->qp = static_cast<int8_t>((qp + 52 + 2 * qpBdOffset) % (52 + qpBdOffset) - qpBdOffset);
}

void H264SegmentDecoder::ReadMBFieldDecodingFlagCAVLC() { SetPairFieldFlag(Bitstream->Get1Bit()); }

void H264SegmentDecoder::SetPairFieldFlag(uint32_t field)
{
    const uint8_t bit = field ? MBFLAG_FIELD : 0;
    CurMBInfo->mbFlags = static_cast<uint8_t>((CurMBInfo->mbFlags & ~MBFLAG_FIELD) | bit);
    PairMBInfo->mbFlags = static_cast<uint8_t>((PairMBInfo->mbFlags & ~MBFLAG_FIELD) | bit);
}

void H264SegmentDecoder::InferMBFieldDecodingFlag()
{
    // A pair without the flag is coded as the pair to its left, else the one above, else as frames
    // (the neighbouring pairs of the slice, as UpdateNeighbourMBs found them).
    const H264NeighbourMBs& p = MBNeighbourhood.pairs;
    const int32_t from = p.mbAddrA >= 0 ? p.mbAddrA : p.mbAddrB;
    SetPairFieldFlag(from >= 0 && (GlobalInfo[from].mbFlags & MBFLAG_FIELD));
}

int32_t H264SegmentDecoder::ReadMBSkipRunCAVLC()
{
    const uint32_t run = ReadUE();
    // A run can never exceed the picture's macroblocks.
    if (run > static_cast<uint32_t>(WidthMBs * HeightMBs))
        throw h264_exception(UMC_ERR_INVALID_STREAM);
    return static_cast<int32_t>(run);
}

void H264SegmentDecoder::ApplyIntraMbType(uint32_t code)
{
    if (code == 0) {
        CurMBInfo->mbType = MBTYPE_INTRA;
    } else if (code == 25) {
        CurMBInfo->mbType = MBTYPE_PCM;
    } else if (code < 25) {
        CurMBInfo->mbType = MBTYPE_INTRA_16x16;
        uint32_t t = code - 1;
        Intra16x16Params = t & 3;
        uint8_t cbp = 0;
        if (t >= 12) {
            cbp = 15;
            t -= 12;
        }
        cbp |= static_cast<uint8_t>((4 * t) & 0x30);
        // Without chroma (monochrome, or a separately coded colour plane) the type may carry no
        // chroma pattern.
        if ((cbp & 0x30) && SPS && (SPS->chroma_format_idc == 0 || SPS->separate_colour_plane_flag))
            throw h264_exception(UMC_ERR_INVALID_STREAM);
        CurLocalInfo->cbp = cbp;
    } else {
        // mb_type beyond the slice type's range.
        throw h264_exception(UMC_ERR_INVALID_STREAM);
    }
}

void H264SegmentDecoder::ReadIMBTypeCAVLC() { ApplyIntraMbType(ReadUE()); }

namespace {

// Predictor value of a neighbouring block for intra mode prediction: 0 unavailable, else mode + 1.
inline int32_t ModePredictor(const H264SegmentDecoder& sd, const H264BlockLocation& loc, bool constrained)
{
    if (loc.mbAddr < 0)
        return 0;
    const int32_t type = sd.GlobalInfo[loc.mbAddr].mbType;
    if (constrained && !IsIntraMbType(type))
        return 0;
    if (type != MBTYPE_INTRA)
        return 3; // DC
    return sd.IntraPredModes[loc.mbAddr * kIntraModesPerMb + kRasterToDecodeOrder[loc.block & 15]] + 1;
}

inline int32_t PredictedMode(int32_t left, int32_t top)
{
    const int32_t m = std::min(left, top);
    return m > 0 ? m - 1 : 2;
}

int32_t ReadOneIntraModeCAVLC(H264SegmentDecoder& sd, int32_t predicted)
{
    H264Bitstream& bs = *sd.Bitstream;
    if (bs.Get1Bit())
        return predicted;
    const int32_t rem = static_cast<int32_t>(bs.GetBits(3));
    return rem < predicted ? rem : rem + 1;
}

} // namespace

void H264SegmentDecoder::ReadIntraPredModes4x4CAVLC(int32_t* modes, bool constrainedIntraPred)
{
    ReadIntraPredModes4x4(modes, constrainedIntraPred, &ReadOneIntraModeCAVLC);
}

void H264SegmentDecoder::ReadIntraPredModes8x8CAVLC(int32_t* modes, bool constrainedIntraPred)
{
    ReadIntraPredModes8x8(modes, constrainedIntraPred, &ReadOneIntraModeCAVLC);
}

void H264SegmentDecoder::ReadIntraPredModes4x4(int32_t* modes, bool constrainedIntraPred, IntraModeReader read)
{
    const H264NeighbourBlockLocations& nb = MBNeighbourhood.blocks;
    int32_t top[4];
    int32_t left[4];
    for (int32_t c = 0; c < 4; ++c)
        top[c] = ModePredictor(*this, {nb.lumaAbove.mbAddr, nb.lumaAbove.block + c}, constrainedIntraPred);
    for (int32_t r = 0; r < 4; ++r)
        left[r] = ModePredictor(*this, nb.lumaLeft[r], constrainedIntraPred);
    for (int32_t q = 0; q < 4; ++q) {
        const int32_t c0 = 2 * (q & 1);
        const int32_t r0 = q & 2;
        for (int32_t n = 0; n < 4; ++n) {
            const int32_t c = c0 + (n & 1);
            const int32_t r = r0 + (n >> 1);
            const int32_t mode = read(*this, PredictedMode(left[r], top[c]));
            modes[4 * q + n] = mode;
            top[c] = left[r] = mode + 1;
        }
    }
}

void H264SegmentDecoder::ReadIntraPredModes8x8(int32_t* modes, bool constrainedIntraPred, IntraModeReader read)
{
    const H264NeighbourBlockLocations& nb = MBNeighbourhood.blocks;
    int32_t top[2];
    int32_t left[2];
    for (int32_t c = 0; c < 2; ++c)
        top[c] = ModePredictor(*this, {nb.lumaAbove.mbAddr, nb.lumaAbove.block + 2 * c}, constrainedIntraPred);
    for (int32_t r = 0; r < 2; ++r)
        left[r] = ModePredictor(*this, nb.lumaLeft[2 * r], constrainedIntraPred);
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t c = k & 1;
        const int32_t r = k >> 1;
        const int32_t mode = read(*this, PredictedMode(left[r], top[c]));
        for (int32_t i = 0; i < 4; ++i)
            modes[4 * k + i] = mode;
        top[c] = left[r] = mode + 1;
    }
    modes[1] = modes[4];
    modes[2] = modes[8];
    modes[3] = modes[12];
}

int32_t H264SegmentDecoder::ReadCodedBlockPatternCAVLC(int32_t chromaFormat)
{
    const uint32_t code = ReadUE();
    const int column = CurMBInfo->mbType == MBTYPE_INTRA ? 0 : 1;
    if (chromaFormat == 1 || chromaFormat == 2) {
        if (code >= 48)
            throw h264_exception(UMC_ERR_INVALID_STREAM);
        return kCbpChroma[code][column];
    }
    if (code >= 16)
        throw h264_exception(UMC_ERR_INVALID_STREAM);
    return kCbpLumaOnly[code][column];
}

} // namespace UMC

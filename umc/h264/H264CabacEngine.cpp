// The CABAC arithmetic decoder: decisions, bypass and terminate bins on the bit reader, the
// level helpers of residual decoding, and context initialisation from (m, n) pairs.
#include <algorithm>

#include "umc/h264/H264Bitstream.h"
#include "umc/h264/H264CabacInitTables.h"

namespace UMC {

// rangeTabLPS[pStateIdx][qCodIRangeIdx].
const uint8_t kCabacRangeLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205}, {116, 142, 169, 195},
    {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166}, {95, 116, 137, 158},  {90, 110, 130, 150},
    {85, 104, 123, 142},  {81, 99, 117, 135},   {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},
    {66, 80, 95, 110},    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},     {41, 50, 59, 69},
    {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},     {33, 41, 48, 56},     {32, 39, 46, 53},
    {30, 37, 43, 50},     {29, 35, 41, 48},     {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},
    {23, 28, 33, 39},     {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},     {14, 18, 21, 24},
    {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},     {12, 14, 17, 20},     {11, 14, 16, 19},
    {11, 13, 15, 18},     {10, 12, 15, 17},     {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},
    {8, 10, 12, 14},      {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2}};

// transIdxLPS; after an MPS the state rises by one up to 62.
const uint8_t kCabacNextLps[64] = {0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12,
                                   13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,
                                   24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,
                                   33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};

namespace {

// Longest Exp-Golomb prefix a valid level or motion vector difference can have.
constexpr int32_t kMaxBypassPrefix = 30;

} // namespace

void H264Bitstream::StartArithmeticDecoding()
{
    AlignPointerRight();
    codIRange = 510;
    codIOffset = GetBits(9);
}

void H264Bitstream::FinishArithmeticDecoding()
{
    // The engine takes its bits one at a time, so the reader already stands after the last one.
    AlignPointerRight();
}

uint32_t H264Bitstream::DecodeBypassCABAC()
{
    codIOffset = (codIOffset << 1) | Get1Bit();
    if (codIOffset >= codIRange) {
        codIOffset -= codIRange;
        return 1;
    }
    return 0;
}

uint32_t H264Bitstream::DecodeFinalBinCABAC()
{
    codIRange -= 2;
    if (codIOffset >= codIRange)
        return 1;
    while (codIRange < 256) {
        codIRange <<= 1;
        codIOffset = (codIOffset << 1) | Get1Bit();
    }
    return 0;
}

uint32_t H264Bitstream::DecodeUnaryBinsCABAC(uint32_t ctxIdx, int32_t& count)
{
    uint32_t bin;
    do {
        ++count;
        bin = DecodeSingleBinCABAC(ctxIdx);
    } while (bin && count < 14);
    return bin;
}

int32_t H264Bitstream::DecodeExpGolombPrefixBypassCABAC()
{
    int32_t ones = 0;
    while (DecodeBypassCABAC()) {
        if (++ones > kMaxBypassPrefix)
            throw h264_exception(UMC_ERR_INVALID_STREAM);
    }
    return ones;
}

namespace {

// Absolute level from the unary prefix already at 14 ones: the Exp-Golomb (k = 0) suffix.
int32_t LevelSuffix(H264Bitstream& bs, int32_t prefix)
{
    const int32_t n = bs.DecodeExpGolombPrefixBypassCABAC();
    uint32_t v = 1;
    for (int32_t i = 0; i < n; ++i)
        v = 2 * v + bs.DecodeBypassCABAC();
    return prefix + static_cast<int32_t>(v);
}

} // namespace

int32_t H264Bitstream::DecodeFirstCoeffLevelCABAC(uint32_t ctxBase)
{
    int32_t level = 1;
    if (DecodeSingleBinCABAC(ctxBase + 1)) {
        if (DecodeUnaryBinsCABAC(ctxBase + 5, level))
            level = LevelSuffix(*this, level);
    }
    return DecodeBypassCABAC() ? -level : level;
}

int32_t H264Bitstream::DecodeCoeffLevelCABAC(uint32_t ctxBase, int32_t& eq1, int32_t& gt1, int32_t bound)
{
    static constexpr int32_t kFirstInc[] = {1, 0, 2, 0, 3, 0, 4, 0};
    uint32_t firstCtx, unaryCtx;
    if (gt1 + 5 < bound) {
        const int32_t i = std::min(eq1, 3) * 2 + (gt1 > 0 ? 1 : 0);
        firstCtx = ctxBase + static_cast<uint32_t>(kFirstInc[i]);
        unaryCtx = ctxBase + static_cast<uint32_t>(gt1 + 5);
    } else {
        firstCtx = ctxBase;
        unaryCtx = ctxBase + static_cast<uint32_t>(bound);
    }
    int32_t level = 1;
    if (!DecodeSingleBinCABAC(firstCtx)) {
        ++eq1;
    } else {
        if (DecodeUnaryBinsCABAC(unaryCtx, level))
            level = LevelSuffix(*this, level);
        ++gt1;
    }
    return DecodeBypassCABAC() ? -level : level;
}

uint8_t H264Bitstream::ComputeContextState(int32_t m, int32_t n, int32_t sliceQp)
{
    const int32_t qp = std::clamp(sliceQp, 0, 51);
    const int32_t pre = std::clamp(((m * qp) >> 4) + n, 1, 126);
    return pre <= 63 ? static_cast<uint8_t>((63 - pre) << 1) : static_cast<uint8_t>(((pre - 64) << 1) | 1);
}

void H264Bitstream::InitializeContextsISlice(int32_t sliceQp)
{
    for (int32_t ctx = 0; ctx < kCabacContextCount; ++ctx) {
        if (ctx >= 11 && ctx <= 59)
            continue; // P and B slices only
        const CabacInitValue& v = kCabacInitI[ctx];
        contexts[ctx] = ComputeContextState(v.m, v.n, sliceQp);
    }
    contexts[276] = 126; // end_of_slice_flag: pStateIdx 63, valMPS 0
}

void H264Bitstream::InitializeContextsPBSlice(int32_t sliceQp, int32_t cabacInitIdc)
{
    const int32_t idc = std::clamp(cabacInitIdc, 0, 2);
    for (int32_t ctx = 11; ctx < kCabacContextCount; ++ctx) {
        if (ctx == 276)
            continue;
        const CabacInitValue& v = (ctx >= 60 && ctx <= 69) ? kCabacInitI[ctx] : kCabacInitPB[idc][ctx];
        contexts[ctx] = ComputeContextState(v.m, v.n, sliceQp);
    }
}

} // namespace UMC

// The CABAC arithmetic decoder on the bit reader: starting and finishing the engine, the
// level helpers of residual decoding, and context initialisation from (m, n) pairs.
#include <algorithm>

#include "umc/h264/H264Bitstream.h"
#include "umc/h264/H264CabacInitTables.h"

namespace UMC {

namespace {

// Longest Exp-Golomb prefix a valid level or motion vector difference can have.
constexpr int32_t kMaxBypassPrefix = 30;

} // namespace

void H264Bitstream::StartArithmeticDecoding()
{
    AlignPointerRight();
    const uint32_t pos = static_cast<uint32_t>((current - start) * 4 + (31 - offset) / 8);
    cabac.Start(start, pos, static_cast<uint32_t>((limit - start) * 4));
}

void H264Bitstream::FinishArithmeticDecoding()
{
    // The engine has read ahead: the reader goes back to the first bit it has not taken.
    const uint32_t taken = cabac.BitsTaken();
    const uint32_t* word = start + taken / 32;
    if (word < limit) {
        current = word;
        offset = 31 - static_cast<int32_t>(taken % 32);
    } else {
        current = limit;
        offset = 31;
    }
    AlignPointerRight();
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

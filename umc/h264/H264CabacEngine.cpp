// The CABAC arithmetic decoder on the bit reader: starting and finishing the engine, and
// context initialisation from (m, n) pairs.
#include <algorithm>

#include "umc/h264/H264Bitstream.h"
#include "umc/h264/H264CabacInitTables.h"

namespace UMC {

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

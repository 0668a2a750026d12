#pragma once
// What every part of the macroblock layer shares: the segment decoder it works on, the records,
// parameter sets and primitives it reads, and the geometry of a chroma format.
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
#include "umc/h264/mb/ChromaQp.h"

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

// The coded-block mask of component p: 0 luma, 1 Cb, 2 Cr (the record is packed: no references
// to its fields).
inline uint32_t CodedMaskOf(const H264MacroblockLocalInfo& info, int p)
{
    return p == 0 ? info.lumaCodedMask : (p == 1 ? info.cbCodedMask : info.crCodedMask);
}
inline void SetCodedMask(H264MacroblockLocalInfo& info, int p, uint32_t mask)
{
    if (p == 0)
        info.lumaCodedMask = mask;
    else if (p == 1)
        info.cbCodedMask = mask;
    else
        info.crCodedMask = mask;
}

} // namespace UMC

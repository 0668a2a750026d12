#pragma once
// The CAVLC code tables of residual decoding, built once from the standard's code descriptions
// and shared by every bit reader; the macroblock layer hands the arrays to the
// coefficient block readers, which index them as declared in VideoCodingH264Bits.h.
#include "platform/ipp/Core.h"

namespace UMC {

struct H264CavlcTables {
    H264CavlcTables() = default;
    H264CavlcTables(const H264CavlcTables&) = delete;
    H264CavlcTables& operator=(const H264CavlcTables&) = delete;
    ~H264CavlcTables() { Free(); }

    // Builds every table once; false (and nothing kept) when one cannot be made.
    bool Build();
    void Free();

    Ipp32s* coeffToken[5] = {};
    Ipp32s* totalZeros[16] = {};
    Ipp32s* chromaDcTotalZeros420[4] = {};
    Ipp32s* chromaDcTotalZeros422[8] = {};
    Ipp32s* runBefore[16] = {}; // 7..15 share one table
    bool ready = false;
};

} // namespace UMC

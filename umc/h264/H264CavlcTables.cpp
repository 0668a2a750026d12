// Building and releasing a reader's CAVLC lookup tables.
#include "umc/h264/H264CavlcTables.h"

#include "platform/ipp/VideoCodingH264Bits.h"

namespace UMC {

// Makes and releases the set of CAVLC lookup tables, with ready as the one flag for whether the
// set exists. Build returns at once when it is set; otherwise it makes the tables group by group
// and stops at the first failure. Free does nothing unless ready is set, so the failure path sets
// it first.
bool H264CavlcTables::Build()
{
    if (ready)
        return true;
    Free();
    bool ok = true;
    for (int i = 0; i < 5 && ok; ++i)
        ok = BuildCAVLCRunLevelTable(CAVLCCoeffTokenDescription(i), &coeffToken[i]) == ippStsNoErr;
    for (int i = 1; i <= 3 && ok; ++i)
        ok = BuildCAVLCTable(CAVLCChromaDcTotalZeros420Description(i), &chromaDcTotalZeros420[i]) == ippStsNoErr;
    for (int i = 1; i <= 7 && ok; ++i)
        ok = BuildCAVLCTable(CAVLCChromaDcTotalZeros422Description(i), &chromaDcTotalZeros422[i]) == ippStsNoErr;
    for (int i = 1; i <= 15 && ok; ++i)
        ok = BuildCAVLCTable(CAVLCTotalZerosDescription(i), &totalZeros[i]) == ippStsNoErr;
    for (int i = 1; i <= 7 && ok; ++i)
        ok = BuildCAVLCTable(CAVLCRunBeforeDescription(i), &runBefore[i]) == ippStsNoErr;
    if (!ok) {
        ready = true; // let Free release what was built
        Free();
        return false;
    }
    // Longer runs reuse table 7 by pointer, so entries 8 to 15 own nothing.
    for (int i = 8; i < 16; ++i)
        runBefore[i] = runBefore[7];
    ready = true;
    return true;
}

void H264CavlcTables::Free()
{
    if (!ready)
        return;
    for (auto& t : coeffToken) {
        FreeCAVLCTable(t);
        t = nullptr;
    }
    for (auto& t : totalZeros) {
        FreeCAVLCTable(t);
        t = nullptr;
    }
    for (auto& t : chromaDcTotalZeros420) {
        FreeCAVLCTable(t);
        t = nullptr;
    }
    for (auto& t : chromaDcTotalZeros422) {
        FreeCAVLCTable(t);
        t = nullptr;
    }
    // Frees 1 to 7 only: entries 8 to 15 hold the same pointer as 7 and would release it again.
    for (int i = 1; i <= 7; ++i)
        FreeCAVLCTable(runBefore[i]);
    for (auto& t : runBefore)
        t = nullptr;
    ready = false;
}

} // namespace UMC

#pragma once
// The CAVLC code tables of a slice's bit reader, as the coefficient block readers take them.
#include "umc/h264/H264Bitstream.h"
#include "umc/h264/H264CavlcTables.h"
#include "umc/h264/H264Exception.h"

namespace UMC {

inline const H264CavlcTables& CavlcTablesOf(const H264Bitstream& bs)
{
    const H264CavlcTables* t = bs.CavlcTables();
    if (!t)
        throw h264_exception(UMC_ERR_INVALID_STREAM);
    return *t;
}

} // namespace UMC

#pragma once
// Per-macroblock records kept in every frame: the global record and the motion data.
// The local record used while a picture is decoded is the macroblock layer's (mb/MacroblockRecords.h).
#include <cstdint>

namespace UMC {

struct MotionVector {
    int16_t mvx;
    int16_t mvy;
};

// Macroblock type codes of GlobalMbInfo::mbType: 0..2 intra, the rest inter (3 never stored).
enum MbTypeCode : int8_t {
    MBTYPE_INTRA = 0,
    MBTYPE_INTRA_16x16 = 1,
    MBTYPE_PCM = 2,
    MBTYPE_INTER_16x8 = 4,
    MBTYPE_INTER_8x16 = 5,
    MBTYPE_INTER_8x8 = 6,
    MBTYPE_INTER_8x8_REF0 = 7,
    MBTYPE_FORWARD = 8,
    MBTYPE_BACKWARD = 9,
    MBTYPE_SKIPPED = 10,
    MBTYPE_DIRECT = 11,
    MBTYPE_BIDIR = 12,
};

inline bool IsIntraMbType(int mbType) { return mbType >= 0 && mbType <= 2; }

struct GlobalMbInfo {
    uint8_t subMbType[4];
    uint16_t sliceNumber;
    int8_t mbType;
    uint8_t mbFlags; // bit 0 field MB, bit 1 transform 8x8, bit 2 CABAC B_Direct_16x16, bit 3 skipped
};
static_assert(sizeof(GlobalMbInfo) == 8, "GlobalMbInfo is 8 bytes per macroblock");

} // namespace UMC

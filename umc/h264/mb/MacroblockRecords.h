// Per-macroblock records of the H.264 macroblock layer: what parsing leaves for later macroblocks
// (as neighbours), for reconstruction and for deblocking.
#pragma once

#include <cstdint>

#include "umc/h264/H264MbInfo.h"

namespace UMC {

// Bits of GlobalMbInfo::mbFlags (GlobalMbInfo, MotionVector and the type codes are in H264MbInfo.h).
enum : uint8_t {
    MBFLAG_FIELD = 0x01,
    MBFLAG_TRANSFORM_8X8 = 0x02,
    MBFLAG_DIRECT_16X16 = 0x04,
    MBFLAG_SKIPPED = 0x08,
};

#pragma pack(push, 2)
// Record of the picture being decoded, one per macroblock (18 bytes).
struct H264MacroblockLocalInfo {
    uint32_t lumaCodedMask;  // bit 0 Intra16x16 DC, bit 1 + k luma 4x4 block k in decoding order
    uint32_t cbCodedMask;    // bit 0 DC, bit 1 + b AC block b (raster order in the plane)
    uint32_t crCodedMask;
    uint8_t cbp;             // coded_block_pattern
    int8_t qp;               // QPY
    union {
        struct {
            // Bit set = neighbour unavailable (0x01 left, 0x04 above, 0x10 above-left, 0x20
            // above-right); 0x02 with 0x01: the corners of the lower left blocks are available.
            // With 0x8000 (MBAFF): bits 8..14 the upper 8 rows' mask, bits 0..7 the lower ones'.
            uint16_t intraAvailability;
            uint8_t intraChromaPredMode;
            uint8_t reserved;
        };
        uint8_t partDirection[4];
    };
};
#pragma pack(pop)
static_assert(sizeof(H264MacroblockLocalInfo) == 18);
using LocalMbInfo = H264MacroblockLocalInfo;

// Intra prediction modes of one macroblock: 16 entries (Intra4x4 in decoding order; Intra8x8 entries
// 0..3 the four modes; Intra16x16 entries 0..3 the mode).
constexpr int kIntraModesPerMb = 16;
// Coefficient counts per macroblock: luma 0..15 raster, chroma from 16.
constexpr int kCoeffCountsPerMb = 48;

// A neighbouring 4x4 block: the macroblock holding it (negative = unavailable) and its block number.
struct H264BlockLocation {
    int32_t mbAddr;
    int32_t block;
};

// Neighbouring macroblocks of the current macroblock, -1 when unavailable.
struct H264NeighbourMBs {
    int32_t mbAddrA;  // left
    int32_t mbAddrB;  // above
    int32_t mbAddrC;  // above right
    int32_t mbAddrD;  // above left
};

// Neighbouring blocks of the current macroblock.
struct H264NeighbourBlockLocations {
    H264BlockLocation lumaLeft[4];         // left of luma blocks 0, 4, 8, 12
    H264BlockLocation lumaAbove;           // above luma block 0
    H264BlockLocation lumaAboveRight;      // above right of luma block 3
    H264BlockLocation lumaAboveLeft;       // above left of luma block 0
    H264BlockLocation chromaLeft[2][4];    // per plane, left of chroma rows 0..3
    H264BlockLocation chromaAbove[2];      // per plane, above chroma AC block 0
    uint32_t blockNumbersSet;              // frame/field pictures: 1 + the chroma format whose fixed block numbers
                                           // are written (0: none, or MBAFF numbers)
};

// The neighbourhood record of the segment decoder.
struct H264MBNeighbourhood {
    H264NeighbourMBs mbs;    // the macroblocks holding the samples left of, above, above right and above left of (0, 0)
    H264NeighbourMBs pairs;  // MBAFF frames: the top macroblocks of the neighbouring pairs
    H264NeighbourBlockLocations blocks;
};

// Raster 4x4 block number <-> decoding order (luma4x4BlkIdx); the permutation is its own inverse.
inline constexpr uint8_t kRasterToDecodeOrder[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

} // namespace UMC

#pragma once
// Quarter-turn rotation of packed 3-channel 8-bit pictures.
//
// With W x H the source size, a turn by `angle` degrees maps source pixel (x, y) to
//    0: (x, y)                   90: (y, W - 1 - x)
//  180: (W - 1 - x, H - 1 - y)  270: (H - 1 - y, x)
// i.e. 90 is a quarter turn counter-clockwise as the picture is seen. The destination must
// be W x H for 0 and 180 and H x W for 90 and 270; any other angle is refused.
#include "platform/ipp/Core.h"

// Plain reference: one destination pixel at a time, read from its source position.
IppStatus ippiRotateQuarter_8u_C3R_Ref(const Ipp8u* src, int srcStep, IppiSize srcSize,
                                       Ipp8u* dst, int dstStep, IppiSize dstSize, int angle);

// The same result, with 90 and 270 done in cache-sized tiles.
IppStatus ippiRotateQuarter_8u_C3R(const Ipp8u* src, int srcStep, IppiSize srcSize,
                                   Ipp8u* dst, int dstStep, IppiSize dstSize, int angle);

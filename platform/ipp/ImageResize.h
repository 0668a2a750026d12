#pragma once
// Resizing of one image plane onto a whole destination plane (libswscale underneath).
#include <cstddef>

#include "platform/ipp/Core.h"

enum class IppResizeLayout {
    U8C1,   // 8-bit, 1 sample per pixel
    U8C3,
    U8C4,
    U16C1,  // 16-bit samples
    U16C3,
    U16C4,
    YUY2,   // packed 4:2:2, width in pixels
};

// Maps the whole source plane onto the whole destination plane. interpolation 1 is
// bilinear, 2 bicubic, anything else nearest neighbour.
IppStatus ippiResizePlane(IppResizeLayout layout, const Ipp8u* src, IppiSize srcSize, int srcStep, Ipp8u* dst,
                          int dstStep, IppiSize dstSize, int interpolation);

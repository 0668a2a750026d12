#pragma once
// Resizing of one image plane onto a whole destination plane.
//
// Destination pixel x looks at source position (x + 0.5) * srcWidth / dstWidth - 0.5 (likewise
// for rows), so pixel centres line up and both planes cover the same area. Samples beyond the
// edge repeat the edge sample; results round to nearest and are clamped to the sample range.
// Every sample of a pixel is resampled on its own; a YUY2 row holds (width + 1) / 2 pixel pairs
// (Y0 U Y1 V), its luma resampled per pixel and its U and V per pair.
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

// Maps the whole source plane onto the whole destination plane; steps are in bytes.
// interpolation 1 is bilinear, 2 bicubic, anything else nearest neighbour (the source pixel
// whose area holds the destination pixel's centre).
IppStatus ippiResizePlane(IppResizeLayout layout, const Ipp8u* src, IppiSize srcSize, int srcStep, Ipp8u* dst,
                          int dstStep, IppiSize dstSize, int interpolation);

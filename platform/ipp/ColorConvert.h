#pragma once
// Colour-format conversion between planar, semi-planar and packed YUV layouts and packed
// RGB layouts, 8-bit. One engine serves every pair: each row pair is read into full-
// resolution YCbCr (or RGB), then written in the destination layout. BT.601 video range.
#include <cstddef>

#include "platform/ipp/Core.h"

enum class IppColorLayout {
    YCbCr420,   // planes Y, Cb, Cr; chroma half width, half height
    YCbCr422,   // planes Y, Cb, Cr; chroma half width
    YCbCr411,   // planes Y, Cb, Cr; chroma quarter width
    YCbCr420SP, // Y plane, interleaved Cb Cr plane at half height
    YUY2,       // Y0 Cb Y1 Cr
    UYVY,       // Cb Y0 Cr Y1
    BGR,        // 3 bytes B G R
    BGRX,       // 4 bytes B G R and a fill byte
    BGR565,
    BGR555,
    BGR444,
};

struct IppColorPlanes {
    Ipp8u* p[3] = {nullptr, nullptr, nullptr};
    int step[3] = {0, 0, 0};
};

// Converts a width x height picture. Returns ippStsNullPtrErr for a missing plane,
// ippStsSizeErr for an empty size.
IppStatus ippiConvertColor_8u(IppColorLayout srcLayout, const IppColorPlanes& src, IppColorLayout dstLayout,
                              const IppColorPlanes& dst, IppiSize size, Ipp8u fill = 0);

// Single-pixel BT.601 helpers, exposed for tests.
void ippiYCbCrToBGRPixel(int y, int cb, int cr, Ipp8u* bgr);
void ippiBGRToYCbCrPixel(int b, int g, int r, Ipp8u* ycbcr);

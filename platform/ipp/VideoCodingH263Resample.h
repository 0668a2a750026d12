#pragma once
// Spatial scalability of H.263: the reference-layer picture interpolated to twice its
// width, its height, or both.
#include "platform/ipp/Core.h"

// direction: 1 horizontal only, 2 vertical only, 3 both. Each new sample lies a quarter
// of the old spacing from its nearest old sample and weighs it 3 : 1 against the next
// one in each direction (9 : 3 : 3 : 1 in two directions), rounded; samples beyond the
// picture repeat its edge.
IppStatus ippiSpatialInterpolate_H263_8u_C1R(const Ipp8u* src, int srcStep, IppiSize srcSize, Ipp8u* dst,
                                            int dstStep, int direction);

// Reference picture resampling by a factor of two with the rounding type (0 or 1): each
// new sample is the bilinear value at its centre's position in the old picture (edges
// repeat). Upsampling gives the 9 : 3 : 3 : 1 weights above less the rounding type;
// downsampling the mean of four samples less the rounding type.
IppStatus ippiUpsampleFour_H263_8u_C1R(const Ipp8u* src, int srcStep, IppiSize srcSize, Ipp8u* dst, int dstStep,
                                       int rounding);
IppStatus ippiDownsampleFour_H263_8u_C1R(const Ipp8u* src, int srcStep, IppiSize dstSize, Ipp8u* dst, int dstStep,
                                         int rounding);

// Reference picture resampling in general: the previous picture (srcSize luma samples)
// warped to the current size (dstSize). The four warping vectors (half-sample units, in
// the order upper left, upper right, lower left, lower right) move the previous picture's
// corners; each new sample's centre maps bilinearly between the moved corners, its
// position is rounded to the accuracy (0 half, 1 sixteenth sample), and its value is the
// bilinear one at that position less the rounding type. Positions outside the previous
// picture take the fill: mode 0 the colour `fill` (Y, Cb, Cr), 1 black, 2 grey, 3 the
// nearest position inside (clip). Chroma follows the same geometry at half size.
struct IppH263Warp {
    IppiPoint vector[4];
    int accuracy;
    int rounding;
    int fillMode;
    Ipp8u fill[3];
};
IppStatus ippiWarp_H263_8u_P3R(const Ipp8u* const src[3], const int srcStep[3], IppiSize srcSize, Ipp8u* const dst[3],
                               const int dstStep[3], IppiSize dstSize, const IppH263Warp& warp);

// The fill values of a fill mode for plane 0 (Y), 1 (Cb) or 2 (Cr); -1 in clip mode.
int ippH263FillValue(const IppH263Warp& warp, int plane);

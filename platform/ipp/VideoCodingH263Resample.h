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

#pragma once
// Three-line vertical deinterlacing filter over one 8-bit plane.
#include "platform/ipp/Core.h"

// Each output line mixes the lines above and below with the given centre weight (of 256);
// layout 21 uses the upper, centre and lower lines. The first and last lines keep their
// centre and nearer neighbour only.
IppStatus ippiDeinterlaceFilterTriangle_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                               int centerWeight, Ipp32u layout);

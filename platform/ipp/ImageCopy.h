#pragma once
// Rectangle copies between planar and packed 8-bit pictures.
#include "platform/ipp/Core.h"

IppStatus ippiCopy_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi);
// Three planes (one common step) interleaved into packed 3-byte pixels, plane 0 first.
IppStatus ippiCopy_8u_P3C3R(const Ipp8u* const src[3], int srcStep, Ipp8u* dst, int dstStep, IppiSize roi);
IppStatus ippiCopy_8u_P4C4R(const Ipp8u* const src[4], int srcStep, Ipp8u* dst, int dstStep, IppiSize roi);

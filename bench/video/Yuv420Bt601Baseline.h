#pragma once
// The 4:2:0 to BGR conversion before the matrix table (BT.601 limited range as constants), the
// colour benchmark's baseline; same arguments and result as ippiYCbCr420ToBGR_8u_P3C3R(_Ref)
// with the BT.601 table.
#include "platform/ipp/Core.h"

IppStatus BaselineYuv420ToBgrRef(const Ipp8u* const src[3], const int srcStep[3], Ipp8u* dst, int dstStep,
                                 IppiSize roi);
IppStatus BaselineYuv420ToBgr(const Ipp8u* const src[3], const int srcStep[3], Ipp8u* dst, int dstStep, IppiSize roi);

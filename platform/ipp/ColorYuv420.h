#pragma once
// Planar 4:2:0 YCbCr to packed 24-bit BGR (bytes blue, green, red), by the coefficients of a
// matrix table (ColorMatrix.h); without one, ITU-R BT.601 with limited ("studio") range:
// Y in 16..235, Cb/Cr in 16..240. With C = Y - 16, D = Cb - 128, E = Cr - 128, in 8-bit fixed point:
//   R = clip((298 C + 409 E + 128) >> 8)
//   G = clip((298 C - 100 D - 208 E + 128) >> 8)
//   B = clip((298 C + 516 D + 128) >> 8)
// Each chroma sample covers a 2 x 2 block of luma samples (no interpolation); odd widths and
// heights take the chroma of the half-block they fall in.
#include "platform/ipp/ColorMatrix.h"
#include "platform/ipp/Core.h"

// src[0] = Y, src[1] = Cb, src[2] = Cr; steps in bytes per row of each plane.
IppStatus ippiYCbCr420ToBGR_8u_P3C3R_Ref(const Ipp8u* const src[3], const int srcStep[3], Ipp8u* dst,
                                         int dstStep, IppiSize roiSize,
                                         const IppYCbCrToBgrTable& table = ippYCbCrToBgrTable({}));

// The same result, sixteen pixels at a time with SSE2 (SSSE3 byte shuffles, or AVX2 on 32 pixels, where the processor has them).
IppStatus ippiYCbCr420ToBGR_8u_P3C3R(const Ipp8u* const src[3], const int srcStep[3], Ipp8u* dst,
                                     int dstStep, IppiSize roiSize,
                                     const IppYCbCrToBgrTable& table = ippYCbCrToBgrTable({}));

// The vector forms one by one (a form the processor lacks falls back to the next narrower one);
// the plain call above takes the widest.
enum class YuvToBgrPath { Reference, Sse2, Ssse3, Avx2 };
IppStatus ippiYCbCr420ToBGR_8u_P3C3R_Using(YuvToBgrPath path, const Ipp8u* const src[3], const int srcStep[3],
                                           Ipp8u* dst, int dstStep, IppiSize roiSize,
                                           const IppYCbCrToBgrTable& table = ippYCbCrToBgrTable({}));

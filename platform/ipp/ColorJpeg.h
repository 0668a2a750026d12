#pragma once
// Colour conversions of JPEG pictures (full-range YCbCr as in JFIF).
//
// With Cb' = Cb - 128 and Cr' = Cr - 128, in 16-bit fixed point, rounded:
//   R = Y + 1.40200 Cr'      G = Y - 0.34414 Cb' - 0.71414 Cr'      B = Y + 1.77200 Cb'
// each clamped to 0..255. YCCK becomes CMYK by converting YCC to RGB and inverting
// (C = 255 - R, M = 255 - G, Y = 255 - B), K passing through.
#include "platform/ipp/Core.h"

// Planar (one common step) to packed RGB / BGR.
IppStatus ippiYCbCrToRGB_JPEG_8u_P3C3R(const Ipp8u* const src[3], int srcStep, Ipp8u* dst, int dstStep, IppiSize roi);
IppStatus ippiYCbCrToBGR_JPEG_8u_P3C3R(const Ipp8u* const src[3], int srcStep, Ipp8u* dst, int dstStep, IppiSize roi);
IppStatus ippiYCbCrToBGR_JPEG_8u_P3C3R_Ref(const Ipp8u* const src[3], int srcStep, Ipp8u* dst, int dstStep,
                                           IppiSize roi);
IppStatus ippiYCbCrToBGR_JPEG_8u_P3C3R_Ssse3(const Ipp8u* const src[3], int srcStep, Ipp8u* dst, int dstStep,
                                             IppiSize roi);
IppStatus ippiYCbCrToBGR_JPEG_8u_P3C3R_Avx2(const Ipp8u* const src[3], int srcStep, Ipp8u* dst, int dstStep,
                                            IppiSize roi);
bool ippColorJpegHasSsse3();
bool ippColorJpegHasAvx2();
// Planar to packed 4-byte BGR with `alpha` as the fourth byte.
IppStatus ippiYCbCrToBGR_8u_P3C4R(const Ipp8u* const src[3], int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                  Ipp8u alpha);
// Planar with half-width chroma to packed 4:2:2 (Y0 Cb Y1 Cr); each plane has its own step.
IppStatus ippiYCbCr422_8u_P3C2R(const Ipp8u* const src[3], const int srcStep[3], Ipp8u* dst, int dstStep,
                                IppiSize roi);
IppStatus ippiYCCKToCMYK_JPEG_8u_P4C4R(const Ipp8u* const src[4], int srcStep, Ipp8u* dst, int dstStep, IppiSize roi);
// Planar with half-width chroma (each chroma sample covers two pixels) to packed RGB.
IppStatus ippiYCbCr422ToRGB_JPEG_8u_P3C3R(const Ipp8u* const src[3], const int srcStep[3], Ipp8u* dst, int dstStep,
                                          IppiSize roi);
// Planar with half-width, half-height chroma (each chroma sample covers 2 x 2 pixels) to BGR.
IppStatus ippiYCbCr420ToBGR_JPEG_8u_P3C3R(const Ipp8u* const src[3], const int srcStep[3], Ipp8u* dst, int dstStep,
                                          IppiSize roi);
// Packed YCbCr to packed RGB.
IppStatus ippiYCbCrToRGB_JPEG_8u_C3R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi);
// Reorders the three bytes of every pixel in place: new byte c = old byte order[c].
IppStatus ippiSwapChannels_8u_C3IR(Ipp8u* srcDst, int srcDstStep, IppiSize roi, const int order[3]);

#pragma once
// Reconstruction primitives of the MPEG-1/MPEG-2 video decoder: the 8x8 inverse DCT in
// its full, 4x4-quarter and DC-only forms, residual addition, and the half-sample
// prediction (put and average) of motion compensation. Coefficients are 64 Ipp16s in
// raster order; every 8-bit output saturates to 0..255.
#include "platform/ipp/Core.h"

// Inverse DCT written straight into 8-bit samples.
IppStatus ippiDCT8x8Inv_16s8u_C1R(const Ipp16s* src, Ipp8u* dst, int dstStep);
// Inverse DCT into 64 Ipp16s (rows of 8), for residuals.
IppStatus ippiDCT8x8Inv_16s_C1(const Ipp16s* src, Ipp16s* dst);
// The same transform when only the upper-left 4x4 coefficients may be non-zero.
IppStatus ippiDCT8x8Inv_4x4_16s_C1(const Ipp16s* src, Ipp16s* dst);
// The 8-bit block of a coefficient array whose only non-zero coefficient is src[0].
IppStatus ippiDCT8x8InvDCOnly_16s8u_C1R(const Ipp16s* src, Ipp8u* dst, int dstStep);
// dst += residual (rows of srcStep bytes), saturating.
IppStatus ippiAdd8x8_16s8u_C1IRS(const Ipp16s* src, int srcStep, Ipp8u* dst, int dstStep);
// dst += value on all 64 samples, saturating.
IppStatus ippiAddC8x8_16s8u_C1IR(int value, Ipp8u* dst, int dstStep);

// Half-sample mode of a prediction: bit 0 horizontal half, bit 1 vertical half.
// Put: dst = interpolated reference. Average: dst = (dst + interpolated + 1) >> 1.
// Interpolation rounds up: (a + b + 1) >> 1 and (a + b + c + d + 2) >> 2.
IppStatus ippiMCPut_8u_C1(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height,
                          int halfMode);
IppStatus ippiMCAverage_8u_C1(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height,
                              int halfMode);
// Plain copy of a width x height rectangle.
IppStatus ippiCopyBlock_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height);

#pragma once
// SSE2 forms of the half-sample block fetches of VideoCodingInterpolate.h for the block
// widths of macroblock prediction (8 and 16), and of the 8x8 residual addition: the same samples as ippiCopyHalfpel_8u, and
// as ippiMCAverage_8u_C1 (VideoCodingMpeg2.h) for the averaged form. Without SSE2 they
// call the plain forms.
#include "platform/ipp/Core.h"

void ippiCopyHalfpel_8u_Sse2(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height,
                             int mode, int rounding);
// The same as ippiAddResidual_8u for an 8x8 block: dst = saturate(dst + residual).
void ippiAddResidual8x8_8u_Sse2(const Ipp16s* residual, int resStep, Ipp8u* dst, int dstStep);
void ippiMCAverage_8u_Sse2(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height,
                           int mode);

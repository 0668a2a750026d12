#pragma once
// SSE2 forms of the half-sample block fetches of VideoCodingInterpolate.h for the block
// widths of macroblock prediction (8 and 16): the same samples as ippiCopyHalfpel_8u, and
// as ippiMCAverage_8u_C1 (VideoCodingMpeg2.h) for the averaged form. Without SSE2 they
// call the plain forms.
#include "platform/ipp/Core.h"

void ippiCopyHalfpel_8u_Sse2(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height,
                             int mode, int rounding);
void ippiMCAverage_8u_Sse2(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height,
                           int mode);

#pragma once
// Reconstruction primitives the MPEG-1/MPEG-2 decoder needs beyond the shared video-coding
// ones (inverse DCT in VideoCodingTransform.h, half-sample copies, residual addition and
// fills in VideoCodingInterpolate.h, with their SSE2 forms in VideoCodingH263.h): a
// constant added to a block, and the half-sample prediction averaged onto the prediction
// already in the destination.
#include "platform/ipp/Core.h"

// dst += value on all 64 samples of an 8x8 block, saturating.
IppStatus ippiAddC8x8_16s8u_C1IR(int value, Ipp8u* dst, int dstStep);

// dst = (dst + interpolated reference + 1) >> 1 for a width x height block (width 8 or 16).
// halfMode bit 0 horizontal half, bit 1 vertical half; the interpolation rounds up:
// (a + b + 1) >> 1 and (a + b + c + d + 2) >> 2.
IppStatus ippiMCAverage_8u_C1(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height,
                              int halfMode);
// The same samples through SSE2 where the build has it; a test keeps the two equal.
void ippiMCAverage_8u_Fast(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height,
                           int halfMode);

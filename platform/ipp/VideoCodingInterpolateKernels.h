#pragma once
// Instruction-set kernels of the block prediction primitives; each gives the same samples
// as the plain form in VideoCodingInterpolate.cpp.
#include "platform/ipp/Core.h"

// Quarter-sample passes for blocks 8 or 16 wide; f is the quarter position, 1 to 3.
void ippiQpelRows_Sse2(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int w, int rows, int f, int rounding);
void ippiQpelColumns_Sse2(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int w, int h, int f, int rounding);
// dst = saturate(dst + residual) for blocks 8 or 16 wide.
void ippiAddResidual_Sse2(const Ipp16s* residual, int resStep, Ipp8u* dst, int dstStep, int w, int h);
// Half-sample fetch, modes 1 to 3, for blocks 8 or 16 wide.
void ippiCopyHalfpel_Sse2(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int w, int h, int mode,
                          int rounding);

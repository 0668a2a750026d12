#pragma once
// Dequantisation and inverse DCT of JPEG coefficient blocks.
#include "platform/ipp/Core.h"

// Turns the 64 values of a DQT table (zig-zag order) into the 16-bit dequantisation table
// used below (row-major, like a coefficient block).
IppStatus ippiQuantInvTableInit_JPEG_8u16u(const Ipp8u* qtable8, Ipp16u* qtable16);
// The same for a table of 16-bit DQT values (precision 1).
IppStatus ippiQuantInvTableInit_JPEG_16u(const Ipp16u* qtable, Ipp16u* qtable16);

// Dequantises a row-major 8x8 block, inverse transforms it with 13-bit fixed-point
// arithmetic (separable, rows rounded after each pass), adds the level shift of 128 and
// writes the samples clamped to 0..255.
IppStatus ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R(const Ipp16s* src, Ipp8u* dst, int dstStep, const Ipp16u* qtable);
// The plain one-column-at-a-time form of the same transform, and the SSE2 and AVX2 forms
// (16-bit lanes, equal to the plain one whenever the dequantised coefficients and the first
// pass fit 16 bits, as they do for every 8-bit picture). The call above uses the AVX2 form
// when the processor has it, else the SSE2 one.
IppStatus ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R_Ref(const Ipp16s* src, Ipp8u* dst, int dstStep, const Ipp16u* qtable);
IppStatus ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R_Sse2(const Ipp16s* src, Ipp8u* dst, int dstStep, const Ipp16u* qtable);
IppStatus ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R_Avx2(const Ipp16s* src, Ipp8u* dst, int dstStep, const Ipp16u* qtable);
bool ippJpegIdctHasAvx2();

// Half-size reconstruction: from the 16 low-frequency coefficients (already dequantised) of
// the row-major block, writes the 4 x 4 samples of the block at half size, centred on 0,
// into the first four entries of the first four rows of the same block.
IppStatus ippiDCT8x8To4x4Inv_16s_C1I(Ipp16s* block);

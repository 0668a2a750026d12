#pragma once
// 8x8 inverse DCT of video coding (IEEE 1180 accuracy), in place on 16-bit coefficients
// or straight into 8-bit samples. The reduced forms serve blocks whose coefficients lie
// in the top-left 4x4 or 2x2 corner and give the same samples as the full transform.
#include "platform/ipp/Core.h"

// In place; results limited to -256..255.
void ippiIDCT8x8_16s_C1I(Ipp16s* block);
void ippiIDCT8x8_4x4_16s_C1I(Ipp16s* block);
void ippiIDCT8x8_2x2_16s_C1I(Ipp16s* block);
// Turns the vector form (used where the processor has it) off or on; for tests that keep
// the two forms equal.
void ippiIDCT8x8_SetVectorForm(bool on);
// To samples saturated to 0..255.
void ippiIDCT8x8_16s8u_C1R(const Ipp16s* block, Ipp8u* dst, int dstStep);
// Added to the samples at dst, saturated to 0..255: the in-place transform followed by
// ippiAddResidual8x8_H263_8u, in one step where the processor allows. The block may be
// overwritten.
void ippiIDCT8x8Add_16s8u_C1IR(Ipp16s* block, Ipp8u* dst, int dstStep);

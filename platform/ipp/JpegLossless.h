#pragma once
// Sample reconstruction of lossless JPEG rows from decoded differences.
// Samples are unsigned 16-bit values held in Ipp16s; arithmetic is modulo 2^16.
#include "platform/ipp/Core.h"

// First row: the first sample is predicted by 2^(P - Pt - 1), every other one by its left
// neighbour.
IppStatus ippiReconstructPredFirstRow_JPEG_16s_C1(const Ipp16s* diff, Ipp16s* dst, int width, int P, int Pt);
// Later rows: the first sample is predicted by the one above, the others by predictor
// 1..7 (Ra left, Rb above, Rc above-left): Ra, Rb, Rc, Ra+Rb-Rc, Ra+((Rb-Rc)>>1),
// Rb+((Ra-Rc)>>1), (Ra+Rb)>>1.
IppStatus ippiReconstructPredRow_JPEG_16s_C1(const Ipp16s* diff, const Ipp16s* prevRow, Ipp16s* dst, int width,
                                            int predictor);
// A row of P-bit samples to packed 24-bit pixels with three equal bytes, samples shifted
// right by `shift` (P - 8 for P > 8) and clamped to 255.
IppStatus ippiGrayToBGR_16u8u_C1C3(const Ipp16s* src, int shift, Ipp8u* dst, int width);
// A row of 16-bit samples to 8-bit, saturated at 255.
IppStatus ippsConvert_16u8u_Sat(const Ipp16s* src, Ipp8u* dst, int len);

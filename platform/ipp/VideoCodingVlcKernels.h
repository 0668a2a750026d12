#pragma once
// Instruction-set kernels of the coefficient decoding primitives.
#include "platform/ipp/Core.h"

// Intra inverse quantisation of coefficients 1..63 with the weighting matrix (null: the
// H.263 method), quant within 0..127; coef[0] becomes dc, the already scaled DC.
void ippiQuantInvIntra_Sse41(Ipp16s* coef, const Ipp8u* matrix, int quant, Ipp16s dc);

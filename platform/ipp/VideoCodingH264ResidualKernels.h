#pragma once
// SSE2 forms of the H.264 residual of one block added to its prediction. Each gives exactly the samples of the plain residual path in
// VideoCodingH264Recon.cpp (scaling, inverse transform, rounding, clipped addition), which stays
// the reference; the entries call these only when H264VectorForm() is true.
#include <cstddef>

#include "platform/ipp/Core.h"

namespace UMC {

// One 4x4 block: the coefficients c (16, raster; null when the block has none) scaled by the
// level-scale row ls at qp (0..87; the DC coefficient too unless hasDc), the DC slot replaced by
// dc (already scaled, within +-2^22) when hasDc, inverse transformed and added to the 4x4
// prediction at dst with clipping to 0..255.
void Residual4x4Add8u_Sse2(const Ipp16s* c, const Ipp16s* ls, int qp, bool hasDc, int dc, Ipp8u* dst,
                           ptrdiff_t pitch);
// The same for samples of bitDepth (9..14) bits with 32-bit coefficients; false (nothing done)
// when a coefficient does not fit 16 bits, which the plain path then takes.
bool Residual4x4Add16u_Sse2(const Ipp32s* c, const Ipp16s* ls, int qp, bool hasDc, int dc, Ipp16u* dst,
                            ptrdiff_t pitch, int bitDepth);

} // namespace UMC

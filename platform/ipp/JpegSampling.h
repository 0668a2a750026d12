#pragma once
// Triangle ("fancy") upsampling of one row of a subsampled JPEG component.
//
// Each output sample weighs its nearer input sample 3/4 and the farther one 1/4; the
// rounding alternates between even and odd outputs so that a flat field stays flat and no
// direction is favoured. The outermost samples copy the edge input.
#include "platform/ipp/Core.h"

// srcWidth samples to 2 * srcWidth samples.
IppStatus ippiSampleUpRowH2V1_Triangle_JPEG_8u_C1(const Ipp8u* src, int srcWidth, Ipp8u* dst);
// One of the two output rows of input row `src`: `near` is the input row above (for the
// upper output row) or below (for the lower one); srcWidth to 2 * srcWidth samples.
IppStatus ippiSampleUpRowH2V2_Triangle_JPEG_8u_C1(const Ipp8u* src, const Ipp8u* near, int srcWidth, Ipp8u* dst);
// The plain form, the SSE2 form (eight input samples at a time) and the AVX2 form (sixteen)
// of the call above, which uses the AVX2 one when the processor has it, else the SSE2 one.
IppStatus ippiSampleUpRowH2V2_Triangle_JPEG_8u_C1_Ref(const Ipp8u* src, const Ipp8u* near, int srcWidth, Ipp8u* dst);
IppStatus ippiSampleUpRowH2V2_Triangle_JPEG_8u_C1_Sse2(const Ipp8u* src, const Ipp8u* near, int srcWidth,
                                                      Ipp8u* dst);
IppStatus ippiSampleUpRowH2V2_Triangle_JPEG_8u_C1_Avx2(const Ipp8u* src, const Ipp8u* near, int srcWidth,
                                                      Ipp8u* dst);
bool ippJpegSamplingHasAvx2();

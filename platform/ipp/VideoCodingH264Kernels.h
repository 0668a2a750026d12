#pragma once
// SSE2 forms of the 8-bit H.264 block primitives. Each gives exactly the samples of the plain
// form in VideoCodingH264Inter.cpp / VideoCodingH264Weight.cpp, which stays the reference; the
// entries call these only when H264VectorForm() is true.
#include <cstddef>

#include "platform/ipp/Core.h"

namespace UMC {

// On by default where the kernels are built (x86-64); the tests switch it off to compare.
// Read inline: every block primitive asks.
extern bool g_h264VectorForm;
inline bool H264VectorForm() { return g_h264VectorForm; }
void H264SetVectorForm(bool on);

// Quarter-sample luma prediction of a w x h block, w 4, 8 or 16; g is the integer sample at
// the block's top-left with rows gs apart, readable over the block and, when xFrac is set, from
// 2 before to w + 2 after each row, when yFrac is set from 2 rows above to h + 2 rows below.
// kind = 4 * yFrac + xFrac. With average each result p becomes (d + p + 1) >> 1 with the sample d
// already in the destination (the second prediction of a default bi-prediction).
void InterpolateLuma8u_Sse2(const Ipp8u* g, ptrdiff_t gs, Ipp8u* dst, ptrdiff_t dstPitch, int w, int h, int kind,
                            bool average);

// The same for 16-bit samples of at most 14 bits (bitDepth).
void InterpolateLuma16u_Sse2(const Ipp16u* g, ptrdiff_t gs, Ipp16u* dst, ptrdiff_t dstPitch, int w, int h, int kind,
                             int bitDepth, bool average);

// Eighth-sample chroma prediction of a w x h block of both planes (src[0], dst[0] Cb; [1] Cr),
// w even; src readable over w columns and h rows, and one column more when xFrac is set, one
// row more when yFrac is. average as for luma.
void InterpolateChroma8u_Sse2(const Ipp8u* const src[2], ptrdiff_t srcPitch, Ipp8u* const dst[2], ptrdiff_t dstPitch,
                              int w, int h, int xFrac, int yFrac, bool average);
// The same for 16-bit samples of at most 10 bits.
void InterpolateChroma16u_Sse2(const Ipp16u* const src[2], ptrdiff_t srcPitch, Ipp16u* const dst[2],
                               ptrdiff_t dstPitch, int w, int h, int xFrac, int yFrac, bool average);

// d = clip(((a * w0 + b * w1 + round) >> shift) + offset) over a w x h block (any w); a and b
// may be d itself.
void WeightPair8u_Sse2(const Ipp8u* a, ptrdiff_t pitchA, const Ipp8u* b, ptrdiff_t pitchB, Ipp8u* d,
                       ptrdiff_t pitchD, int w, int h, int w0, int w1, int round, int shift, int offset);
// d = (a + b + 1) >> 1 over a w x h block (any w).
void Average8u_Sse2(const Ipp8u* a, ptrdiff_t pitchA, const Ipp8u* b, ptrdiff_t pitchB, Ipp8u* d, ptrdiff_t pitchD,
                    int w, int h);
// The same over samples of at most 14 bits, d clipped to 0 .. maxValue.
void WeightPair16u_Sse2(const Ipp16u* a, ptrdiff_t pitchA, const Ipp16u* b, ptrdiff_t pitchB, Ipp16u* d,
                        ptrdiff_t pitchD, int w, int h, int w0, int w1, int round, int shift, int offset, int maxValue);
void Average16u_Sse2(const Ipp16u* a, ptrdiff_t pitchA, const Ipp16u* b, ptrdiff_t pitchB, Ipp16u* d,
                     ptrdiff_t pitchD, int w, int h);

} // namespace UMC

namespace UMC {

// Filters the four luma edges of a macroblock (vertical edges when `vertical`, else horizontal
// ones) at plane, 16 lines each: edge e takes alpha[e > 0], beta[e > 0], and per 4 lines k
// bS[4e + k] and tC0[4e + k] (below 126); lines of bS 0 stay as they are.
void DeblockLuma8u_Sse2(Ipp8u* plane, ptrdiff_t pitch, const Ipp8u alpha[2], const Ipp8u beta[2], const Ipp8u tc0[16],
                        const Ipp8u bs[16], bool vertical);

// The two edges of both 4:2:0 chroma blocks of a macroblock, 8 lines each: in plane c (0 Cb at
// cb, 1 Cr at cr) edge e takes alpha[2c + (e > 0)], beta[2c + (e > 0)], and per 2 lines k
// bS[8e + k] and tC0[8c + 4e + k] (below 127).
void DeblockChromaPair8u_Sse2(Ipp8u* cb, Ipp8u* cr, ptrdiff_t pitch, const Ipp8u alpha[4], const Ipp8u beta[4],
                              const Ipp8u tc0[16], const Ipp8u bs[16], bool vertical);

// Eight lines of one edge of 16-bit samples of at most 12 bits: q0 is the first line's q0
// sample, lines lie pitch apart along a vertical edge and 1 apart along a horizontal one;
// line i takes bs[i] and tC0[i] (thresholds already at the bit depth).
void DeblockLumaLines16u_Sse2(Ipp16u* q0, ptrdiff_t pitch, bool vertical, int alpha, int beta, const Ipp8u bs[8],
                              const int tc0[8], int maxValue);
void DeblockChromaLines16u_Sse2(Ipp16u* q0, ptrdiff_t pitch, bool vertical, int alpha, int beta, const Ipp8u bs[8],
                                const int tc0[8], int maxValue);

} // namespace UMC

namespace UMC {

// The inverse 4x4 and 8x8 transforms of scaled coefficients (raster, 32-bit, held within
// +-2^22), rounded (+32 >> 6), in place.
void Inverse4x4_Sse2(int* d);
void Inverse8x8_Sse2(int* d);

} // namespace UMC

#pragma once
// H.264 deblocking: the per-sample edge filters of one macroblock and direction, and the two
// process-wide entry tables the deblocking filter picks them from (8-bit samples; 9 to 16 bits).
//
// Every entry takes (plane, pitch in samples, alpha, beta, tC0, bS, bit depth):
//   plane: first sample of the macroblock (entries 8, 9: of the half edge) in its plane;
//   alpha[0], beta[0] for edge 0 (the macroblock edge), alpha[1], beta[1] for the internal edges
//     (entries 8 and 9 read only [0]); values of the 8-bit tables (unscaled), the 16-bit entries
//     scale them by 1 << (bitDepth - 8);
//   bS: 16 bytes, [4 x lumaEdge + segment], segment = 4-sample part of the luma edge (top to
//     bottom for vertical edges, left to right for horizontal ones); 0 skips the segment, 4 is
//     the strong filter (edge 0 only);
//   tC0: clip values (tC0' of the standard), one per bS byte used, same index as the bS byte
//     for luma; see the chroma mapping below. The table's values (at most 25): the 8-bit vector
//     forms take them below 126 only.
// Direction 0 = vertical edges (filtering along rows), 1 = horizontal edges.
//
// Luma (entries 0, 1): four edges 0, 4, 8, 12 samples in; edge e uses bS[4e..4e+3], tC0[4e..4e+3].
// 4:2:0 chroma (entries 2, 3), 8x8 samples: chroma edge 0 uses bS[0..3] / tC0[0..3],
//   chroma edge 1 (4 samples in) uses bS[8..11] (luma edge 2) / tC0[4..7]; each bS covers 2 samples.
// 4:2:2 chroma, 8 wide x 16 high: vertical (entry 4) edges 0 and 4 as 4:2:0 with each bS
//   covering 4 rows; horizontal (entry 5) edges at rows 0, 4, 8, 12 use bS[4e..4e+3] /
//   tC0[4e..4e+3], each bS covering 2 columns.
// 4:4:4 chroma (entries 6, 7): a 16x16 chroma plane filtered with the luma rules and the luma
//   layout (bS[4e..4e+3], tC0[4e..4e+3] per edge), as the standard treats 4:4:4 chroma.
//   For the mixed MBAFF left edge of 4:4:4 chroma, use entry 8 (the luma half edge).
// Entry 8 (luma, mixed MBAFF left edge): 8 rows from plane, one vertical edge, bS[0..3] each
//   covering 2 rows, tC0[0..3]. Entry 9 (chroma, mixed left edge): 4 rows, one bS per row.
// The 8-bit entries ignore the bit depth. The entries return ippStsNoErr (ippStsNullPtrErr for a
// null address).
#include "platform/ipp/Core.h"

namespace UMC {

using DeblockingFunction_8u = IppStatus (*)(Ipp8u* plane, Ipp32s pitch, const Ipp8u* alpha, const Ipp8u* beta,
                                            const Ipp8u* tc0, const Ipp8u* bs, Ipp32s bitDepth);
using DeblockingFunction_16u = IppStatus (*)(Ipp16u* plane, Ipp32s pitch, const Ipp8u* alpha, const Ipp8u* beta,
                                             const Ipp8u* tc0, const Ipp8u* bs, Ipp32s bitDepth);

// Records of the 4:2:2 8-bit and of every 16-bit filter: the 16-bit record carries the values
// already scaled to the bit depth.
struct DeblockingParams_8u {
    Ipp8u* plane;
    Ipp32s pitch;
    const Ipp8u* alpha;
    const Ipp8u* beta;
    const Ipp8u* tc0;
    const Ipp8u* bs;
};
struct DeblockingParams_16u {
    Ipp16u* plane;
    Ipp32s pitch;
    const Ipp16u* alpha;
    const Ipp16u* beta;
    const Ipp16u* tc0;
    const Ipp8u* bs;
    Ipp32s bitDepth;
};

// Table index: 0/1 luma, 2/3 4:2:0 chroma, 4/5 4:2:2 chroma, 6/7 4:4:4 chroma (vertical /
// horizontal), 8 luma mixed left half edge, 9 chroma (4:2:0 / 4:2:2) mixed left half edge.
extern DeblockingFunction_8u DeblockingPrimitiveTable_8u[10];
extern DeblockingFunction_16u DeblockingPrimitiveTable_16u[10];

// Both 4:2:0 chroma planes of a macroblock (8-bit samples) in one call, as entries 2 (vertical)
// and 3 (horizontal) filter each: plane c (0 Cb, 1 Cr) takes alpha[2c ..], beta[2c ..] and
// tC0[8c ..] where those entries take alpha, beta and tC0; the bS bytes are shared.
IppStatus DeblockChromaPair420_8u(Ipp8u* cb, Ipp8u* cr, Ipp32s pitch, const Ipp8u* alpha, const Ipp8u* beta,
                                  const Ipp8u* tc0, const Ipp8u* bs, bool vertical);

#define LUMO_H264_DEBLOCK_ENTRY(name)                                                                          \
    IppStatus name##_8u(Ipp8u* plane, Ipp32s pitch, const Ipp8u* alpha, const Ipp8u* beta, const Ipp8u* tc0, \
                        const Ipp8u* bs, Ipp32s bitDepth);                                                   \
    IppStatus name##_16u(Ipp16u* plane, Ipp32s pitch, const Ipp8u* alpha, const Ipp8u* beta, const Ipp8u* tc0, \
                         const Ipp8u* bs, Ipp32s bitDepth);
LUMO_H264_DEBLOCK_ENTRY(DeblockLumaVerEdge)
LUMO_H264_DEBLOCK_ENTRY(DeblockLumaHorEdge)
LUMO_H264_DEBLOCK_ENTRY(DeblockChromaVerEdge)
LUMO_H264_DEBLOCK_ENTRY(DeblockChromaHorEdge)
LUMO_H264_DEBLOCK_ENTRY(DeblockChroma422VerEdge)
LUMO_H264_DEBLOCK_ENTRY(DeblockChroma422HorEdge)
LUMO_H264_DEBLOCK_ENTRY(DeblockChroma444VerEdge)
LUMO_H264_DEBLOCK_ENTRY(DeblockChroma444HorEdge)
LUMO_H264_DEBLOCK_ENTRY(DeblockLumaVerEdgeMBAFF)
LUMO_H264_DEBLOCK_ENTRY(DeblockChromaVerEdgeMBAFF)
#undef LUMO_H264_DEBLOCK_ENTRY

} // namespace UMC

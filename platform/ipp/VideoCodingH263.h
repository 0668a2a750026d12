#pragma once
// Primitives only H.263 uses: the motion vector difference code, the Annex J deblocking
// edge filters and the Annex T extended coefficient escape.
#include "platform/ipp/Core.h"
#include "platform/ipp/VideoCodingBits.h"

// One MVD component (H.263 Table 14 with its sign) in half-sample units, -32..32.
IppStatus ippiDecodeMVD_H263(IppBitReader& bs, int* value);

// Annex J strength of a quantiser 1..31.
int ippiDeblockingStrength_H263(int quant);
// Filters one 8-sample edge. Horizontal edge: src is the first row below the edge (the
// two rows above and the two from src are touched). Vertical edge: src is the first
// column right of the edge.
void ippiFilterDeblockingHorEdge_H263_8u_C1IR(Ipp8u* src, int srcStep, int quant);
void ippiFilterDeblockingVerEdge_H263_8u_C1IR(Ipp8u* src, int srcStep, int quant);

// H.263 blocks with the optional coefficient modes.
struct IppH263CoefOptions {
    bool modifiedQuant = false; // Annex T: extended escape levels, unclipped range
    bool intraTable = false;    // Annex I table (advanced intra, alternative inter VLC)
};

// Quantised levels in scan order from scan index `start`; lastIndex gets the scan index of
// the last one. Leaves the reader where the block started when it fails.
IppStatus ippiDecodeLevels_H263(IppBitReader& bs, Ipp16s* levels, int* lastIndex, int start,
                                const IppH263CoefOptions& options);
// H.263 inter inverse quantisation of levels in scan order (in place); the reconstruction
// range is the same with modified quantisation, whose extended levels only reach it.
void ippiQuantInvInter_H263(Ipp16s* levels, int lastIndex, int quant, bool modifiedQuant);
// Levels in scan order to a raster block (zeroed first).
void ippiZigzagInv_H263(const Ipp16s* levels, Ipp16s* block, int lastIndex, const Ipp8u* scan);

// Fast forms for the decoder's hot paths (SSE2 where the build has it, else the reference
// forms); the tests keep them equal to the reference ones.
// ippiOBMC8x8_8u (VideoCodingInterpolate.h) with half-sample vectors.
struct IppMotionVector;
void ippiOBMC8x8_H263_8u(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, const IppMotionVector& own,
                         const IppMotionVector& left, const IppMotionVector& right, const IppMotionVector& above,
                         const IppMotionVector& below, int rounding);
// ippiCopyHalfpel_8u, ippiCopy_8u and ippiAddResidual_8u (residual rows of 8) for the
// block sizes of H.263 (width 8 or 16).
void ippiCopyHalfpel_H263_8u(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height, int mode,
                             int rounding);
void ippiCopy_H263_8u(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height);
void ippiAddResidual8x8_H263_8u(const Ipp16s* residual, Ipp8u* dst, int dstStep);
void ippiFilterDeblockingHorEdge_H263_8u_C1IR_Fast(Ipp8u* src, int srcStep, int quant);
void ippiFilterDeblockingVerEdge_H263_8u_C1IR_Fast(Ipp8u* src, int srcStep, int quant);

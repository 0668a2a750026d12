#pragma once
// H.264 sample reconstruction entries of the macroblock layer: plane copy and fill,
// bi-prediction and weighting, and the intra and inter reconstruction of luma and chroma
// (prediction where intra, scaling, inverse transform, residual added in the plane).
// Each entry comes for 8-bit samples with 16-bit coefficients (_8u) and for 9..14-bit samples
// held in 16 bits with 32-bit coefficients (_16u); every reconstruction and weighting entry
// ends with the bit depth, which the _8u entries ignore.
//
// CONTRACT with the macroblock layer
// * Coefficient cursor (Ipp16s** / Ipp32s**): the address of the read pointer into the
//   macroblock's coefficients, in the order the block readers wrote them
//   (VideoCodingH264Bits.h): only blocks whose coded-block bit is set occupy room, each
//   4x4 block 16 slots in raster order (scan undone), a coded 8x8 block 64 slots in 8x8 raster
//   order, a 4:2:0 chroma DC block 4 slots, a 4:2:2 chroma DC block 8 slots (2 wide, 4 high,
//   raster). Each entry advances the pointer past what it consumed.
// * Order consumed: luma entries: Intra16x16 DC block first (mask bit 0) then the 4x4 blocks;
//   chroma entries: Cb DC, Cr DC, Cb AC blocks, Cr AC blocks.
// * Luma coded-block mask (whole macroblock, 4x4 transform): bit 0 Intra16x16 DC, bit 1 + k the
//   k-th 4x4 block in decoding order (k = 4 x quadrant + place in the quadrant; raster index
//   of block k: 0 1 4 5 2 3 6 7 8 9 12 13 10 11 14 15). The Half entries take the half's bits
//   shifted down: bit k (0..7) = the half's k-th block in decoding order (no DC bit).
//   8x8 transform: bit q (0..3) = quadrant q coded (coded_block_pattern bits 0..3); the 8x8
//   Half entries take bits 0..1 for the half's two quadrants.
// * Chroma masks (per plane): bit 0 DC block coded, bit 1 + b AC block b (raster in the plane,
//   two per row) coded.
// * Intra 4x4 modes: const Ipp32s[16] in decoding order (Half: the half's 8); Intra8x8 modes:
//   [4] by quadrant (Half: the half's 2). Intra16x16 mode 0..3 (V, H, DC, plane); intra chroma
//   mode 0..3 (DC, H, V, plane). An out-of-range mode is treated as DC and the entry returns
//   ippStsBadArgErr (the samples are still written).
// * Edge byte: intra neighbour availability of the macroblock (or of the 8-row half), a SET bit
//   meaning NOT available: 0x01 left column, 0x04 row above, 0x10 above-left sample,
//   0x20 above-right samples; 0x02 with 0x01: the corner samples of the left column's lower
//   blocks (rows 3, 7, 11) are available although the column is not. For a lower half, "above"
//   is the upper half and 0x10 / 0x20 are the samples left of / right of its first row's upper
//   neighbours. Unavailable samples are
//   never read: a mode needing them predicts from 1 << (bitDepth - 1) and the entry returns
//   ippStsBadArgErr.
// * QP: QP'Y for luma, QP'C of the plane for chroma (already including the bit-depth offset).
// * Level-scale rows (High entries): pointer to 16 (4x4) or 64 (8x8) Ipp16s values in raster
//   order for QP' (weightScale x normAdjust(QP' mod 6)); 4:2:2 DC level scale = first value of
//   the row QP'C + 3. Non-High entries use flat scaling.
// * Bypass: luma entries take qpprime_y_zero_transform_bypass_flag and bypass the transform
//   when it is set and their QP'Y is 0. Chroma entries cannot see QP'Y: they take the decision
//   itself (flag set AND QP'Y == 0 of the macroblock). Bypassed residuals are added unscaled and
//   untransformed, with the difference coding of vertically / horizontally predicted lossless
//   intra blocks undone (Intra_NxN modes 0/1, Intra16x16 modes 0/1, chroma modes 2/1).
// * Weighting offsets are passed as coded (8-bit units); the entries scale them by
//   1 << (bitDepth - 8).
#include "platform/ipp/Core.h"

namespace UMC {

// ---- Parameter records ----------------------------------------------------------------------
// What one reconstruction call works on: the record the 16-bit High primitives take. The
// 8-bit entries fill the same record with their types (also the per-plane form of the 8-bit
// 4:2:2 entries, bit depth 8); a two-plane call holds one per plane, both with the same cursor.
template <class C, class T>
struct ReconstructParams {
    C** ppCoeffs;
    T* plane;
    Ipp32s pitch;
    Ipp32u mask;
    Ipp32s qp;
    const Ipp16s* levelScale;
    Ipp32s bypass;
    Ipp32s bitDepth;
};
using ReconstructParams_8u = ReconstructParams<Ipp16s, Ipp8u>;
using ReconstructParams_16u = ReconstructParams<Ipp32s, Ipp16u>;

// The two source blocks and the destination of a bi-prediction (the 16-bit primitives' record;
// the 8-bit entries fill it with bit depth 8).
template <class T>
struct BlockPairParams {
    const T* src0;
    Ipp32s pitch0;
    const T* src1;
    Ipp32s pitch1;
    T* dst;
    Ipp32s dstPitch;
    Ipp32s width;
    Ipp32s height;
    Ipp32s bitDepth;
};
using BlockPairParams_8u = BlockPairParams<Ipp8u>;
using BlockPairParams_16u = BlockPairParams<Ipp16u>;

// Chroma part of the packed coded-block word: bit 17 Cb DC, 18 Cr DC, 19..22 Cb AC 0..3,
// 23..26 Cr AC 0..3; input bits above 4 are ignored.
constexpr Ipp32u PackChromaCodedBlocks(Ipp32u maskCb, Ipp32u maskCr)
{
    return ((maskCb & 1u) << 17) | ((maskCr & 1u) << 18) | (((maskCb >> 1) & 0xFu) << 19) |
           (((maskCr >> 1) & 0xFu) << 23);
}

// ---- Plane copy and fill (pitches in samples) --------------------------------------------------
IppStatus CopyPlaneRect_8u(const Ipp8u* src, Ipp32s srcPitch, Ipp8u* dst, Ipp32s dstPitch, IppiSize size);
IppStatus CopyPlaneRect_16u(const Ipp16u* src, Ipp32s srcPitch, Ipp16u* dst, Ipp32s dstPitch, IppiSize size);
IppStatus SetPlaneRect_8u(Ipp8u value, Ipp8u* dst, Ipp32s pitch, IppiSize size);
IppStatus SetPlaneRect_16u(Ipp16u value, Ipp16u* dst, Ipp32s pitch, IppiSize size);

// ---- Bi-prediction and weighting (pitches in samples) --------------------------------------------
IppStatus AverageBlock_8u(const Ipp8u* src0, const Ipp8u* src1, Ipp8u* dst, Ipp32s width, Ipp32s height,
                          Ipp32s pitch0, Ipp32s pitch1, Ipp32s dstPitch, Ipp32s bitDepth);
IppStatus AverageBlock_16u(const Ipp16u* src0, const Ipp16u* src1, Ipp16u* dst, Ipp32s width, Ipp32s height,
                           Ipp32s pitch0, Ipp32s pitch1, Ipp32s dstPitch, Ipp32s bitDepth);
IppStatus WeightBlockBiImplicit_8u(const Ipp8u* src0, const Ipp8u* src1, Ipp8u* dst, Ipp32s pitch0, Ipp32s pitch1,
                                   Ipp32s dstPitch, Ipp32s w0, Ipp32s w1, IppiSize size, Ipp32s bitDepth);
IppStatus WeightBlockBiImplicit_16u(const Ipp16u* src0, const Ipp16u* src1, Ipp16u* dst, Ipp32s pitch0,
                                    Ipp32s pitch1, Ipp32s dstPitch, Ipp32s w0, Ipp32s w1, IppiSize size,
                                    Ipp32s bitDepth);
IppStatus WeightBlockBiExplicit_8u(const Ipp8u* src0, const Ipp8u* src1, Ipp8u* dst, Ipp32s pitch0, Ipp32s pitch1,
                                   Ipp32s dstPitch, Ipp32s logWD, Ipp32s w0, Ipp32s o0, Ipp32s w1, Ipp32s o1,
                                   IppiSize size, Ipp32s bitDepth);
IppStatus WeightBlockBiExplicit_16u(const Ipp16u* src0, const Ipp16u* src1, Ipp16u* dst, Ipp32s pitch0,
                                    Ipp32s pitch1, Ipp32s dstPitch, Ipp32s logWD, Ipp32s w0, Ipp32s o0, Ipp32s w1,
                                    Ipp32s o1, IppiSize size, Ipp32s bitDepth);
IppStatus WeightBlockUni_8u(Ipp8u* block, Ipp32s pitch, Ipp32s logWD, Ipp32s weight, Ipp32s offset, IppiSize size,
                            Ipp32s bitDepth);
IppStatus WeightBlockUni_16u(Ipp16u* block, Ipp32s pitch, Ipp32s logWD, Ipp32s weight, Ipp32s offset,
                             IppiSize size, Ipp32s bitDepth);

// ---- Luma reconstruction -----------------------------------------------------------------------
// The argument lists are the same for both sample types; X = Ipp16s/Ipp8u or Ipp32s/Ipp16u.
#define LUMO_H264_LUMA_ENTRIES(S, C, T)                                                                          \
    IppStatus ReconstructLumaIntra16x16_##S(C** ppCoeffs, T* plane, Ipp32s pitch, Ipp32s mode, Ipp32u mask,      \
                                            Ipp32s qp, Ipp8u edge, Ipp32s bitDepth);                             \
    IppStatus ReconstructLumaIntra4x4_##S(C** ppCoeffs, T* plane, Ipp32s pitch, const Ipp32s* modes, Ipp32u mask,\
                                          Ipp32s qp, Ipp8u edge, Ipp32s bitDepth);                               \
    IppStatus ReconstructLumaIntra4x4Half_##S(C** ppCoeffs, T* plane, Ipp32s pitch, const Ipp32s* modes,         \
                                              Ipp32u mask, Ipp32s qp, Ipp8u edge, Ipp32s bitDepth);              \
    IppStatus ReconstructLumaInter4x4_##S(C** ppCoeffs, T* plane, Ipp32s pitch, Ipp32u mask, Ipp32s qp,          \
                                          Ipp32s bitDepth);                                                      \
    IppStatus ReconstructLumaIntra16x16High_##S(C** ppCoeffs, T* plane, Ipp32s pitch, Ipp32s mode, Ipp32u mask,  \
                                                Ipp32s qp, Ipp8u edge, const Ipp16s* levelScale, Ipp8u bypass,  \
                                                Ipp32s bitDepth);                                                \
    IppStatus ReconstructLumaIntra4x4High_##S(C** ppCoeffs, T* plane, Ipp32s pitch, const Ipp32s* modes,         \
                                              Ipp32u mask, Ipp32s qp, Ipp8u edge, const Ipp16s* levelScale,      \
                                              Ipp8u bypass, Ipp32s bitDepth);                                    \
    IppStatus ReconstructLumaIntra8x8High_##S(C** ppCoeffs, T* plane, Ipp32s pitch, const Ipp32s* modes,         \
                                              Ipp32u mask8x8, Ipp32s qp, Ipp8u edge, const Ipp16s* levelScale8x8,\
                                              Ipp8u bypass, Ipp32s bitDepth);                                    \
    IppStatus ReconstructLumaIntra4x4HalfHigh_##S(C** ppCoeffs, T* plane, Ipp32s pitch, const Ipp32s* modes,     \
                                                  Ipp32u mask, Ipp32s qp, Ipp8u edge, const Ipp16s* levelScale,  \
                                                  Ipp8u bypass, Ipp32s bitDepth);                                \
    IppStatus ReconstructLumaIntra8x8HalfHigh_##S(C** ppCoeffs, T* plane, Ipp32s pitch, const Ipp32s* modes,     \
                                                  Ipp32u mask8x8, Ipp32s qp, Ipp8u edge,                         \
                                                  const Ipp16s* levelScale8x8, Ipp8u bypass, Ipp32s bitDepth);   \
    IppStatus ReconstructLumaInter4x4High_##S(C** ppCoeffs, T* plane, Ipp32s pitch, Ipp32u mask, Ipp32s qp,      \
                                              const Ipp16s* levelScale, Ipp8u bypass, Ipp32s bitDepth);          \
    IppStatus ReconstructLumaInter8x8High_##S(C** ppCoeffs, T* plane, Ipp32s pitch, Ipp32u mask8x8, Ipp32s qp,   \
                                              const Ipp16s* levelScale8x8, Ipp8u bypass, Ipp32s bitDepth);
LUMO_H264_LUMA_ENTRIES(8u, Ipp16s, Ipp8u)
LUMO_H264_LUMA_ENTRIES(16u, Ipp32s, Ipp16u)
#undef LUMO_H264_LUMA_ENTRIES

// ---- Chroma reconstruction (both planes of a macroblock; one pitch for both) --------------------------
// 4:2:0 blocks are 8x8, 4:2:2 blocks 8 wide and 16 high. Non-High entries use one QP for both.
#define LUMO_H264_CHROMA_ENTRIES(S, C, T)                                                                        \
    IppStatus ReconstructChromaInter_##S(C** ppCoeffs, T* cb, T* cr, Ipp32s pitch, Ipp32u cbMask, Ipp32u crMask, \
                                         Ipp32s qp, Ipp32s bitDepth);                                            \
    IppStatus ReconstructChromaIntra_##S(C** ppCoeffs, T* cb, T* cr, Ipp32s pitch, Ipp32s mode, Ipp32u cbMask,   \
                                         Ipp32u crMask, Ipp32s qp, Ipp8u edge, Ipp32s bitDepth);                 \
    IppStatus ReconstructChromaIntraHalf_##S(C** ppCoeffs, T* cb, T* cr, Ipp32s pitch, Ipp32s mode,              \
                                             Ipp32u cbMask, Ipp32u crMask, Ipp32s qp, Ipp8u edgeUpper,           \
                                             Ipp8u edgeLower, Ipp32s bitDepth);                                  \
    IppStatus ReconstructChromaInterHigh_##S(C** ppCoeffs, T* cb, T* cr, Ipp32s pitch, Ipp32u cbMask,            \
                                             Ipp32u crMask, Ipp32s qpCb, Ipp32s qpCr, const Ipp16s* levelScaleCb,\
                                             const Ipp16s* levelScaleCr, Ipp8u bypass, Ipp32s bitDepth);         \
    IppStatus ReconstructChromaIntraHigh_##S(C** ppCoeffs, T* cb, T* cr, Ipp32s pitch, Ipp32s mode,              \
                                             Ipp32u cbMask, Ipp32u crMask, Ipp32s qpCb, Ipp32s qpCr, Ipp8u edge, \
                                             const Ipp16s* levelScaleCb, const Ipp16s* levelScaleCr,             \
                                             Ipp8u bypass, Ipp32s bitDepth);                                     \
    IppStatus ReconstructChromaIntraHalfHigh_##S(C** ppCoeffs, T* cb, T* cr, Ipp32s pitch, Ipp32s mode,          \
                                                 Ipp32u cbMask, Ipp32u crMask, Ipp32s qpCb, Ipp32s qpCr,         \
                                                 Ipp8u edgeUpper, Ipp8u edgeLower, const Ipp16s* levelScaleCb,   \
                                                 const Ipp16s* levelScaleCr, Ipp8u bypass, Ipp32s bitDepth);     \
    IppStatus ReconstructChroma422InterHigh_##S(C** ppCoeffs, T* cb, T* cr, Ipp32s pitch, Ipp32u cbMask,         \
                                                Ipp32u crMask, Ipp32s qpCb, Ipp32s qpCr, Ipp32s dcScaleCb,       \
                                                Ipp32s dcScaleCr, const Ipp16s* levelScaleCb,                    \
                                                const Ipp16s* levelScaleCr, Ipp8u bypass, Ipp32s bitDepth);      \
    IppStatus ReconstructChroma422IntraHigh_##S(C** ppCoeffs, T* cb, T* cr, Ipp32s pitch, Ipp32s mode,           \
                                                Ipp32u cbMask, Ipp32u crMask, Ipp32s qpCb, Ipp32s qpCr,          \
                                                Ipp32s dcScaleCb, Ipp32s dcScaleCr, Ipp8u edge,                  \
                                                const Ipp16s* levelScaleCb, const Ipp16s* levelScaleCr,          \
                                                Ipp8u bypass, Ipp32s bitDepth);                                  \
    IppStatus ReconstructChroma422IntraHalfHigh_##S(C** ppCoeffs, T* cb, T* cr, Ipp32s pitch, Ipp32s mode,       \
                                                    Ipp32u cbMask, Ipp32u crMask, Ipp32s qpCb, Ipp32s qpCr,      \
                                                    Ipp32s dcScaleCb, Ipp32s dcScaleCr, Ipp8u edgeUpper,         \
                                                    Ipp8u edgeLower, const Ipp16s* levelScaleCb,                 \
                                                    const Ipp16s* levelScaleCr, Ipp8u bypass, Ipp32s bitDepth);  \
    /* 4:4:4 chroma: Cb and Cr each coded like luma, Cb's blocks first, each plane with its QP'C and    */ \
    /* level-scale rows, bypass as decided by the caller (flag set and QP'Y 0). Inter: the 4x4 or       */ \
    /* (transform8x8 set) 8x8 residual with the luma masks. Intra: predicted with the luma modes of the  */ \
    /* macroblock's kind (0 Intra_4x4: 16 modes, luma mask layout; 1 Intra_8x8: 4 modes, quadrant     */ \
    /* masks and 8x8 rows; 2 Intra_16x16: modes[0], masks with the DC bit) and the luma edge byte.     */ \
    IppStatus ReconstructChroma444InterHigh_##S(C** ppCoeffs, T* cb, T* cr, Ipp32s pitch, Ipp32u cbMask,         \
                                                Ipp32u crMask, Ipp32s qpCb, Ipp32s qpCr,                         \
                                                const Ipp16s* levelScaleCb, const Ipp16s* levelScaleCr,          \
                                                Ipp8u transform8x8, Ipp8u bypass, Ipp32s bitDepth);              \
    IppStatus ReconstructChroma444IntraHigh_##S(C** ppCoeffs, T* cb, T* cr, Ipp32s pitch, Ipp32s kind,           \
                                                const Ipp32s* modes, Ipp32u cbMask, Ipp32u crMask, Ipp32s qpCb,  \
                                                Ipp32s qpCr, Ipp8u edge, const Ipp16s* levelScaleCb,             \
                                                const Ipp16s* levelScaleCr, Ipp8u bypass, Ipp32s bitDepth);      \
    /* The same with the upper and lower 8 rows of each plane predicted with their own edge bytes     */ \
    /* (Intra_4x4 and Intra_8x8; Intra_16x16 takes the union of both).                                */ \
    IppStatus ReconstructChroma444IntraHalfHigh_##S(C** ppCoeffs, T* cb, T* cr, Ipp32s pitch, Ipp32s kind,       \
                                                    const Ipp32s* modes, Ipp32u cbMask, Ipp32u crMask,           \
                                                    Ipp32s qpCb, Ipp32s qpCr, Ipp8u edgeUpper, Ipp8u edgeLower,  \
                                                    const Ipp16s* levelScaleCb, const Ipp16s* levelScaleCr,      \
                                                    Ipp8u bypass, Ipp32s bitDepth);
LUMO_H264_CHROMA_ENTRIES(8u, Ipp16s, Ipp8u)
LUMO_H264_CHROMA_ENTRIES(16u, Ipp32s, Ipp16u)
#undef LUMO_H264_CHROMA_ENTRIES

} // namespace UMC

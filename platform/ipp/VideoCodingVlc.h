#pragma once
// Texture decoding of MPEG-4 Part 2 and H.263 blocks: intra DC, run-level coefficients
// (with escapes), and their inverse quantisation. Coefficient blocks are 64 Ipp16s in
// raster order; every decoder advances the reader and returns ippStsVLCErr for a code it
// cannot decode or a coefficient index past 63.
#include "platform/ipp/Core.h"
#include "platform/ipp/VideoCodingBits.h"

// Inverse quantisation method of a layer: the H.263 method, or weighting matrices with
// mismatch control.
struct IppQuantSpec {
    int method = 0; // 0 H.263, 1 matrix
    Ipp8u matrix[64] = {};
};

void ippiQuantSpecInit(IppQuantSpec& spec, const Ipp8u* matrix);

// Intra DC differential (dct_dc_size VLC, value, marker after sizes above 8).
IppStatus ippiDecodeDCIntra_MPEG4(IppBitReader& bs, Ipp16s* dc, bool chroma);

// Quantised intra levels in raster order; lastIndex gets the scan index of the last
// non-zero level. With dcDecoded the coefficient list starts at index 1.
// scan: 0 zigzag, 1 alternate vertical, 2 alternate horizontal. With `reversible` the
// codes are the reversible ones of data-partitioned texture.
IppStatus ippiDecodeCoefsIntra_MPEG4(IppBitReader& bs, Ipp16s* coef, int* lastIndex, bool dcDecoded, int scan,
                                     bool reversible = false);

// Dequantised inter coefficients.
IppStatus ippiDecodeCoefsInter_MPEG4(IppBitReader& bs, Ipp16s* coef, int* lastIndex, bool alternateVertical,
                                     const IppQuantSpec& spec, int quant, bool reversible = false);

// H.263 intra block: the 8-bit DC (times 8 in coefficient 0) and, when coded, the
// dequantised AC run-level codes.
IppStatus ippiDecodeCoefsIntra_H263(IppBitReader& bs, Ipp16s* coef, int* lastIndex, bool coded, int quant);
// H.263 inter block, dequantised.
IppStatus ippiDecodeCoefsInter_H263(IppBitReader& bs, Ipp16s* coef, int* lastIndex, int quant);

// Turns the vector form of the inverse quantisation (used where the processor has it) off
// or on; for tests that keep the two forms equal.
void ippiQuantInv_SetVectorForm(bool on);
// Intra inverse quantisation of levels: DC times dcScaler, AC by the spec's method.
void ippiQuantInvIntra_MPEG4(Ipp16s* coef, const IppQuantSpec& spec, int quant, int dcScaler);

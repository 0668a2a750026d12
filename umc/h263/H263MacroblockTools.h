#pragma once
// Macroblock-level tools of the H.263 core: code readers, vector prediction and
// clipping, intra and inter block decoding, overlapped motion compensation and the
// deblocking filter passes.
#include "umc/h263/H263State.h"

namespace UMC {

constexpr uint8_t kH263Stuffing = 255;

int H263DecodeMCBPC_I(H263DecoderState& s, int* type, int* cbpc);
int H263DecodeMCBPC_P(H263DecoderState& s, int* type, int* cbpc);
int H263DecodeCBPY(H263DecoderState& s, int* cbpy);
int H263DecodeCBPYInter(H263DecoderState& s, int* cbpy, int type);
// Annex T DQUANT: updates the state's QUANT, returns the chroma QUANT.
int H263DecodeModifiedDQUANT(H263DecoderState& s);
// DQUANT in either syntax: updates the state's QUANT, returns the chroma QUANT.
int H263DecodeDQUANT(H263DecoderState& s);
// CBPC of B and EP pictures (its own short code).
int H263DecodeCBPC_B(H263DecoderState& s);
int H263ChromaQuant(int quant);
int H263DecodeMVD(H263DecoderState& s, int* x, int* y);
int H263DecodeMVDRvlc(H263DecoderState& s, int* x, int* y);

// A vector window in pixels: blocks stay within [x0, x0 + width) x [y0, y0 + height).
struct H263Window {
    int x0, y0, width, height;
};

int16_t H263Median3(int16_t a, int16_t b, int16_t c);
H263Vector H263ChromaMV(H263Vector v);
H263Vector H263ChromaMV4(const H263Vector* v);
H263Vector H263ClipMV(H263Vector v, const H263Window& w, int x, int y, int blockSize);
void H263ClipMV4(const H263Vector* in, H263Vector* out, const H263Window& w, int x, int y);

// Vector prediction plus difference into the macroblock's record. segmentStart is the
// address of the first macroblock of the GOB or slice that bounds the prediction.
int H263PredictMV(H263DecoderState& s, H263MacroblockInfo* mb, int segmentStart, int row, int column,
                  bool fourAllowed);
int H263PredictMV4(H263DecoderState& s, H263MacroblockInfo* mb, int segmentStart, int row, int column);

// Six blocks (Y0..Y3, Cb, Cr), CBP bit 0x20 for Y0 down to 0x01 for Cr.
int H263DecodeIntraBlocks(H263DecoderState& s, int cbp, int quant, int chromaQuant, uint8_t* const dst[6],
                          const int pitch[6]);
int H263DecodeAdvancedIntraBlocks(H263DecoderState& s, int column, int cbp, int quant, int chromaQuant, int mode,
                                  uint8_t* const dst[6], const int pitch[6]);
// Resets the advanced intra predictor records (all columns, or one column's data group).
void H263ResetIntraPredictors(H263DecoderState& s);
void H263ResetIntraPredictorColumn(H263DecoderState& s, int column);
// One inter block into a 64-coefficient residual (inverse transform done).
int H263DecodeInterBlock(H263DecoderState& s, int16_t* residual, int quant);
int H263DecodeInterBlocks(H263DecoderState& s, int16_t* residual, int quant, int chromaQuant, int cbp);

// Annex F luma of one macroblock; ref and dst point at the macroblock's position.
void H263OverlappedMC(const H263DecoderState& s, const H263MacroblockInfo* mb, const H263Vector* mv, int column,
                      int row, const H263Window& luma, const uint8_t* ref, int refPitch, uint8_t* dst, int dstPitch,
                      int cbpy, const int16_t* residual);

// Annex J: the inner horizontal luma edge of a macroblock, and the picture passes.
void H263DeblockInnerEdge(uint8_t* mbLuma, int pitch, int quant);
void H263DeblockIntraPicture(H263DecoderState& s, H263Frame& f);
void H263DeblockInterPicture(H263DecoderState& s, H263Frame& f);

} // namespace UMC

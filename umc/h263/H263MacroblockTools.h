#pragma once
// Macroblock-level tools of the H.263 core: code readers, vector prediction and
// clipping, intra and inter block decoding, overlapped motion compensation and the
// deblocking filter passes.
#include <cstddef>

#include "umc/h263/H263Bitstream.h"
#include "umc/h263/H263State.h"

namespace UMC {

constexpr uint8_t kH263Stuffing = 255;

// A code of at most nine bits, written as a string of '0' and '1', looked up by the next
// nine bits and skipped; the index into codes, -1 when none matches.
template <class Code, size_t N>
int H263LookupCode(H263DecoderState& s, const Code (&codes)[N])
{
    const uint32_t w = H263PeekBits(s, 9);
    for (size_t i = 0; i < N; ++i) {
        int n = 0;
        uint32_t v = 0;
        for (const char* p = codes[i].bits; *p; ++p, ++n)
            v = v * 2 + static_cast<uint32_t>(*p - '0');
        if ((w >> (9 - n)) == v) {
            H263SkipBits(s, n);
            return static_cast<int>(i);
        }
    }
    return -1;
}

// COD and, for a coded macroblock, its type code with stuffing (type kH263Stuffing)
// skipped: the index of the type's code, -1 when not coded, -2 when damaged.
template <class Code, size_t N>
int H263ReadCodedType(H263DecoderState& s, const Code (&codes)[N])
{
    for (;;) {
        if (H263Exhausted(s))
            return -2;
        if (H263GetBit(s))
            return -1;
        const int i = H263LookupCode(s, codes);
        if (i < 0)
            return -2;
        if (codes[i].type != kH263Stuffing)
            return i;
    }
}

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
// CBPC and then CBPY of a B or EP macroblock of the given type; CBPY in its intra form when
// intraForm, or under alternative inter VLC with CBPC 3.
int H263DecodeCBP_B(H263DecoderState& s, int type, bool intraForm, int* cbpc, int* cbpy);
int H263ChromaQuant(int quant);
// The chroma QUANT of a QUANT: mapped under modified quantisation, else the same.
int H263ChromaQuantOf(const H263DecoderState& s, int quant);
// At the start of a GOB or slice: the chroma QUANT of the state's QUANT; after a header
// the advanced intra predictors start afresh too.
int H263StartSegment(H263DecoderState& s, bool header);
// INTRA_MODE of advanced intra coding: 0 DC, 2 from above, 1 from the left.
int H263DecodeIntraMode(H263DecoderState& s);
// Under advanced intra coding the INTRA_MODE of an intra macroblock, while any other
// macroblock resets its column's predictors; 0 without advanced intra coding.
int H263IntraModeOrReset(H263DecoderState& s, bool intra, int column);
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
// The median predictor of a one-vector macroblock from its left, above and above-right
// candidates, those outside the picture or before segmentStart left out.
H263Vector H263VectorPredictor(const H263DecoderState& s, int segmentStart, int row, int column, H263Vector left,
                               H263Vector above, H263Vector aboveRight);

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

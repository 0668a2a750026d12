#pragma once
// The B half of PB and improved PB pictures: its macroblock mode, vectors derived from
// the P vectors, and its reconstruction into the B frame.
#include "umc/h263/H263MacroblockTools.h"

namespace UMC {

// B mode of a macroblock: -1 PB (bidirectional with MVDB), 7 bidirectional, 8 backward
// only, 9 forward only.
struct H263BPart {
    int mode = -1;
    int cbpb = 0;
    bool mvdb = false;
    H263Vector forward[4];
    H263Vector backward[4];
    H263Vector forwardChroma;
    H263Vector backwardChroma;
};

// MODB and CBPB of one macroblock.
int H263DecodeMODB(H263DecoderState& s, H263BPart& b);
void H263DecodeMODB_ImprovedPB(H263DecoderState& s, int* mode, bool* cbpbPresent, bool* mvdbPresent);

// B vectors from the P vectors (count 1 or 4); reads MVDB when present. forwardPredictor
// carries the forward vector of improved PB forward-only macroblocks from one to the next.
int H263DerivePBVectors(H263DecoderState& s, const H263Vector* p, H263Vector* forward, int count, int trb, int trd,
                        bool mvdb, int mode, H263Vector& forwardPredictor, H263Vector* backward);

// Clipped B vectors and chroma vectors for the macroblock at (x, y); count as above.
void H263ClipPBVectors(H263BPart& b, int count, const H263Window& luma, const H263Window& chroma, int x, int y);

// The B macroblock at (row, column): prediction from the reference (forward) and from the
// P macroblock just reconstructed in the current frame (backward), plus the B residual
// of the blocks flagged in CBPB. fourVectors: the P macroblock had four vectors.
void H263ReconstructBMacroblock(const H263DecoderState& s, const H263BPart& b, bool fourVectors,
                                const H263Frame& reference, const H263Frame& current, H263Frame& target, int row,
                                int column, const int16_t* residual);

} // namespace UMC

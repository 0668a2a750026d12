#pragma once
// Inter prediction of whole macroblocks shared by the P-, B- and S-VOP decoders.
#include "umc/mpeg4/Mpeg4State.h"

namespace UMC {

struct Mpeg4MbPlanes {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    int yPitch;
    int uPitch;
    int vPitch;
};

inline Mpeg4MbPlanes Mpeg4PlanesAt(const Mpeg4Frame& f, int row, int column)
{
    return {f.y + 16 * row * f.yPitch + 16 * column, f.u + 8 * row * f.uPitch + 8 * column,
            f.v + 8 * row * f.vPitch + 8 * column, f.yPitch, f.uPitch, f.vPitch};
}

// One or four frame vectors (unclipped) into dst.
void Mpeg4PredictFrameMb(const Mpeg4DecoderState& s, const Mpeg4Frame& ref, const Mpeg4MbPlanes& dst,
                         const Mpeg4Vector* mv, bool four, int row, int column, int rounding, Mpeg4Vector* clipped);
// Two field vectors (unclipped, field units) with their reference-field selections.
void Mpeg4PredictFieldMb(const Mpeg4DecoderState& s, const Mpeg4Frame& ref, const Mpeg4MbPlanes& dst,
                         const Mpeg4Vector* field, const int* refField, int row, int column, int rounding);
// Adds the decoded residual of the coded blocks (luma at field positions with dctType).
void Mpeg4AddResidual(const Mpeg4MbPlanes& dst, const int16_t* coef, int cbp, int dctType);
// Copies the co-located macroblock.
void Mpeg4CopyMb(const Mpeg4Frame& src, const Mpeg4MbPlanes& dst, int row, int column);
// Block destinations of an intra macroblock.
Mpeg4BlockTargets Mpeg4IntraTargets(const Mpeg4MbPlanes& p, int dctType);
// After a bitstream error at macroblock mb: searches the next video packet header and
// returns its first macroblock (the gap not yet concealed), or -1 after concealing the
// rest of the VOP when none is left.
int Mpeg4FindNextPacket(Mpeg4DecoderState& s, int mb);
// Conceals from macroblock `from` up to (not including) `to`.
// markRecords leaves the concealed macroblocks without vectors for later prediction;
// B-VOPs pass false, since the records describe their future reference.
void Mpeg4ConcealRange(Mpeg4DecoderState& s, int from, int to, bool markRecords = true);

// The walk through the groups of blocks of a short-header picture after macroblock mb
// (decoded when ok): on to the next macroblock of its group (Next); a group header read
// (NewGob: from a numbered group on, mb, quant at its start and the skipped macroblocks
// concealed); or the end of the picture (End). A failed macroblock marks result and
// resynchronises at the next group.
enum class Mpeg4GobStep { Next, NewGob, End };
Mpeg4GobStep Mpeg4NextInGobs(Mpeg4DecoderState& s, bool ok, int& mb, int& inGob, int& quant, int& result);

} // namespace UMC

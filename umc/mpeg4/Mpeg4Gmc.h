#pragma once
// Global motion compensation and sprite warping of S-VOPs.
#include "umc/mpeg4/Mpeg4Predict.h"

namespace UMC {

// The macroblock's averaged global-motion vector (the layer's vector units), held to the
// range of vop_fcode_forward.
Mpeg4Vector Mpeg4GmcVector(const Mpeg4DecoderState& s, int row, int column);
// Predicts a whole macroblock by the global warp of pastFrame.
void Mpeg4GmcPredictMb(const Mpeg4DecoderState& s, const Mpeg4MbPlanes& dst, int row, int column);
// The macroblock layer of a GMC S-VOP (the P-VOP loops with mcsel).
int Mpeg4DecodeGmcVop(Mpeg4DecoderState& s);

} // namespace UMC

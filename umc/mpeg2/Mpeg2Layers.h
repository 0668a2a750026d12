#pragma once
// The layers below the decoder class: headers, slices, macroblocks and motion
// compensation, as plain functions over the decoder and one slice context.
#include "umc/mpeg2/Mpeg2VideoDecoderBase.h"

namespace UMC {

// ---- start codes and headers ----
// Next 00 00 01 from the next byte boundary: the reader is left on it and 0x100 + the
// code byte is returned; -996 (reader unchanged) when there is none before the end.
int FindNextStartCode(MPEG2SliceContext& c);
Status DecodeHeader(MPEG2VideoDecoderBase& d, int startCode, MPEG2SliceContext& c);
Status FindSequenceHeader(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c);
// c NULL: the sequence values come from the stream description.
Status DecodeSequenceHeader(MPEG2VideoDecoderBase& d, MPEG2SliceContext* c);
Status DecodePictureHeader(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c);
void StoreUserData(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c);
// Default matrices, zigzag scan and the current intra settings in every context.
void ResetBlockSpecs(MPEG2VideoDecoderBase& d);

// ---- slices ----
// 0, or 1 when a slice of the picture was damaged.
int DecodeSlices(MPEG2VideoDecoderBase& d);
int DecodeSliceRange(MPEG2VideoDecoderBase& d, int contextIndex);
Status DecodeSliceHeader(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c);
Status DecodeSlice(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c);
Status DecodeSliceMpeg1(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c);

// ---- skip maps ----
// Zeroes the current picture's skip map before its first slice.
void ClearCurrentSkipMap(MPEG2VideoDecoderBase& d);
// The skipped macroblock at the context's place: copied from its reference unless the
// previous skip map shows that the current slot already holds those samples, or
// predicted with the previous macroblock's vectors (B pictures).
void PredictSkippedMacroblock(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c);

// ---- macroblocks (one loop for every chroma format and picture structure) ----
Status DecodeSlice420I(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c);
Status DecodeSlice420FramePB(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c);
Status DecodeSlice420FieldPB(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c);
Status DecodeSlice422I(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c);
Status DecodeSlice422FramePB(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c);
Status DecodeSlice422FieldPB(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c);

// ---- motion vectors and prediction ----
// One component at range index k (s * 2 + t); -882 and nothing consumed for an invalid
// motion_code. The caller has already seen that the next bit is 0.
Status DecodeMotionComponent(MPEG2VideoDecoderBase& d, int16_t* component, int k, MPEG2SliceContext& c);
// Vector [r][s] into the predictors (concealment vectors).
Status DecodeMotionVector(MPEG2VideoDecoderBase& d, int r, int s, MPEG2SliceContext& c);
// Reads the vectors of direction s for the macroblock's motion type and predicts it
// (put, or average onto the prediction already there).
void PredictDirection(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c, int s, bool average);
// Dual prime: reads the vector and dmvector and predicts (forward only).
void PredictDualPrime(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c);
// A P macroblock without motion compensation: the forward reference at the same place.
void CopyZeroVector(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c);
// A skipped B macroblock: the previous macroblock's directions and vectors.
void PredictSkippedB(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c);
// MPEG-1 vectors of direction s (full-sample when the picture says so), frame prediction.
void PredictMpeg1(MPEG2VideoDecoderBase& d, MPEG2SliceContext& c, int s, bool average);

} // namespace UMC

#pragma once
// Picture level of the H.263 core: set-up, frame preparation, time stamps, frame rotation
// and output choice, border padding and concealment copies; and the picture decoders.
#include "umc/h263/H263State.h"

namespace UMC {

// Frame (re)allocation requests of H263PrepareFrames.
enum H263FrameFlags : int {
    H263_NEED_REFERENCE = 0x1,
    H263_NEED_BFRAME = 0x2,
    H263_NEED_SPARE = 0x4,
    H263_NEED_RESAMPLED = 0x8,
    H263_NEED_LAYER_B = 0x10,
    H263_NEED_LAYER_C = 0x20,
    H263_NEED_LAYER_A = 0x40,
    H263_NEED_LAYER_D = 0x80,
    H263_NEED_LAYER_SET = 0xF0,
    H263_NEED_CURRENT = 0x200,
    H263_NEED_RESAMPLED_LATER = 0x400,
};

int H263InitDecoder(H263DecoderState& s, int mbWidth, int mbHeight);
int H263FreeDecoder(H263DecoderState& s);
// Flag set (>= 0) naming the frames the decoder class must (re)make, or -1 when the
// picture cannot be decoded.
int H263PrepareFrames(H263DecoderState& s);
int H263DecodePicture(H263DecoderState& s);
// The two references of a B picture: the earlier and the later picture of its reference
// layer (the base layer's reference and current frames, or frames b and a of the layer's
// set). False when the layer has not two pictures yet.
bool H263BReferences(const H263DecoderState& s, const H263Frame*& forward, const H263Frame*& backward);

void H263PadFrame(H263Frame& f);
// Copies count macroblocks in raster order from (row, column); stays inside both frames.
void H263CopyMacroblocks(const H263Frame& from, H263Frame& to, int mbWidth, int row, int column, int count);

int H263DecodeIPicture(H263DecoderState& s);
int H263DecodePPicture(H263DecoderState& s, const H263Frame& reference);
// A B picture of the base layer into `out`, between the two references; trb and trd are
// its distance from the forward reference and the references' distance, in ticks. Without
// `colocated` the macroblock records are not the later reference's (another size) and
// direct prediction takes zero vectors.
int H263DecodeBPicture(H263DecoderState& s, const H263Frame& forwardRef, const H263Frame& backwardRef,
                       H263Frame& out, int64_t trb, int64_t trd, bool colocated);
// Enhancement-layer pictures into the layer's frame a; the upward reference is the
// reference-layer picture at the layer's size, the forward one the layer's previous picture.
int H263DecodeEIPicture(H263DecoderState& s, H263LayerFrames& layer);
int H263DecodeEPPicture(H263DecoderState& s, H263LayerFrames& layer, const H263Frame& forward);
// The previous picture resampled to the current picture's size (reference picture
// resampling): by the header's warping vectors and fill, or with `implicit` (a reference of
// another size without resampling in the header) by zero vectors and clip fill. The
// parameters are remembered as the last resampling.
int H263ResampleReference(H263DecoderState& s, const H263Frame& source, H263Frame& destination, bool implicit);
// Fills a frame from the picture's width and height up to the macroblock boundary: fill
// mode 0 the colour (Y, Cb, Cr), 1 black, 2 grey, 3 a copy of the nearest picture sample.
void H263FillOutside(H263Frame& f, int width, int height, uint32_t fillMode, const uint8_t fill[3]);
// The reference-layer picture interpolated into the layer's frame c (layer scaling 3, 4 or 5).
int H263UpsampleLayer(const H263Frame& source, H263Frame& destination, int layerScaling);
// A B picture vector: predicted from the row of the latest vectors of its direction (left,
// above and above-right in the GOB or slice from segmentStart on) plus the difference read.
int H263PredictMVB(H263DecoderState& s, H263Vector* predictorRow, H263Vector* out, int column, int row,
                   int segmentStart);

} // namespace UMC

#pragma once
// One 8x8 block from the bitstream into the picture: intra DC with its predictor, the
// run/level coefficient codes, inverse scan and quantisation with saturation and
// mismatch control, and the inverse transform written into (intra) or added to
// (non-intra) the destination. The MPEG-1 twins quantise the MPEG-1 way.
#include <cstdint>

#include "umc/mpeg2/Mpeg2Types.h"

namespace UMC {

constexpr int kBlockCodeError = -191;

extern const int16_t kQuantiserScale[2][32];
extern const int16_t kDcResetValue[4];
extern const uint8_t kDefaultIntraMatrix[64]; // raster order

// Loads a matrix given in transmission (zigzag) order, or the default when src is NULL.
void LoadIntraMatrix(MPEG2IntraBlockSpec& spec, const uint8_t* zigzagSource);
void LoadInterMatrix(MPEG2InterBlockSpec& spec, const uint8_t* zigzagSource);
// Zigzag (0) or alternate (1) scan.
const uint8_t* ScanOrder(int alternate);

// Each returns 0, or kBlockCodeError (the position stays at the block start) when the
// coefficient codes are invalid or 24 zero bits appear where a code is expected.
int DecodeIntraBlock(MPEG2BitPos& pos, MPEG2IntraBlockSpec& spec, uint8_t* dst, int pitch, int16_t& dcPredictor,
                     bool chroma, int quantiserScale);
int DecodeInterBlock(MPEG2BitPos& pos, MPEG2InterBlockSpec& spec, uint8_t* dst, int pitch, int quantiserScale);
// flags: bit 0 chroma, bit 2 D picture (DC only).
int DecodeIntraBlockMpeg1(MPEG2BitPos& pos, MPEG2IntraBlockSpec& spec, uint8_t* dst, int pitch,
                          int16_t& dcPredictor, int flags, int quantiserScaleCode);
int DecodeInterBlockMpeg1(MPEG2BitPos& pos, MPEG2InterBlockSpec& spec, uint8_t* dst, int pitch,
                          int quantiserScaleCode);

} // namespace UMC

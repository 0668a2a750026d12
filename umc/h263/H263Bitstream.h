#pragma once
// Bitstream layer of the H.263 core: bit reading over the call's data, picture start code
// and GOB resynchronisation searches, picture, GOB and resampling headers.
#include "umc/h263/H263State.h"

namespace UMC {

void H263SetInput(H263DecoderState& s, const uint8_t* data, uint32_t size);

inline uint32_t H263GetBit(H263DecoderState& s) { return ippReadBit(s.bits); }
inline uint32_t H263GetBits(H263DecoderState& s, int n) { return ippReadBits(s.bits, n); }
inline uint32_t H263PeekBits(H263DecoderState& s, int n) { return ippPeekBits(s.bits, n); }
inline void H263SkipBits(H263DecoderState& s, int n) { ippSkipBits(s.bits, n); }
void H263AlignToByte(H263DecoderState& s);
uint32_t H263BytesLeft(const H263DecoderState& s);
inline bool H263Exhausted(const H263DecoderState& s) { return ippBitsExhausted(s.bits); }

// First picture start code at or after the current byte, or NULL.
const uint8_t* H263FindPictureStartCode(const H263DecoderState& s);
// 1: the reader stands on a picture start code; 0: none found, the reader stands on the
// third byte before the end.
int H263SeekPictureStartCode(H263DecoderState& s);
// 1: the reader stands on a GOB start code; 0: a picture start code or the end came first.
int H263SeekResyncMarker(H263DecoderState& s);

int H263DecodePictureHeader(H263DecoderState& s);
// -1 stuffed marker without its final 1, 0 no marker here, 1 header read.
int H263DecodeGOBHeader(H263DecoderState& s);
int H263DecodeRPRHeader(H263DecoderState& s);
// Slice structure: the width of the macroblock address field, and the test for a slice
// start code (after zero stuffing up to the next byte) at the reader; the second also
// wants the slice header's first emulation bit, which tells it from a picture start code.
int H263MbaLength(int mbCount);
bool H263AtSliceStart(const H263DecoderState& s);
bool H263SliceHeaderFollows(const H263DecoderState& s);

} // namespace UMC

#pragma once
// The decoder's lookup tables for macroblock_address_increment, macroblock_type (I, P, B),
// coded_block_pattern and motion_code, built from compact code lists.
#include "umc/mpeg2/Mpeg2Types.h"

namespace UMC {

class MPEG2VideoDecoderBase;

// Code list: maxLength, then per length 1..maxLength a count and that many (code, value)
// pairs; a negative count ends the list early. Returns 0, or -2 when memory runs out or
// the long codes cannot be split into a second level.
int BuildVlcTable(const int* codeList, int level1Bits, MPEG2VlcTable* table);
void FreeVlcTable(MPEG2VlcTable* table);

// Code lists of the six tables.
extern const int kMbAddressIncrementCodes[];
extern const int kMbTypeICodes[];
extern const int kMbTypePCodes[];
extern const int kMbTypeBCodes[];
extern const int kCodedBlockPatternCodes[];
extern const int kMotionCodeCodes[];

// macroblock_type bits.
enum : int { MB_INTRA = 1, MB_PATTERN = 2, MB_BACKWARD = 4, MB_FORWARD = 8, MB_QUANT = 16 };

} // namespace UMC

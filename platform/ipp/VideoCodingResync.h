#pragma once
// The resynchronisation search of H.263 and MPEG-4 short-header streams.
#include "platform/ipp/Core.h"
#include "platform/ipp/VideoCodingBits.h"

// From the reader's byte towards `end`: a picture start code (22 bits 0000 0000 0000 0000
// 1000 00, byte-aligned) gives 0 with the reader on its first byte; a GOB start (16 zeros
// and a one at any bit position, beginning in a zero byte or the byte before it, not before
// `begin`) gives 1 with the reader on its first bit. With notBehind a GOB start may not
// begin before the reader's bit. Neither found: 0 with the reader at `end`.
int ippFindShortHeaderSync(IppBitReader& bits, const Ipp8u* begin, const Ipp8u* end, bool notBehind);

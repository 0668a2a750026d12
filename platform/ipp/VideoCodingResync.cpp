/*
 * Scans zero bytes for a byte-aligned picture start or a bit-aligned GOB start, moving the reader
 * only when the result is known.
 */
#include "platform/ipp/VideoCodingResync.h"

int ippFindShortHeaderSync(IppBitReader& bits, const Ipp8u* begin, const Ipp8u* end, bool notBehind)
{
    const Ipp8u* p = bits.readPos;
    while (end - p > 2) {
        if (*p != 0) {
            ++p;
            continue;
        }
        // The mask keeps six bits, so a third byte of 0x80 to 0x83 matches.
        if (p[1] == 0 && (p[2] & 0xFC) == 0x80) {
            bits.readPos = p;
            bits.bitOffset = 0;
            return 0;
        }
        for (const Ipp8u* q = p > begin ? p - 1 : p; q <= p; ++q) {
            for (int bit = (q < p ? 1 : 0); bit < 8; ++bit) {
                // The reader still holds its entry position here, which makes it the limit.
                if (notBehind && (q < bits.readPos || (q == bits.readPos && bit < bits.bitOffset)))
                    continue;
                // The one cannot lie past the end: bits there read as zeros.
                if (ippPeekBits(IppBitReader{q, bit, end}, 17) == 1) {
                    bits.readPos = q;
                    bits.bitOffset = bit;
                    return 1;
                }
            }
        }
        p += 2;
    }
    bits.readPos = end;
    bits.bitOffset = 0;
    return 0;
}

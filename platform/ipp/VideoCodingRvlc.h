#pragma once
// Reversible run-level codes of MPEG-4 Part 2 texture (data-partitioned VOPs with
// reversible_vlc): the code table, and a forward reader of one event and of a block.
#include "platform/ipp/VideoCodingBits.h"
#include "platform/ipp/VideoCodingRunLevel.h"
#include "platform/ipp/VideoCodingTables.h"

// One code of the table: its bits (without the sign that follows it) and its meaning in
// intra and in inter blocks. The escape "0000" is not in the table.
struct IppRvlcCode {
    const char* bits;
    struct {
        Ipp8u last, run, level;
    } intra, inter;
};

// The 169 codes, shortest first.
const IppRvlcCode* ippRvlcCodes(int* count);

// One event; false for a code that is not in the table or a broken escape. Escape:
// "0000", one bit, LAST, RUN (6 bits), marker, LEVEL (11 bits, not 0), marker, "0000",
// and the sign.
bool ippReadRvlc(IppBitReader& bs, IppCoefTable table, IppRunLevel& out);

// Reads events from scan index `start` until the last one; calls put(scanIndex, level) for
// each and gives lastIndex the scan index of the last. False for a code that cannot be
// decoded, an index past 63, or data that ends before the last event.
template <class Put>
bool ippReadRvlcBlock(IppBitReader& bs, IppCoefTable table, int start, int* lastIndex, Put put)
{
    for (int i = start;; ++i) {
        IppRunLevel rl;
        if (!ippReadRvlc(bs, table, rl))
            return false;
        i += rl.run;
        if (i > 63)
            return false;
        put(i, rl.level);
        if (rl.last) {
            *lastIndex = i;
            return true;
        }
        if (ippBitsExhausted(bs))
            return false;
    }
}

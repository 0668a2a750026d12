#pragma once
// The run-level coefficient reader shared by the MPEG-4 Part 2 and H.263 block decoders.
// The code tables are the caller's; the escape syntax is chosen by IppRunLevelEscape.
#include <cstdint>
#include <cstring>

#include "platform/ipp/VideoCodingBits.h"
#include "platform/ipp/VideoCodingTables.h"

struct IppRunLevel {
    int last, run, level; // level signed
};

enum class IppRunLevelEscape {
    Mpeg4,        // three escape modes (level offset, run offset, fixed length)
    ShortHeader,  // fixed length: last, run, 8-bit level; level 0 is no code
    H263,         // as ShortHeader, and -128 is no code either
    H263Extended, // as H263, but -128 announces an 11-bit extended level
};

// One run-level event; false for a code that cannot be decoded. `table` gives the
// MPEG-4 escapes their level and run offsets.
inline bool ippReadRunLevel(IppBitReader& bs, const IppRunLevelEntry* lut, IppCoefTable table,
                            IppRunLevelEscape escape, IppRunLevel& out)
{
    // One look at 13 bits serves the common case: a code of up to 12 bits and its sign.
    const Ipp32u peek = ippPeekBits(bs, 13);
    IppRunLevelEntry e = lut[peek >> 1];
    if (e.length == 0)
        return false;
    if (e.run != 255) {
        ippSkipBits(bs, e.length + 1);
        const int sign = static_cast<int>((peek >> (12 - e.length)) & 1);
        out = {e.last, e.run, sign ? -e.level : e.level};
        return true;
    }
    ippSkipBits(bs, 7);
    if (escape != IppRunLevelEscape::Mpeg4) {
        out.last = static_cast<int>(ippReadBits(bs, 1));
        out.run = static_cast<int>(ippReadBits(bs, 6));
        int level = static_cast<int8_t>(ippReadBits(bs, 8));
        if (level == 0)
            return false;
        if (level == -128 && escape == IppRunLevelEscape::H263Extended) {
            // Extended level: five low bits, then six high bits with the sign. -128 itself
            // is a level of this form (its 8-bit code is taken by the escape).
            const int low = static_cast<int>(ippReadBits(bs, 5));
            int high = static_cast<int>(ippReadBits(bs, 6));
            if (high & 0x20)
                high -= 64;
            level = high * 32 + low;
            if (level == 0)
                return false;
        } else if (level == -128 && escape == IppRunLevelEscape::H263) {
            return false;
        }
        out.level = level;
        return true;
    }
    // Escape modes 1 and 2: a table code with its level (1) or its run (2) offset.
    const bool levelOffset = ippReadBit(bs) == 0;
    if (levelOffset || ippReadBit(bs) == 0) {
        e = lut[ippPeekBits(bs, 12)];
        if (e.length == 0 || e.run == 255)
            return false;
        ippSkipBits(bs, e.length);
        const int sign = static_cast<int>(ippReadBit(bs));
        int level = e.level, run = e.run;
        if (levelOffset)
            level += ippCoefMaxLevel(table, e.last, e.run);
        else
            run += ippCoefMaxRun(table, e.last, e.level) + 1;
        out = {e.last, run, sign ? -level : level};
        return true;
    }
    out.last = static_cast<int>(ippReadBits(bs, 1));
    out.run = static_cast<int>(ippReadBits(bs, 6));
    if (ippReadBit(bs) != 1)
        return false;
    int level = static_cast<int>(ippReadBits(bs, 12));
    if (level & 0x800)
        level -= 0x1000;
    if (ippReadBit(bs) != 1)
        return false;
    if (level == 0)
        return false;
    out.level = level;
    return true;
}

// Reads events from scan index `start` until the last one; calls put(scanIndex, level) for
// each and gives lastIndex the scan index of the last. False for a code that cannot be
// decoded, an index past 63, or data that ends before the last event.
template <class Put>
bool ippReadRunLevelBlock(IppBitReader& bs, const IppRunLevelEntry* lut, IppCoefTable table, IppRunLevelEscape escape,
                          int start, int* lastIndex, Put put)
{
    int i = start;
    for (;;) {
        // Common events straight from one 64-bit load while 8 bytes remain: at least 57
        // bits, so four events of up to 13 bits each before the next load, and the data
        // cannot run out among them.
        if (bs.end - bs.readPos >= 8) {
            uint64_t v;
            std::memcpy(&v, bs.readPos, 8);
            uint64_t w = __builtin_bswap64(v) << bs.bitOffset;
            int used = 0;
            const int room = 64 - bs.bitOffset;
            auto sync = [&] {
                const int at = bs.bitOffset + used;
                bs.readPos += at >> 3;
                bs.bitOffset = at & 7;
            };
            bool more = true;
            while (used + 13 <= room) {
                const IppRunLevelEntry e = lut[w >> 52];
                if (e.length == 0 || e.run == 255) {
                    more = false;
                    break;
                }
                const int bits = e.length + 1;
                const int level = ((w >> (63 - e.length)) & 1) ? -e.level : e.level;
                w <<= bits;
                used += bits;
                i += e.run;
                if (i > 63) {
                    sync();
                    return false;
                }
                put(i, level);
                if (e.last) {
                    sync();
                    *lastIndex = i;
                    return true;
                }
                ++i;
            }
            sync();
            if (more)
                continue;
        }
        IppRunLevel rl;
        if (!ippReadRunLevel(bs, lut, table, escape, rl))
            return false;
        i += rl.run;
        if (i > 63)
            return false;
        put(i, rl.level);
        if (rl.last) {
            *lastIndex = i;
            return true;
        }
        ++i;
        if (ippBitsExhausted(bs))
            return false;
    }
}

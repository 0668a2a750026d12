#pragma once
// Bounded bit reader shared by the video-coding primitives and the video decoders:
// bits are read most significant first; past the end of the data every bit reads as 0
// and the position never moves beyond the end.
#include <cstdint>

#include "platform/ipp/Core.h"

struct IppBitReader {
    const Ipp8u* readPos = nullptr; // byte that holds the next bit
    int bitOffset = 0;              // bits of that byte already consumed, from the MSB
    const Ipp8u* end = nullptr;     // one past the last byte of the data
};

inline Ipp32u ippBitsWord(const IppBitReader& r)
{
    const Ipp8u* p = r.readPos;
    if (r.end - p >= 4)
        return (Ipp32u(p[0]) << 24) | (Ipp32u(p[1]) << 16) | (Ipp32u(p[2]) << 8) | p[3];
    Ipp32u w = 0;
    for (int i = 0; i < 4; ++i)
        w = (w << 8) | (p + i < r.end ? p[i] : 0);
    return w;
}

// Up to 25 bits at any offset, up to 32 when byte-aligned.
inline Ipp32u ippPeekBits(const IppBitReader& r, int n)
{
    if (n <= 0)
        return 0;
    Ipp32u w = ippBitsWord(r) << r.bitOffset;
    if (r.bitOffset && n > 32 - r.bitOffset) {
        const Ipp8u* q = r.readPos + 4;
        w |= (q < r.end ? *q : 0) >> (8 - r.bitOffset);
    }
    return w >> (32 - n);
}

inline void ippSkipBits(IppBitReader& r, int n)
{
    const long long bits = static_cast<long long>(r.bitOffset) + n;
    const long long room = r.end - r.readPos;
    if (bits >= room * 8) {
        r.readPos = r.end;
        r.bitOffset = 0;
        return;
    }
    r.readPos += bits >> 3;
    r.bitOffset = static_cast<int>(bits & 7);
}

inline Ipp32u ippReadBits(IppBitReader& r, int n)
{
    const Ipp32u v = ippPeekBits(r, n);
    ippSkipBits(r, n);
    return v;
}

inline Ipp32u ippReadBit(IppBitReader& r) { return ippReadBits(r, 1); }

inline bool ippBitsExhausted(const IppBitReader& r) { return r.readPos >= r.end; }

// Bits left before the end.
inline long long ippBitsLeft(const IppBitReader& r) { return (r.end - r.readPos) * 8LL - r.bitOffset; }

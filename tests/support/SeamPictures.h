#pragma once
// Pictures in numbers, as the seam probe reads them from a stream (lib/video/StreamSeam.h): an
// H.264 frame whose slice header carries frameNum (and, where the sequence counts pictures in
// order, pocLsb), and an MPEG-4 VOP of the given type at secondsOn whole seconds after the last
// anchor's (modulo_time_base) and the given vop_time_increment.
#include <algorithm>
#include <cstdint>

#include "lib/video/StreamSeam.h"

namespace seam_test {

// Writes value into n bits from bit `at` on; nothing of what does not fit in 64 bits.
inline void Put(StreamSeam::TPicture& p, int at, int n, uint64_t value)
{
    if (n <= 0 || n > 32 || at < 0 || at + n > 64)
        return;
    p.bits |= (value & ((uint64_t {1} << n) - 1)) << (64 - at - n);
    p.bitCount = std::max(p.bitCount, at + n);
}

inline StreamSeam::TPicture H264Picture(uint32_t frameNum, const StreamSeam::TSequence& sequence, bool reference,
                                        bool idr, uint32_t pocLsb = 0)
{
    StreamSeam::TPicture p;
    p.type = reference ? 1 : 0;
    p.idr = idr;
    int at = sequence.separateColourPlanes ? 2 : 0;
    Put(p, at, sequence.log2MaxFrameNum, frameNum);
    at += sequence.log2MaxFrameNum;
    if (!sequence.frameMbsOnly)
        Put(p, at++, 1, 0);   // a frame
    if (idr)
        Put(p, at++, 1, 1);   // idr_pic_id 0
    if (sequence.pocType == 0 && sequence.log2MaxPocLsb > 0)
        Put(p, at, sequence.log2MaxPocLsb, pocLsb);
    return p;
}

inline StreamSeam::TPicture Mpeg4Vop(uint8_t type, int secondsOn, uint32_t increment, const StreamSeam::TSequence& sequence)
{
    StreamSeam::TPicture p;
    p.type = type;
    int at = 0;
    for (int k = 0; k < secondsOn; ++k)
        Put(p, at++, 1, 1);
    Put(p, at++, 1, 0);
    Put(p, at++, 1, 1);
    Put(p, at, sequence.timeBits, increment);
    at += sequence.timeBits;
    Put(p, at, 1, 1);
    return p;
}

} // namespace seam_test

#pragma once
// How far down a macroblock's motion vectors reach into the pictures they refer to: the largest
// vertical component (quarter samples) over the 4x4 blocks of both lists whose reference index
// is not negative. Used to hold reconstruction back until the reference rows it reads are done.
#include <cstdint>

#include "umc/h264/H264MbInfo.h"

namespace UMC {

// What LargestDownwardVector gives when no block refers to a picture.
constexpr int32_t kNoReference = INT16_MIN;

// refIdx[l] / vectors[l]: the 16 blocks of list l, raster order; a null list is passed over.
int32_t LargestDownwardVectorPlain(const int8_t* const refIdx[2], const MotionVector* const vectors[2]);
int32_t LargestDownwardVectorSse2(const int8_t* const refIdx[2], const MotionVector* const vectors[2]);

inline int32_t LargestDownwardVector(const int8_t* const refIdx[2], const MotionVector* const vectors[2])
{
    return LargestDownwardVectorSse2(refIdx, vectors);
}

} // namespace UMC

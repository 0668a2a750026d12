#pragma once
// Chroma quantisation parameter of a macroblock from its luma QP and the plane's offset.
#include <algorithm>
#include <cstdint>

namespace UMC {

// QPc by qPI 0..51.
inline constexpr uint8_t ChromaQpTable[52] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                              18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 29, 30, 31, 32, 32, 33,
                                              34, 34, 35, 35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};

// QPc for a luma QP (without bit-depth offset) and a chroma offset: qPI is clipped to
// -QpBdOffsetC..51 and a negative qPI maps to itself.
inline int32_t ChromaQp(int32_t qp, int32_t offset, int32_t bitDepthChroma)
{
    const int32_t qpBdOffset = 6 * (bitDepthChroma - 8);
    const int32_t qpi = std::clamp(qp + offset, -qpBdOffset, 51);
    return qpi < 0 ? qpi : ChromaQpTable[qpi];
}

// QP'C: QPc plus the bit-depth offset.
inline int32_t ChromaQpPrime(int32_t qp, int32_t offset, int32_t bitDepthChroma)
{
    return ChromaQp(qp, offset, bitDepthChroma) + 6 * (bitDepthChroma - 8);
}

} // namespace UMC

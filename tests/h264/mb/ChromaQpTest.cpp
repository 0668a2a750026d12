// Chroma QP of a macroblock: the table, the offset and the range of qPI at every bit depth.
#include <gtest/gtest.h>

#include "umc/h264/mb/ChromaQp.h"

using namespace UMC;

namespace {

struct ChromaQpCase {
    int qp, offset, bitDepth, qpc;
};

TEST(ChromaQp, TableOffsetsAndRange)
{
    const ChromaQpCase cases[] = {
        {29, 0, 8, 29},  {30, 0, 8, 29},  {34, 0, 8, 32},  {39, 0, 8, 35},  {51, 0, 8, 39},
        {51, 12, 8, 39}, {40, -12, 8, 28}, {5, -12, 8, 0},  {0, -12, 10, -12}, {-12, -12, 10, -12},
        {-3, 2, 10, -1}, {-6, 0, 9, -6},  {45, 12, 10, 39}, {-12, 12, 10, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChromaQp(c.qp, c.offset, c.bitDepth), c.qpc) << c.qp << " " << c.offset << " " << c.bitDepth;
        EXPECT_EQ(ChromaQpPrime(c.qp, c.offset, c.bitDepth), c.qpc + 6 * (c.bitDepth - 8));
    }
}

} // namespace

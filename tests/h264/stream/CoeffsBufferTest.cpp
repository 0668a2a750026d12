// The coefficient ring of a slice: pieces handed out and given back oldest first, each with the
// reach of its motion vectors, on 16-byte
// boundaries, never more than it holds; without storage nothing can be written, so the broker
// falls back to decoding and reconstructing in one go instead of waiting for room.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "umc/h264/H264CoeffsBuffer.h"

namespace {

TEST(H264CoeffsBuffer, PiecesComeBackOldestFirst)
{
    UMC::H264CoeffsBuffer ring;
    ASSERT_TRUE(ring.Init(3, 100));
    EXPECT_TRUE(ring.HasStorage());
    EXPECT_FALSE(ring.HasPieces());
    std::vector<uint8_t*> written;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ring.CanWrite());
        uint8_t* p = ring.GetWritePointer();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        p[0] = static_cast<uint8_t>(i);
        p[99] = static_cast<uint8_t>(10 + i);
        written.push_back(p);
        ring.CommitWrite(40 - 7 * i);
    }
    EXPECT_FALSE(ring.CanWrite()); // full: decoding waits for reconstruction
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ring.HasPieces());
        EXPECT_EQ(ring.GetFirstPiece(), written[i]);
        EXPECT_EQ(ring.GetFirstPiece()[0], i);
        EXPECT_EQ(ring.GetFirstPiece()[99], 10 + i);
        EXPECT_EQ(ring.FirstPieceReach(), 40 - 7 * i);
        ring.ReleaseFirstPiece();
        EXPECT_TRUE(ring.CanWrite());
    }
    EXPECT_FALSE(ring.HasPieces());
    // The pieces do not overlap.
    EXPECT_GE(written[1] - written[0], 100);
    EXPECT_GE(written[2] - written[1], 100);
    // Writing goes on round the ring.
    ring.CommitWrite(5);
    EXPECT_EQ(ring.GetFirstPiece(), written[0]);
    EXPECT_EQ(ring.FirstPieceReach(), 5);
}

TEST(H264CoeffsBuffer, WithoutStorageNothingIsWritten)
{
    UMC::H264CoeffsBuffer ring;
    EXPECT_FALSE(ring.Init(0, 100));
    EXPECT_FALSE(ring.HasStorage());
    EXPECT_FALSE(ring.CanWrite());
    ASSERT_TRUE(ring.Init(4, 64));
    ring.CommitWrite();
    ring.Reset();
    EXPECT_FALSE(ring.HasPieces());
    EXPECT_TRUE(ring.HasStorage());
    ring.Free();
    EXPECT_FALSE(ring.HasStorage());
    EXPECT_FALSE(ring.CanWrite());
}

} // namespace

// The coefficient ring of a slice: pieces handed out and given back oldest first, each with the
// reach of its motion vectors, on 16-byte
// boundaries, never more than it holds; without storage nothing can be written, so the broker
// falls back to decoding and reconstructing in one go instead of waiting for room.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "umc/h264/H264CoeffsBuffer.h"
#include "umc/h264/H264CoeffsStore.h"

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

// A planned ring holds storage only from Take to GiveBack; what is given back serves the next
// ring of a like size, still holding what was written (no fresh memory for the next slice).
TEST(H264CoeffsBuffer, PlannedRingsShareTheStoresBlocks)
{
    UMC::H264CoeffsStore store;
    UMC::H264CoeffsBuffer a;
    UMC::H264CoeffsBuffer b;
    a.Plan(2, 1000, &store);
    EXPECT_TRUE(a.HasStorage());
    EXPECT_FALSE(a.CanWrite()); // no storage before Take
    ASSERT_TRUE(a.Take());
    ASSERT_TRUE(a.CanWrite());
    uint8_t* p = a.GetWritePointer();
    p[0] = 0x3C;
    a.CommitWrite(9);
    EXPECT_EQ(a.FirstPieceReach(), 9);
    a.ReleaseFirstPiece();
    a.GiveBack();
    EXPECT_FALSE(a.CanWrite());
    EXPECT_GT(store.KeptBytes(), 0u);
    b.Plan(1, 1500, &store);
    ASSERT_TRUE(b.Take());
    EXPECT_EQ(store.KeptBytes(), 0u);
    EXPECT_EQ(b.GetWritePointer(), p);
    EXPECT_EQ(b.GetWritePointer()[0], 0x3C);
    // The first ring asks again: a block of its own, not the one in use.
    ASSERT_TRUE(a.Take());
    EXPECT_NE(a.GetWritePointer(), b.GetWritePointer());
    // Dropping a ring gives its block back too.
    b.Free();
    EXPECT_FALSE(b.HasStorage());
    EXPECT_GT(store.KeptBytes(), 0u);
}

TEST(H264CoeffsStore, KeepsWithinItsBound)
{
    UMC::H264CoeffsStore store;
    size_t capacity = 0;
    EXPECT_EQ(store.Take(0, capacity), nullptr);
    EXPECT_EQ(store.Take(SIZE_MAX, capacity), nullptr);
    const size_t big = size_t(16) << 20;
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    for (size_t total = 0; total <= 2 * UMC::H264CoeffsStore::kKeptBytes; total += big) {
        blocks.push_back(store.Take(big, capacity));
        ASSERT_NE(blocks.back(), nullptr);
        EXPECT_EQ(capacity, big);
    }
    for (auto& block : blocks)
        store.Give(std::move(block), big);
    EXPECT_LE(store.KeptBytes(), UMC::H264CoeffsStore::kKeptBytes);
    EXPECT_GT(store.KeptBytes(), 0u);
    // A block of a size the store never hands out is not taken in.
    const size_t kept = store.KeptBytes();
    store.Give(std::make_unique<uint8_t[]>(3000), 3000);
    EXPECT_EQ(store.KeptBytes(), kept);
}

} // namespace

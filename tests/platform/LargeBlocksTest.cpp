#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/win32/LargeBlocks.h"

TEST(LargeBlocks, AlignedWritableAndRefusedWhenAbsurd)
{
    EXPECT_EQ(lumo::AllocateLargeBlock(0), nullptr);
    EXPECT_EQ(lumo::AllocateLargeBlock(SIZE_MAX), nullptr);
    lumo::FreeLargeBlock(nullptr, 100); // ignored

    for (const size_t bytes : {size_t(1), size_t(4096), (size_t(5) << 20) + 17}) {
        SCOPED_TRACE(bytes);
        auto* p = static_cast<uint8_t*>(lumo::AllocateLargeBlock(bytes));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (size_t(1) << 21), 0u);
        // Every byte is ours.
        std::memset(p, 0x5A, bytes);
        EXPECT_EQ(p[bytes - 1], 0x5A);
        lumo::FreeLargeBlock(p, bytes);
    }
}

TEST(LargeBlocks, FreedBlocksServeTheirSizeWithinTheBound)
{
    const size_t bytes = (size_t(7) << 20) + 333;
    bool fresh = false;
    auto* first = static_cast<uint8_t*>(lumo::AllocateLargeBlock(bytes, &fresh));
    ASSERT_NE(first, nullptr);
    // Mapped now: every page still reads zero.
    EXPECT_TRUE(fresh);
    EXPECT_EQ(first[0] | first[bytes / 2] | first[bytes - 1], 0);
    first[bytes - 1] = 0x77;
    const size_t before = lumo::KeptLargeBlockBytes();
    lumo::FreeLargeBlock(first, bytes);
    EXPECT_GT(lumo::KeptLargeBlockBytes(), before);
    // The same size (as mapped: whole huge pages at this size) takes the kept block back,
    // contents and all; another size does not.
    auto* other = static_cast<uint8_t*>(lumo::AllocateLargeBlock(bytes + (size_t(1) << 20)));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    fresh = true;
    auto* again = static_cast<uint8_t*>(lumo::AllocateLargeBlock(bytes - 100, &fresh));
    EXPECT_EQ(again, first);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(again[bytes - 1], 0x77);
    lumo::FreeLargeBlock(again, bytes - 100);
    lumo::FreeLargeBlock(other, bytes + (size_t(1) << 20));

    // From half a huge page on a block is mapped as whole huge pages: a freed block of 1.5 MiB
    // serves a request for 2 MiB, every byte of it; below half, pages only.
    const size_t half = (size_t(3) << 20) / 2;
    auto* small = static_cast<uint8_t*>(lumo::AllocateLargeBlock(half));
    ASSERT_NE(small, nullptr);
    lumo::FreeLargeBlock(small, half);
    auto* whole = static_cast<uint8_t*>(lumo::AllocateLargeBlock(size_t(2) << 20));
    EXPECT_EQ(whole, small);
    std::memset(whole, 0x11, size_t(2) << 20);
    lumo::FreeLargeBlock(whole, size_t(2) << 20);
    auto* tiny = static_cast<uint8_t*>(lumo::AllocateLargeBlock(size_t(256) << 10));
    ASSERT_NE(tiny, nullptr);
    lumo::FreeLargeBlock(tiny, size_t(256) << 10);
    void* wholeAgain = lumo::AllocateLargeBlock(size_t(2) << 20);
    EXPECT_NE(wholeAgain, tiny);
    lumo::FreeLargeBlock(wholeAgain, size_t(2) << 20);

    // Far more freed than the bound allows: what is kept stays within it, and the blocks kept
    // are the ones freed last.
    const size_t big = size_t(48) << 20;
    std::vector<uint8_t*> blocks;
    for (size_t total = 0; total < 2 * lumo::kKeptLargeBlockBytes; total += big) {
        blocks.push_back(static_cast<uint8_t*>(lumo::AllocateLargeBlock(big)));
        ASSERT_NE(blocks.back(), nullptr);
    }
    for (uint8_t* b : blocks)
        lumo::FreeLargeBlock(b, big);
    EXPECT_LE(lumo::KeptLargeBlockBytes(), lumo::kKeptLargeBlockBytes);
    uint8_t* taken = static_cast<uint8_t*>(lumo::AllocateLargeBlock(big));
    EXPECT_EQ(taken, blocks.back());
    lumo::FreeLargeBlock(taken, big);
    // A block larger than the bound is never kept.
    const size_t huge = lumo::kKeptLargeBlockBytes + (size_t(1) << 20);
    void* h = lumo::AllocateLargeBlock(huge);
    ASSERT_NE(h, nullptr);
    lumo::FreeLargeBlock(h, huge);
    EXPECT_LE(lumo::KeptLargeBlockBytes(), lumo::kKeptLargeBlockBytes);

    lumo::ReleaseKeptLargeBlocks();
    EXPECT_EQ(lumo::KeptLargeBlockBytes(), 0u);
}

TEST(LargeBlocks, BlocksOfASixteenthToHalfAHugePageShareHugePages)
{
    // 608 KiB: three to a huge page, side by side, each whole and apart from the others.
    const size_t bytes = (size_t(608) << 10) - 100;
    const size_t length = size_t(608) << 10;
    bool fresh = false;
    std::vector<uint8_t*> blocks;
    for (int i = 0; i < 3; ++i) {
        blocks.push_back(static_cast<uint8_t*>(lumo::AllocateLargeBlock(bytes, i == 0 ? &fresh : nullptr)));
        ASSERT_NE(blocks.back(), nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks.back()) % 4096, 0u);
    }
    EXPECT_TRUE(fresh);
    EXPECT_EQ(lumo::LargeBlockAlignment(bytes), 4096u);
    EXPECT_EQ(lumo::LargeBlockAlignment((size_t(3) << 20) / 2), lumo::kLargePageBytes);
    const uintptr_t page = reinterpret_cast<uintptr_t>(blocks[0]) & ~uintptr_t(lumo::kLargePageBytes - 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]), page + i * length);
        std::memset(blocks[i], 0x30 + i, bytes);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(blocks[i][0] | (blocks[i][bytes - 1] << 8), (0x30 + i) * 0x101);
    // A fourth takes another huge page; freed blocks serve their size again.
    void* fourth = lumo::AllocateLargeBlock(bytes);
    ASSERT_NE(fourth, nullptr);
    EXPECT_NE(reinterpret_cast<uintptr_t>(fourth) & ~uintptr_t(lumo::kLargePageBytes - 1), page);
    lumo::FreeLargeBlock(blocks[1], bytes);
    EXPECT_EQ(lumo::AllocateLargeBlock(bytes), blocks[1]);
    for (uint8_t* b : blocks)
        lumo::FreeLargeBlock(b, bytes);
    lumo::FreeLargeBlock(fourth, bytes);
}

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "umc/core/MemoryAllocator.h"

using namespace UMC;

TEST(MemoryAllocator, AlignmentAndSizeRules)
{
    DefaultMemoryAllocator a;
    MemID id = 0;
    for (uint32_t bad : {0u, 3u, 1u << 22})
        EXPECT_EQ(a.Alloc(&id, 16, 0, bad), UMC_ERR_INVALID_PARAMS) << bad;
    EXPECT_EQ(a.Alloc(&id, 0, 0, 16), UMC_ERR_INVALID_PARAMS);
    EXPECT_EQ(a.Alloc(nullptr, 16, 0, 16), UMC_ERR_NULL_PTR);
    EXPECT_EQ(a.Alloc(&id, SIZE_MAX - 4, 0, 16), UMC_ERR_INVALID_PARAMS); // size + alignment wraps
    EXPECT_EQ(a.Alloc(&id, 16, 0, 1u << 21), UMC_OK);
    auto* p = static_cast<uint8_t*>(a.Lock(id));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (1u << 21), 0u);
}

TEST(MemoryAllocator, IdsLocksAndReuse)
{
    DefaultMemoryAllocator a;
    MemID id1 = 0, id2 = 0;
    ASSERT_EQ(a.Alloc(&id1, 1000, 0, 16), UMC_OK);
    EXPECT_EQ(id1, 1u);
    EXPECT_EQ(a.Capacity(), 8u);
    EXPECT_EQ(a.Records()[0].blockSize, 1016u);
    void* p = a.Lock(id1);
    EXPECT_EQ(a.Free(id1), UMC_OK);       // deferred: still locked
    EXPECT_EQ(a.Lock(id1), nullptr);      // released
    EXPECT_EQ(a.Unlock(id1), UMC_OK);     // gives the id up
    EXPECT_EQ(a.Free(id1), UMC_ERR_FAILED);
    EXPECT_EQ(a.ForceFree(77), UMC_OK);
    ASSERT_EQ(a.Alloc(&id2, 900, 0, 16), UMC_OK);
    EXPECT_EQ(id2, 2u);
    EXPECT_EQ(a.Lock(id2), p); // the 1016-byte block is reused
    EXPECT_EQ(a.Records()[0].blockSize, 1016u);
    MemID ids[8];
    for (auto& i : ids)
        ASSERT_EQ(a.Alloc(&i, 5000, 0, 16), UMC_OK);
    EXPECT_EQ(a.Capacity(), 16u);
    a.Close();
    MemID next = 0;
    ASSERT_EQ(a.Alloc(&next, 10, 0, 1), UMC_OK);
    EXPECT_EQ(next, ids[7] + 1);
}

// Pictures take the large-block path: whole blocks are usable, aligned as asked, reused after
// Free and given back by Close.
TEST(MemoryAllocator, LargeBlocksAreWholeAndReused)
{
    struct Case {
        size_t bytes;
        uint32_t alignment;
    };
    // Blocks from a sixteenth to half a huge page share huge pages: one of them asked to start on
    // a huge page still does, with all its bytes.
    for (const Case c : {Case{(size_t(3) << 20) + 12345, 64}, Case{(size_t(600) << 10) + 7, 64},
                         Case{(size_t(600) << 10) + 7, uint32_t(1) << 21}}) {
        SCOPED_TRACE(c.bytes);
        SCOPED_TRACE(c.alignment);
        DefaultMemoryAllocator a;
        const size_t bytes = c.bytes;
        MemID id = 0;
        ASSERT_EQ(a.Alloc(&id, bytes, 0, c.alignment), UMC_OK);
        auto* p = static_cast<uint8_t*>(a.Lock(id));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u);
        for (size_t i = 0; i < bytes; i += 4096)
            p[i] = static_cast<uint8_t>(i >> 12);
        p[bytes - 1] = 0xA5;
        EXPECT_EQ(p[bytes - 1], 0xA5);
        EXPECT_EQ(p[8192], 2);
        ASSERT_EQ(a.Unlock(id), UMC_OK);
        ASSERT_EQ(a.Free(id), UMC_OK);
        MemID again = 0;
        ASSERT_EQ(a.Alloc(&again, bytes - 100, 0, c.alignment), UMC_OK);
        EXPECT_EQ(a.Lock(again), p);
        EXPECT_EQ(a.Close(), UMC_OK);
    }
}

// A zero-filled block is zero whichever way it came: new, a reused slot that held data, or a
// large block given back to the system's layer and taken again dirty.
TEST(MemoryAllocator, ZeroedBlocksAreZeroWhereverTheyComeFrom)
{
    const auto allZero = [](const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (p[i] != 0)
                return false;
        return true;
    };
    for (const size_t bytes : {size_t(1000), (size_t(3) << 20) + 12345, (size_t(700) << 10) + 1}) {
        SCOPED_TRACE(bytes);
        DefaultMemoryAllocator a;
        MemID id = 0;
        ASSERT_EQ(a.Alloc(&id, bytes, UMC_ALLOC_ZEROED, 64), UMC_OK);
        auto* p = static_cast<uint8_t*>(a.Lock(id));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(allZero(p, bytes));
        std::memset(p, 0xA5, bytes);
        a.Unlock(id);
        a.Free(id);
        // The same slot serves again, dirty, unless zeros are asked for.
        ASSERT_EQ(a.Alloc(&id, bytes - 10, 0, 64), UMC_OK);
        auto* q = static_cast<uint8_t*>(a.Lock(id));
        ASSERT_EQ(q, p);
        EXPECT_EQ(q[0], 0xA5);
        a.Unlock(id);
        a.Free(id);
        ASSERT_EQ(a.Alloc(&id, bytes - 10, UMC_ALLOC_ZEROED, 64), UMC_OK);
        EXPECT_EQ(a.Lock(id), p);
        EXPECT_TRUE(allZero(p, bytes - 10));
        std::memset(p, 0xA5, bytes - 10);
        a.Unlock(id);
        a.Close();
        // A large block returns through the kept blocks, still holding what was written.
        DefaultMemoryAllocator b;
        ASSERT_EQ(b.Alloc(&id, bytes - 10, UMC_ALLOC_ZEROED, 64), UMC_OK);
        EXPECT_TRUE(allZero(static_cast<uint8_t*>(b.Lock(id)), bytes - 10));
        b.Close();
    }
}

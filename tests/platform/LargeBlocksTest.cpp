#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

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
        // Fresh blocks read as zero and every byte is ours.
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[bytes - 1], 0);
        std::memset(p, 0x5A, bytes);
        EXPECT_EQ(p[bytes - 1], 0x5A);
        lumo::FreeLargeBlock(p, bytes);
    }
}

// The slice pool: objects beyond the first few come from large blocks, each on a cache line of its
// own, and every object is handed out once until it is given back.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <set>
#include <vector>

#include "umc/h264/H264Slice.h"

namespace {

TEST(H264SlicePool, HandsOutDistinctObjectsAndReusesGivenBackOnes)
{
    UMC::H264SlicePool pool;
    const size_t count = UMC::H264SlicePool::kSingleSlices + 2 * UMC::H264SlicePool::kBlockBytes / sizeof(UMC::H264Slice);
    std::vector<UMC::H264Slice*> taken;
    std::set<uintptr_t> addresses;
    for (size_t i = 0; i < count; ++i) {
        UMC::H264Slice* s = pool.Get();
        const auto at = reinterpret_cast<uintptr_t>(s);
        if (i >= UMC::H264SlicePool::kSingleSlices)
            EXPECT_EQ(at % 64, 0u) << i;
        s->firstMb = static_cast<int32_t>(i);
        s->mbLimit = static_cast<int32_t>(i) + 1;
        addresses.insert(at);
        taken.push_back(s);
    }
    EXPECT_EQ(addresses.size(), count);
    // Objects do not overlap.
    for (auto it = addresses.begin(); std::next(it) != addresses.end(); ++it)
        EXPECT_GE(*std::next(it) - *it, sizeof(UMC::H264Slice));
    EXPECT_EQ(pool.InUse(), count);
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(taken[i]->firstMb + 1, taken[i]->mbLimit) << i;
    pool.Put(taken[count - 1]);
    pool.Put(taken[3]);
    EXPECT_EQ(pool.InUse(), count - 2);
    EXPECT_EQ(pool.Get(), taken[3]);
    EXPECT_EQ(pool.Get(), taken[count - 1]);
    for (UMC::H264Slice* s : taken)
        pool.Put(s);
    pool.Clear();
    EXPECT_EQ(pool.InUse(), 0u);
    // After a clear the pool makes objects again.
    EXPECT_NE(pool.Get(), nullptr);
}

} // namespace

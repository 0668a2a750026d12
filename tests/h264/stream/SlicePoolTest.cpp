// The slice pool: objects beyond the first few come from large blocks, each on a cache line of its
// own, and every object is handed out once until it is given back. A slice's hold of its unit:
// small units are copied into the slice and read from a decoding thread's copy, larger ones
// swapped, and the reader past the data reads zeros whatever units came before.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <set>
#include <vector>

#include "umc/h264/H264NalSplitter.h"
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
        if (i >= UMC::H264SlicePool::kSingleSlices) {
            EXPECT_EQ(at % 64, 0u) << i;
        }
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

// A slice unit: start code, IDR NAL header, first_mb_in_slice 0, slice_type 7, pic_parameter_set_id
// 0, then `fill` bytes of ones.
std::vector<uint32_t> SliceUnit(size_t fill, int32_t& bytes)
{
    std::vector<uint8_t> data = {0, 0, 0, 1, 0x65, 0x88, 0x80};
    data.insert(data.end(), fill, 0xFF);
    std::vector<uint32_t> words;
    bytes = UMC::CopyRbspToWords(data.data(), static_cast<int32_t>(data.size()), words);
    return words;
}

TEST(H264Slice, ReadsZerosPastItsUnitWhateverItHeldBefore)
{
    // A slice object and a decoding thread's unit copy, each used for a unit before: small and
    // medium units are read from the thread's copy, a larger one from the slice's own buffer.
    const size_t inlineBytes = 4 * UMC::H264Slice::kInlineDataWords;
    const size_t copiedBytes = 4 * UMC::H264Slice::kCopiedDataWords;
    for (const size_t before : {inlineBytes - 16, inlineBytes + 64, copiedBytes - 20, copiedBytes + 64}) {
        for (const size_t after :
             {size_t(0), inlineBytes - 12, inlineBytes + 64, copiedBytes - 24, copiedBytes - 7, copiedBytes + 64}) {
            UMC::H264Slice slice;
            UMC::H264UnitCopy copy;
            uint8_t contexts[1024] = {};
            int32_t bytes = 0;
            std::vector<uint32_t> unit = SliceUnit(before, bytes);
            slice.TakeNalData(unit, bytes);
            ASSERT_EQ(slice.ReadPicParamSetId(), 0);
            slice.AttachReader(contexts, copy);
            slice.DetachReader(false);
            slice.GiveBackNalData(unit);
            EXPECT_EQ(unit.front(), 0x00000001u) << "the unit comes back whole";
            std::vector<uint32_t> next = SliceUnit(after, bytes);
            const std::vector<uint32_t> original = next;
            slice.TakeNalData(next, bytes);
            ASSERT_EQ(slice.ReadPicParamSetId(), 0);
            slice.AttachReader(contexts, copy);
            UMC::H264Bitstream* reader = slice.GetBitStream();
            reader->GetBits(7); // the rest of the 0x80 byte
            for (size_t i = 0; i < after; ++i)
                ASSERT_EQ(reader->GetBits(8), 0xFFu) << before << " " << after << " " << i;
            for (int i = 0; i < 300; ++i)
                ASSERT_EQ(reader->GetBits(32), 0u) << before << " " << after << " " << i;
            slice.DetachReader(false);
            slice.GiveBackNalData(next);
            EXPECT_EQ(next, original);
        }
    }
}

} // namespace

// The slice pool: objects beyond the first few come from large blocks, each on a cache line of its
// own, and every object is handed out once until it is given back. A slice's hold of its unit:
// small units are copied into the slice and read from a decoding thread's copy, larger ones
// swapped, and the reader past the data reads zeros whatever units came before.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <set>
#include <vector>

#include "umc/h264/H264HeadersStore.h"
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

// A slice unit: start code, IDR NAL header and the header of an I slice of the parameter sets
// below (first_mb_in_slice 0, slice_type 7, pic_parameter_set_id 0, frame_num 0, idr_pic_id 0,
// the two marking flags 0, slice_qp_delta 0), which ends at the second bit of its third byte; then
// `fill` bytes of ones.
std::vector<uint32_t> SliceUnit(size_t fill, int32_t& bytes)
{
    std::vector<uint8_t> data = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x80};
    data.insert(data.end(), fill, 0xFF);
    std::vector<uint32_t> words;
    bytes = UMC::CopyRbspToWords(data.data(), static_cast<int32_t>(data.size()), words);
    return words;
}

// Parameter sets 0 of a one-macroblock CAVLC picture with frame_num in 4 bits and picture order
// count type 2 (nothing of it in the slice header).
UMC::H264HeadersStore OneMacroblockParameterSets()
{
    UMC::H264HeadersStore headers;
    auto sps = UMC::NewParameterSet<UMC::H264SeqParamSet>();
    sps->log2_max_frame_num = 4;
    sps->pic_order_cnt_type = 2;
    sps->frame_mbs_only_flag = 1;
    sps->frame_width_in_mbs = sps->frame_height_in_mbs = 1;
    headers.StoreSps(std::move(sps));
    auto pps = UMC::NewParameterSet<UMC::H264PicParamSet>();
    pps->pic_init_qp = 26;
    headers.StorePps(std::move(pps));
    return headers;
}

// Reads the slice's header: the reader then stands on the header's last byte, one bit into it.
void ReadHeader(UMC::H264Slice& slice, const UMC::H264HeadersStore& headers)
{
    UMC::SliceTablesCache tables;
    ASSERT_TRUE(slice.Reset(headers, 1, tables));
    ASSERT_EQ(slice.GetSliceHeader().pic_parameter_set_id, 0);
    ASSERT_EQ(slice.GetSliceHeader().slice_type, UMC::INTRASLICE);
}

TEST(H264Slice, ReadsZerosPastItsUnitWhateverItHeldBefore)
{
    // A slice object and a decoding thread's unit copy, each used for a unit before: small and
    // medium units are read from the thread's copy, a larger one from the slice's own buffer.
    const size_t inlineBytes = 4 * UMC::H264Slice::kInlineDataWords;
    const size_t copiedBytes = 4 * UMC::H264Slice::kCopiedDataWords;
    const UMC::H264HeadersStore headers = OneMacroblockParameterSets();
    for (const size_t before : {inlineBytes - 16, inlineBytes + 64, copiedBytes - 20, copiedBytes + 64}) {
        for (const size_t after :
             {size_t(0), inlineBytes - 12, inlineBytes + 64, copiedBytes - 24, copiedBytes - 7, copiedBytes + 64}) {
            UMC::H264Slice slice;
            UMC::H264UnitCopy copy;
            uint8_t contexts[1024] = {};
            int32_t bytes = 0;
            std::vector<uint32_t> unit = SliceUnit(before, bytes);
            slice.TakeNalData(unit, bytes);
            ReadHeader(slice, headers);
            slice.AttachReader(contexts, copy);
            slice.DetachReader(false);
            slice.GiveBackNalData(unit);
            EXPECT_EQ(unit.front(), 0x00000001u) << "the unit comes back whole";
            std::vector<uint32_t> next = SliceUnit(after, bytes);
            const std::vector<uint32_t> original = next;
            slice.TakeNalData(next, bytes);
            ReadHeader(slice, headers);
            slice.AttachReader(contexts, copy);
            UMC::H264Bitstream* reader = slice.GetBitStream();
            reader->GetBits(7); // the rest of the header's last byte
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

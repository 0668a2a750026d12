// Decoded frames and the decoded picture buffer: geometry, grey, numbering, reuse and output
// choice, long-term unmarking and the buffer size.
#include <gtest/gtest.h>

#include <memory>

#include "umc/core/MemoryAllocator.h"
#include "platform/win32/LargeBlocks.h"
#include "umc/h264/H264DecoderFrameList.h"
#include "umc/h264/H264Slice.h"
#include "umc/h264/TaskSupplier.h"

namespace {

struct Allocator {
    UMC::DefaultMemoryAllocator allocator;
    Allocator() { allocator.Init(nullptr); }
};

TEST(H264Frame, AllocationGeometryAndRefusals)
{
    Allocator a;
    UMC::H264DecoderFrame frame(&a.allocator);
    EXPECT_EQ(frame.Allocate({1920, 1080}, 7, 1), UMC::UMC_ERR_UNSUPPORTED);
    EXPECT_EQ(frame.Allocate({1920, 1080}, 17, 1), UMC::UMC_ERR_UNSUPPORTED);
    EXPECT_EQ(frame.Allocate({1920, 1080}, 8, 4), UMC::UMC_ERR_INVALID_STREAM);
    ASSERT_EQ(frame.Allocate({1920, 1080}, 8, 1), UMC::UMC_OK);
    EXPECT_EQ(frame.lumaSize.height, 1088);
    EXPECT_EQ(frame.lumaPitch, 1920);
    EXPECT_EQ(frame.chromaPitch, 960);
    EXPECT_EQ(frame.widthInMbs, 120);
    EXPECT_EQ(frame.heightInMbs, 68);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(frame.planeU) % 64, 0u);
    uint8_t* const kept = frame.planeY;
    ASSERT_EQ(frame.Allocate({1920, 1080}, 8, 1), UMC::UMC_OK);
    EXPECT_EQ(frame.planeY, kept);
    // A large picture starts on a large page (the system may back it with them).
    EXPECT_EQ(reinterpret_cast<uintptr_t>(frame.planeY) % lumo::kLargePageBytes, 0u);
}

// An allocator that takes no alignment beyond 64 bytes.
struct SmallAlignments : UMC::DefaultMemoryAllocator {
    UMC::Status Alloc(UMC::MemID* id, size_t size, uint32_t flags, uint32_t alignment) override
    {
        return alignment > 64 ? UMC::UMC_ERR_INVALID_PARAMS : DefaultMemoryAllocator::Alloc(id, size, flags, alignment);
    }
};

TEST(H264Frame, LargePicturesDoWithoutLargePageAlignment)
{
    SmallAlignments allocator;
    allocator.Init(nullptr);
    UMC::H264DecoderFrame frame(&allocator);
    ASSERT_EQ(frame.Allocate({1920, 1080}, 8, 1), UMC::UMC_OK);
    ASSERT_NE(frame.planeV, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(frame.planeY) % 64, 0u);
    frame.FillGrey(2, false); // every sample of the three planes is writable
    EXPECT_EQ(frame.planeY[1919 + 1087 * frame.lumaPitch], 128);
    EXPECT_EQ(frame.planeV[959 + 543 * frame.chromaPitch], 128);
}

TEST(H264Frame, GreyIsMidLevelOfTheFramesDepth)
{
    Allocator a;
    for (int depth : {8, 10, 12}) {
        UMC::H264DecoderFrame frame(&a.allocator);
        ASSERT_EQ(frame.Allocate({32, 32}, depth, 1), UMC::UMC_OK);
        frame.FillGrey(2, false);
        const int grey = 1 << (depth - 1);
        if (depth == 8) {
            EXPECT_EQ(frame.planeY[31], grey);
            EXPECT_EQ(frame.planeV[15 * frame.chromaPitch + 15], grey);
        } else {
            const auto* y = reinterpret_cast<const uint16_t*>(frame.planeY);
            const auto* v = reinterpret_cast<const uint16_t*>(frame.planeV);
            EXPECT_EQ(y[31 * frame.lumaPitch + 31], grey) << depth;
            EXPECT_EQ(v[15 * frame.chromaPitch + 15], grey) << depth;
        }
    }
}

// The records' clear before each picture leaves every vector of both lists zero, also when it
// skips list 1 after pictures without B slices, and when the picture's tasks clear their own
// ranges: a sequence of B, P, P, field, P, P, B (by ranges) and P pictures.
TEST(H264Frame, ClearedRecordsHoldNoVectorsNorReferencesWhateverCameBefore)
{
    Allocator a;
    UMC::H264Slice bSlice, pSlice, pField;
    bSlice.header.slice_type = UMC::BPREDSLICE;
    pSlice.header.slice_type = UMC::PREDSLICE;
    pField.header.slice_type = UMC::PREDSLICE;
    pField.header.field_pic_flag = 1;
    UMC::H264DecoderFrame frame(&a.allocator);
    ASSERT_EQ(frame.Allocate({64, 32}, 8, 1), UMC::UMC_OK);
    const size_t vectors = 16 * 8;
    const UMC::H264DecoderFrame::MacroblockRecords r = frame.RecordsOfPlane(0);
    auto decode = [&](UMC::H264Slice* slice, bool writesList1, bool byRanges = false) {
        frame.frameInfo[0]->slices.assign(1, slice);
        frame.frameInfo[0]->isField = slice->IsField() ? 1 : 0;
        if (byRanges) {
            frame.recordsToClear = true;
            frame.ClearRecordsByRanges();
            EXPECT_FALSE(frame.recordsToClear);
            frame.ClearMacroblockRecords(3, 8);
            frame.ClearMacroblockRecords(0, 3);
        } else {
            frame.ClearMacroblockRecords();
        }
        for (size_t k = 0; k < vectors; ++k) {
            ASSERT_EQ(r.motionVectors[0][k].mvx | r.motionVectors[0][k].mvy, 0) << k;
            ASSERT_EQ(r.motionVectors[1][k].mvx | r.motionVectors[1][k].mvy, 0) << k;
            // Undecoded (concealed) macroblocks read as intra to the pictures after.
            ASSERT_EQ(r.refIdx[0][k], -1) << k;
            ASSERT_EQ(r.refIdx[1][k], -1) << k;
        }
        // What decoding the picture may leave.
        for (size_t k = 0; k < vectors; ++k) {
            r.refIdx[0][k] = 2;
            r.refIdx[1][k] = 0;
            r.motionVectors[0][k] = {3, -5};
            if (writesList1)
                r.motionVectors[1][k] = {-7, 2};
        }
    };
    decode(&bSlice, true);
    decode(&pSlice, false);
    decode(&pSlice, false);
    decode(&pField, true); // the second field, unknown at the clear, may be a B field
    decode(&pSlice, false);
    decode(&pSlice, false);
    decode(&bSlice, true, true);
    decode(&pSlice, false);
    frame.frameInfo[0]->slices.clear();
}

TEST(H264Frame, PictureNumbers)
{
    Allocator a;
    UMC::H264DecoderFrame f(&a.allocator);
    f.frameNum = 14;
    f.isShortTermRef[0] = f.isShortTermRef[1] = 1;
    f.DerivePicNums(2, 16, 2);
    EXPECT_EQ(f.frameNumWrap, -2);
    EXPECT_EQ(f.picNum[0], -2);
    f.bottomFieldFlag[0] = 0;
    f.bottomFieldFlag[1] = 1;
    f.DerivePicNums(2, 16, 1); // decoding a bottom field
    EXPECT_EQ(f.picNum[0], -4);
    EXPECT_EQ(f.picNum[1], -3);
}

// A buffer of frames with the given (epoch, POC, flags).
struct Buffer {
    Allocator a;
    UMC::H264DBPList list;
    UMC::H264DecoderFrame* Add(int epoch, int poc, bool displayable, bool output)
    {
        auto* f = new UMC::H264DecoderFrame(&a.allocator);
        f->resetCount[0] = f->resetCount[1] = epoch;
        f->poc[0] = f->poc[1] = poc;
        f->isDisplayable = displayable ? 1 : 0;
        f->wasOutput = output ? 1 : 0;
        f->isRealPicture = 1;
        list.AddFrame(f);
        return f;
    }
};

TEST(H264PictureBuffer, ReuseAndOutputOrder)
{
    Buffer b;
    UMC::H264DecoderFrame* later = b.Add(0, 2, true, true);
    UMC::H264DecoderFrame* earlier = b.Add(1, 40, true, true);
    EXPECT_EQ(b.list.SelectFrameForReuse(), earlier);
    EXPECT_EQ(later->frameId, 0);
    EXPECT_EQ(earlier->frameId, 1);

    // Every picture stored in the stream's buffer is a candidate, however many frames lie
    // before it in the list; a picture not whole yet is one only at the end of the stream.
    Buffer o;
    UMC::H264DecoderFrame* eight = o.Add(0, 8, true, false);
    UMC::H264DecoderFrame* four = o.Add(0, 4, true, false);
    UMC::H264DecoderFrame* two = o.Add(0, 2, true, false);
    for (auto* f : {eight, four, two})
        f->isStored = 1;
    UMC::H264DecoderFrame* one = o.Add(0, 1, false, false);
    one->useCount = 2; // still being taken in
    EXPECT_EQ(o.list.SelectFrameForOutput(), two);
    EXPECT_EQ(o.list.SelectFrameForOutput(true), one);
    EXPECT_EQ(o.list.CountAwaitingChoice(), 3);
    EXPECT_EQ(o.list.CountStreamFrames(), 3);
    two->outputChosen = 1;
    EXPECT_EQ(o.list.SelectFrameForOutput(), four);
    EXPECT_EQ(o.list.CountStreamFrames(), 2);

    // Equal epoch and count: the picture that began first, unless it is a placeholder.
    Buffer t;
    UMC::H264DecoderFrame* placeholder = t.Add(0, 6, true, false);
    placeholder->isRealPicture = 0;
    UMC::H264DecoderFrame* firstReal = t.Add(0, 6, true, false);
    UMC::H264DecoderFrame* secondReal = t.Add(0, 6, true, false);
    for (auto* f : {placeholder, firstReal, secondReal})
        f->isStored = 1;
    EXPECT_EQ(t.list.SelectFrameForOutput(), firstReal);
    EXPECT_EQ(t.list.FirstFrameAwaitingOutput(), placeholder);
}

TEST(H264PictureBuffer, LongTermIndicesAboveTheLimitLoseEveryLongTermField)
{
    Buffer b;
    UMC::H264DecoderFrame* fieldOne = b.Add(0, 0, true, true);
    fieldOne->structureForRef = 0;
    fieldOne->isLongTermRef[1] = 1; // only its second field is long-term
    fieldOne->longTermFrameIdx = 3;
    UMC::H264DecoderFrame* single = b.Add(0, 0, true, true);
    single->structureForRef = 2;
    single->isLongTermRef[0] = 1;   // one long-term field of a frame
    single->longTermFrameIdx = 2;
    UMC::H264DecoderFrame* kept = b.Add(0, 0, true, true);
    kept->isLongTermRef[0] = kept->isLongTermRef[1] = 1;
    kept->longTermFrameIdx = 1;
    b.list.UnmarkLongTermRefsAbove(1, nullptr);
    EXPECT_FALSE(fieldOne->IsLongTerm());
    EXPECT_FALSE(single->IsLongTerm());
    EXPECT_TRUE(kept->IsLongTerm());
}

TEST(H264PictureBuffer, ClosestFrameForConcealment)
{
    Buffer b;
    UMC::H264DecoderFrame* target = b.Add(0, 10, false, false);
    ASSERT_EQ(target->Allocate({32, 32}, 8, 1), UMC::UMC_OK);
    UMC::H264DecoderFrame* candidates[3];
    int pocs[3] = {4, 8, 6};
    for (int i = 0; i < 3; ++i) {
        candidates[i] = b.Add(0, pocs[i], true, true);
        ASSERT_EQ(candidates[i]->Allocate({32, 32}, 8, 1), UMC::UMC_OK);
    }
    UMC::H264DecoderFrame* other = b.Add(0, 10, true, true);
    ASSERT_EQ(other->Allocate({64, 32}, 8, 1), UMC::UMC_OK);
    EXPECT_EQ(b.list.FindClosestFrame(target), candidates[1]);
}

TEST(H264PictureBuffer, SizeFollowsTheLevelAndTheStreamsNeeds)
{
    struct Case {
        int level, widthMbs, heightMbs, refs, maxDecBuffering, expected;
    };
    const Case cases[] = {
        {31, 80, 45, 1, 0, 5},     // 1280x720 at level 3.1
        {51, 11, 9, 1, 0, 16},     // capped
        {42, 100, 68, 1, 0, 5},    // level 4.2 has its own limit
        {40, 100, 68, 1, 0, 4},
        // Levels 6 to 6.2 share 696,320 macroblocks: 5 frames of 8192x4320, where 5.1 holds 1.
        {51, 512, 270, 1, 0, 1},
        {60, 512, 270, 1, 0, 5},
        {61, 512, 270, 1, 0, 5},
        {62, 512, 270, 1, 0, 5},
        {62, 256, 144, 1, 0, 16},  // 4096x2304: 18 frames, capped
        {10, 120, 68, 0, 0, 1},    // never below one frame
        {10, 120, 68, 4, 0, 4},    // the references the stream keeps
        {10, 120, 68, 1, 6, 6},    // the buffering the stream asks for
    };
    for (const Case& c : cases) {
        UMC::H264SeqParamSet sps;
        sps.level_idc = static_cast<uint8_t>(c.level);
        sps.frame_width_in_mbs = c.widthMbs;
        sps.frame_height_in_mbs = c.heightMbs;
        sps.num_ref_frames = c.refs;
        sps.vui.max_dec_frame_buffering = static_cast<uint8_t>(c.maxDecBuffering);
        EXPECT_EQ(UMC::CalculateDPBSize(sps), c.expected) << "level " << c.level;
    }
}

} // namespace

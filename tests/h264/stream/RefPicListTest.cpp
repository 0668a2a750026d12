// Reference picture lists: initial order of P and B frames, long-term entries, modification
// and the substitution of missing entries.
#include <gtest/gtest.h>

#include <vector>

#include "umc/core/MemoryAllocator.h"
#include "umc/h264/H264DecoderFrameList.h"
#include "umc/h264/H264Slice.h"

namespace {

struct ListFixture {
    UMC::DefaultMemoryAllocator allocator;
    UMC::H264DBPList dpb;
    UMC::H264SeqParamSet sps;
    UMC::H264Slice slice;
    UMC::H264DecoderFrame* current = nullptr;

    ListFixture()
    {
        allocator.Init(nullptr);
        sps.log2_max_frame_num = 4;
    }
    // A frame picture already decoded: short-term with frame_num, or long-term with an index.
    UMC::H264DecoderFrame* Reference(int frameNum, int poc, int longTermIdx = -1)
    {
        auto* f = new UMC::H264DecoderFrame(&allocator);
        f->frameNum = frameNum;
        f->poc[0] = poc;
        f->poc[1] = poc + 1;
        f->bottomFieldFlag[0] = 0;
        f->bottomFieldFlag[1] = 1;
        f->isRealPicture = 1;
        f->structureForRef = 2;
        if (longTermIdx >= 0) {
            f->isLongTermRef[0] = f->isLongTermRef[1] = 1;
            f->longTermFrameIdx = longTermIdx;
        } else {
            f->isShortTermRef[0] = f->isShortTermRef[1] = 1;
        }
        dpb.AddFrame(f);
        return f;
    }
    // The current frame picture and a slice of it.
    UMC::H264DecoderFrame::H264DecoderRefPicList* Build(int sliceType, int frameNum, int poc, int active0,
                                                        int active1 = 0)
    {
        current = new UMC::H264DecoderFrame(&allocator);
        current->poc[0] = current->poc[1] = poc;
        current->frameNum = frameNum;
        current->picNum[0] = current->picNum[1] = frameNum;
        current->bottomFieldFlag[0] = 0;
        current->bottomFieldFlag[1] = 1;
        current->structureForDec = 2;
        dpb.AddFrame(current);
        slice.frame = current;
        slice.sps = &sps;
        slice.sliceNumber = 1;
        slice.header.slice_type = sliceType;
        slice.header.frame_num = frameNum;
        slice.header.num_ref_idx_l0_active = active0;
        slice.header.num_ref_idx_l1_active = active1;
        EXPECT_EQ(slice.UpdateReferenceList(&dpb), UMC::UMC_OK);
        return current->GetRefPicList(1, 0);
    }
};

TEST(H264RefPicList, PFrameListIsShortTermByPicNumThenLongTerm)
{
    ListFixture f;
    UMC::H264DecoderFrame* five = f.Reference(5, 10);
    UMC::H264DecoderFrame* three = f.Reference(3, 6);
    UMC::H264DecoderFrame* longTerm = f.Reference(0, 0, 0);
    UMC::H264DecoderFrame* four = f.Reference(4, 8);
    const auto* lists = f.Build(UMC::PREDSLICE, 6, 12, 4);
    EXPECT_EQ(lists->refPicList[0][0], five);
    EXPECT_EQ(lists->refPicList[0][1], four);
    EXPECT_EQ(lists->refPicList[0][2], three);
    EXPECT_EQ(lists->refPicList[0][3], longTerm);
    EXPECT_EQ(lists->refPicList[0][4], nullptr);
    EXPECT_TRUE(lists->flags[0][0] & UMC::REF_FLAG_SHORT_TERM);
    EXPECT_FALSE(lists->flags[0][3] & UMC::REF_FLAG_SHORT_TERM);
    EXPECT_EQ(f.current->hasErrors, 0);
}

TEST(H264RefPicList, BFrameListsOrderByCountAndSwapWhenEqual)
{
    ListFixture f;
    UMC::H264DecoderFrame* p0 = f.Reference(0, 0);
    UMC::H264DecoderFrame* p8 = f.Reference(1, 8);
    UMC::H264DecoderFrame* p4 = f.Reference(2, 4);
    const auto* lists = f.Build(UMC::BPREDSLICE, 3, 6, 3, 3);
    EXPECT_EQ(lists->refPicList[0][0], p4);
    EXPECT_EQ(lists->refPicList[0][1], p0);
    EXPECT_EQ(lists->refPicList[0][2], p8);
    EXPECT_EQ(lists->refPicList[1][0], p8);
    EXPECT_EQ(lists->refPicList[1][1], p4);
    EXPECT_EQ(lists->refPicList[1][2], p0);

    ListFixture g;
    UMC::H264DecoderFrame* q0 = g.Reference(0, 0);
    UMC::H264DecoderFrame* q2 = g.Reference(1, 2);
    const auto* same = g.Build(UMC::BPREDSLICE, 2, 10, 2, 2);
    EXPECT_EQ(same->refPicList[0][0], q2);
    EXPECT_EQ(same->refPicList[0][1], q0);
    EXPECT_EQ(same->refPicList[1][0], q0); // all before: list 1 is list 0 with its first two exchanged
    EXPECT_EQ(same->refPicList[1][1], q2);
}

TEST(H264RefPicList, ModificationAndMissingEntries)
{
    ListFixture f;
    UMC::H264DecoderFrame* one = f.Reference(1, 2);
    UMC::H264DecoderFrame* two = f.Reference(2, 4);
    // Move frame_num 1 to the front (abs_diff_pic_num 2 from CurrPicNum 3), then name a missing one.
    f.slice.EditTables().refListModification[0].count = 2;
    f.slice.EditTables().refListModification[0].reordering_of_pic_nums_idc[0] = 0;
    f.slice.EditTables().refListModification[0].value[0] = 2;
    f.slice.EditTables().refListModification[0].reordering_of_pic_nums_idc[1] = 0;
    f.slice.EditTables().refListModification[0].value[1] = 5;
    const auto* lists = f.Build(UMC::PREDSLICE, 3, 6, 4);
    EXPECT_EQ(lists->refPicList[0][0], one);
    // The missing picture's slot and the ones no reference fills take the last initial entry.
    EXPECT_EQ(lists->refPicList[0][1], one);
    EXPECT_EQ(lists->refPicList[0][2], two);
    EXPECT_EQ(lists->refPicList[0][3], one);
    EXPECT_EQ(UMC::GetRefFieldParity(lists->flags[0], 1), 0);
    EXPECT_EQ(UMC::GetRefFieldParity(lists->flags[0], 3), 1);
    // Those slots are stand-ins; the picture is damaged only once a macroblock predicts from one.
    for (int i : {1, 3})
        EXPECT_TRUE(lists->flags[0][i] & UMC::REF_FLAG_STAND_IN) << i;
    for (int i : {0, 2})
        EXPECT_FALSE(lists->flags[0][i] & UMC::REF_FLAG_STAND_IN) << i;
    EXPECT_EQ(f.current->hasErrors, 0);
}

TEST(H264RefPicList, IntraSliceAndEmptyBuffer)
{
    ListFixture f;
    f.Reference(1, 2);
    const auto* lists = f.Build(UMC::INTRASLICE, 2, 4, 0);
    EXPECT_EQ(lists->refPicList[0][0], nullptr);
    ListFixture empty;
    empty.current = new UMC::H264DecoderFrame(&empty.allocator);
    empty.dpb.AddFrame(empty.current);
    empty.slice.frame = empty.current;
    empty.slice.sps = &empty.sps;
    empty.slice.sliceNumber = 1;
    empty.slice.header.slice_type = UMC::PREDSLICE;
    empty.slice.header.num_ref_idx_l0_active = 1;
    EXPECT_EQ(empty.slice.UpdateReferenceList(&empty.dpb), UMC::UMC_ERR_INVALID_STREAM);
    EXPECT_EQ(empty.current->GetRefPicList(1, 0)->refPicList[0][0], nullptr);
}

// Slices of one picture with equal lists share the frame's record; a slice whose lists differ gets
// its own, the slices after it keep theirs, and the frame's next picture starts over.
TEST(H264RefPicList, SlicesWithEqualListsShareOneRecord)
{
    ListFixture f;
    UMC::H264DecoderFrame* one = f.Reference(1, 2);
    UMC::H264DecoderFrame* two = f.Reference(2, 4);
    f.Build(UMC::PREDSLICE, 3, 6, 2);
    UMC::H264DecoderFrame* frame = f.current;
    const auto slice = [&](int number, int modifiedTo) {
        f.slice.sliceNumber = number;
        f.slice.EditTables().refListModification[0].count = modifiedTo >= 0 ? 1 : 0;
        f.slice.EditTables().refListModification[0].reordering_of_pic_nums_idc[0] = 0;
        f.slice.EditTables().refListModification[0].value[0] = modifiedTo; // abs_diff_pic_num from CurrPicNum 3
        EXPECT_EQ(f.slice.UpdateReferenceList(&f.dpb), UMC::UMC_OK);
    };
    slice(2, -1);
    slice(3, 2); // frame_num 1 first
    slice(4, 2);
    slice(5, -1);
    EXPECT_EQ(frame->GetRefPicList(1, 0), frame->GetRefPicList(2, 0));
    EXPECT_NE(frame->GetRefPicList(2, 0), frame->GetRefPicList(3, 0));
    EXPECT_EQ(frame->GetRefPicList(3, 0), frame->GetRefPicList(4, 0));
    EXPECT_NE(frame->GetRefPicList(4, 0), frame->GetRefPicList(5, 0));
    EXPECT_EQ(frame->GetRefPicList(1, 0)->refPicList[0][0], two);
    EXPECT_EQ(frame->GetRefPicList(3, 0)->refPicList[0][0], one);
    EXPECT_EQ(frame->GetRefPicList(3, 0)->refPicList[0][1], two);
    EXPECT_EQ(frame->GetRefPicList(5, 0)->refPicList[0][0], two);
    // A number no slice had reads as empty lists.
    EXPECT_EQ(frame->GetRefPicList(0, 0)->refPicList[0][0], nullptr);
    EXPECT_EQ(frame->GetRefPicList(9, 0)->refPicList[0][0], nullptr);
    // The next picture in the frame: its first slice's lists replace the old ones.
    slice(1, 2);
    EXPECT_EQ(frame->GetRefPicList(1, 0)->refPicList[0][0], one);
}

TEST(H264RefPicList, ASliceLikeTheOneBeforeTakesItsListsAndScaleFactors)
{
    ListFixture f;
    UMC::H264DecoderFrame* first = f.Reference(0, 0);
    f.Reference(1, 8);
    f.Reference(2, 4);
    f.Build(UMC::BPREDSLICE, 3, 6, 3, 2);
    UMC::H264DecoderFrame* frame = f.current;
    ASSERT_NE(f.slice.DirectScaleFactors[0], 0);
    // Slices 2.. of the same picture, each made from the first and changed as the case says.
    const auto next = [&](UMC::H264Slice& s, int number) {
        s.frame = frame;
        s.sps = f.slice.sps;
        s.header = f.slice.header;
        s.sliceNumber = number;
    };
    UMC::H264Slice same;
    next(same, 2);
    ASSERT_TRUE(same.ReuseListsOf(&f.slice));
    EXPECT_EQ(frame->GetRefPicList(2, 0), frame->GetRefPicList(1, 0));
    for (int i = 0; i < UMC::MAX_NUM_REF_IDX; ++i)
        EXPECT_EQ(same.DirectScaleFactors[i], f.slice.DirectScaleFactors[i]) << i;
    EXPECT_FALSE(same.ReuseListsOf(&same)) << "not its own";

    UMC::H264Slice fewer;
    next(fewer, 3);
    fewer.header.num_ref_idx_l0_active = 2;
    EXPECT_FALSE(fewer.ReuseListsOf(&same));
    UMC::H264Slice modified;
    next(modified, 3);
    modified.EditTables().refListModification[1].count = 1;
    EXPECT_FALSE(modified.ReuseListsOf(&same));
    UMC::H264Slice other;
    next(other, 3);
    other.header.slice_type = UMC::PREDSLICE;
    EXPECT_FALSE(other.ReuseListsOf(&same));
    // Only from the slice just before, whose record is the one committed last.
    UMC::H264Slice later;
    next(later, 4);
    EXPECT_FALSE(later.ReuseListsOf(&same));
    // Lists taken over name the same references: one settled as damaged once decoded (after the
    // slice was taken in) is the slice's damage, as with lists built again.
    UMC::H264Slice third;
    next(third, 3);
    EXPECT_TRUE(third.ReuseListsOf(&same)) << "from a slice that took them itself";
    EXPECT_FALSE(third.ReferencesDamaged());
    first->damaged = 1;
    EXPECT_TRUE(third.ReferencesDamaged());
    EXPECT_TRUE(same.ReferencesDamaged());
    first->damaged = 0;
    // Nor from a slice whose lists were not built (an intra slice).
    f.slice.header.slice_type = UMC::INTRASLICE;
    EXPECT_EQ(f.slice.UpdateReferenceList(&f.dpb), UMC::UMC_OK);
    UMC::H264Slice afterIntra;
    next(afterIntra, 2);
    EXPECT_FALSE(afterIntra.ReuseListsOf(&f.slice));
}

} // namespace

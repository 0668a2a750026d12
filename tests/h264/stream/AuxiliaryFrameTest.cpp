// The auxiliary (alpha) frame a primary frame holds: made on demand, numbered and marked as its
// primary frame, forgotten with it.
#include <gtest/gtest.h>

#include <cstdint>

#include "umc/core/MemoryAllocator.h"
#include "umc/h264/H264DecoderFrame.h"

namespace {

// Initialises the default allocator on construction, with no parameters. The tests declare it
// ahead of their frames: the frames hold its address, and reverse destruction lets them go first.
struct Allocator {
    UMC::DefaultMemoryAllocator allocator;
    Allocator() { allocator.Init(nullptr); }
};

TEST(H264AuxFrame, MadeOnceLinkedBackAndMarkedAuxiliary)
{
    Allocator a;
    UMC::H264DecoderFrameExtension frame(&a.allocator);
    EXPECT_EQ(frame.AuxFrame(), nullptr);
    UMC::H264DecoderFrame* aux = frame.CreateAuxFrame();
    ASSERT_NE(aux, nullptr);
    EXPECT_EQ(frame.CreateAuxFrame(), aux);
    EXPECT_EQ(frame.AuxFrame(), aux);
    EXPECT_EQ(aux->primaryFrame, &frame);
    EXPECT_EQ(aux->isAuxiliary, 1);
    EXPECT_EQ(frame.isAuxiliary, 0);
    // The auxiliary frame is a plain decoder frame, not an extension, so auxiliary frames do not
    // nest.
    EXPECT_EQ(UMC::DynamicCast<UMC::H264DecoderFrameExtension>(aux), nullptr);
}

// Gives the two fields mostly different values (picNum 10 and 11, poc 8 and 9), so that a copy
// that mixes up the fields shows. Field 0 is a short-term reference only, field 1 both short-term
// and long-term.
void NumberPrimary(UMC::H264DecoderFrame& f)
{
    f.isIdr = 1;
    f.frameNum = 5;
    f.frameNumWrap = 5;
    f.longTermFrameIdx = 2;
    f.picNum[0] = 10;
    f.picNum[1] = 11;
    f.longTermPicNum[0] = 4;
    f.longTermPicNum[1] = 5;
    f.resetCount[0] = 3;
    f.resetCount[1] = 3;
    f.poc[0] = 8;
    f.poc[1] = 9;
    f.bottomFieldFlag[0] = 1;
    f.bottomFieldFlag[1] = 0;
    f.isShortTermRef[0] = f.isShortTermRef[1] = 1;
    f.isLongTermRef[1] = 1;
    f.structureForRef = f.structureForDec = 0;
    f.time = 1.5;
}

TEST(H264AuxFrame, SyncCopiesNumbersAndMarksOfAPictureItHolds)
{
    Allocator a;
    UMC::H264DecoderFrameExtension frame(&a.allocator);
    ASSERT_EQ(frame.Allocate({64, 32}, 8, 1), UMC::UMC_OK);
    frame.isRealPicture = 1;
    NumberPrimary(frame);
    UMC::H264DecoderFrame* aux = frame.CreateAuxFrame();

    // No alpha picture yet: numbered, never a reference.
    frame.SyncAuxFrame();
    EXPECT_EQ(frame.DecodedAuxFrame(), nullptr);
    EXPECT_EQ(aux->poc[1], 9);
    // The primary has three of these four marks set, so a sum of zero shows that they were held
    // back while the numbers were copied.
    EXPECT_EQ(aux->isShortTermRef[0] + aux->isShortTermRef[1] + aux->isLongTermRef[0] + aux->isLongTermRef[1], 0);

    // Same 64x32 size as the primary, but the other two arguments differ (10 and 0 against 8 and
    // 1): the picture must still count as this frame's.
    ASSERT_EQ(aux->Allocate({64, 32}, 10, 0), UMC::UMC_OK);
    aux->isRealPicture = 1;
    // Synced again because the first call left the reference marks clear.
    frame.SyncAuxFrame();
    ASSERT_EQ(frame.DecodedAuxFrame(), aux);
    EXPECT_EQ(UMC::DecodedAuxFrameOf(&frame), aux);
    EXPECT_EQ(aux->isIdr, 1);
    EXPECT_EQ(aux->frameNum, 5);
    EXPECT_EQ(aux->frameNumWrap, 5);
    EXPECT_EQ(aux->longTermFrameIdx, 2);
    EXPECT_EQ(aux->picNum[0], 10);
    EXPECT_EQ(aux->picNum[1], 11);
    EXPECT_EQ(aux->longTermPicNum[1], 5);
    EXPECT_EQ(aux->resetCount[0], 3);
    EXPECT_EQ(aux->poc[0], 8);
    EXPECT_EQ(aux->bottomFieldFlag[0], 1);
    EXPECT_EQ(aux->isShortTermRef[0], 1);
    EXPECT_EQ(aux->isShortTermRef[1], 1);
    // Long-term marks are kept per field: 0 here, 1 for the other field.
    EXPECT_EQ(aux->isLongTermRef[0], 0);
    EXPECT_EQ(aux->isLongTermRef[1], 1);
    EXPECT_EQ(aux->structureForRef, 0);
    EXPECT_EQ(aux->time, 1.5);
    // Planes of another size are no alpha picture of this frame.
    ASSERT_EQ(aux->Allocate({32, 32}, 8, 0), UMC::UMC_OK);
    // No sync runs in between, so the answer follows the auxiliary frame's present state, here 32
    // wide against 64.
    EXPECT_EQ(frame.DecodedAuxFrame(), nullptr);
}

TEST(H264AuxFrame, ResetForgetsTheAlphaPictureAndLeavesNothingToDecode)
{
    Allocator a;
    UMC::H264DecoderFrameExtension frame(&a.allocator);
    ASSERT_EQ(frame.Allocate({64, 32}, 8, 1), UMC::UMC_OK);
    UMC::H264DecoderFrame* aux = frame.CreateAuxFrame();
    ASSERT_EQ(aux->Allocate({64, 32}, 8, 0), UMC::UMC_OK);
    aux->isRealPicture = 1;
    // A value other than the 3 expected below, so that the reset is seen to change it.
    aux->frameInfo[0]->status = 2;
    ASSERT_EQ(frame.DecodedAuxFrame(), aux);
    frame.Reset();
    EXPECT_EQ(frame.DecodedAuxFrame(), nullptr);
    // Reset keeps the frame object and its address; only the picture in it is forgotten.
    EXPECT_EQ(frame.AuxFrame(), aux);
    EXPECT_EQ(aux->frameInfo[0]->status, 3);
    EXPECT_EQ(aux->frameInfo[1]->status, 3);
    // A frame that is no frame extension has none.
    UMC::H264DecoderFrame plain(&a.allocator);
    EXPECT_EQ(UMC::DecodedAuxFrameOf(&plain), nullptr);
    // Null gives null, so a caller need not check for a missing frame first.
    EXPECT_EQ(UMC::DecodedAuxFrameOf(nullptr), nullptr);
}

} // namespace

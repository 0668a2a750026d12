/*
 * Pins down who owns the memory allocator in codecs and media buffers: Init creates one when the
 * parameters bring none, and otherwise borrows the caller's. The two stub classes override the
 * virtual methods with plain results, so that the base classes can be created, and expose the
 * inherited allocator state to the checks.
 */
#include <gtest/gtest.h>

#include "umc/core/MediaBuffer.h"
#include "umc/core/VideoDecoder.h"

using namespace UMC;

namespace {
class TestDecoder : public VideoDecoder {
public:
    Status GetFrame(MediaData*, MediaData*) override { return UMC_OK; }
    Status Reset() override { return UMC_OK; }
    Status ResetSkipping() override { return UMC_OK; }
    Status SkipFrames(int) override { return UMC_OK; }
    int GetSkippedFrameCount() override { return 0; }
    bool OwnsAllocator() const { return ownsAllocator; }
};

class TestBuffer : public MediaBuffer {
public:
    Status LockInput(MediaData*) override { return UMC_OK; }
    Status UnlockInput(MediaData*, Status) override { return UMC_OK; }
    Status Stop() override { return UMC_OK; }
    Status LockOutput(MediaData*) override { return UMC_OK; }
    Status UnlockOutput(MediaData*) override { return UMC_OK; }
    MemoryAllocator* Allocator() const { return allocator; }
};
} // namespace

TEST(BaseCodec, AllocatorOwnership)
{
    TestDecoder d;
    VideoDecoderParams p;
    EXPECT_EQ(d.Init(nullptr), UMC_ERR_NULL_PTR);
    ASSERT_EQ(d.Init(&p), UMC_OK);
    EXPECT_TRUE(d.OwnsAllocator());
    EXPECT_NE(d.GetAllocator(), nullptr);
    d.Close();
    EXPECT_EQ(d.GetAllocator(), nullptr);

    // Declared before e, so it outlives the codec that borrows it.
    DefaultMemoryAllocator external;
    TestDecoder e;
    p.allocator = &external;
    ASSERT_EQ(e.Init(&p), UMC_OK);
    EXPECT_FALSE(e.OwnsAllocator());
    e.Close();
    EXPECT_EQ(e.GetAllocator(), &external);
    // Close left e holding the borrowed allocator, so a null one is refused here, although the
    // same null made d create its own.
    p.allocator = nullptr;
    EXPECT_EQ(e.Init(&p), UMC_ERR_INIT);

    EXPECT_EQ(d.BaseCodec::SetParams(&p), UMC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(d.BaseCodec::SetParams(nullptr), UMC_ERR_NULL_PTR);
    VideoData out;
    EXPECT_EQ(d.GetLastFrame(&out), UMC_ERR_NOT_INITIALIZED);
    // A plain BaseCodecParams is not a VideoDecoderParams, and GetInfo reports the failed cast
    // like a null pointer.
    BaseCodecParams notVideo;
    EXPECT_EQ(d.GetInfo(&notVideo), UMC_ERR_NULL_PTR);
}

TEST(MediaBuffer, InitChecksClassAndOwnsDefaultAllocator)
{
    TestBuffer b;
    MediaReceiverParams wrong;
    EXPECT_EQ(b.Init(&wrong), UMC_ERR_NULL_PTR);
    MediaBufferParams p;
    ASSERT_EQ(b.Init(&p), UMC_OK);
    EXPECT_NE(b.Allocator(), nullptr);
    // A second Init needs no Close before it.
    ASSERT_EQ(b.Init(&p), UMC_OK);
    DefaultMemoryAllocator ext;
    p.allocator = &ext;
    ASSERT_EQ(b.Init(&p), UMC_OK);
    EXPECT_EQ(b.Allocator(), &ext);
}

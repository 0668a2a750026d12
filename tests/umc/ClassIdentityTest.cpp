/*
 * Checks the class identity behind DynamicCast, in which the address of a class's GetClassName
 * function stands for the class. A cast to the object's own class or to one of its bases returns
 * the same object, a base object asked for a derived class gives null, and equal name text serves
 * when the addresses differ.
 */
#include <gtest/gtest.h>

#include "umc/core/MediaBuffer.h"
#include "umc/core/VideoDecoder.h"
#include "umc/core/VideoProcessing.h"

using namespace UMC;

namespace {
// A record of a foreign class that calls itself "VideoDecoderParams".
class ForeignParams : public BaseCodecParams {
public:
    static const char* GetClassName() { return "VideoDecoderParams"; }
    bool TryCast(ClassIdentity id) const override { return id == &ForeignParams::GetClassName; }
    bool TryCastByName(ClassIdentity id) const override { return std::strcmp(id(), "VideoDecoderParams") == 0; }
};
} // namespace

TEST(ClassIdentity, WalksTheChainByIdentityAndByName)
{
    VideoDataExt ext;
    MediaData plain;
    EXPECT_EQ(DynamicCast<VideoData>(static_cast<MediaData*>(&ext)), &ext);
    EXPECT_EQ(DynamicCast<MediaData>(static_cast<MediaData*>(&ext)), &ext);
    EXPECT_EQ(DynamicCast<VideoData>(&plain), nullptr);
    EXPECT_EQ(DynamicCast<VideoData>(static_cast<MediaData*>(nullptr)), nullptr);

    ForeignParams foreign;
    // TryCast refuses here, because the two GetClassName functions are different functions, so the
    // match comes from TryCastByName. Only the address is compared: the object is still no
    // VideoDecoderParams.
    EXPECT_EQ(DynamicCast<VideoDecoderParams>(static_cast<BaseCodecParams*>(&foreign)),
              static_cast<BaseCodecParams*>(&foreign));
    BaseCodecParams base;
    EXPECT_EQ(DynamicCast<VideoDecoderParams>(&base), nullptr);

    MediaBufferParams mbp;
    MediaReceiverParams mrp;
    EXPECT_NE(DynamicCast<MediaBufferParams>(static_cast<MediaReceiverParams*>(&mbp)), nullptr);
    EXPECT_EQ(DynamicCast<MediaBufferParams>(&mrp), nullptr);
    EXPECT_STREQ(VideoDataExt::GetClassName(), "VideoDataExt");
    EXPECT_STREQ(DefaultMemoryAllocator::GetClassName(), "DefaultMemoryAllocator");
}

// Picture headers that declare the largest sizes: their byte counts are worked out in 64 bits
// and the wrappers refuse the picture instead of overflowing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "codecs/jpeg/JpegDecoder.h"
#include "codecs/jpeg/JpegInfo.h"
#include "lib/recording/VideoDataStream.h"
#include "lib/video/JpegDecoderWrapper.h"
#include "lib/video/QelBitmap.h"
#include "lib/video/VideoDecoder.h"

namespace {

// Found by the video fuzz target (also in its seed corpus): path byte 3 (frames of any type), one
// frame with flags 1 (type 0, JPEG) and a length cut to what follows, then the payload: a
// baseline frame header of 30000 x 30000 with three components, and an end marker.
const std::vector<uint8_t> kReproducer = {
    0x03, 0x01, 0x0a, 0x15, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x75, 0x30, 0x75, 0x30,
    0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00, 0xff, 0xd9,
};
constexpr size_t kPayloadStart = 4;

std::vector<uint8_t> Payload() { return {kReproducer.begin() + kPayloadStart, kReproducer.end()}; }

TEST(PictureHeaderSize, JpegHeaderSizesPastThirtyTwoBits)
{
    const auto payload = Payload();
    CJPEGDecoder decoder;
    const TJpegInfo info = ReadJpegInfo(decoder, payload.data(), static_cast<int64_t>(payload.size()));
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(info.width, 30000);
    EXPECT_EQ(info.height, 30000);
    EXPECT_EQ(info.lineStep, 90000);                 // 3 bytes a pixel, a multiple of 4
    EXPECT_EQ(info.bufferSize, int64_t{2700000000}); // more than an int holds
}

// Every path of the front-end that reads this header refuses the picture.
TEST(PictureHeaderSize, FrontEndRefusesTheHugeJpegOnEveryPath)
{
    const struct {
        uint8_t frameType;
        int32_t scale;
        int32_t rotation;
        bool doubleFields;
    } cases[] = {
        {0, 1, 0, false}, {0, 2, 0, false}, {0, 4, 0, false}, {0, 8, 0, false},
        {0, 1, 90, false}, {0, 1, 0, true}, {1, 1, 0, false}, {2, 1, 0, false},
    };
    const auto payload = Payload();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.frameType) << " scale " << c.scale << " rotation "
                                        << c.rotation << " fields " << c.doubleFields);
        TVideoDecoder decoder;
        TVideoDataStream frame;
        frame.Write(payload.data(), static_cast<int>(payload.size()));
        TQelBitmap out(true);
        EXPECT_FALSE(decoder.Decode(&frame, c.frameType, &out, c.rotation, c.scale, c.doubleFields, false, nullptr));
        // The same with the header read by the caller, as the conversion loop hands it over.
        CJPEGDecoder header;
        TJpegInfo given = ReadJpegInfo(header, payload.data(), static_cast<int64_t>(payload.size()));
        EXPECT_FALSE(decoder.Decode(&frame, c.frameType, &out, c.rotation, c.scale, c.doubleFields, false, &given));
    }
}

}  // namespace

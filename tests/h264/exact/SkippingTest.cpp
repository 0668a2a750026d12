// Speed levels of the decoder: at level 7 every non-reference picture is dropped (and reported
// skipped), reference pictures are all decoded.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/h264/support/H264Material.h"
#include "tools/h264dec/AccessUnits.h"
#include "tools/h264dec/RawPlaneWriter.h"
#include "umc/core/VideoData.h"
#include "umc/h264/H264VideoDecoder.h"

namespace {

struct Decoded {
    int pictures = 0;
    int skipped = 0;
};

Decoded DecodeAtLevel(const std::vector<uint8_t>& stream, int level)
{
    std::FILE* sink = std::tmpfile();
    lumo::h264dec::RawPlaneWriter writer(sink);
    UMC::H264VideoDecoder decoder;
    UMC::VideoDecoderParams params;
    params.numThreads = 1;
    params.postProcessing = &writer;
    EXPECT_EQ(decoder.Init(&params), UMC::UMC_OK);
    int32_t delta = level;
    decoder.ChangeVideoDecodingSpeed(delta);
    EXPECT_EQ(delta, level);
    UMC::VideoData out;
    std::vector<uint8_t> bytes = stream;
    for (const auto& unit : lumo::h264dec::SplitAccessUnits(bytes.data(), bytes.size())) {
        UMC::MediaData in;
        in.SetBuffer(bytes.data() + unit.offset, static_cast<uint32_t>(unit.size));
        in.SetDataSize(static_cast<uint32_t>(unit.size));
        decoder.GetFrame(&in, &out);
    }
    while (decoder.GetFrame(nullptr, &out) == UMC::UMC_OK) {
    }
    Decoded d{writer.Pictures(), decoder.GetSkipInfo().numberOfSkippedFrames};
    std::fclose(sink);
    return d;
}

// Slices of pictures that are no reference (one slice per picture here).
int NonReferencePictures(const std::vector<uint8_t>& s)
{
    int n = 0;
    for (size_t i = 0; i + 3 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && (s[i + 3] & 0x1F) == 1 && (s[i + 3] & 0x60) == 0)
            ++n;
    return n;
}

TEST(H264Skipping, FastestLevelDropsEveryNonReferencePicture)
{
    const std::string path = h264_test::MakeX264Stream(
        "skip_b_176x144", 176, 144, 12, "-profile:v main -bf 2 -x264-params keyint=12:cabac=0:b-pyramid=none:qp=30");
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> stream = lumo_test::ReadFile(path);
    const int nonReference = NonReferencePictures(stream);
    ASSERT_GT(nonReference, 0);
    const Decoded all = DecodeAtLevel(stream, 0);
    EXPECT_EQ(all.pictures, 12);
    EXPECT_EQ(all.skipped, 0);
    const Decoded fast = DecodeAtLevel(stream, 7);
    EXPECT_EQ(fast.pictures, 12 - nonReference);
    EXPECT_EQ(fast.skipped, nonReference);
    // Level 5 leaves out deblocking of non-reference pictures and drops some of them: it still
    // decodes every reference picture.
    const Decoded some = DecodeAtLevel(stream, 5);
    EXPECT_GE(some.pictures, 12 - nonReference);
    EXPECT_EQ(some.pictures + some.skipped, 12);
}

} // namespace

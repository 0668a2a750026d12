// The H.263 wrapper behind the decoder front-end: each payload delivers the picture before
// it, converted to BGR; a damaged payload is reported as such without costing any other
// picture.
#include <gtest/gtest.h>

#include "lib/video/H263DecoderWrapper.h"
#include "tests/h263/H263StreamUtil.h"
#include "tests/support/BitmapCompare.h"

using namespace h263test;
using lumo_test::BitmapPsnr;
using lumo_test::ReferenceBgr;

namespace {

TEST(H263Wrapper, EachPayloadDeliversThePictureBeforeIt)
{
    const std::string path = MakeStream("wrapper_ip", "176x144", 10, "-c:v h263 -g 5 -q:v 4");
    ASSERT_FALSE(path.empty());
    const auto ref = ReferenceDecode(path);
    const auto units = SplitPictures(ReadFile(path));
    const int w = 176, h = 144;
    ASSERT_EQ(ref.size() / (static_cast<size_t>(w) * h * 3 / 2), units.size());

    TH263Decoder decoder;
    TQelBitmap bitmap(true);
    for (size_t i = 0; i < units.size(); ++i) {
        const bool ok = decoder.DecodePayload(units[i].data(), static_cast<int32_t>(units[i].size()), &bitmap);
        if (i == 0) {
            EXPECT_FALSE(ok) << "the first picture is held back";
            continue;
        }
        ASSERT_TRUE(ok) << "payload " << i;
        ASSERT_EQ(bitmap.width, w);
        ASSERT_EQ(bitmap.height, h);
        EXPECT_GE(BitmapPsnr(bitmap, ReferenceBgr(ref, w, h, i - 1)), 40.0) << "payload " << i;
    }
}

TEST(H263Wrapper, DamagedPayloadsFailAndDecodingGoesOn)
{
    const std::string path = MakeStream("wrapper_ip", "176x144", 10, "-c:v h263 -g 5 -q:v 4");
    ASSERT_FALSE(path.empty());
    auto units = SplitPictures(ReadFile(path));
    ASSERT_GE(units.size(), 6u);
    TH263Decoder decoder;
    TQelBitmap bitmap(true);
    // No picture start code at all, then a P picture cut short, then garbage bits.
    const std::vector<uint8_t> noise(64, 0x5A);
    EXPECT_FALSE(decoder.DecodePayload(noise.data(), static_cast<int32_t>(noise.size()), &bitmap));
    EXPECT_FALSE(decoder.Initialised());
    for (size_t i = 0; i < units.size(); ++i) {
        std::vector<uint8_t> u = units[i];
        if (i == 2)
            u.resize(u.size() / 3);
        if (i == 3)
            for (size_t k = 12; k < u.size(); k += 7)
                u[k] ^= 0xA5;
        decoder.DecodePayload(u.data(), static_cast<int32_t>(u.size()), &bitmap);
    }
    EXPECT_TRUE(decoder.Initialised());
    EXPECT_EQ(bitmap.width, 176);
}

// One harmed picture in a stream whose decoder holds each picture back: the payload that
// carries it is reported damaged, yet still hands out the whole picture before it; the harmed
// picture itself comes (concealed) with the next payload, at its own record time. The intact
// pictures match ffmpeg's decode of the same harmed stream.
class H263WrapperHarm : public ::testing::TestWithParam<HarmCase> {};

TEST_P(H263WrapperHarm, AHarmedPictureCostsOnlyItself)
{
    const HarmCase& c = GetParam();
    const int w = kHarmWidth, h = kHarmHeight;
    const std::string harmed = MakeHarmedStream(c);
    ASSERT_FALSE(harmed.empty());
    const auto ref = ReferenceDecode(harmed);
    const auto units = SplitPictures(ReadFile(harmed));
    ASSERT_EQ(units.size(), static_cast<size_t>(kHarmPictures));
    ASSERT_EQ(ref.size(), units.size() * w * h * 3 / 2);

    TH263Decoder decoder;
    TQelBitmap bitmap(true);
    auto expectPicture = [&](size_t k, const std::string& when) {
        ASSERT_TRUE(decoder.PictureCame()) << when;
        EXPECT_EQ(decoder.PictureTime(), static_cast<double>(k)) << when;
        ASSERT_EQ(bitmap.width, w) << when;
        if (c.Intact(k)) {
            EXPECT_GE(BitmapPsnr(bitmap, ReferenceBgr(ref, w, h, k)), c.floor) << when << ", picture " << k;
        }
    };
    for (size_t i = 0; i < units.size(); ++i) {
        decoder.SetRecordTime(static_cast<double>(i));
        const bool ok = decoder.DecodePayload(units[i].data(), static_cast<int32_t>(units[i].size()), &bitmap);
        const std::string when = "payload " + std::to_string(i);
        EXPECT_EQ(decoder.Damaged(), i == c.harmed) << when;
        if (i == 0) {
            EXPECT_FALSE(decoder.PictureCame()) << "the first picture is held back";
            continue;
        }
        EXPECT_TRUE(ok) << when;
        expectPicture(i - 1, when);
    }
    EXPECT_TRUE(decoder.Drain(&bitmap));
    expectPicture(units.size() - 1, "drained");
}

INSTANTIATE_TEST_SUITE_P(Harms, H263WrapperHarm, ::testing::ValuesIn(kHarmCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(H263Wrapper, APictureSizeChangeIsFollowed)
{
    const std::string small = MakeStream("wrapper_qcif", "176x144", 4, "-c:v h263 -g 4 -q:v 4");
    const std::string large = MakeStream("wrapper_cif", "352x288", 4, "-c:v h263 -g 4 -q:v 4");
    ASSERT_FALSE(small.empty());
    ASSERT_FALSE(large.empty());
    auto units = SplitPictures(ReadFile(small));
    for (auto& u : SplitPictures(ReadFile(large)))
        units.push_back(u);
    const auto refLarge = ReferenceDecode(large);
    TH263Decoder decoder;
    TQelBitmap bitmap(true);
    std::vector<int> widths;
    for (size_t i = 0; i < units.size(); ++i) {
        if (decoder.DecodePayload(units[i].data(), static_cast<int32_t>(units[i].size()), &bitmap))
            widths.push_back(bitmap.width);
    }
    // One behind: three small pictures, then the last small one and three large ones.
    ASSERT_EQ(widths.size(), 7u);
    EXPECT_EQ(widths[3], 176);
    EXPECT_EQ(widths[4], 352);
    EXPECT_EQ(bitmap.height, 288);
    EXPECT_GE(BitmapPsnr(bitmap, ReferenceBgr(refLarge, 352, 288, 2)), 40.0);
}

} // namespace

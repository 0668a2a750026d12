// The MPEG-2 codec wrapper: per-record payloads in, BGR pictures out, compared with
// ffmpeg's decode through the same reference conversion; sequence-header handling.
#include <gtest/gtest.h>

#include "lib/video/Mpeg2DecoderWrapper.h"
#include "lib/video/VideoDecoder.h"
#include "platform/ipp/ColorYuv420.h"
#include "tests/mpeg2/Mpeg2Material.h"
#include "tests/support/BitmapCompare.h"
#include "tools/pack/ElementaryStream.h"

using namespace mpeg2_test;

namespace {

// The input is tightly packed planar 4:2:0: luma, then two chroma planes of a quarter of its size.
// At 352x288 the chroma planes start at bytes 101376 and 126720. Width and height must be even,
// since the halves are truncated.
std::vector<uint8_t> ToBgr(const std::vector<uint8_t>& yuv420, int w, int h)
{
    const uint8_t* planes[3] = {yuv420.data(), yuv420.data() + w * h, yuv420.data() + w * h + (w / 2) * (h / 2)};
    const int steps[3] = {w, w / 2, w / 2};
    // Rows are 3 * w bytes with no padding, the layout the PSNR is taken over.
    std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3);
    ippiYCbCr420ToBGR_8u_P3C3R_Ref(planes, steps, bgr.data(), 3 * w, {w, h});
    return bgr;
}

TEST(Mpeg2Wrapper, PicturesFollowFfmpegOneRecordBehind)
{
    // 4:2:0 and 4:2:2 (the wrapper asks for 4:2:0; the framework converts).
    const StreamSpec specs[] = {
        {"wrapper_420", 352, 288, 14, "-c:v mpeg2video -g 6 -bf 2 -q:v 4"},
        {"wrapper_422", 352, 288, 8, "-c:v mpeg2video -g 4 -bf 1 -q:v 4 -flags +ildct+ilme", "yuv422p"},
    };
    for (const auto& spec : specs) {
        const std::string path = MakeStream(spec);
        ASSERT_FALSE(path.empty());
        const auto reference = ReferenceFrames(path, "yuv420p");
        const auto pictures = Lumo::Pack::SplitMpeg2(ReadFile(path));
        // The one-behind check counts records, so each unit has to hold exactly one picture.
        ASSERT_EQ(pictures.size(), reference.size());
        TMpeg2Decoder wrapper;
        TQelBitmap bitmap(true);
        size_t next = 0;
        // Only a starting value for the minimum that is printed; the check itself is per picture.
        double worst = 99.0;
        for (size_t i = 0; i < pictures.size(); ++i) {
            const bool got = wrapper.DecodePayload(pictures[i].bytes.data(),
                                                   static_cast<int32_t>(pictures[i].bytes.size()), &bitmap);
            EXPECT_EQ(got, i > 0) << spec.name << " record " << i;
            if (!got)
                continue;
            // Stops the test before reference[next] is read past its end, should the wrapper
            // deliver too many pictures.
            ASSERT_LT(next, reference.size());
            ASSERT_EQ(bitmap.width, spec.width);
            ASSERT_EQ(bitmap.height, spec.height);
            // 4:2:2 goes through the framework's chroma down-conversion, ffmpeg's reference
            // through its own (measured: about 47 dB).
            const double floor = spec.pixelFormat == "yuv422p" ? 40.0 : 45.0;
            const double psnr = Psnr(lumo_test::BitmapRows(bitmap), ToBgr(reference[next], spec.width, spec.height));
            EXPECT_GE(psnr, floor) << spec.name << " picture " << next;
            worst = std::min(worst, psnr);
            ++next;
        }
        std::printf("%s: worst BGR PSNR %.2f dB\n", spec.name.c_str(), worst);
        // The last reference picture stays held: a recording has no end-of-stream call.
        EXPECT_EQ(next, reference.size() - 1);
    }
}

TEST(Mpeg2Wrapper, SequenceHeaderSizes)
{
    // Width and height are 12 bits each, sharing the middle byte: 2C 0 gives 0x2C0 = 704, and 1 E0
    // gives 0x1E0 = 480.
    const uint8_t header[] = {0x00, 0x00, 0x01, 0xB3, 0x2C, 0x01, 0xE0};
    int32_t w = 0, h = 0;
    EXPECT_TRUE(TMpeg2Decoder::CheckSequenceHeader(header, 7, w, h));
    EXPECT_EQ(w, 704);
    EXPECT_EQ(h, 480);
    // Six bytes end before the low eight bits of the height.
    EXPECT_FALSE(TMpeg2Decoder::CheckSequenceHeader(header, 6, w, h));
    // Long enough, but the start code is 00 (a picture) instead of B3.
    const uint8_t picture[] = {0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF};
    EXPECT_FALSE(TMpeg2Decoder::CheckSequenceHeader(picture, 7, w, h));
}

// One wrapper and one bitmap go through all the steps, so their order matters: the failing P
// picture has to come before any payload with a sequence header.
TEST(Mpeg2Wrapper, NothingDecodesBeforeASequenceHeaderAndANewSizeReinitialises)
{
    // With a GOP of 2 and no B pictures the records run I P I P, which makes record 1 a P picture.
    const StreamSpec a{"wrapper_small", 176, 144, 4, "-c:v mpeg2video -g 2 -bf 0 -q:v 4"};
    const StreamSpec b{"wrapper_large", 352, 288, 4, "-c:v mpeg2video -g 2 -bf 0 -q:v 4"};
    const auto pa = Lumo::Pack::SplitMpeg2(ReadFile(MakeStream(a)));
    const auto pb = Lumo::Pack::SplitMpeg2(ReadFile(MakeStream(b)));
    ASSERT_EQ(pa.size(), 4u);
    ASSERT_EQ(pb.size(), 4u);
    TMpeg2Decoder wrapper;
    TQelBitmap bitmap(true);
    // A P picture without any sequence header before it fails.
    EXPECT_FALSE(wrapper.DecodePayload(pa[1].bytes.data(), static_cast<int32_t>(pa[1].bytes.size()), &bitmap));
    EXPECT_FALSE(wrapper.Initialised());
    // Results are ignored here because the first record returns no picture; only the state after
    // the last one is checked.
    for (size_t i = 0; i < pa.size(); ++i)
        wrapper.DecodePayload(pa[i].bytes.data(), static_cast<int32_t>(pa[i].bytes.size()), &bitmap);
    EXPECT_EQ(bitmap.width, 176);
    EXPECT_EQ(wrapper.Width(), 176);
    // The first record of the larger stream closes the decoder and starts again at the new size.
    EXPECT_FALSE(wrapper.DecodePayload(pb[0].bytes.data(), static_cast<int32_t>(pb[0].bytes.size()), &bitmap));
    // The new size shows at once, although the first picture at that size comes only with the next
    // record.
    EXPECT_EQ(wrapper.Width(), 352);
    EXPECT_TRUE(wrapper.DecodePayload(pb[1].bytes.data(), static_cast<int32_t>(pb[1].bytes.size()), &bitmap));
    EXPECT_EQ(bitmap.width, 352);
    EXPECT_EQ(bitmap.height, 288);
    EXPECT_FALSE(wrapper.LastPictureCorrupted());
    // Garbage fails without harm.
    std::vector<uint8_t> junk(100, 0xFF);
    // A run of FF bytes contains no 00 00 01 prefix, so there is no start code to find.
    EXPECT_FALSE(wrapper.DecodePayload(junk.data(), 100, &bitmap));
}

TEST(Mpeg2Wrapper, FrontEndDispatchesTypesNineToEleven)
{
    TVideoDecoder front;
    // One front end takes all three types in turn, so a later type must also work when an earlier
    // one has already been set up.
    for (uint8_t t : {9, 10, 11}) {
        EXPECT_EQ(TVideoDecoder::FamilyOf(t), TVideoDecoder::Family::Mpeg2);
        EXPECT_TRUE(front.EnsureDecoder(t));
        EXPECT_TRUE(front.HasDecoder(t));
    }
}

}  // namespace

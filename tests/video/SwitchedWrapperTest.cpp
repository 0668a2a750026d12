// The MPEG-4 and MPEG-2 wrappers as built for lumo2avi-switched (on libavcodec): one recorded
// picture per payload in, every picture of ffmpeg's own decode out in display order, the held
// ones by draining, and again from the start after a drain.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "lib/video/LibavcodecDecoder.h"
#include "lib/video/Mpeg2DecoderWrapper.h"
#include "lib/video/Mpeg4DecoderWrapper.h"
#include "platform/win32/Win32.h"
#include "tests/support/BitmapCompare.h"
#include "tests/support/StreamMaterial.h"
#include "tools/pack/ElementaryStream.h"

using namespace lumo_test;
using Lumo::Pack::TCodec;

namespace {

// Each stream holds twelve pictures, and the main test expects exactly this many reference
// pictures and records. With a group length of 6 or 4 every stream passes at least one further
// group start after the first picture.
constexpr int kWidth = 176, kHeight = 144, kPictures = 12;
// Searched for literally in the captured stderr, so it has to match the wrapper's own wording. The
// check that it is present for a held picture keeps the later check for its absence meaningful.
constexpr char kNoPicture[] = "Decoding went ok, but we did not receive a picture";

// codec picks both the splitter and the wrapper, so it has to agree with the format that encode
// writes and input reads.
struct Stream {
    std::string name;
    TCodec codec;
    std::string encode;   // ffmpeg's encoder options and output format
    std::string input;    // ffmpeg's input format when decoding the stream
    bool planar420;       // decoded as 8-bit 4:2:0: converted exactly as ffmpeg's planes are
};

// Two tests below pick rows by index, 0 and 4, so new rows belong at the end. The name becomes
// both a file name and a test name suffix: keep it unique, with only letters, digits and
// underscores.
const Stream kStreams[] = {
    {"mpeg4_ip", TCodec::Mpeg4, "-c:v mpeg4 -g 6 -bf 0 -q:v 4 -f m4v", "-f m4v", true},
    {"mpeg4_b", TCodec::Mpeg4, "-c:v mpeg4 -g 6 -bf 2 -q:v 4 -f m4v", "-f m4v", true},
    {"mpeg4_xvid", TCodec::Mpeg4, "-c:v libxvid -g 6 -bf 0 -q:v 4 -f m4v", "-f m4v", true},
    {"mpeg2_ip", TCodec::Mpeg2, "-c:v mpeg2video -g 6 -bf 0 -q:v 4 -f mpeg2video", "-f mpegvideo", true},
    {"mpeg2_b", TCodec::Mpeg2, "-c:v mpeg2video -g 6 -bf 2 -q:v 4 -f mpeg2video", "-f mpegvideo", true},
    {"mpeg2_422", TCodec::Mpeg2, "-c:v mpeg2video -pix_fmt yuv422p -g 4 -bf 1 -q:v 4 -f mpeg2video",
     "-f mpegvideo", false},
};

// GoogleTest finds this by argument-dependent lookup; without it a failing parameter would be
// printed as raw bytes.
void PrintTo(const Stream& s, std::ostream* os) { *os << s.name; }

// Returns an empty path when the stream could not be made; each caller asserts on that before
// reading the file.
std::string MakeStream(const Stream& s)
{
    const std::string path = DataDir("switched") + "/" + s.name + ".es";
    const bool made = MakeOnce(path, [&](const std::string& tmp) {
        return "ffmpeg -y -nostdin -loglevel error -f lavfi -i testsrc2=size=" + std::to_string(kWidth) + "x" +
               std::to_string(kHeight) + ":rate=25 -frames:v " + std::to_string(kPictures) + " " + s.encode + " " +
               tmp;
    });
    return made ? path : "";
}

// ffmpeg's pictures in BGR: its 4:2:0 planes through the wrappers' conversion, or (other
// layouts) its own conversion to BGR.
std::vector<std::vector<uint8_t>> Reference(const Stream& s, const std::string& path)
{
    // If ffmpeg's BGR output can't be made this stays empty, and the caller's count check turns
    // that into a failure.
    std::vector<std::vector<uint8_t>> pictures;
    const size_t bgrSize = static_cast<size_t>(kWidth) * kHeight * 3;
    if (s.planar420) {
        const std::vector<uint8_t> yuv = FfmpegYuv420(path, s.input);
        // 4:2:0 takes 1.5 bytes a pixel, half of BGR's 3: 176 x 144 x 3 = 76032, so a picture is
        // 38016 bytes and twelve are 456192. The division ignores an incomplete last picture.
        const size_t n = yuv.size() / (bgrSize / 2);
        for (size_t k = 0; k < n; ++k)
            pictures.push_back(ReferenceBgr(yuv, kWidth, kHeight, k));
        return pictures;
    }
    const std::string out = path + ".ref.bgr";
    if (!MakeOnce(out, [&](const std::string& tmp) {
            return "ffmpeg -y -nostdin -loglevel error -threads 1 " + s.input + " -i " + path +
                   " -f rawvideo -pix_fmt bgr24 " + tmp;
        }))
        return pictures;
    const std::vector<uint8_t> bgr = ReadFile(out);
    // Only whole pictures are taken; a shorter tail is dropped and shows up as a low count.
    for (size_t off = 0; off + bgrSize <= bgr.size(); off += bgrSize)
        pictures.emplace_back(bgr.begin() + static_cast<long>(off), bgr.begin() + static_cast<long>(off + bgrSize));
    return pictures;
}

std::unique_ptr<TSwitchableDecoderWrapper> MakeWrapper(TCodec codec)
{
    if (codec == TCodec::Mpeg4)
        return std::make_unique<TMpeg4Decoder>();
    return std::make_unique<TMpeg2Decoder>();
}

class SwitchedWrapper : public ::testing::TestWithParam<Stream> {};

TEST_P(SwitchedWrapper, GivesEveryPictureOfFfmpegsDecodeInDisplayOrder)
{
    const Stream& s = GetParam();
    const std::string path = MakeStream(s);
    ASSERT_FALSE(path.empty());
    const auto reference = Reference(s, path);
    ASSERT_EQ(reference.size(), static_cast<size_t>(kPictures));
    // Records come in stream order while the reference is in display order, so with B pictures
    // record i need not give picture i. That is why shown is counted apart from i below.
    const auto records = Lumo::Pack::SplitStream(s.codec, ReadFile(path));
    ASSERT_EQ(records.size(), static_cast<size_t>(kPictures));

    const auto wrapper = MakeWrapper(s.codec);
    ASSERT_TRUE(wrapper->OnLibavcodec());
    ASSERT_TRUE(wrapper->CodecOpen());
    TQelBitmap bitmap(true);
    // Twice: after the drain the decoder takes the same records again from the start.
    for (int pass = 0; pass < 2; ++pass) {
        size_t shown = 0;
        // An ASSERT inside a lambda returns from the lambda alone, so after a failure the loops
        // around it go on, and shown stays where it was.
        auto check = [&](const char* step) {
            // Keeps a surplus picture from indexing past the end of the reference.
            ASSERT_LT(shown, reference.size()) << step;
            ASSERT_EQ(bitmap.width, kWidth);
            ASSERT_EQ(bitmap.height, kHeight);
            // The 4:2:0 reference went through the wrappers' own conversion, so the bytes must be
            // equal. Other layouts were converted by ffmpeg, whose rounding may differ, so
            // closeness is enough: 40 dB is a mean squared error of about 6.5 on 8-bit samples.
            if (s.planar420)
                EXPECT_EQ(BitmapRows(bitmap), reference[shown]) << step << " picture " << shown;
            else
                EXPECT_GE(BitmapPsnr(bitmap, reference[shown]), 40.0) << step << " picture " << shown;
            ++shown;
        };
        for (size_t i = 0; i < records.size(); ++i) {
            const auto& bytes = records[i].bytes;
            const bool got = wrapper->DecodePayload(bytes.data(), static_cast<int32_t>(bytes.size()), &bitmap);
            EXPECT_TRUE(wrapper->Accepted()) << "record " << i;
            EXPECT_EQ(got, wrapper->PicturesCame() > 0) << "record " << i;
            // One call has one bitmap to fill, so a second picture in it would have nowhere to go.
            EXPECT_LE(wrapper->PicturesCame(), 1) << "record " << i;
            if (got)
                check("decode");
        }
        // A decoder holds at most one picture back here.
        EXPECT_GE(shown + 1, reference.size()) << "pass " << pass;
        // Runs until Drain reports nothing left, which the next pass relies on. If eleven pictures
        // came from the twelve records, this gives the twelfth.
        while (wrapper->Drain(&bitmap))
            check("drain");
        // The last Drain gave no picture, so the count must be back at zero rather than left from
        // the call before.
        EXPECT_EQ(wrapper->PicturesCame(), 0);
        EXPECT_EQ(shown, reference.size()) << "pass " << pass;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, SwitchedWrapper, ::testing::ValuesIn(kStreams),
                         [](const auto& info) { return info.param.name; });

TEST(SwitchedWrapperMessages, APayloadThatGivesNoPictureIsReported)
{
    const Stream& s = kStreams[4];   // MPEG-2 with B pictures: the first reference is held
    const std::string path = MakeStream(s);
    ASSERT_FALSE(path.empty());
    const auto records = Lumo::Pack::SplitStream(s.codec, ReadFile(path));
    ASSERT_GE(records.size(), 2u);
    TMpeg2Decoder wrapper;
    TQelBitmap bitmap(true);
    // A debug line: shown only when asked for.
    ::setenv(kDebugLinesSetting, "1", 1);

    ::testing::internal::CaptureStderr();
    // With two B pictures between references the stream starts with display pictures 0, 3, 1, 2.
    // Picture 0 is held until the next reference, picture 3, arrives in the second record.
    const bool first = wrapper.DecodePayload(records[0].bytes.data(), static_cast<int32_t>(records[0].bytes.size()),
                                             &bitmap);
    // A capture has to be fetched before the next one starts, as GoogleTest allows one stderr
    // capture at a time.
    const std::string held = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(first);
    // Accepted tells a held picture from a refused payload: both return false from DecodePayload.
    EXPECT_TRUE(wrapper.Accepted());
    EXPECT_EQ(wrapper.PicturesCame(), 0);
    EXPECT_NE(held.find(kNoPicture), std::string::npos) << held;
    EXPECT_TRUE(bitmap.IsEmpty());

    ::testing::internal::CaptureStderr();
    const bool second = wrapper.DecodePayload(records[1].bytes.data(),
                                              static_cast<int32_t>(records[1].bytes.size()), &bitmap);
    const std::string delivered = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(second);
    // Debug lines are still switched on here, so a missing message means it was not written, not
    // that it was hidden.
    EXPECT_EQ(delivered.find(kNoPicture), std::string::npos) << delivered;
    EXPECT_EQ(bitmap.width, kWidth);
    ::unsetenv(kDebugLinesSetting);
}

TEST(SwitchedWrapperMessages, DamagedAndEmptyPayloadsFailWithoutHarm)
{
    TMpeg4Decoder wrapper;
    TQelBitmap bitmap(true);
    std::vector<uint8_t> junk(300, 0xFF);
    junk[0] = 0, junk[1] = 0, junk[2] = 1, junk[3] = 0xB6;   // a VOP start code before any VOL
    EXPECT_FALSE(wrapper.DecodePayload(junk.data(), static_cast<int32_t>(junk.size()), &bitmap));
    EXPECT_EQ(wrapper.PicturesCame(), 0);
    // An empty payload, null data and a null bitmap are each refused in turn by the same wrapper,
    // which has already failed on the junk.
    EXPECT_FALSE(wrapper.DecodePayload(junk.data(), 0, &bitmap));
    EXPECT_FALSE(wrapper.DecodePayload(nullptr, 10, &bitmap));
    EXPECT_FALSE(wrapper.DecodePayload(junk.data(), 10, nullptr));
    EXPECT_TRUE(bitmap.IsEmpty());
    // No payload was decoded, so there is no held picture to give out.
    EXPECT_FALSE(wrapper.Drain(&bitmap));
    EXPECT_FALSE(wrapper.Drain(nullptr));
}

// Without an open context (as after "Could not open codec") nothing reaches libavcodec.
TEST(LibavcodecDecoder, ClosedContextRefusesEverything)
{
    const Stream& s = kStreams[0];
    const std::string path = MakeStream(s);
    ASSERT_FALSE(path.empty());
    const auto records = Lumo::Pack::SplitStream(s.codec, ReadFile(path));
    ASSERT_FALSE(records.empty());
    TLibavcodecDecoder decoder(TLibavcodecDecoder::Codec::Mpeg4, false);
    ASSERT_TRUE(decoder.IsOpen());
    decoder.CloseCodec();
    EXPECT_FALSE(decoder.IsOpen());
    TQelBitmap bitmap(true);
    const auto& bytes = records[0].bytes;
    // The record is a good one, so the refusal can only come from the closed context.
    EXPECT_FALSE(decoder.Decode(bytes.data(), static_cast<int32_t>(bytes.size()), &bitmap));
    EXPECT_FALSE(decoder.Accepted());
    EXPECT_EQ(decoder.PicturesCame(), 0);
    EXPECT_FALSE(decoder.Drain(&bitmap));
    EXPECT_TRUE(bitmap.IsEmpty());
    // Opened again, it decodes.
    ASSERT_TRUE(decoder.OpenCodec());
    // Either call may deliver the picture: Drain runs only if Decode gave none. The bitmap was
    // empty until here, so the width below comes from this decode.
    EXPECT_TRUE(decoder.Decode(bytes.data(), static_cast<int32_t>(bytes.size()), &bitmap) || decoder.Drain(&bitmap));
    EXPECT_EQ(bitmap.width, kWidth);
}

}  // namespace

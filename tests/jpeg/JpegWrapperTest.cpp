// The JPEG and key/delta JPEG wrappers behind the decoder front-end.
#include "codecs/jpeg/JpegInfo.h"
#include "lib/recording/VideoDataStream.h"
#include "lib/video/IrtaDecoderWrapper.h"
#include "lib/video/JpegDecoderWrapper.h"
#include "lib/video/QelBitmap.h"
#include "tests/jpeg/JpegMaterial.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace jpegtest;

namespace {

// Replaces the stream's content. The size is dropped to 0 first because the tests reuse one stream
// for pictures of different lengths, and a shorter payload must not be followed by the tail of a
// longer one.
void Fill(TVideoDataStream& s, const std::vector<uint8_t>& payload)
{
    s.SetSize(0);
    s.Write(payload.data(), static_cast<int>(payload.size()));
}

// Copies through Row(y) one row at a time, so the result is tightly packed whatever the bitmap's
// own row spacing: a picture 227 wide gives 681 bytes per row. The bitmap must hold three bytes
// per pixel.
Picture FromBitmap(const TQelBitmap& b)
{
    Picture p;
    p.width = b.width;
    p.height = b.height;
    p.channels = 3;
    for (int y = 0; y < b.height; ++y)
        p.data.insert(p.data.end(), b.Row(y), b.Row(y) + 3 * b.width);
    return p;
}

// Both are multiples of 16, so a 4:2:0 picture is exactly 11 x 9 MCUs and no padding enters the
// comparisons.
constexpr int kW = 176, kH = 144;

// Full-range YCbCr 4:4:4 planes of a testsrc2 frame at time t (seconds).
std::vector<uint8_t> YccFrame(int t)
{
    // The frame is made once and then read back from DataDir. The file name carries t but not the
    // size, so files made earlier must be deleted if kW or kH changes. A failed ffmpeg run is not
    // reported here; it shows up as a wrong size, which the caller has to check.
    std::string path = DataDir() + "/ycc_" + std::to_string(t) + ".yuv";
    if (ReadFile(path).empty())
        RunCommand("ffmpeg -v error -f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" + std::to_string(kH) +
                   ":rate=1 -vf trim=start_frame=" + std::to_string(t) +
                   " -frames:v 1 -pix_fmt yuvj444p -f rawvideo -y '" + path + "'");
    return ReadFile(path);
}

// JPEG (4:2:0, as the recorder writes them) of YCbCr 4:4:4 planes.
std::vector<uint8_t> EncodeYcc(const std::string& name, const std::vector<uint8_t>& planes)
{
    // Both files are rewritten on every call and stay in DataDir under this name. The delta test
    // later hands the .jpg to ReferenceDecode by its path, so each picture needs a name of its
    // own.
    std::string raw = DataDir() + "/" + name + ".yuv", jpg = DataDir() + "/" + name + ".jpg";
    WriteFile(raw, planes);
    RunCommand("ffmpeg -v error -f rawvideo -pix_fmt yuvj444p -s " + std::to_string(kW) + "x" + std::to_string(kH) +
               " -i '" + raw + "' -c:v mjpeg -q:v 2 -pix_fmt yuvj420p -f image2 -y '" + jpg + "'");
    return ReadFile(jpg);
}

TEST(JpegIrtaWrapper, NeutralDeltaReproducesTheKeyAndARealDeltaGivesTheTarget)
{
    std::vector<uint8_t> a = YccFrame(0), b = YccFrame(3);
    ASSERT_EQ(a.size(), size_t(kW) * kH * 3);
    ASSERT_EQ(b.size(), a.size());
    std::vector<uint8_t> delta(a.size()), neutral(a.size(), 128);
    // A delta sample is 128 plus half of key minus target, so the target is key - 2 * (delta -
    // 128). With key 200 and target 100 the delta is 178, and 200 - 2 * 50 gives 100 again. A
    // difference of 1 halves to 0 and is lost. Differences of -255 to 255 give 1 to 255, so the
    // clamp never alters a value.
    for (size_t i = 0; i < a.size(); ++i)
        delta[i] = static_cast<uint8_t>(std::clamp(128 + (a[i] - b[i]) / 2, 0, 255));
    std::vector<uint8_t> keyJpg = EncodeYcc("irta_key", a), deltaJpg = EncodeYcc("irta_delta", delta),
                         neutralJpg = EncodeYcc("irta_neutral", neutral);

    TIrtaDecoder irta;
    TVideoDataStream s;
    TQelBitmap key(true), out(true);
    Fill(s, keyJpg);
    ASSERT_TRUE(irta.Decode(&s, &key, true));
    ASSERT_EQ(key.width, kW);
    ASSERT_EQ(key.height, kH);
    Fill(s, neutralJpg);
    ASSERT_TRUE(irta.Decode(&s, &out, false));
    // Equality can be exact here: JPEG subtracts 128 before the transform, so a flat picture of
    // 128 has only zero coefficients and loses nothing in quantisation.
    EXPECT_EQ(FromBitmap(out).data, FromBitmap(key).data);

    // The key shows frame 0 as libjpeg-turbo decodes it, and the delta frame 3 as libjpeg-turbo
    // decodes frame 3 coded as a key, within the delta's own loss (doubled by the coding).
    EncodeYcc("irta_target", b);
    Difference dk = Compare(FromBitmap(key), ReferenceDecode(DataDir() + "/irta_key.jpg"));
    Fill(s, deltaJpg);
    ASSERT_TRUE(irta.Decode(&s, &out, false));
    Difference dd = Compare(FromBitmap(out), ReferenceDecode(DataDir() + "/irta_target.jpg"));
    std::printf("key PSNR %.2f dB, delta PSNR %.2f dB\n", dk.psnr, dd.psnr);
    EXPECT_GE(dk.psnr, 38.0);
    // The lower floor allows for the halved delta: a coding error of 1 in it becomes 2 in the
    // picture, which alone costs about 6 dB.
    EXPECT_GE(dd.psnr, 28.0);
    // Deltas never change the reference.
    Fill(s, neutralJpg);
    // Had the real delta replaced the held key, this neutral one would show frame 3 instead of
    // frame 0.
    ASSERT_TRUE(irta.Decode(&s, &out, false));
    EXPECT_EQ(FromBitmap(out).data, FromBitmap(key).data);
}

TEST(JpegIrtaWrapper, DeltaWithoutAKeyOfItsSizeFailsAndLeavesTheBitmap)
{
    TIrtaDecoder irta;
    TVideoDataStream s;
    TQelBitmap out(true);
    // 8 x 8 matches neither JPEG below, so a failed decode that resized the bitmap would be
    // noticed.
    ASSERT_TRUE(out.SetSize(8, 8, false));
    std::vector<uint8_t> small = ReadFile(MakeJpeg("irta_small", 64, 48, "-quality 80 -sample 2x2"));
    Fill(s, small);
    EXPECT_FALSE(irta.Decode(&s, &out, false)) << "no key yet";
    EXPECT_EQ(out.width, 8);
    // The same bytes, still in the stream, now serve as the key; only the last argument tells a
    // key from a delta.
    ASSERT_TRUE(irta.Decode(&s, &out, true));
    std::vector<uint8_t> other = ReadFile(MakeJpeg("irta_other", 80, 48, "-quality 80 -sample 2x2"));
    Fill(s, other);
    EXPECT_FALSE(irta.Decode(&s, &out, false)) << "key of another size";
    Fill(s, small);
    // Succeeds only if the refused 80 x 48 delta left the 64 x 48 key in place.
    EXPECT_TRUE(irta.Decode(&s, &out, false));
    // A new stream: the key picture held is another stream's, so its deltas wait for their own.
    irta.StartAfresh();
    // The bitmap already has the picture's size by now, so its width would prove nothing and the
    // pixels are compared instead.
    const std::vector<uint8_t> before = FromBitmap(out).data;
    EXPECT_FALSE(irta.Decode(&s, &out, false)) << "delta after a restart";
    EXPECT_EQ(FromBitmap(out).data, before);
    ASSERT_TRUE(irta.Decode(&s, &out, true));
    EXPECT_TRUE(irta.Decode(&s, &out, false));
}

TEST(JpegIrtaWrapper, KeysOfOtherSamplingsAreConvertedNotLeftStale)
{
    for (const char* opts : {"-quality 90 -sample 1x1", "-quality 90 -sample 2x1", "-quality 90 -grayscale"}) {
        std::string path = MakeJpeg(std::string("irta_") + (opts[19] == '1' ? "444" : opts[19] == '2' ? "422" : "grey"),
                                    64, 48, opts);
        // Decoder and bitmap are new in each round, so nothing held from the previous key can
        // reach the comparison.
        TIrtaDecoder irta;
        TVideoDataStream s;
        TQelBitmap out(true);
        Fill(s, ReadFile(path));
        ASSERT_TRUE(irta.Decode(&s, &out, true)) << opts;
        Difference d = Compare(FromBitmap(out), ReferenceDecode(path));
        EXPECT_GE(d.psnr, 35.0) << opts;
    }
}

TEST(JpegWrapper, FullSizeGreyAndColourAreBgr)
{
    TJpegDecoder dec;
    TVideoDataStream s;
    TQelBitmap out(true);
    for (const char* name : {"wrap_420", "wrap_grey"}) {
        std::string path = MakeJpeg(name, 227, 149, std::string(name) == "wrap_grey" ? "-grayscale" : "-sample 2x2");
        Fill(s, ReadFile(path));
        ASSERT_TRUE(dec.Decode(&s, &out, 1, nullptr)) << name;
        EXPECT_EQ(out.width, 227);
        EXPECT_EQ(out.height, 149);
        EXPECT_GE(Compare(FromBitmap(out), ReferenceDecode(path)).psnr, 40.0) << name;
    }
}

TEST(JpegWrapper, ScaledOutputMatchesTheReference)
{
    TJpegDecoder dec;
    TVideoDataStream s;
    TQelBitmap out(true);
    // Floors at 1/2, 1/4, 1/8. Luma agrees with the reference (see the decoder's scaled test);
    // subsampled chroma stays at its own resolution divided by the scale and is repeated,
    // where libjpeg-turbo reconstructs it larger and interpolates, hence the lower floors.
    struct Case {
        const char* name;
        const char* opts;
        double floor[3];
    } cases[] = {{"wrap_s420", "-sample 2x2", {27, 21, 18}},
                 {"wrap_s422", "-sample 2x1", {28, 23, 44}},
                 {"wrap_s444", "-sample 1x1", {60, 38, 45}},
                 {"wrap_sgrey", "-grayscale", {60, 42, 60}}};
    for (auto& c : cases) {
        // Blurred: our chroma stays at its own resolution where the reference interpolates it.
        std::string path = MakeJpeg(c.name, 227, 149, c.opts, true);
        // Filled once for three decodes, so Decode has to leave the stream's content usable for
        // the next scale.
        Fill(s, ReadFile(path));
        for (int i = 0; i < 3; ++i) {
            // Gives 2, 4 and 8, in the order of the floors.
            const int scale = 2 << i;
            ASSERT_TRUE(dec.Decode(&s, &out, scale, nullptr)) << c.name << " 1/" << scale;
            Picture ref = ReferenceDecode(path, scale);
            // 227 x 149 does not divide evenly: at 1/2 the width is 113 or 114 depending on the
            // rounding, and either is accepted.
            EXPECT_NEAR(out.width, ref.width, 1);
            EXPECT_NEAR(out.height, ref.height, 1);
            Difference d = Compare(FromBitmap(out), ref);
            std::printf("| %-10s | 1/%d | %3dx%-3d | PSNR %6.2f dB |\n", c.name, scale, out.width, out.height, d.psnr);
            EXPECT_GE(d.psnr, c.floor[i]) << c.name << " 1/" << scale;
        }
    }
}

TEST(JpegWrapper, RefusalsLeaveTheBitmapAlone)
{
    TJpegDecoder dec;
    TVideoDataStream s;
    TQelBitmap out(true);
    ASSERT_TRUE(out.SetSize(5, 5, false));
    Fill(s, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_FALSE(dec.Decode(&s, &out, 1, nullptr));
    EXPECT_EQ(out.width, 5);
    // The JPEG itself is well formed, so the refusal has to come from the default-constructed info
    // passed with it.
    TJpegInfo invalid;
    Fill(s, ReadFile(MakeJpeg("wrap_given", 32, 16, "")));
    EXPECT_FALSE(dec.Decode(&s, &out, 1, &invalid));
    EXPECT_EQ(out.width, 5);
    // A frame header claiming 60000 x 60000 is refused by the picture buffer's size limit.
    std::vector<uint8_t> huge = ReadFile(MakeJpeg("wrap_huge", 16, 16, "-grayscale"));
    for (size_t i = 0; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            // After the FF C0 marker come two length bytes and the precision, then the height at
            // offset 5 and the width at 7, high byte first: 0xEA60 is 60000.
            huge[i + 5] = huge[i + 7] = 0xEA;
            huge[i + 6] = huge[i + 8] = 0x60;
            break;
        }
    Fill(s, huge);
    EXPECT_FALSE(dec.Decode(&s, &out, 1, nullptr));
    TIrtaDecoder irta;
    EXPECT_FALSE(irta.Decode(&s, &out, true));
    // A CMYK picture does not fit a 24-bit bitmap.
    std::string cmyk = DataDir() + "/wrap_cmyk.jpg";
    if (ReadFile(cmyk).empty())
        RunCommand("convert '" + SourcePpm(32, 16) + "' -colorspace CMYK '" + cmyk + "'");
    Fill(s, ReadFile(cmyk));
    EXPECT_FALSE(dec.Decode(&s, &out, 1, nullptr));
}

TEST(JpegWrapper, LosslessPictureBecomesBgr)
{
    std::vector<uint16_t> samples = LosslessSamples(21, 13, 12, 5);
    TJpegDecoder dec;
    TVideoDataStream s;
    TQelBitmap out(true);
    Fill(s, EncodeLossless(samples, 21, 13, 12, 7));
    ASSERT_TRUE(dec.Decode(&s, &out, 1, nullptr));
    // Lossless coding allows an exact check. The 12-bit samples lose their low four bits by
    // truncation, so 2748 becomes 171, not 172, and the same value must appear in all three
    // channels.
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 21; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(out.Row(y)[3 * x + c], samples[static_cast<size_t>(y) * 21 + x] >> 4);
}

} // namespace

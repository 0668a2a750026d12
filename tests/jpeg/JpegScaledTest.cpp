// The scaled decoder against libjpeg-turbo's scaled decode (djpeg -scale 1/s).
//
// At 1/8 each sample is the block's DC level; ours truncates the division where the
// reference rounds, so they differ by at most 1. At 1/4 and 1/2 the reduced transforms are
// our own (the 2 x 2 one uses only the four lowest coefficients), so the planes are held to
// a PSNR floor against the reference instead.
#include "codecs/jpeg/JpegCodes.h"
#include "codecs/jpeg/JpegDecoderScaled.h"
#include "tests/jpeg/JpegMaterial.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace jpegtest;

namespace {

struct Planes {
    int w = 0, h = 0;
    std::vector<uint8_t> p[3];
    int steps[3] = {};
};

int DecodeScaled(const std::vector<uint8_t>& jpg, int scale, Planes& out, int* sampling = nullptr)
{
    CJPEGDecoderScaled d;
    d.SetSource(jpg.data(), static_cast<int>(jpg.size()));
    int w, h, ch, col, samp, prec, ns;
    if (int r = d.ReadHeader(&w, &h, &ch, &col, &samp, &prec, &ns); r != 0)
        return r;
    if (sampling)
        *sampling = samp;
    const int mw = samp == jpeg::JS_444 ? 8 : 16, mh = samp == jpeg::JS_411 ? 16 : 8;
    const int lumaStep = ((w + mw - 1) / mw * mw) / scale;
    const int rows = ((h + mh - 1) / mh * mh) / scale;
    uint8_t* planes[3];
    for (int c = 0; c < 3; ++c) {
        out.steps[c] = c == 0 || samp == jpeg::JS_444 ? lumaStep : lumaStep / 2;
        out.p[c].assign(static_cast<size_t>(out.steps[c]) * rows, 0);
        planes[c] = out.p[c].data();
    }
    out.w = w;
    out.h = h;
    d.SetDestination(planes, out.steps, scale);
    return d.ReadData();
}

struct Stats {
    int maxAbs = 0;
    double psnr = 99;
};

Stats CompareLuma(const Planes& ours, const Picture& ref)
{
    Stats s;
    double sse = 0;
    int64_t n = 0;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            int e = std::abs(ours.p[0][static_cast<size_t>(y) * ours.steps[0] + x] - ref.at(x, y, 0));
            s.maxAbs = std::max(s.maxAbs, e);
            sse += double(e) * e;
            ++n;
        }
    if (sse > 0)
        s.psnr = 10 * std::log10(255.0 * 255.0 * double(n) / sse);
    return s;
}

struct ScaleCase {
    int scale;
    int maxAbs;     // bound on every sample, or -1 for none
    double psnr;    // floor
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << "1/" << c.scale; }

class JpegScaledGrey : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(JpegScaledGrey, MatchesLibjpegTurbo)
{
    const ScaleCase c = GetParam();
    // The coarse picture carries 16-bit quantisation tables.
    const char* const pictures[][2] = {{"scaled_grey", "-quality 85 -grayscale"},
                                       {"scaled_grey_restart", "-quality 85 -grayscale -restart 2B"},
                                       {"scaled_grey_q2", "-quality 2 -grayscale"}};
    for (const auto& [name, opts] : pictures) {
        std::string path = MakeJpeg(name, 227, 149, opts);
        Picture ref = ReferenceDecode(path, c.scale);
        ASSERT_GT(ref.width, 0);
        Planes ours;
        ASSERT_EQ(DecodeScaled(ReadFile(path), c.scale, ours), 0);
        Stats s = CompareLuma(ours, ref);
        std::printf("| %-20s | 1/%d | max %3d | PSNR %6.2f dB |\n", name, c.scale, s.maxAbs, s.psnr);
        if (c.maxAbs >= 0) {
            EXPECT_LE(s.maxAbs, c.maxAbs);
        }
        EXPECT_GE(s.psnr, c.psnr);
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, JpegScaledGrey,
                         ::testing::Values(ScaleCase{1, 1, 50.0}, ScaleCase{2, -1, 40.0}, ScaleCase{4, -1, 36.0},
                                           ScaleCase{8, 1, 48.0}),
                         [](const auto& info) { return "scale" + std::to_string(info.param.scale); });

TEST(JpegScaled, EighthOfA420PictureIsTheDcLevelOfEachBlock)
{
    std::string path = MakeJpeg("scaled_420_640", 640, 480, "-quality 85 -sample 2x2");
    Planes eighth;
    int sampling = -1;
    ASSERT_EQ(DecodeScaled(ReadFile(path), 8, eighth, &sampling), 0);
    EXPECT_EQ(sampling, jpeg::JS_411);
    EXPECT_EQ(eighth.steps[0], 80);
    EXPECT_EQ(eighth.steps[1], 40);
    // The full-size decode averaged over each 8 x 8 block lands within a few levels of it.
    Planes full;
    ASSERT_EQ(DecodeScaled(ReadFile(path), 1, full), 0);
    int worst = 0;
    for (int by = 0; by < 60; ++by)
        for (int bx = 0; bx < 80; ++bx) {
            int sum = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    sum += full.p[0][static_cast<size_t>(8 * by + y) * full.steps[0] + 8 * bx + x];
            worst = std::max(worst, std::abs(sum / 64 - eighth.p[0][static_cast<size_t>(by) * 80 + bx]));
        }
    EXPECT_LE(worst, 3);
}

TEST(JpegScaled, RestartMarkersDoNotChangeTheResult)
{
    std::vector<uint8_t> a = ReadFile(MakeJpeg("scaled_norst", 227, 149, "-quality 85 -sample 2x2"));
    std::vector<uint8_t> b = ReadFile(MakeJpeg("scaled_rst", 227, 149, "-quality 85 -sample 2x2 -restart 1B"));
    for (int s : {1, 2, 4, 8}) {
        Planes pa, pb;
        ASSERT_EQ(DecodeScaled(a, s, pa), 0);
        ASSERT_EQ(DecodeScaled(b, s, pb), 0);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(pa.p[c], pb.p[c]) << "scale " << s << " plane " << c;
    }
}

TEST(JpegScaled, ProgressiveLosslessFourComponentsAndOneComponent2x2AreRefused)
{
    Planes p;
    // Only three planes exist: a CMYK picture is refused at the header.
    std::string cmyk = DataDir() + "/scaled_cmyk.jpg";
    if (ReadFile(cmyk).empty())
        RunCommand("convert '" + SourcePpm(32, 16) + "' -colorspace CMYK '" + cmyk + "'");
    EXPECT_EQ(DecodeScaled(ReadFile(cmyk), 2, p), jpeg::JPEG_NOT_SUPPORTED);
    EXPECT_EQ(DecodeScaled(ReadFile(MakeJpeg("scaled_prog", 64, 48, "-progressive")), 2, p), jpeg::JPEG_NOT_SUPPORTED);
    std::vector<uint16_t> s = LosslessSamples(16, 8, 8, 1);
    std::vector<uint8_t> lossless = EncodeLossless(s, 16, 8, 8, 1);
    EXPECT_EQ(DecodeScaled(lossless, 2, p), jpeg::JPEG_NOT_SUPPORTED);
    {
        // Already the header refuses it, with no outputs.
        CJPEGDecoderScaled d;
        d.SetSource(lossless.data(), static_cast<int>(lossless.size()));
        int w = -1, h, ch, col, samp, prec, ns;
        EXPECT_EQ(d.ReadHeader(&w, &h, &ch, &col, &samp, &prec, &ns), jpeg::JPEG_NOT_SUPPORTED);
        EXPECT_EQ(w, -1);
    }
    // A grey picture whose one component claims 2 x 2.
    std::vector<uint8_t> g = ReadFile(MakeJpeg("scaled_grey_small", 16, 16, "-grayscale"));
    for (size_t i = 0; i + 11 < g.size(); ++i)
        if (g[i] == 0xFF && g[i + 1] == 0xC0) {
            g[i + 11] = 0x22;
            break;
        }
    EXPECT_EQ(DecodeScaled(g, 2, p), jpeg::JPEG_BAD_SAMPLING);
}

} // namespace

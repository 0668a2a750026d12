// Auxiliary (alpha) pictures through lumo-h264dec --alpha. The material: an x264 stream for the
// primary pictures and a monochrome one of the same size and picture structure whose slices
// become the auxiliary slices (type 19) of the same pictures. The expected alpha planes are
// ffmpeg's decode of the monochrome stream on its own; the expected primary pictures are ffmpeg's
// decode of the combined stream (ffmpeg passes auxiliary pictures over). Both at 1, 2, 4 and 8
// threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/h264/support/H264AuxiliaryStream.h"
#include "tests/h264/support/H264Damage.h"
#include "tests/h264/support/H264FieldStreams.h"
#include "tests/h264/support/H264Material.h"

namespace {

using h264_test::Bytes;

// Same GOP in both streams, so that the alpha slices' headers name the primary pictures.
const std::string kGop = "keyint=12:min-keyint=12:scenecut=0:b-adapt=0:bframes=2:weightp=0:ref=3";

struct AuxCase {
    const char* name;
    int width, height, frames;
    std::string primaryOptions;
    std::string alphaOptions;
    int depthMinus8;           // of the alpha pictures
    const char* primaryFormat; // ffmpeg's names of the raw formats
    const char* alphaFormat;
};

void PrintTo(const AuxCase& c, std::ostream* os) { *os << c.name; }

struct AuxMaterial {
    std::string primary, alpha, combined;
};

Bytes ParameterSetUnit(const Bytes& stream, int type)
{
    for (const auto& unit : h264_test::SplitUnits(stream))
        if ((unit[0] & 31) == type)
            return unit;
    return {};
}

// The two streams, and the combined one under `tag` built by `combine`.
AuxMaterial Make(const AuxCase& c, const std::string& tag,
                 const std::function<Bytes(const Bytes&, const Bytes&)>& combine)
{
    AuxMaterial m;
    m.primary = h264_test::MakeX264Stream(std::string(c.name) + "_primary", c.width, c.height, c.frames,
                                          c.primaryOptions);
    m.alpha = h264_test::MakeX264Stream(std::string(c.name) + "_alpha", c.width, c.height, c.frames, c.alphaOptions,
                                        "hue=H=t");
    if (m.primary.empty() || m.alpha.empty())
        return {};
    const Bytes primary = lumo_test::ReadFile(m.primary);
    const Bytes alpha = lumo_test::ReadFile(m.alpha);
    // Auxiliary slices use the primary picture's parameter sets: the monochrome stream is only
    // good material when its picture parameter set is the same.
    if (ParameterSetUnit(primary, 8) != ParameterSetUnit(alpha, 8))
        return {};
    const Bytes combined = combine(primary, alpha);
    m.combined = h264_test::Dir() + "/" + tag + ".264";
    if (combined.empty() || !h264_test::WriteFile(m.combined, combined))
        return {};
    return m;
}

struct AlphaRun {
    h264_test::RunnerResult result;
    Bytes alpha;
};

AlphaRun RunWithAlpha(const std::string& stream, int threads)
{
    const std::string alphaPath = stream + ".alpha." + std::to_string(threads);
    std::remove(alphaPath.c_str());
    AlphaRun run;
    run.result = h264_test::RunDecoder(stream, "--threads " + std::to_string(threads) + " --alpha " + alphaPath);
    run.alpha = lumo_test::ReadFile(alphaPath);
    return run;
}

// lumo-h264dec --alpha at 1, 2, 4 and 8 threads gives the expected pictures and alpha planes.
void ExpectAtEveryThreadCount(const std::string& combined, const Bytes& expectedPictures, size_t pictureBytes,
                              const Bytes& expectedAlpha, size_t alphaBytes)
{
    for (int threads : {1, 2, 4, 8}) {
        const AlphaRun run = RunWithAlpha(combined, threads);
        ASSERT_TRUE(run.result.exited) << threads << " threads";
        EXPECT_EQ(run.result.exitCode, 0) << threads << " threads";
        EXPECT_EQ(h264_test::FirstDifferentPicture(run.result.output, expectedPictures, pictureBytes), -1)
            << threads << " threads";
        EXPECT_EQ(h264_test::FirstDifferentPicture(run.alpha, expectedAlpha, alphaBytes), -1) << threads << " threads";
    }
}

class H264Auxiliary : public ::testing::TestWithParam<AuxCase> {};

TEST_P(H264Auxiliary, AlphaPlanesAndPrimaryPicturesMatchFfmpegAtEveryThreadCount)
{
    const AuxCase& c = GetParam();
    const AuxMaterial m = Make(c, c.name, [&c](const Bytes& primary, const Bytes& alpha) {
        return h264_test::WithAuxiliaryPictures(primary, alpha, h264_test::SpsExtension({.depthMinus8 = c.depthMinus8}));
    });
    ASSERT_FALSE(m.combined.empty()) << "no material for " << c.name;
    const Bytes expectedPictures = h264_test::FfmpegRaw(m.combined, c.primaryFormat);
    const Bytes expectedAlpha = h264_test::FfmpegRaw(m.alpha, c.alphaFormat);
    ASSERT_EQ(expectedPictures.size(), h264_test::PictureBytes(c.width, c.height, c.primaryFormat) * c.frames);
    ASSERT_EQ(expectedAlpha.size(), h264_test::PictureBytes(c.width, c.height, c.alphaFormat) * c.frames);
    ASSERT_EQ(expectedPictures, h264_test::FfmpegRaw(m.primary, c.primaryFormat));
    ExpectAtEveryThreadCount(m.combined, expectedPictures, h264_test::PictureBytes(c.width, c.height, c.primaryFormat),
                             expectedAlpha, h264_test::PictureBytes(c.width, c.height, c.alphaFormat));
}

const AuxCase kCases[] = {
    {"aux_high_cabac", 176, 144, 14, "-pix_fmt yuv420p -profile:v high -x264-params " + kGop,
     "-pix_fmt gray -profile:v high -x264-params " + kGop, 0, "yuv420p", "gray"},
    {"aux_main_cavlc", 176, 144, 14, "-pix_fmt yuv420p -profile:v main -x264-params " + kGop + ":cabac=0",
     "-pix_fmt gray -profile:v high -x264-params " + kGop + ":cabac=0:8x8dct=0", 0, "yuv420p", "gray"},
    {"aux_10bit", 176, 144, 14, "-pix_fmt yuv420p10le -profile:v high10 -x264-params " + kGop,
     "-pix_fmt gray10le -x264-params " + kGop, 2, "yuv420p10le", "gray10le"},
    // An alpha plane deeper than its picture.
    {"aux_8bit_picture_10bit_alpha", 176, 144, 14, "-pix_fmt yuv420p -profile:v high -x264-params " + kGop,
     "-pix_fmt gray10le -x264-params " + kGop, 2, "yuv420p", "gray10le"},
    {"aux_mbaff", 352, 288, 16, "-pix_fmt yuv420p -x264-params " + kGop + ":interlaced=1:tff=1",
     "-pix_fmt gray -x264-params " + kGop + ":interlaced=1:tff=1", 0, "yuv420p", "gray"},
    // Several slices per picture, and a cropped picture (120 rows of 128 coded).
    {"aux_slices_cropped", 352, 120, 16, "-pix_fmt yuv420p -x264-params " + kGop + ":slices=3",
     "-pix_fmt gray -x264-params " + kGop + ":slices=3", 0, "yuv420p", "gray"},
};

INSTANTIATE_TEST_SUITE_P(Streams, H264Auxiliary, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AuxCase>& i) { return std::string(i.param.name); });

// Field pairs and frames of an interlaced stream (no encoder here writes field pictures): each
// alpha field follows its primary field. The alpha pictures have other macroblocks than their
// primary pictures, so that predicting from the wrong pictures shows.
TEST(H264AuxiliaryFields, FieldPairsAndFramesMatchFfmpegAtEveryThreadCount)
{
    namespace fields = h264_test::fields;
    const std::vector<fields::Picture> pictures = fields::MixedPictures();
    std::vector<fields::Picture> alphaPictures = pictures;
    for (fields::Picture& p : alphaPictures)
        std::rotate(p.pattern.begin(), p.pattern.begin() + 1, p.pattern.end());
    fields::StreamOptions monochrome;
    monochrome.monochrome = true;
    const Bytes alpha = fields::BuildStream(alphaPictures, monochrome);
    const std::string alphaPath = h264_test::Dir() + "/aux_fields_mixed_alpha.264";
    const std::string combined = h264_test::Dir() + "/aux_fields_mixed.264";
    ASSERT_TRUE(h264_test::WriteFile(alphaPath, alpha));
    ASSERT_TRUE(h264_test::WriteFile(
        combined, h264_test::WithAuxiliaryPictures(fields::BuildStream(pictures, {}), alpha, h264_test::SpsExtension({}))));
    const size_t pictureBytes = h264_test::PictureBytes(fields::kWidth, fields::kHeight, "yuv420p");
    const size_t alphaBytes = h264_test::PictureBytes(fields::kWidth, fields::kHeight, "gray");
    const Bytes expectedPictures = h264_test::FfmpegRaw(combined, "yuv420p");
    // The luma planes of ffmpeg's own 4:2:0 output: its grey output would change the sample range
    // of a stream that does not signal one.
    const Bytes alphaDecode = h264_test::FfmpegRaw(alphaPath, "yuv420p");
    ASSERT_EQ(expectedPictures.size(), pictureBytes * pictures.size());
    ASSERT_EQ(alphaDecode.size(), pictureBytes * pictures.size());
    Bytes expectedAlpha;
    for (size_t i = 0; i < pictures.size(); ++i)
        expectedAlpha.insert(expectedAlpha.end(), alphaDecode.begin() + static_cast<long>(i * pictureBytes),
                             alphaDecode.begin() + static_cast<long>(i * pictureBytes + alphaBytes));
    ExpectAtEveryThreadCount(combined, expectedPictures, pictureBytes, expectedAlpha, alphaBytes);
}

// Auxiliary slices the decoder must pass over: the primary pictures are ffmpeg's, no alpha plane
// is given out.
struct RefusedCase {
    const char* name;
    std::function<Bytes(const Bytes&, const Bytes&)> combine;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class H264AuxiliaryRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(H264AuxiliaryRefused, PrimaryPicturesMatchFfmpegWithoutAlpha)
{
    const RefusedCase& r = GetParam();
    const AuxCase& c = kCases[0];
    const AuxMaterial m = Make(c, r.name, r.combine);
    ASSERT_FALSE(m.combined.empty()) << "no material for " << r.name;
    const Bytes expectedPictures = h264_test::FfmpegRaw(m.combined, c.primaryFormat);
    ASSERT_EQ(expectedPictures.size(), h264_test::PictureBytes(c.width, c.height, c.primaryFormat) * c.frames);
    for (int threads : {1, 4}) {
        const AlphaRun run = RunWithAlpha(m.combined, threads);
        ASSERT_TRUE(run.result.exited) << threads << " threads";
        EXPECT_EQ(run.result.exitCode, 0) << threads << " threads";
        EXPECT_EQ(run.result.output, expectedPictures) << threads << " threads";
        EXPECT_TRUE(run.alpha.empty()) << threads << " threads";
    }
}

const RefusedCase kRefused[] = {
    {"aux_without_extension",
     [](const Bytes& p, const Bytes& a) { return h264_test::WithAuxiliaryPictures(p, a, {}); }},
    {"aux_extension_declares_none",
     [](const Bytes& p, const Bytes& a) {
         return h264_test::WithAuxiliaryPictures(p, a, h264_test::SpsExtension({.auxFormatIdc = 0}));
     }},
    {"aux_extension_of_another_sps",
     [](const Bytes& p, const Bytes& a) {
         return h264_test::WithAuxiliaryPictures(p, a, h264_test::SpsExtension({.spsId = 1}));
     }},
    // Each alpha picture ahead of its primary picture belongs to no primary picture being received.
    {"aux_ahead_of_primary",
     [](const Bytes& p, const Bytes& a) {
         return h264_test::WithAuxiliaryPictures(p, a, h264_test::SpsExtension({}), true);
     }},
};

INSTANTIATE_TEST_SUITE_P(Streams, H264AuxiliaryRefused, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.name); });

// Without its primary picture's slices, an alpha picture is passed over; the stream decodes on the
// same way at every thread count, with an alpha plane for each picture that comes out.
TEST(H264AuxiliaryDamaged, LostPrimaryPictureKeepsTheRestWhole)
{
    const AuxCase& c = kCases[0];
    const AuxMaterial m = Make(c, "aux_primary_lost", [](const Bytes& p, const Bytes& a) {
        Bytes combined = h264_test::WithAuxiliaryPictures(p, a, h264_test::SpsExtension({}));
        // Drop the primary slices of the fifth picture in decoding order.
        Bytes out;
        int picture = 0;
        for (const auto& unit : h264_test::SplitUnits(combined)) {
            if (h264_test::IsSliceUnit(unit) && h264_test::BeginsPicture(unit))
                ++picture;
            if (h264_test::IsSliceUnit(unit) && picture == 5)
                continue;
            out.insert(out.end(), {0, 0, 0, 1});
            out.insert(out.end(), unit.begin(), unit.end());
        }
        return out;
    });
    ASSERT_FALSE(m.combined.empty());
    const size_t pictureBytes = h264_test::PictureBytes(c.width, c.height, c.primaryFormat);
    const size_t alphaBytes = h264_test::PictureBytes(c.width, c.height, c.alphaFormat);
    const AlphaRun first = RunWithAlpha(m.combined, 1);
    ASSERT_TRUE(first.result.exited);
    EXPECT_EQ(first.result.exitCode, 0);
    // The lost picture does not come out; every other one comes with its alpha plane.
    EXPECT_EQ(first.result.output.size(), pictureBytes * (c.frames - 1));
    EXPECT_EQ(first.alpha.size(), alphaBytes * (c.frames - 1));
    for (int threads : {2, 4, 8}) {
        const AlphaRun run = RunWithAlpha(m.combined, threads);
        ASSERT_TRUE(run.result.exited) << threads << " threads";
        EXPECT_EQ(run.result.exitCode, 0) << threads << " threads";
        EXPECT_EQ(run.result.output, first.result.output) << threads << " threads";
        EXPECT_EQ(run.alpha, first.alpha) << threads << " threads";
    }
}

// Damaged streams with auxiliary pictures end by themselves, on one thread and on four.
TEST(H264AuxiliaryDamaged, DamagedStreamsNeverCrash)
{
    const AuxCase& c = kCases[0];
    const AuxMaterial m = Make(c, "aux_damage_source", [](const Bytes& p, const Bytes& a) {
        return h264_test::WithAuxiliaryPictures(p, a, h264_test::SpsExtension({}));
    });
    ASSERT_FALSE(m.combined.empty());
    const Bytes good = lumo_test::ReadFile(m.combined);
    auto variants = h264_test::Variants("aux", good);
    variants.emplace_back("aux_noext", h264_test::WithoutNalType(good, 13));
    for (const auto& [name, bytes] : variants) {
        h264_test::ExpectNoCrash(name, bytes);
        const AlphaRun run = RunWithAlpha(h264_test::Dir() + "/damaged_" + name + ".264", 4);
        EXPECT_TRUE(run.result.exited) << name << " did not end by itself on four threads";
        EXPECT_TRUE(run.result.exitCode == 0 || run.result.exitCode == 1) << name << " exit " << run.result.exitCode;
    }
}

} // namespace

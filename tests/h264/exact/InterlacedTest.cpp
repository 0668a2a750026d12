// Hand-built interlaced streams (no encoder here writes field pictures): field pairs, top or
// bottom first, beside frame pictures, with I_PCM macroblocks and P and B macroblocks of every
// prediction shape carrying motion vectors and no residual. Each stream is checked against
// ffmpeg's decode of the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tests/h264/support/H264FieldCheck.h"
#include "tests/h264/support/H264FieldStreams.h"
#include "tests/h264/support/H264Material.h"

namespace {

using namespace h264_test::fields;

struct InterlacedCase {
    const char* name;
    StreamOptions options;
};

class H264Interlaced : public ::testing::TestWithParam<InterlacedCase> {};

TEST_P(H264Interlaced, FieldAndFramePicturesMatchFfmpeg)
{
    ExpectSameAsFfmpeg(std::string("interlaced_") + GetParam().name, MixedPictures(), GetParam().options);
}

INSTANTIATE_TEST_SUITE_P(
    Prediction, H264Interlaced,
    ::testing::Values(InterlacedCase{"spatial", {true, 0, false}}, InterlacedCase{"temporal", {false, 0, false}},
                      InterlacedCase{"implicit", {false, 2, false}}, InterlacedCase{"implicit_spatial", {true, 2, false}},
                      InterlacedCase{"explicit", {true, 1, true}}, InterlacedCase{"explicit_temporal", {false, 1, true}},
                      // weighted_bipred_idc 3 (reserved): no weight table, bi-predictions averaged.
                      InterlacedCase{"bipred_idc3", {true, 3, false}},
                      InterlacedCase{"bipred_idc3_temporal_weighted_p", {false, 3, true}},
                      InterlacedCase{"spatial_unfiltered", {true, 0, false, 1}},
                      // Not with implicit weights: where they are negative (-32 and 96 here) ffmpeg 5.1 writes
                      // zero samples at 10 bits, unlike its own 8-bit result for the same blocks.
                      InterlacedCase{"high10_temporal", {false, 0, false, 0, 4, 10}},
                      InterlacedCase{"high10_explicit", {true, 1, true, 0, 4, 10}}),
    [](const ::testing::TestParamInfo<InterlacedCase>& info) { return std::string(info.param.name); });

// A frame whose co-located field pair lies as far before it in order as after it (fields 10 and
// 14, frame 12) takes the bottom field. One reference frame: the lists hold the pair alone.
TEST(H264InterlacedColocated, EquidistantFieldPairGivesTheBottomField)
{
    for (const bool spatial : {true, false}) {
        std::vector<Picture> pictures = {
            {Structure::TopFirst, 7, 0, 3, 0, {0, 0}, {0, 0}, "", true},
            {Structure::TopFirst, 5, 1, 2, 10, {2, 1}, {0, 0}, "0hv8IS"},
            {Structure::Frame, 6, 2, 0, 12, {1, 0}, {1, 0}, "DS8D"},
        };
        pictures[1].bottomPocDelta = 4;
        StreamOptions options;
        options.directSpatial = spatial;
        options.numRefFrames = 1;
        ExpectSameAsFfmpeg(spatial ? "interlaced_tie_spatial" : "interlaced_tie_temporal", pictures, options);
    }
}

// CAVLC residual in field pictures: one coefficient per block, placed by the field scan, in intra,
// P and B fields and in a frame picture between them (zig-zag scan there).
TEST(H264InterlacedResidual, FieldScanMatchesFfmpeg)
{
    const std::vector<Picture> pictures = {
        {Structure::TopFirst, 7, 0, 3, 0, {0, 0}, {0, 0}, "aai", true},
        {Structure::BottomFirst, 5, 1, 2, 12, {2, 3}, {0, 0}, "0a8S0ahv"},
        {Structure::Frame, 5, 2, 2, 24, {2, 0}, {0, 0}, "a0Sa8h"},
        {Structure::TopFirst, 6, 3, 0, 6, {4, 4}, {4, 4}, "DSa01a28hv"},
    };
    ExpectSameAsFfmpeg("interlaced_field_scan", pictures, {});
}

// A field pair turned long-term (both fields, by the next pair's first field) in the field lists of
// P and B pairs and in a B frame's lists: long-term fields follow the short-term ones,
// alternating by parity of their own; temporal direct and implicit weights treat them as
// long-term.
TEST(H264InterlacedLongTerm, LongTermFieldPairMatchesFfmpeg)
{
    for (const bool spatial : {true, false}) {
        std::vector<Picture> pictures = {
            {Structure::TopFirst, 7, 0, 3, 0, {0, 0}, {0, 0}, "IiIIiIIi", true},
            {Structure::TopFirst, 5, 1, 2, 16, {2, 3}, {0, 0}, "0I8Si0hv"},
            {Structure::BottomFirst, 5, 2, 2, 8, {4, 5}, {0, 0}, "8v0iSh0I"},
            {Structure::TopFirst, 6, 3, 0, 4, {6, 6}, {6, 6}, "DS012I8hvSi"},
            {Structure::Frame, 6, 3, 0, 12, {3, 0}, {3, 0}, "D8S2h1vi0"},
        };
        // Bottom field (PicNum 5): long-term frame indices up to 0; the previous pair's bottom
        // (PicNum 3) and top (PicNum 2) fields become long-term frame 0.
        pictures[2].mmco[0] = {{4, 1, 0}, {3, 1, 0}, {3, 2, 0}};
        StreamOptions options;
        options.directSpatial = spatial;
        options.weightedBipredIdc = 2;
        ExpectSameAsFfmpeg(spatial ? "interlaced_long_term_spatial" : "interlaced_long_term_temporal", pictures, options);
    }
}

// Several slices per field, each with its own deblocking control (offsets, idc 2 at slice
// edges, QP): bottom-first pairs deblock every macroblock with its own field's slice.
TEST(H264InterlacedSlices, SlicedFieldPairsMatchFfmpeg)
{
    ExpectSameAsFfmpeg("interlaced_slices", SlicedFieldPairs(), {});
}

// A pair whose second field is missing, cut short, damaged or of the first field's parity is concealed
// and output (ffmpeg drops a lone field's picture, so only the pictures around the damage are
// compared); a field of the next frame never becomes the missing second field. CAVLC and CABAC.
TEST(H264InterlacedDamage, MissingOrCutSecondFieldsAreConcealedAndOutput)
{
    using Second = Picture::Second;
    for (const bool cabac : {false, true})
    for (const Second second : {Second::Missing, Second::Cut, Second::Flipped, Second::SameParity}) {
        std::vector<Picture> pictures = {
            {Structure::TopFirst, 7, 0, 3, 0, {0, 0}, {0, 0}, "", true},
            {Structure::BottomFirst, 5, 1, 2, 8, {2, 3}, {0, 0}, "0hI8vS0"},
            {Structure::TopFirst, 5, 2, 2, 16, {4, 5}, {0, 0}, "v08S0Ih"},
            {Structure::TopFirst, 7, 3, 2, 24, {0, 0}, {0, 0}, ""},
        };
        pictures[1].second = second;
        const std::string name = std::string(second == Second::Missing ? "interlaced_missing_field"
                                             : second == Second::Cut   ? "interlaced_cut_field"
                                             : second == Second::Flipped ? "interlaced_flipped_field"
                                                                       : "interlaced_repeated_parity") +
                                 (cabac ? "_cabac" : "");
        const std::string path = h264_test::Dir() + "/" + name + ".264";
        StreamOptions options;
        options.cabac = cabac;
        ASSERT_TRUE(h264_test::WriteFile(path, BuildStream(pictures, options)));
        std::remove((path + ".ref.yuv420p.yuv").c_str());
        const std::vector<uint8_t> reference = h264_test::FfmpegRaw(path);
        const size_t pictureBytes = kWidth * kHeight * 3 / 2;
        ASSERT_GE(reference.size(), 2 * pictureBytes) << name;
        const h264_test::RunnerResult run = h264_test::RunDecoder(path);
        ASSERT_TRUE(run.exited) << name;
        EXPECT_EQ(run.exitCode, 0) << name;
        // Two fields of one parity make two pictures, each missing a field.
        const size_t count = pictures.size() + (second == Second::SameParity ? 1 : 0);
        ASSERT_EQ(run.output.size(), pictureBytes * count) << name;
        auto picture = [&](const std::vector<uint8_t>& v, size_t i) {
            return std::vector<uint8_t>(v.begin() + i * pictureBytes, v.begin() + (i + 1) * pictureBytes);
        };
        EXPECT_EQ(picture(run.output, 0), picture(reference, 0)) << name;
        EXPECT_EQ(picture(run.output, count - 1), picture(reference, reference.size() / pictureBytes - 1)) << name;
    }
}

// A stream that ends after the first field of a pair outputs that pair too, its decoded field
// as ffmpeg decodes it in the stream with the whole pair.
TEST(H264InterlacedDamage, StreamEndingAfterAFirstFieldOutputsThePair)
{
    for (const bool cabac : {false, true}) {
        StreamOptions options;
        options.cabac = cabac;
        const std::string suffix = cabac ? "_cabac.264" : ".264";
        std::vector<Picture> pictures = {
            {Structure::TopFirst, 7, 0, 3, 0, {0, 0}, {0, 0}, "", true},
            {Structure::BottomFirst, 5, 1, 2, 8, {2, 3}, {0, 0}, "0hI8vS0i"},
        };
        const std::string whole = h264_test::Dir() + "/interlaced_last_pair_whole" + suffix;
        ASSERT_TRUE(h264_test::WriteFile(whole, BuildStream(pictures, options)));
        std::remove((whole + ".ref.yuv420p.yuv").c_str());
        const std::vector<uint8_t> reference = h264_test::FfmpegRaw(whole);
        const size_t pictureBytes = kWidth * kHeight * 3 / 2;
        ASSERT_EQ(reference.size(), 2 * pictureBytes);
        pictures[1].second = Picture::Second::Missing;
        const std::string path = h264_test::Dir() + "/interlaced_last_field_alone" + suffix;
        ASSERT_TRUE(h264_test::WriteFile(path, BuildStream(pictures, options)));
        const h264_test::RunnerResult run = h264_test::RunDecoder(path);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0);
        ASSERT_EQ(run.output.size(), 2 * pictureBytes);
        EXPECT_TRUE(std::equal(reference.begin(), reference.begin() + pictureBytes, run.output.begin()));
        // The bottom rows of every plane of the second picture.
        for (const auto& [offset, width, height] : {std::array<size_t, 3>{0, kWidth, kHeight},
                                                    std::array<size_t, 3>{kWidth * kHeight, kWidth / 2, kHeight / 2},
                                                    std::array<size_t, 3>{kWidth * kHeight * 5 / 4, kWidth / 2, kHeight / 2}}) {
            for (size_t y = 1; y < height; y += 2) {
                const size_t at = pictureBytes + offset + y * width;
                EXPECT_TRUE(std::equal(reference.begin() + at, reference.begin() + at + width, run.output.begin() + at))
                    << "plane at " << offset << " row " << y;
            }
        }
    }
}

} // namespace

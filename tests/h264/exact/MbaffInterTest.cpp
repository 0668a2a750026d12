// MBAFF frames with P and B pictures from x264 (--tff / --bff): field and frame macroblock pairs
// side by side predict from each other's vectors, from fields or frames of the references, and
// take their direct motion from field or frame co-located pairs. lumo-h264dec must give ffmpeg's
// pictures byte for byte at any thread count. The pattern is interlaced from two instants per
// frame, so moving parts are coded as field pairs beside still frame pairs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/h264/support/H264ExactCase.h"
#include "tests/h264/support/H264FieldCheck.h"

namespace {

using h264_test::ExactCase;

constexpr const char* kTop = h264_test::kWeaveTopFirst;
constexpr const char* kBottom = h264_test::kWeaveBottomFirst;

const std::string kOptions[] = {
    // Without the loop filter, the prediction alone decides the pictures. P: vectors predicted
    // across field and frame pairs, P_Skip, field references of either parity, every partition.
    "-profile:v main -bf 0 -x264-params interlaced=1:tff=1:cabac=0:ref=3:partitions=all:no-deblock=1",
    "-profile:v high -bf 0 -x264-params interlaced=1:bff=1:ref=2:no-deblock=1",
    // B: spatial and temporal direct over field and frame co-located pairs, implicit weights of
    // field macroblocks (x264's default weightb) or none, pyramids, slices.
    "-profile:v high -bf 3 -x264-params interlaced=1:tff=1:b-pyramid=normal:direct=spatial:ref=3:no-deblock=1",
    "-profile:v main -bf 3 -x264-params interlaced=1:tff=1:cabac=0:b-pyramid=normal:direct=temporal:ref=3:no-deblock=1",
    "-profile:v main -bf 2 -x264-params interlaced=1:bff=1:direct=temporal:weightb=0:no-deblock=1",
    "-profile:v high -bf 2 -x264-params interlaced=1:tff=1:cabac=0:direct=spatial:weightb=0:partitions=all:no-deblock=1",
    "-profile:v high -bf 2 -x264-params interlaced=1:tff=1:slices=4:direct=auto:no-deblock=1",
    "-profile:v high -bf 2 -x264-params interlaced=1:tff=1:ref=3:no-deblock=1",
    // The same body over 16-bit samples and 4:2:2 chroma (no chroma field offset there).
    "-profile:v high10 -pix_fmt yuv420p10le -bf 2 -x264-params interlaced=1:tff=1:no-deblock=1",
    "-profile:v high422 -pix_fmt yuv422p -bf 2 -x264-params interlaced=1:bff=1:no-deblock=1",
    // With the loop filter across mixed field and frame edges of predicted pictures (more in
    // MbaffTest.cpp): P pictures alone, and loop filter offsets.
    "-profile:v main -bf 0 -x264-params interlaced=1:tff=1:cabac=0:ref=2:qp=30",
    "-profile:v high -bf 3 -x264-params interlaced=1:bff=1:b-pyramid=normal:direct=temporal:ref=3:qp=34:deblock=-2,3",
    // Cut into slices of a macroblock pair, or of three: each B slice takes the lists, implicit
    // weights and direct scales of field macroblocks of the slice before it, or builds its own.
    "-profile:v high -bf 3 -x264-params interlaced=1:tff=1:slice-max-mbs=2:b-pyramid=normal:direct=temporal:ref=3",
    "-profile:v main -bf 2 -x264-params interlaced=1:bff=1:cabac=0:slice-max-mbs=6:direct=spatial:ref=2:qp=30",
};

const ExactCase kCases[] = {
    {"mbaff_p_cavlc_main_tff", 720, 576, 6, kOptions[0].c_str(), "yuv420p", kTop},
    {"mbaff_p_cabac_high_bff", 720, 576, 6, kOptions[1].c_str(), "yuv420p", kBottom},
    {"mbaff_b_cabac_spatial_pyramid", 720, 576, 8, kOptions[2].c_str(), "yuv420p", kTop},
    {"mbaff_b_cavlc_temporal_pyramid", 720, 576, 8, kOptions[3].c_str(), "yuv420p", kTop},
    {"mbaff_b_cabac_temporal_unweighted_bff", 720, 576, 7, kOptions[4].c_str(), "yuv420p", kBottom},
    {"mbaff_b_cavlc_spatial_unweighted_8x8", 720, 576, 7, kOptions[5].c_str(), "yuv420p", kTop},
    {"mbaff_b_slices4", 720, 576, 7, kOptions[6].c_str(), "yuv420p", kTop},
    {"mbaff_b_1080i", 1920, 1080, 4, kOptions[7].c_str(), "yuv420p", kTop},
    {"mbaff_b_10bit", 720, 576, 6, kOptions[8].c_str(), "yuv420p10le", kTop},
    {"mbaff_b_422", 720, 576, 6, kOptions[9].c_str(), "yuv422p", kBottom},
    {"mbaff_p_cavlc_deblocked", 720, 576, 6, kOptions[10].c_str(), "yuv420p", kTop},
    {"mbaff_b_cabac_deblocked_offsets_bff", 720, 576, 8, kOptions[11].c_str(), "yuv420p", kBottom},
    {"mbaff_b_pair_slices_temporal", 352, 288, 10, kOptions[12].c_str(), "yuv420p", kTop},
    {"mbaff_b_tiny_slices_cavlc_bff", 352, 288, 10, kOptions[13].c_str(), "yuv420p", kBottom},
};

// ffprobe reports every picture of the stream as interlaced: x264 wrote MBAFF frames.
bool AllInterlaced(const std::string& stream)
{
    const std::string cmd = "ffprobe -v error -show_entries frame=interlaced_frame -of csv=p=0 " + stream +
                            " | tr -d ', ' | grep -v '^$' | grep -qv '^1$'";
    return std::system(cmd.c_str()) != 0;
}

class H264MbaffInter : public ::testing::TestWithParam<ExactCase> {};

TEST_P(H264MbaffInter, MatchesFfmpeg)
{
    const ExactCase& c = GetParam();
    h264_test::ExpectMatchesFfmpeg(c);
    EXPECT_TRUE(AllInterlaced(h264_test::MakeX264Stream(c.name, c.width, c.height, c.frames, c.options, c.filter)));
}

INSTANTIATE_TEST_SUITE_P(Streams, H264MbaffInter, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExactCase>& info) { return std::string(info.param.name); });

// Hand-built streams (x264 writes no explicit weights in interlaced streams, nor field pictures):
// field pairs of either order and MBAFF frames of random field and frame pairs in one stream, so
// that MBAFF frames take their direct motion from field pairs and field pairs from MBAFF frames;
// P and B macroblocks of every shape with vectors and field references of both parities.
struct MixedCase {
    const char* name;
    bool directSpatial;
    bool weightedPred;
    int weightedBipredIdc;
    int disableDeblocking;
};

void PrintTo(const MixedCase& c, std::ostream* os) { *os << c.name; }

class H264MbaffMixed : public ::testing::TestWithParam<MixedCase> {};

TEST_P(H264MbaffMixed, MatchesFfmpeg)
{
    const MixedCase& c = GetParam();
    h264_test::fields::StreamOptions options;
    options.mbaff = true;
    options.directSpatial = c.directSpatial;
    options.weightedPred = c.weightedPred;
    options.weightedBipredIdc = c.weightedBipredIdc;
    options.disableDeblocking = c.disableDeblocking;
    h264_test::fields::ExpectSameAsFfmpeg(c.name, h264_test::fields::MixedPictures(), options);
}

const MixedCase kMixedCases[] = {
    {"mbaff_mixed_spatial", true, false, 0, 1},
    {"mbaff_mixed_temporal", false, false, 0, 1},
    {"mbaff_mixed_explicit_weights", true, true, 1, 1},
    {"mbaff_mixed_temporal_explicit_weights", false, true, 1, 1},
    {"mbaff_mixed_implicit_weights", false, false, 2, 1},
    {"mbaff_mixed_spatial_implicit_deblocked", true, false, 2, 0},
    // weighted_bipred_idc 3 (reserved): bi-predictions averaged, P pictures weighted.
    {"mbaff_mixed_bipred_idc3_weighted_p", false, true, 3, 0},
};

INSTANTIATE_TEST_SUITE_P(Streams, H264MbaffMixed, ::testing::ValuesIn(kMixedCases),
                         [](const ::testing::TestParamInfo<MixedCase>& info) { return std::string(info.param.name); });

} // namespace

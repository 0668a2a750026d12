// Hand-built CABAC field pictures (no encoder here writes them): P and B field pairs of either
// order beside frame pictures, with skipped, I_PCM, Intra16x16, I_NxN and inter macroblocks of every
// partition shape, reference indices, vector differences, coded block patterns, QP changes and
// residual blocks of every category, for each cabac_init_idc, with and without the 8x8 transform.
// The significance, last and level contexts of field slices differ from those of frames; each
// stream is checked against ffmpeg's decode of the same bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/h264/support/H264Damage.h"
#include "tests/h264/support/H264FieldCheck.h"
#include "tests/h264/support/H264FieldStreams.h"

namespace {

using namespace h264_test::fields;

struct CabacFieldCase {
    const char* name;
    int cabacInitIdc;
    bool transform8x8;
    bool directSpatial;
    int weightedBipredIdc = 0; // 1: explicit weights in P and B slices too
    int bitDepth = 8;
    int slices = 1; // per field or frame, each with its own slice QP
};

class H264CabacField : public ::testing::TestWithParam<CabacFieldCase> {};

// An intra pair, P pairs of either order (the second field predicting also from the first), B
// pairs of either order (one a reference), a B frame over a co-located field pair, a P frame and
// a B pair over that frame. 'a' macroblocks carry Intra16x16 DC and AC blocks, 'n' ones are I_NxN.
std::vector<Picture> CabacPictures(int slices)
{
    std::vector<Picture> pictures = {
        {Structure::TopFirst, 7, 0, 3, 0, {0, 0}, {0, 0}, "IanInaInai", true},
        {Structure::BottomFirst, 5, 1, 2, 12, {2, 3}, {0, 0}, "0I8S0hvana0"},
        {Structure::TopFirst, 5, 2, 2, 24, {4, 5}, {0, 0}, "h88vn0Sa0"},
        {Structure::TopFirst, 6, 3, 0, 4, {4, 4}, {4, 4}, "DS012I8hvSan"},
        {Structure::BottomFirst, 6, 3, 1, 8, {4, 5}, {4, 5}, "2D8vS1h0Ia"},
        {Structure::Frame, 6, 4, 0, 16, {3, 0}, {3, 0}, "D8S2h1va0"},
        {Structure::Frame, 5, 4, 1, 40, {3, 0}, {0, 0}, "0h8vISa0"},
        {Structure::BottomFirst, 6, 5, 0, 32, {8, 8}, {8, 8}, "S8D1vh20a"},
    };
    for (Picture& p : pictures)
        p.slices = slices;
    return pictures;
}

TEST_P(H264CabacField, FieldAndFramePicturesMatchFfmpeg)
{
    const CabacFieldCase& c = GetParam();
    StreamOptions options;
    options.cabac = true;
    options.cabacInitIdc = c.cabacInitIdc;
    options.transform8x8 = c.transform8x8;
    options.directSpatial = c.directSpatial;
    options.weightedBipredIdc = c.weightedBipredIdc;
    options.weightedPred = c.weightedBipredIdc == 1;
    options.bitDepth = c.bitDepth;
    ExpectSameAsFfmpeg(std::string("cabac_field_") + c.name, CabacPictures(c.slices), options);
}

INSTANTIATE_TEST_SUITE_P(
    InitIdc, H264CabacField,
    ::testing::Values(CabacFieldCase{"idc0", 0, false, true}, CabacFieldCase{"idc0_8x8", 0, true, false},
                      CabacFieldCase{"idc1", 1, false, false}, CabacFieldCase{"idc1_8x8", 1, true, true},
                      CabacFieldCase{"idc1_8x8_high10_explicit", 1, true, false, 1, 10, 2},
                      CabacFieldCase{"idc2", 2, false, true},
                      CabacFieldCase{"idc0_8x8_bipred_idc3", 0, true, false, 3},
                      CabacFieldCase{"idc2_8x8", 2, true, true},
                      CabacFieldCase{"idc0_sliced_explicit", 0, true, true, 1, 8, 3},
                      CabacFieldCase{"idc1_sliced_implicit", 1, false, false, 2, 8, 2},
                      CabacFieldCase{"idc2_high10", 2, true, false, 0, 10, 2}),
    [](const ::testing::TestParamInfo<CabacFieldCase>& info) { return std::string(info.param.name); });

// Damaged CABAC field streams (cut, flipped bits, lost parameter sets, zeroed runs) end cleanly.
TEST(H264CabacFieldDamage, DamagedStreamsEndCleanly)
{
    StreamOptions options;
    options.cabac = true;
    options.transform8x8 = true;
    for (const auto& [name, bytes] : h264_test::Variants("cabac_field", BuildStream(CabacPictures(2), options)))
        h264_test::ExpectNoCrash(name, bytes);
}

} // namespace

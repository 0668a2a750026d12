// Direct prediction of progressive streams (frame_mbs_only_flag 1) with and without 8x8
// inference, spatial and temporal, over co-located pictures whose motion changes within 8x8
// blocks (partitions down to 4x4, direct blocks of a reference B picture). Hand-built, as no
// encoder here turns 8x8 inference off; each stream is checked against ffmpeg's decode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/h264/support/H264FieldCheck.h"
#include "tests/h264/support/H264FieldStreams.h"

namespace {

using namespace h264_test::fields;

struct DirectCase {
    const char* name;
    bool spatial;
    bool inference;
};

class H264ProgressiveDirect : public ::testing::TestWithParam<DirectCase> {};

TEST_P(H264ProgressiveDirect, MatchesFfmpeg)
{
    // Decoding order I0 P16 B8 (a reference) B4 B12: B4 takes B8 as its co-located picture.
    const std::vector<Picture> pictures = {
        {Structure::Frame, 7, 0, 3, 0, {0, 0}, {0, 0}, "", true},
        {Structure::Frame, 5, 1, 2, 32, {1, 0}, {0, 0}, "zSz4zIzSzhz"},
        {Structure::Frame, 6, 2, 1, 16, {1, 0}, {1, 0}, "DzSzD4S8Dh1zv2SIz"},
        {Structure::Frame, 6, 3, 0, 8, {2, 0}, {2, 0}, "S4DD8S2h4v"},
        {Structure::Frame, 6, 3, 0, 24, {2, 0}, {1, 0}, "4DS1D8vSh"},
    };
    StreamOptions options;
    options.progressive = true;
    options.directSpatial = GetParam().spatial;
    options.direct8x8Inference = GetParam().inference;
    ExpectSameAsFfmpeg(std::string("progressive_direct_") + GetParam().name, pictures, options);
}

INSTANTIATE_TEST_SUITE_P(Modes, H264ProgressiveDirect,
                         ::testing::Values(DirectCase{"spatial_4x4", true, false}, DirectCase{"spatial_8x8", true, true},
                                           DirectCase{"temporal_4x4", false, false},
                                           DirectCase{"temporal_8x8", false, true}),
                         [](const ::testing::TestParamInfo<DirectCase>& info) { return std::string(info.param.name); });

} // namespace

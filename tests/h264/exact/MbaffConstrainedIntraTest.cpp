// MBAFF frames with constrained intra prediction from x264: an intra field macroblock beside a
// frame pair of one intra and one inter macroblock sees the intra one left of its upper 8 rows
// and the inter one, which it may not predict from, left of its lower 8 rows (or the reverse).
// Its luma halves and the two halves of its chroma are predicted each with its own left edge.
// lumo-h264dec must give ffmpeg's pictures byte for byte at any thread count.
//
// The source is a game of life (sharp cells, parts still and parts moving) woven from two
// instants per frame: x264 then mixes field and frame pairs and, in P pictures, intra and inter
// macroblocks within pairs. These seeds give such macroblocks in 4:2:0, 4:2:2 and 10 bits, with
// Intra_4x4 and Intra_16x16, and none that x264 predicts against the standard's availability
// (which it does with other seeds, and ffmpeg then conceals).
#include <gtest/gtest.h>

#include <string>

#include "tests/h264/support/H264ExactCase.h"

namespace {

using h264_test::ExactCase;

constexpr const char* kLife = "life=mold=10:r=25:ratio=0.5:seed=4";
constexpr const char* kOptions = "-x264-params interlaced=1:tff=1:constrained-intra=1:bframes=0:qp=26";
const std::string kHigh = std::string("-profile:v high -pix_fmt yuv420p ") + kOptions;
const std::string k422 = std::string("-profile:v high422 -pix_fmt yuv422p ") + kOptions;
const std::string k10 = std::string("-profile:v high10 -pix_fmt yuv420p10le ") + kOptions;

const ExactCase kCases[] = {
    {"mbaff_constrained_intra_split_420", 720, 576, 8, kHigh.c_str(), "yuv420p", h264_test::kWeaveTopFirst, kLife},
    {"mbaff_constrained_intra_split_422", 720, 576, 8, k422.c_str(), "yuv422p", h264_test::kWeaveTopFirst, kLife},
    {"mbaff_constrained_intra_split_10bit", 720, 576, 8, k10.c_str(), "yuv420p10le", h264_test::kWeaveTopFirst,
     kLife},
};

class H264MbaffConstrainedIntra : public ::testing::TestWithParam<ExactCase> {};

TEST_P(H264MbaffConstrainedIntra, MatchesFfmpeg) { h264_test::ExpectMatchesFfmpeg(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Streams, H264MbaffConstrainedIntra, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExactCase>& info) { return std::string(info.param.name); });

} // namespace

// Macroblock-adaptive frame/field (MBAFF) frames from x264 (--tff / --bff): each picture codes
// pairs of macroblocks as two frame or two field macroblocks. lumo-h264dec must give ffmpeg's
// pictures byte for byte at any thread count. The pattern is interlaced from two instants per
// frame, so moving parts are coded as field pairs beside still frame pairs.
#include <gtest/gtest.h>

#include <string>

#include "tests/h264/support/H264ExactCase.h"

namespace {

using h264_test::ExactCase;

constexpr const char* kTop = "tinterlace=mode=interleave_top";
constexpr const char* kBottom = "tinterlace=mode=interleave_bottom";

// Intra-only, without the deblocking filter: parsing (CAVLC, CABAC), the pair walk, field and
// frame neighbours, field scans and intra prediction from field lines.
const std::string kIntra[] = {
    "-profile:v main -x264-params keyint=1:cabac=0:interlaced=1:tff=1:no-deblock=1:qp=26",
    "-profile:v main -x264-params keyint=1:interlaced=1:bff=1:no-deblock=1:qp=26",
    "-profile:v high -x264-params keyint=1:cabac=0:interlaced=1:bff=1:no-deblock=1:qp=24",
    "-profile:v high -x264-params keyint=1:interlaced=1:tff=1:no-deblock=1:qp=22",
    "-profile:v high -x264-params keyint=1:cabac=0:interlaced=1:tff=1:no-deblock=1:qp=30:slices=4",
    "-profile:v high -x264-params keyint=1:interlaced=1:bff=1:no-deblock=1:qp=30:slices=4",
    "-profile:v high -x264-params keyint=1:interlaced=1:tff=1:no-deblock=1:qp=1",
    "-profile:v main -x264-params keyint=1:cabac=0:interlaced=1:bff=1:no-deblock=1:qp=45",
    "-profile:v high -x264-params keyint=1:interlaced=1:tff=1:no-deblock=1:qp=28",
    "-profile:v main -x264-params keyint=1:cabac=0:interlaced=1:bff=1:no-deblock=1:qp=28:slices=3",
    "-profile:v high422 -pix_fmt yuv422p -x264-params keyint=1:interlaced=1:tff=1:no-deblock=1:qp=24",
    "-profile:v high422 -pix_fmt yuv422p -x264-params keyint=1:cabac=0:interlaced=1:bff=1:no-deblock=1:qp=24",
    "-profile:v high10 -pix_fmt yuv420p10le -x264-params keyint=1:interlaced=1:tff=1:no-deblock=1:qp=20",
    "-profile:v high10 -pix_fmt yuv420p10le -x264-params keyint=1:cabac=0:interlaced=1:bff=1:no-deblock=1:qp=30",
};

const ExactCase kCases[] = {
    {"mbaff_intra_cavlc_main_tff_576", 720, 576, 3, kIntra[0].c_str(), "yuv420p", kTop},
    {"mbaff_intra_cabac_main_bff_576", 720, 576, 3, kIntra[1].c_str(), "yuv420p", kBottom},
    {"mbaff_intra_cavlc_high_bff_576", 720, 576, 3, kIntra[2].c_str(), "yuv420p", kBottom},
    {"mbaff_intra_cabac_high_tff_576", 720, 576, 3, kIntra[3].c_str(), "yuv420p", kTop},
    {"mbaff_intra_cavlc_slices4_576", 720, 576, 2, kIntra[4].c_str(), "yuv420p", kTop},
    {"mbaff_intra_cabac_slices4_576", 720, 576, 2, kIntra[5].c_str(), "yuv420p", kBottom},
    {"mbaff_intra_cabac_qp1_576", 720, 576, 2, kIntra[6].c_str(), "yuv420p", kTop},
    {"mbaff_intra_cavlc_qp45_576", 720, 576, 2, kIntra[7].c_str(), "yuv420p", kBottom},
    {"mbaff_intra_cabac_high_1080", 1920, 1080, 2, kIntra[8].c_str(), "yuv420p", kTop},
    {"mbaff_intra_cavlc_main_slices3_1080", 1920, 1080, 2, kIntra[9].c_str(), "yuv420p", kBottom},
    {"mbaff_intra_cabac_422_576", 720, 576, 2, kIntra[10].c_str(), "yuv422p", kTop},
    {"mbaff_intra_cavlc_422_576", 720, 576, 2, kIntra[11].c_str(), "yuv422p", kBottom},
    {"mbaff_intra_cabac_10bit_576", 720, 576, 2, kIntra[12].c_str(), "yuv420p10le", kTop},
    {"mbaff_intra_cavlc_10bit_576", 720, 576, 2, kIntra[13].c_str(), "yuv420p10le", kBottom},
};

class H264Mbaff : public ::testing::TestWithParam<ExactCase> {};

TEST_P(H264Mbaff, MatchesFfmpeg) { h264_test::ExpectMatchesFfmpeg(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Streams, H264Mbaff, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExactCase>& info) { return std::string(info.param.name); });

} // namespace

// Macroblock-adaptive frame/field (MBAFF) frames from x264 (--tff / --bff): each picture codes
// pairs of macroblocks as two frame or two field macroblocks. lumo-h264dec must give ffmpeg's
// pictures byte for byte at any thread count. The pattern is interlaced from two instants per
// frame, so moving parts are coded as field pairs beside still frame pairs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "tests/h264/support/H264BitReader.h"
#include "tests/h264/support/H264Damage.h"
#include "tests/h264/support/H264ExactCase.h"

namespace {

using h264_test::ExactCase;

constexpr const char* kTop = h264_test::kWeaveTopFirst;
constexpr const char* kBottom = h264_test::kWeaveBottomFirst;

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
    // With the deblocking filter: 10-bit 4:2:2 and 4:4:4, lossless 4:4:4 (transform bypass), QP 51
    // with the largest chroma QP offset.
    "-profile:v high422 -pix_fmt yuv422p10le -x264-params keyint=1:interlaced=1:tff=1:qp=24",
    "-profile:v high444 -pix_fmt yuv444p10le -x264-params keyint=1:interlaced=1:bff=1:qp=24",
    "-profile:v high444 -pix_fmt yuv444p -x264-params keyint=1:interlaced=1:tff=1:qp=24",
    "-profile:v high444 -pix_fmt yuv444p -x264-params keyint=1:interlaced=1:tff=1:qp=0",
    "-profile:v high444 -pix_fmt yuv444p -x264-params keyint=1:interlaced=1:bff=1:cabac=0:qp=0",
    "-profile:v high -x264-params keyint=1:interlaced=1:tff=1:qp=51:chroma-qp-offset=12",
    "-profile:v main -x264-params keyint=1:interlaced=1:bff=1:cabac=0:qp=51:chroma-qp-offset=12",
};

// The whole decoder: P and B pictures (spatial and temporal direct, explicit and implicit weights,
// pyramids, several references) with the deblocking filter on.
const std::string kInter[] = {
    "-profile:v high -x264-params interlaced=1:tff=1",
    "-profile:v main -x264-params interlaced=1:bff=1:cabac=0:bframes=2:direct=spatial:ref=3",
    "-profile:v high -x264-params interlaced=1:tff=1:direct=temporal:weightp=2:weightb=1:bframes=3:ref=3",
    "-profile:v high -x264-params interlaced=1:bff=1:cabac=0:weightp=1:bframes=3:b-pyramid=normal:slices=4",
    "-profile:v main -x264-params interlaced=1:tff=1:bframes=2:direct=temporal:slices=3:qp=32",
    "-profile:v high -x264-params interlaced=1:tff=1:keyint=1:qp=30",
    "-profile:v high422 -pix_fmt yuv422p -x264-params interlaced=1:bff=1:bframes=2:weightb=1",
    "-profile:v high10 -pix_fmt yuv420p10le -x264-params interlaced=1:tff=1:cabac=0:bframes=2:ref=2",
    "-profile:v high -x264-params interlaced=1:tff=1:constrained-intra=1:bframes=2",
    "-profile:v high444 -pix_fmt yuv444p -x264-params interlaced=1:tff=1:bframes=2",
    "-profile:v high444 -pix_fmt yuv444p -x264-params interlaced=1:bff=1:cabac=0:bframes=2",
};
constexpr const char* kFadeTop = "fade=t=in:st=0:d=0.6,tinterlace=mode=interleave_top";
constexpr const char* kFadeBottom = "fade=t=in:st=0:d=0.6,tinterlace=mode=interleave_bottom";

const ExactCase kCases[] = {
    {"mbaff_defaults_tff_576", 720, 576, 8, kInter[0].c_str(), "yuv420p", kTop},
    {"mbaff_cavlc_main_bff_576", 720, 576, 8, kInter[1].c_str(), "yuv420p", kBottom},
    {"mbaff_temporal_weighted_tff_576", 720, 576, 8, kInter[2].c_str(), "yuv420p", kFadeTop},
    {"mbaff_cavlc_weighted_slices4_bff_1080", 1920, 1080, 6, kInter[3].c_str(), "yuv420p", kFadeBottom},
    {"mbaff_main_temporal_slices3_tff_1080", 1920, 1080, 6, kInter[4].c_str(), "yuv420p", kTop},
    {"mbaff_intra_deblocked_tff_576", 720, 576, 3, kInter[5].c_str(), "yuv420p", kTop},
    {"mbaff_422_bff_576", 720, 576, 6, kInter[6].c_str(), "yuv422p", kFadeBottom},
    {"mbaff_10bit_cavlc_tff_576", 720, 576, 6, kInter[7].c_str(), "yuv420p10le", kTop},
    {"mbaff_constrained_intra_tff_576", 720, 576, 6, kInter[8].c_str(), "yuv420p", kFadeTop},
    {"mbaff_444_tff_576", 720, 576, 4, kInter[9].c_str(), "yuv444p", kTop},
    {"mbaff_444_cavlc_bff_576", 720, 576, 4, kInter[10].c_str(), "yuv444p", kBottom},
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
    {"mbaff_intra_422_10bit_576", 720, 576, 2, kIntra[14].c_str(), "yuv422p10le", kTop},
    {"mbaff_intra_444_10bit_576", 720, 576, 2, kIntra[15].c_str(), "yuv444p10le", kBottom},
    {"mbaff_intra_444_576", 720, 576, 2, kIntra[16].c_str(), "yuv444p", kTop},
    {"mbaff_intra_444_lossless_cabac_576", 720, 576, 2, kIntra[17].c_str(), "yuv444p", kTop},
    {"mbaff_intra_444_lossless_cavlc_576", 720, 576, 2, kIntra[18].c_str(), "yuv444p", kBottom},
    {"mbaff_intra_qp51_chroma12_cabac_576", 720, 576, 2, kIntra[19].c_str(), "yuv420p", kTop},
    {"mbaff_intra_qp51_chroma12_cavlc_576", 720, 576, 2, kIntra[20].c_str(), "yuv420p", kBottom},
};

class H264Mbaff : public ::testing::TestWithParam<ExactCase> {};

TEST_P(H264Mbaff, MatchesFfmpeg) { h264_test::ExpectMatchesFfmpeg(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Streams, H264Mbaff, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExactCase>& info) { return std::string(info.param.name); });

// Damaged MBAFF streams (cut, bits flipped, parameter sets lost, a run zeroed) end cleanly.
TEST(H264MbaffDamaged, VariantsNeverCrash)
{
    const struct {
        const char* tag;
        const char* options;
    } sources[] = {
        {"mbaff_cavlc", "-profile:v main -x264-params interlaced=1:tff=1:cabac=0:bframes=2:slices=2:qp=30"},
        {"mbaff_cabac", "-profile:v high -x264-params interlaced=1:bff=1:bframes=2:slices=2:qp=30"},
    };
    for (const auto& source : sources) {
        const std::string stream = h264_test::MakeX264Stream(std::string("damage_") + source.tag, 352, 288, 6,
                                                             source.options, kTop);
        ASSERT_FALSE(stream.empty());
        for (const auto& [name, bytes] : h264_test::Variants(source.tag, lumo_test::ReadFile(stream)))
            h264_test::ExpectNoCrash(name, bytes);
    }
}

// A lost slice of an MBAFF picture is concealed by whole macroblock pairs: its pairs (32 rows each)
// come from the picture before, every other pair is as decoded (the slice before it among them:
// its data ends cleanly after its last pair).
TEST(H264MbaffDamaged, LostSliceIsConcealedByPairs)
{
    constexpr int kWidth = 352, kHeight = 288, kWidthMbs = kWidth / 16;
    const std::string source = h264_test::MakeX264Stream(
        "mbaff_lost_slice_scrolled", kWidth, kHeight, 3,
        "-profile:v high -x264-params keyint=1:interlaced=1:tff=1:no-deblock=1:qp=26:slices=4",
        "scroll=horizontal=0.03:vertical=0.02,tinterlace=mode=interleave_top"); // no still area
    ASSERT_FALSE(source.empty());
    const std::vector<uint8_t> reference = h264_test::FfmpegRaw(source);
    const size_t pictureBytes = kWidth * kHeight * 3 / 2;
    ASSERT_EQ(reference.size(), 3 * pictureBytes);
    // Drop the second slice of the second picture; note the pairs it covered.
    std::vector<uint8_t> damaged;
    int slices = 0;
    int lostFirst = -1, lostEnd = -1;
    for (const auto& unit : h264_test::SplitUnits(lumo_test::ReadFile(source))) {
        const int type = unit[0] & 31;
        if (type == 1 || type == 5) {
            const int firstPair = static_cast<int>(h264_test::Reader(h264_test::Unescape(unit)).Ue());
            if (slices == 5)
                lostFirst = firstPair;
            if (slices == 6)
                lostEnd = firstPair;
            if (slices++ == 5)
                continue;
        }
        damaged.insert(damaged.end(), {0, 0, 0, 1});
        damaged.insert(damaged.end(), unit.begin(), unit.end());
    }
    ASSERT_EQ(slices, 12);
    ASSERT_GT(lostFirst, 0);
    ASSERT_GT(lostEnd, lostFirst);
    const std::string path = h264_test::Dir() + "/mbaff_lost_slice.264";
    ASSERT_TRUE(h264_test::WriteFile(path, damaged));
    // The same pictures at 1, 2, 4 and 8 threads.
    const h264_test::RunnerResult run = h264_test::RunDecoderAtEveryThreadCount(path);
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.output.size(), reference.size());
    EXPECT_EQ(0, std::memcmp(run.output.data(), reference.data(), pictureBytes));
    EXPECT_EQ(0, std::memcmp(run.output.data() + 2 * pictureBytes, reference.data() + 2 * pictureBytes, pictureBytes));
    // Picture 1 sample by sample: plane, width, height, pair height in rows of the plane.
    const uint8_t* got = run.output.data() + pictureBytes;
    const uint8_t* decoded = reference.data() + pictureBytes;
    const uint8_t* before = reference.data();
    size_t offset = 0;
    long wrong = 0;
    for (const auto& [w, h, pairRows] : {std::tuple{kWidth, kHeight, 32}, {kWidth / 2, kHeight / 2, 16}, {kWidth / 2, kHeight / 2, 16}}) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int pair = (y / pairRows) * kWidthMbs + x / (w / kWidthMbs);
                const size_t i = offset + static_cast<size_t>(y) * w + x;
                const bool lost = pair >= lostFirst && pair < lostEnd;
                wrong += got[i] != (lost ? before[i] : decoded[i]);
            }
        offset += static_cast<size_t>(w) * h;
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace

// x264 streams decoded by lumo-h264dec at 1, 2, 4 and 8 threads must give ffmpeg's pictures byte
// for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

#include "tests/h264/support/H264ExactCase.h"

namespace {

using h264_test::ExactCase;
using h264_test::ExpectMatchesFfmpeg;

// Each ExactCase is a run of its own: the case supplies an x264 option string and the picture
// format, and ExpectMatchesFfmpeg does the encoding, decoding and comparing. The option strings
// live in kOptions, kCases points into them by index, and the instantiation at the end turns every
// row into a named test. The custom matrix test stands apart because its options need a file
// written first, but it ends in the same check. The order of the tables matters: kOptions has to
// be constructed before kCases takes its c_str() pointers.
class H264Exact : public ::testing::TestWithParam<ExactCase> {};

// The body holds no expectations of its own, so a new stream needs a row in the tables and no code
// here. A mismatch is reported under the name of its case, and the other cases still run.
TEST_P(H264Exact, MatchesFfmpeg) { ExpectMatchesFfmpeg(GetParam()); }

// Scaling matrices of our own (every 4x4 and 8x8 list differs from the defaults and from each
// other) in a CABAC stream with the 8x8 transform.
TEST(H264ExactMatrices, CustomMatrixFileMatchesFfmpeg)
{
    // The encoder finds the matrices by this path, which is put into the option string below. The
    // name is fixed, so each run overwrites the file of the run before.
    const std::string cqm = h264_test::Dir() + "/custom_matrices.cqm";
    {
        // The inner block ends the stream's life before the encode: its destructor flushes and
        // closes the file. Without the block x264 could read an empty or half-written file while
        // the last lists still sat in the buffer.
        std::ofstream out(cqm);
        // x264 looks the lists up by these keywords, so the spelling matters. The order here only
        // decides which seed a list gets.
        const char* lists4[] = {"INTRA4X4_LUMA", "INTRA4X4_CHROMAU", "INTRA4X4_CHROMAV",
                                "INTER4X4_LUMA", "INTER4X4_CHROMAU", "INTER4X4_CHROMAV"};
        // Two 8x8 lists are enough: outside 4:4:4 the 8x8 transform applies to luma alone.
        const char* lists8[] = {"INTRA8X8_LUMA", "INTER8X8_LUMA"};
        // The seed runs on through both loops, so the eight lists get seeds 0 to 7 and their first
        // entries are 6, 19, 32, 45, 58, 16, 29 and 42. Starting again at 0 for the 8x8 lists
        // would make their first 16 values repeat those of the first 4x4 lists.
        int seed = 0;
        auto write = [&](const char* name, int count) {
            out << name << " =\n";
            // The sum binds tighter than <<, so one number is printed per turn. Values stay within
            // 6 to 60; an entry of zero must not occur, as the scaling list syntax uses zero to
            // end a list early. With seed 1 the list begins 19, 26, 33 and wraps to 6 at i = 6. As
            // 7 and 55 share no factor, the 16 values of a 4x4 list all differ, while an 8x8 list
            // repeats from its entry 55 on. A blank line follows the last value.
            for (int i = 0; i < count; ++i)
                out << 6 + (i * 7 + seed * 13) % 55 << (i + 1 < count ? " " : "\n\n");
            ++seed;
        };
        for (const char* l : lists4)
            write(l, 16);
        for (const char* l : lists8)
            write(l, 64);
    }
    // A colon separates the entries of -x264-params, so the path must not contain one. The string
    // is a named local because the case below is given its c_str(), which has to stay valid for
    // the whole call.
    const std::string options = "-profile:v high -x264-params cqmfile=" + cqm;
    ExpectMatchesFfmpeg({"cabac_cqmfile_352x288", 352, 288, 8, options.c_str()});
}

// Baseline intra streams: every picture an IDR picture of I_NxN and I_16x16 macroblocks.
constexpr const char* kIntra = "-profile:v baseline -bf 0 -x264-params keyint=1:";

// kCases addresses these strings by position, 0 to 48. Add new ones at the end: an insertion in
// the middle still compiles but shifts every later case onto other options than its name and pixel
// format describe. kIntra ends in a colon, so its entries simply continue the list, as in
// keyint=1:qp=26.
const std::string kOptions[] = {
    std::string(kIntra) + "qp=26",
    std::string(kIntra) + "qp=1",
    std::string(kIntra) + "qp=51",
    std::string(kIntra) + "qp=12",
    std::string(kIntra) + "qp=38:no-deblock=1",
    std::string(kIntra) + "qp=34:deblock=-3,2",
    std::string(kIntra) + "qp=30:deblock=6,-6",
    std::string(kIntra) + "qp=28:slices=4",
    std::string(kIntra) + "qp=28:slices=3:deblock=1,1",
    std::string(kIntra) + "qp=24:constrained-intra=1",
    std::string(kIntra) + "qp=30:chroma-qp-offset=-8",
    std::string(kIntra) + "qp=30:chroma-qp-offset=9",
    std::string(kIntra) + "qp=27",
    std::string(kIntra) + "qp=22:slices=2",
    std::string(kIntra) + "crf=20",
    // High profile intra with CAVLC: 8x8 transform, scaling matrices, more bits, 4:2:2.
    "-profile:v high -x264-params keyint=1:cabac=0:qp=26",
    "-profile:v high -x264-params keyint=1:cabac=0:qp=30:cqm=jvt:slices=2",
    "-profile:v high10 -pix_fmt yuv420p10le -x264-params keyint=1:cabac=0:qp=1",
    "-profile:v high10 -pix_fmt yuv420p10le -x264-params keyint=1:cabac=0:qp=40:slices=3:chroma-qp-offset=-6",
    "-profile:v high422 -pix_fmt yuv422p -x264-params keyint=1:cabac=0:qp=24",
    // P pictures (CAVLC, no weighted prediction): several references, every partition, slices.
    "-profile:v baseline -bf 0 -x264-params keyint=30:ref=3:partitions=all:qp=26",
    "-profile:v baseline -bf 0 -x264-params keyint=12:ref=4:partitions=all:me=umh:merange=32:qp=20:slices=3",
    "-profile:v baseline -bf 0 -x264-params keyint=30:ref=2:qp=40:deblock=3,-2:constrained-intra=1",
    "-profile:v high -bf 0 -x264-params keyint=30:cabac=0:weightp=0:ref=3:partitions=all:qp=28",
    "-profile:v high10 -pix_fmt yuv420p10le -bf 0 -x264-params keyint=10:cabac=0:weightp=0:ref=2:qp=30",
    // Explicit weighted P over fades.
    "-profile:v main -bf 0 -x264-params keyint=30:cabac=0:weightp=2:ref=3:qp=26",
    "-profile:v main -bf 0 -x264-params keyint=30:cabac=0:weightp=1:ref=2:qp=34:slices=2",
    // B pictures (CAVLC): pyramids, spatial and temporal direct, implicit weights, many references.
    "-profile:v main -bf 3 -x264-params keyint=24:cabac=0:b-pyramid=normal:direct=spatial:ref=4:partitions=all:qp=27",
    "-profile:v main -bf 2 -x264-params keyint=24:cabac=0:b-pyramid=none:direct=temporal:ref=3:qp=30:slices=3",
    "-profile:v main -bf 3 -x264-params keyint=24:cabac=0:weightb=1:weightp=2:direct=auto:ref=5:qp=25",
    "-profile:v high -bf 3 -x264-params keyint=20:cabac=0:b-pyramid=normal:direct=temporal:ref=4:qp=29:open-gop=1",
    "-profile:v high10 -pix_fmt yuv420p10le -bf 2 -x264-params keyint=16:cabac=0:direct=spatial:ref=3:qp=28",
    // CABAC: x264's defaults (High, 8x8 transform, B pyramids), intra at the QP extremes, matrices,
    // Main without the 8x8 transform, weighted fades with temporal direct, slices, a slow 1080p
    // encode with many references and trellis, 10 bits, monochrome, constrained intra.
    "-profile:v high",
    "-profile:v high -x264-params keyint=1:qp=8",
    "-profile:v high -x264-params qp=1:bframes=2",
    "-profile:v high -x264-params qp=51:bframes=2",
    "-profile:v high -x264-params cqm=jvt:slices=2",
    "-profile:v main -x264-params ref=3:partitions=all",
    "-profile:v high -x264-params weightp=2:weightb=1:direct=temporal:ref=3",
    "-profile:v high -x264-params slices=8:qp=30",
    "-preset slow -x264-params b-adapt=2:ref=8:trellis=2",
    "-profile:v high10 -pix_fmt yuv420p10le -x264-params ref=3",
    "-profile:v high -x264-params constrained-intra=1:qp=30:bframes=2",
    // Pictures cut into many slices: one macroblock each, a few bytes each, a few macroblocks
    // each with CABAC and B pictures.
    "-profile:v baseline -bf 0 -x264-params keyint=30:slice-max-mbs=1:qp=26",
    "-profile:v main -x264-params cabac=0:bframes=2:slice-max-size=200:qp=24",
    "-profile:v high -x264-params bframes=2:slice-max-mbs=7:qp=28",
    // Levels 6 to 6.2.
    "-profile:v high -x264-params level=6:bframes=3:ref=4",
    "-profile:v high -x264-params level=6.1:keyint=8:bframes=2:b-pyramid=none:ref=2",
    "-profile:v high -x264-params level=6.2:ref=16:bframes=3",
};

// Where the options choose a -pix_fmt, the fifth field repeats it; the rows with a fade spell out
// yuv420p only to reach the sixth field. The fades change the brightness from picture to picture,
// which gives weighted prediction something to do. Sizes that are no multiple of 16 bring in
// cropping: 100x60 is coded as 112x64, and 1080 lines as 1088.
const ExactCase kCases[] = {
    {"intra_qp26_176x144", 176, 144, 5, kOptions[0].c_str()},
    {"intra_qp1_176x144", 176, 144, 3, kOptions[1].c_str()},
    {"intra_qp51_176x144", 176, 144, 3, kOptions[2].c_str()},
    {"intra_qp12_352x288", 352, 288, 3, kOptions[3].c_str()},
    {"intra_nodeblock_176x144", 176, 144, 3, kOptions[4].c_str()},
    {"intra_deblock_m3_2_176x144", 176, 144, 3, kOptions[5].c_str()},
    {"intra_deblock_6_m6_176x144", 176, 144, 3, kOptions[6].c_str()},
    {"intra_slices4_352x288", 352, 288, 3, kOptions[7].c_str()},
    {"intra_slices3_deblock_176x144", 176, 144, 3, kOptions[8].c_str()},
    {"intra_constrained_176x144", 176, 144, 3, kOptions[9].c_str()},
    {"intra_chroma_m8_176x144", 176, 144, 3, kOptions[10].c_str()},
    {"intra_chroma_p9_176x144", 176, 144, 3, kOptions[11].c_str()},
    {"intra_odd_100x60", 100, 60, 4, kOptions[12].c_str()},
    {"intra_1920x1080", 1920, 1080, 2, kOptions[13].c_str()},
    {"intra_crf20_320x240", 320, 240, 4, kOptions[14].c_str()},
    {"high_intra_176x144", 176, 144, 3, kOptions[15].c_str()},
    {"high_intra_cqm_352x288", 352, 288, 2, kOptions[16].c_str()},
    {"high10_intra_qp1_176x144", 176, 144, 2, kOptions[17].c_str(), "yuv420p10le"},
    {"high10_intra_slices_176x144", 176, 144, 3, kOptions[18].c_str(), "yuv420p10le"},
    {"high422_intra_176x144", 176, 144, 2, kOptions[19].c_str(), "yuv422p"},
    {"p_ref3_176x144", 176, 144, 12, kOptions[20].c_str()},
    {"p_ref4_slices_352x288", 352, 288, 10, kOptions[21].c_str()},
    {"p_qp40_deblock_176x144", 176, 144, 10, kOptions[22].c_str()},
    {"p_high_8x8_320x240", 320, 240, 8, kOptions[23].c_str()},
    {"p_high10_176x144", 176, 144, 8, kOptions[24].c_str(), "yuv420p10le"},
    {"p_weighted2_fade_176x144", 176, 144, 16, kOptions[25].c_str(), "yuv420p", "fade=in:0:12"},
    {"p_weighted1_fadeout_176x144", 176, 144, 16, kOptions[26].c_str(), "yuv420p", "fade=out:2:12"},
    {"b_pyramid_spatial_176x144", 176, 144, 20, kOptions[27].c_str()},
    {"b_temporal_slices_352x288", 352, 288, 14, kOptions[28].c_str()},
    {"b_implicit_weights_fade_176x144", 176, 144, 20, kOptions[29].c_str(), "yuv420p", "fade=in:0:15"},
    {"b_high_open_gop_320x240", 320, 240, 24, kOptions[30].c_str()},
    {"b_high10_176x144", 176, 144, 12, kOptions[31].c_str(), "yuv420p10le"},
    {"cabac_defaults_352x288", 352, 288, 20, kOptions[32].c_str()},
    {"cabac_intra_qp8_176x144", 176, 144, 3, kOptions[33].c_str()},
    {"cabac_qp1_176x144", 176, 144, 6, kOptions[34].c_str()},
    {"cabac_qp51_176x144", 176, 144, 6, kOptions[35].c_str()},
    {"cabac_cqm_jvt_352x288", 352, 288, 8, kOptions[36].c_str()},
    {"cabac_main_320x240", 320, 240, 12, kOptions[37].c_str()},
    {"cabac_weighted_temporal_fade_352x288", 352, 288, 20, kOptions[38].c_str(), "yuv420p", "fade=in:0:15"},
    {"cabac_slices8_352x288", 352, 288, 8, kOptions[39].c_str()},
    {"cabac_slow_1920x1080", 1920, 1080, 5, kOptions[40].c_str()},
    {"cabac_high10_352x288", 352, 288, 10, kOptions[41].c_str(), "yuv420p10le"},
    {"cabac_constrained_intra_176x144", 176, 144, 8, kOptions[42].c_str()},
    {"slices_one_mb_352x288", 352, 288, 6, kOptions[43].c_str()},
    {"slices_max_size_b_352x288", 352, 288, 10, kOptions[44].c_str()},
    {"cabac_slices_seven_mbs_b_352x288", 352, 288, 10, kOptions[45].c_str()},
    {"level6_b_pyramid_352x288", 352, 288, 20, kOptions[46].c_str()},
    {"level61_idr_every8_176x144", 176, 144, 20, kOptions[47].c_str()},
    {"level62_ref16_352x288", 352, 288, 24, kOptions[48].c_str()},
};

// The case name becomes the end of the test name, as in
// Streams/H264Exact.MatchesFfmpeg/intra_qp26_176x144. GoogleTest accepts only letters, digits and
// underscores there and no duplicates, hence m3 for -3 and level61 for 6.1.
INSTANTIATE_TEST_SUITE_P(Streams, H264Exact, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExactCase>& info) { return std::string(info.param.name); });

} // namespace

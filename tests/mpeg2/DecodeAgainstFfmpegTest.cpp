// Streams made by ffmpeg's MPEG-1/MPEG-2 encoders, decoded picture by picture (as a
// recording stores them) and compared with ffmpeg's own decode of the same stream: same
// number of pictures in the same order, every picture at least kPsnrFloor dB (the two
// inverse transforms may differ by one step; with many P pictures in a row the error must
// not grow).
#include <gtest/gtest.h>

#include "tests/mpeg2/Mpeg2Material.h"

using namespace mpeg2_test;

namespace {

constexpr double kPsnrFloor = 45.0;

struct Case {
    StreamSpec spec;
};

class DecodeAgainstFfmpeg : public ::testing::TestWithParam<StreamSpec> {};

TEST_P(DecodeAgainstFfmpeg, SameFramesAsFfmpeg)
{
    const StreamSpec& spec = GetParam();
    const std::string path = MakeStream(spec);
    ASSERT_FALSE(path.empty()) << "ffmpeg could not make " << spec.name;
    const auto reference = ReferenceFrames(path, spec.pixelFormat);
    ASSERT_FALSE(reference.empty());
    const auto decoded = DecodeStream(ReadFile(path));
    ASSERT_EQ(decoded.size(), reference.size());
    double worst = 99.0, first = 0.0, last = 0.0;
    for (size_t i = 0; i < decoded.size(); ++i) {
        const double psnr = Psnr(decoded[i].planes, reference[i]);
        EXPECT_GE(psnr, kPsnrFloor) << "picture " << i;
        EXPECT_EQ(decoded[i].corrupted, 0) << "picture " << i;
        worst = std::min(worst, psnr);
        if (i == 0)
            first = psnr;
        last = psnr;
    }
    RecordProperty("worst_psnr", std::to_string(worst));
    std::printf("%s: %zu pictures, worst PSNR %.2f dB (first %.2f, last %.2f)\n", spec.name.c_str(), decoded.size(),
                worst, first, last);
}

const StreamSpec kStreams[] = {
    {"i420_bframes_slices", 352, 288, 30, "-c:v mpeg2video -g 12 -bf 2 -q:v 4 -slices 9"},
    {"i420_long_gop", 352, 288, 60, "-c:v mpeg2video -g 60 -bf 0 -q:v 3"},
    {"i422_interlaced", 720, 576, 12,
     "-c:v mpeg2video -g 6 -bf 2 -q:v 4 -flags +ildct+ilme -top 1 -alternate_scan 1", "yuv422p"},
    {"i420_intra_vlc_nonlinear", 352, 288, 20,
     "-c:v mpeg2video -g 10 -bf 1 -q:v 5 -qmax 28 -intra_vlc 1 -non_linear_quant 1 -alternate_scan 1"},
    {"i420_dc10_matrices", 352, 288, 15,
     "-c:v mpeg2video -g 5 -bf 1 -q:v 4 -dc 10 -intra_matrix "
     "8,9,10,11,12,13,14,15,9,10,11,12,13,14,15,16,10,11,12,13,14,15,16,17,11,12,13,14,15,16,17,18,"
     "12,13,14,15,16,17,18,19,13,14,15,16,17,18,19,20,14,15,16,17,18,19,20,21,15,16,17,18,19,20,21,22 "
     "-inter_matrix "
     "16,17,18,19,20,21,22,23,17,18,19,20,21,22,23,24,18,19,20,21,22,23,24,25,19,20,21,22,23,24,25,26,"
     "20,21,22,23,24,25,26,27,21,22,23,24,25,26,27,28,22,23,24,25,26,27,28,29,23,24,25,26,27,28,29,30"},
    {"i420_interlaced_cif", 352, 288, 16, "-c:v mpeg2video -g 8 -bf 2 -q:v 4 -flags +ildct+ilme"},
    {"mpeg1", 352, 288, 25, "-c:v mpeg1video -g 12 -bf 2 -q:v 4"},
    {"mpeg1_slices", 320, 240, 20, "-c:v mpeg1video -g 10 -bf 1 -q:v 6 -slices 4"},
};

INSTANTIATE_TEST_SUITE_P(Streams, DecodeAgainstFfmpeg, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<StreamSpec>& info) { return info.param.name; });

}  // namespace

// Our decode of ffmpeg-made streams against ffmpeg's decode of the same streams.
#include <gtest/gtest.h>

#include "tests/mpeg4/Mpeg4StreamUtil.h"

using namespace mpeg4test;

namespace {

struct StreamCase {
    const char* name;
    const char* size;
    int frames;
    const char* options;
    bool shortHeader;
    double minPsnr; // stated floor: IDCT mismatch is allowed by the standard
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class Mpeg4Conformance : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Mpeg4Conformance, MatchesFfmpegFrameByFrame)
{
    const StreamCase& c = GetParam();
    const std::string path = MakeStream(c.name, c.size, c.frames, c.options);
    ASSERT_FALSE(path.empty()) << "ffmpeg could not make the stream";
    const std::vector<uint8_t> ref = ReferenceDecode(path);
    const std::vector<uint8_t> es = ReadFile(path);
    const Decoded d = DecodeUnits(c.shortHeader ? SplitPictures(es) : SplitVops(es));
    ASSERT_GT(d.width, 0);
    const size_t frameSize = static_cast<size_t>(d.width) * d.height * 3 / 2;
    ASSERT_EQ(ref.size() % frameSize, 0u);
    ASSERT_EQ(d.frames.size(), ref.size() / frameSize) << "frame count";
    EXPECT_EQ(d.errors, 0);
    double worst = 99.0;
    for (size_t i = 0; i < d.frames.size(); ++i) {
        const double p = Psnr(d.frames[i].data(), ref.data() + i * frameSize, frameSize);
        worst = std::min(worst, p);
        EXPECT_GE(p, c.minPsnr) << "frame " << i;
    }
    std::printf("[ %s ] worst PSNR %.2f dB over %zu frames\n", c.name, worst, d.frames.size());
}

const StreamCase kCases[] = {
    {"intra_only", "176x144", 6, "-c:v mpeg4 -g 1 -q:v 4", false, 45},
    {"ip_simple", "176x144", 25, "-c:v mpeg4 -g 12 -q:v 5", false, 45},
    {"ip_repeated_headers", "176x144", 25, "-c:v mpeg4 -g 5 -q:v 3 -flags +global_header -bsf:v dump_extra", false, 45},
    {"ip_4mv_mbd", "176x144", 25, "-c:v mpeg4 -g 12 -flags +mv4 -mbd 2 -q:v 4", false, 45},
    {"ip_qpel", "176x144", 25, "-c:v mpeg4 -g 12 -flags +qpel+mv4 -q:v 4", false, 45},
    {"ip_mpeg_quant", "176x144", 25, "-c:v mpeg4 -g 12 -mpeg_quant 1 -q:v 4", false, 45},
    {"ipb", "176x144", 25, "-c:v mpeg4 -g 12 -bf 2 -q:v 4", false, 45},
    {"ipb_asp", "352x288", 20, "-c:v mpeg4 -g 12 -bf 2 -flags +mv4+qpel -mpeg_quant 1 -q:v 4", false, 45},
    {"aic", "176x144", 20, "-c:v mpeg4 -g 12 -flags +aic -q:v 4", false, 45},
    {"interlaced", "352x288", 16, "-c:v mpeg4 -g 12 -bf 1 -flags +ildct+ilme -q:v 4", false, 45},
    {"video_packets", "176x144", 20, "-c:v mpeg4 -g 12 -ps 200 -q:v 4", false, 45},
    {"data_partitioning", "176x144", 20, "-c:v mpeg4 -g 12 -data_partitioning 1 -ps 200 -q:v 4", false, 45},
    {"short_header", "176x144", 20, "-c:v h263 -g 12 -q:v 4", true, 45},
};

INSTANTIATE_TEST_SUITE_P(Streams, Mpeg4Conformance, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

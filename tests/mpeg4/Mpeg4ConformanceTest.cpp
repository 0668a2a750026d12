// Our decode of ffmpeg-made streams against ffmpeg's decode of the same streams.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/mpeg4/Mpeg4StreamUtil.h"

using namespace mpeg4test;

namespace {

// The name serves both as the stream's name for MakeStream and as the test's suffix, so it must be
// unique and use only letters, digits and underscores.
struct StreamCase {
    const char* name;
    const char* size;
    int frames;
    const char* options;
    bool shortHeader;
    double minPsnr; // stated floor: IDCT mismatch is allowed by the standard
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class Mpeg4Conformance : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Mpeg4Conformance, MatchesFfmpegFrameByFrame)
{
    const StreamCase& c = GetParam();
    const std::string path = MakeStream(c.name, c.size, c.frames, c.options);
    ASSERT_FALSE(path.empty()) << "ffmpeg could not make the stream";
    const std::vector<uint8_t> ref = ReferenceDecode(path);
    const std::vector<uint8_t> es = ReadFile(path);
    // Short-header (H.263) streams have no VOP start codes, so they are cut at their picture
    // headers instead.
    const Decoded d = DecodeUnits(c.shortHeader ? SplitPictures(es) : SplitVops(es));
    // Also keeps the frame size above from being zero in the modulo and division below, as long as
    // the height is set.
    ASSERT_GT(d.width, 0);
    // Planar 4:2:0 takes one and a half bytes per pixel: 176x144 gives 38016.
    const size_t frameSize = static_cast<size_t>(d.width) * d.height * 3 / 2;
    ASSERT_EQ(ref.size() % frameSize, 0u);
    // Must be fatal: the loop indexes the reference by our frame number and would read past its
    // end if we delivered more frames.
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

// Each row switches on a different set of coding tools, so a single failing name points to the
// tool at fault. A new row needs shortHeader set to true when its encoder is h263.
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
    {"interlaced_alternate_scan", "352x288", 12, "-c:v mpeg4 -g 12 -bf 1 -flags +ildct+ilme -alternate_scan 1 -q:v 4",
     false, 45},
    {"interlaced_asp", "352x288", 12,
     "-c:v mpeg4 -g 12 -bf 1 -flags +ildct+ilme+qpel+mv4 -mpeg_quant 1 -alternate_scan 1 -q:v 4", false, 45},
    {"video_packets", "176x144", 20, "-c:v mpeg4 -g 12 -ps 200 -q:v 4", false, 45},
    {"data_partitioning", "176x144", 20, "-c:v mpeg4 -g 12 -data_partitioning 1 -ps 200 -q:v 4", false, 45},
    {"short_header", "176x144", 20, "-c:v h263 -g 12 -q:v 4", true, 45},
    {"short_header_cif_gobs", "352x288", 12, "-c:v h263 -g 6 -ps 300 -q:v 6", true, 45},
    {"high_motion_fcode", "352x288", 12, "-vf scroll=horizontal=0.03:vertical=0.02 -c:v mpeg4 -bf 2 -g 12 -q:v 4", false,
     45},
    {"gmc_xvid", "176x144", 20, "-c:v libxvid -gmc 1 -g 12 -q:v 4", false, 45},
    // Virtual width and height of the warp differ (512 x 256).
    {"gmc_xvid_qvga", "320x240", 20, "-vf rotate=0.02*t -c:v libxvid -gmc 1 -g 12 -q:v 4", false, 45},
    {"xvid_qpel_bframes", "176x144", 20, "-c:v libxvid -flags +qpel -bf 2 -g 12 -q:v 4", false, 45},
    // Not macroblock-aligned: references are padded from the layer's own size (measured 49 dB
    // at the end of a 20-frame GOP against ffmpeg, which pads from the aligned size).
    {"odd_size", "168x120", 20, "-vf scroll=horizontal=0.02 -c:v mpeg4 -g 12 -bf 1 -q:v 4", false, 45},
};

// The suffix makes single streams selectable by filter, such as
// Streams/Mpeg4Conformance.MatchesFfmpegFrameByFrame/ipb.
INSTANTIATE_TEST_SUITE_P(Streams, Mpeg4Conformance, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// "DivX" user data after the layer: references padded from the macroblock-aligned size.
TEST(Mpeg4Conformance, DivXUserDataStream)
{
    // 168x120 is a multiple of 16 in neither direction; aligned it is 176x128, so the two ways of
    // padding give different references. The scroll makes motion vectors reach over the edges,
    // where that shows.
    const std::string plain =
        MakeStream("divx_source", "168x120", 20, "-vf scroll=horizontal=0.02 -c:v mpeg4 -g 12 -bf 1 -q:v 4");
    ASSERT_FALSE(plain.empty());
    const std::string path = DataDir() + "/divx_userdata.m4v";
    std::vector<uint8_t> es = ReadFile(plain);
    // Behind the layer header, before the next start code.
    size_t vol = 0;
    // Layer start codes run from 00 00 01 20 to 2F, hence the mask on the low four bits.
    while (vol + 4 < es.size() && !(es[vol] == 0 && es[vol + 1] == 0 && es[vol + 2] == 1 && (es[vol + 3] & 0xF0) == 0x20))
        ++vol;
    // Starts behind the four bytes of the layer's own start code, which the search would otherwise
    // find again.
    size_t next = vol + 4;
    while (next + 3 < es.size() && !(es[next] == 0 && es[next + 1] == 0 && es[next + 2] == 1))
        ++next;
    // The explicit length is needed because the literal begins with a zero byte and would
    // otherwise give an empty string. The text is a separate literal because its D is a hex digit
    // and would be read as part of the \xb2 escape.
    const std::string user = std::string("\x00\x00\x01\xb2", 4) + "DivX503b1393p";
    es.insert(es.begin() + static_cast<long>(next), user.begin(), user.end());
    lumo_test::WriteFile(path, es);
    // The stream has just been written anew, so a reference decode left from an earlier run must
    // not be compared with it.
    std::filesystem::remove(path + ".ref.yuv");
    const std::vector<uint8_t> ref = ReferenceDecode(path);
    const Decoded d = DecodeUnits(SplitVops(es));
    const size_t frameSize = static_cast<size_t>(d.width) * d.height * 3 / 2;
    ASSERT_GT(frameSize, 0u);
    ASSERT_EQ(d.frames.size(), ref.size() / frameSize);
    // The floor is far above the 45 dB of the other streams: 60 dB means a mean squared error of
    // about 0.065, which padding from the wrong size would miss.
    for (size_t i = 0; i < d.frames.size(); ++i)
        EXPECT_GE(Psnr(d.frames[i].data(), ref.data() + i * frameSize, frameSize), 60.0) << "frame " << i;
}

// Damaged streams: bytes changed by ffmpeg's noise filter, and every VOP cut short.
// The decoder conceals or refuses; it never faults, and it never delivers more pictures
// than there are VOPs (plus the one drained at the end).
TEST(Mpeg4Robustness, NoisyAndTruncatedStreams)
{
    const char* sources[][2] = {
        {"robust_asp", "-c:v mpeg4 -g 12 -bf 2 -flags +mv4+qpel -mpeg_quant 1 -q:v 4"},
        {"robust_dp", "-c:v mpeg4 -g 12 -data_partitioning 1 -ps 200 -q:v 4"},
        {"robust_interlaced", "-c:v mpeg4 -g 12 -bf 1 -flags +ildct+ilme -q:v 4"},
        {"robust_gmc", "-c:v libxvid -gmc 1 -g 12 -q:v 4"},
    };
    for (const auto& src : sources) {
        const std::string path = MakeStream(src[0], "176x144", 16, src[1]);
        ASSERT_FALSE(path.empty()) << src[0];
        const std::string noisy = DataDir() + "/" + src[0] + ".noisy.m4v";
        // The damaged file is kept between runs. After a change to the options or the noise amount
        // it has to be deleted, or the old one is tested again.
        if (!std::filesystem::exists(noisy)) {
            ASSERT_TRUE(mpeg4test::Run("ffmpeg -y -nostdin -loglevel error -i " + path +
                                       " -c copy -bsf:v noise=amount=300 -f m4v " + noisy))
                << src[0];
        }
        // Two sets of units go through the same check: the noisy stream, and the clean one with
        // its VOPs cut, built by a lambda called on the spot.
        for (const auto& units : {SplitVops(ReadFile(noisy)), [&] {
                                      auto cut = SplitVops(ReadFile(path));
                                      // Keeps the first half plus one byte, so 41 bytes become 21
                                      // and no unit ends up empty. The start of each unit
                                      // survives, so the data runs out in the middle of decoding.
                                      for (auto& u : cut)
                                          u.resize(u.size() / 2 + 1);
                                      return cut;
                                  }()}) {
            const Decoded d = DecodeUnits(units);
            // Only an upper bound, since how many pictures survive depends on where the damage
            // falls; the error count is left unchecked for the same reason.
            EXPECT_LE(d.frames.size(), units.size() + 1) << src[0];
        }
    }
    // Short-header pictures through the same damage.
    const std::string h263 = MakeStream("robust_h263", "176x144", 12, "-c:v h263 -g 6 -q:v 4");
    ASSERT_FALSE(h263.empty());
    auto cut = SplitPictures(ReadFile(h263));
    // Cuts later than above, at two thirds: 100 bytes become 67.
    for (auto& u : cut)
        u.resize(u.size() * 2 / 3 + 1);
    const Decoded d = DecodeUnits(cut);
    EXPECT_LE(d.frames.size(), cut.size() + 1);
}

} // namespace

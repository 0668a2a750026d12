// Streams made by ffmpeg's H.263 and H.263+ encoders, decoded by our decoder and compared
// picture by picture with ffmpeg's own decode. The inverse transforms may differ in their
// last bit, so pictures are compared by PSNR with a floor of 45 dB. With overlapped motion
// compensation ffmpeg's decoder takes another vector than the standard's for a block whose
// right neighbour has four vectors, and drifts from its own encoder: there the floor is
// 42 dB, and our pictures must stay at least as close to the source pictures as ffmpeg's.
#include <gtest/gtest.h>

#include "tests/h263/H263StreamUtil.h"

namespace {

struct Case {
    const char* name;
    const char* size;
    int frames;
    const char* options;
    const char* rate;
    double floor = 45.0;
};

const Case kCases[] = {
    {"baseline_qcif", "176x144", 30, "-c:v h263 -g 12 -q:v 4", "30000/1001"},
    {"baseline_cif", "352x288", 20, "-c:v h263 -g 10 -b:v 400k", "30000/1001"},
    {"sqcif_gob_headers", "128x96", 20, "-c:v h263 -g 8 -ps 100 -q:v 6", "30000/1001"},
    {"obmc_mv4", "176x144", 24, "-c:v h263 -obmc 1 -flags +mv4 -g 12 -q:v 5", "30000/1001", 42.0},
    {"custom_clock", "176x144", 20, "-c:v h263 -g 10 -q:v 5", "25"},
    {"plus_custom_size", "320x240", 20, "-c:v h263p -g 10 -q:v 5", "30000/1001"},
    {"plus_umv", "176x144", 24, "-c:v h263p -umv 1 -g 12 -q:v 5", "30000/1001"},
    {"plus_loop", "176x144", 24, "-c:v h263p -flags +loop -g 12 -q:v 8", "30000/1001"},
    {"plus_aic", "176x144", 20, "-c:v h263p -flags +aic -g 10 -q:v 6", "30000/1001"},
    {"plus_aiv", "176x144", 20, "-c:v h263p -aiv 1 -g 10 -q:v 6", "30000/1001"},
    {"plus_aic_loop_umv_slices", "352x288", 16, "-c:v h263p -flags +aic+loop -umv 1 -ps 400 -g 8 -q:v 5", "25"},
    {"plus_mv4_without_ap", "352x288", 12, "-c:v h263p -flags +mv4 -g 12 -b:v 500k", "25"},
    {"plus_obmc_mv4_loop", "176x144", 24, "-c:v h263p -obmc 1 -flags +mv4+loop -umv 1 -g 12 -q:v 6", "25", 42.0},
    {"plus_352x464_slices", "352x464", 10, "-c:v h263p -g 5 -ps 300 -q:v 6", "30000/1001"},
    {"4cif_two_row_gobs", "704x576", 6, "-c:v h263 -g 3 -ps 500 -q:v 6", "30000/1001"},
    // Slice structure: the first slice's address in the picture header, then slices starting
    // anywhere in a row (packets of a few hundred bytes). Only transform rounding differs
    // from ffmpeg's pictures here, so the floor is 60 dB.
    {"plus_slices_one_per_picture", "176x144", 20, "-c:v h263p -structured_slices 1 -g 10 -q:v 5", "30000/1001", 60.0},
    {"plus_slices_mid_row", "352x288", 12, "-c:v h263p -structured_slices 1 -ps 300 -g 6 -q:v 5", "25", 60.0},
    {"plus_slices_aic_loop_umv", "176x144", 12,
     "-c:v h263p -structured_slices 1 -flags +aic+loop -umv 1 -ps 200 -g 6 -q:v 5", "25", 60.0},
};

// Decodes the case's stream and compares it picture by picture with ffmpeg's decode.
void ExpectMatchesFfmpeg(const Case& c)
{
    const std::string stream = h263test::MakeStream(c.name, c.size, c.frames, c.options, c.rate);
    ASSERT_FALSE(stream.empty()) << "ffmpeg could not make " << c.name;
    const std::vector<uint8_t> ref = h263test::ReferenceDecode(stream);
    ASSERT_FALSE(ref.empty());
    const h263test::Decoded d = h263test::DecodeUnits(h263test::SplitPictures(h263test::ReadFile(stream)));
    ASSERT_GT(d.width, 0);
    const size_t frameSize = static_cast<size_t>(d.width) * d.height * 3 / 2;
    ASSERT_EQ(ref.size() % frameSize, 0u);
    EXPECT_EQ(d.errors, 0);
    ASSERT_EQ(d.frames.size(), ref.size() / frameSize);
    double worst = 99.0;
    for (size_t i = 0; i < d.frames.size(); ++i) {
        const double psnr = h263test::Psnr(d.frames[i].data(), ref.data() + i * frameSize, frameSize);
        worst = std::min(worst, psnr);
        EXPECT_GE(psnr, c.floor) << "picture " << i;
    }
    if (c.floor < 45.0) {
        const std::vector<uint8_t> source = h263test::SourcePictures(c.name, c.size, c.frames, c.rate);
        ASSERT_EQ(source.size(), ref.size());
        for (size_t i = 0; i < d.frames.size(); ++i) {
            const double ours = h263test::Psnr(d.frames[i].data(), source.data() + i * frameSize, frameSize);
            const double theirs = h263test::Psnr(ref.data() + i * frameSize, source.data() + i * frameSize, frameSize);
            EXPECT_GE(ours, theirs - 0.05) << "picture " << i << " against the source";
        }
    }
    std::printf("%s: %zu pictures, worst PSNR %.2f dB\n", c.name, d.frames.size(), worst);
}

class H263Conformance : public ::testing::TestWithParam<Case> {};

TEST_P(H263Conformance, MatchesFfmpegDecode) { ExpectMatchesFfmpeg(GetParam()); }

auto CaseName(const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); }

INSTANTIATE_TEST_SUITE_P(Streams, H263Conformance, ::testing::ValuesIn(kCases), CaseName);

// ffmpeg's H.263+ encoder writes the slice structure into every stream. The slice header's
// macroblock address takes 6, 7, 9, 11, 13 or 14 bits for pictures of up to 48, 99, 396,
// 1584, 6336 and 9216 macroblocks: pictures on each side of every step, in slices of a few
// hundred bytes, and the two 1584-macroblock sizes also as the encoder makes them by default
// (the slice emulation bit after an 11-bit address comes at 1584 macroblocks, where ffmpeg
// writes and reads it).
const Case kSliceAddressWidths[] = {
    {"slices_48mb", "128x96", 8, "-c:v h263p -ps 200 -g 4 -q:v 5", "25", 60.0},
    {"slices_49mb", "112x112", 8, "-c:v h263p -ps 200 -g 4 -q:v 5", "25", 60.0},
    {"slices_99mb", "176x144", 8, "-c:v h263p -ps 200 -g 4 -q:v 5", "25", 60.0},
    {"slices_100mb", "160x160", 8, "-c:v h263p -ps 200 -g 4 -q:v 5", "25", 60.0},
    {"slices_396mb", "352x288", 8, "-c:v h263p -ps 300 -g 4 -q:v 5", "25", 60.0},
    {"slices_399mb", "304x336", 8, "-c:v h263p -ps 300 -g 4 -q:v 5", "25", 60.0},
    {"slices_1581mb", "816x496", 8, "-c:v h263p -ps 300 -g 4 -q:v 5", "25", 60.0},
    {"slices_1584mb_704x576", "704x576", 8, "-c:v h263p -ps 300 -g 4 -q:v 5", "25", 60.0},
    {"slices_1584mb_1056x384", "1056x384", 8, "-c:v h263p -ps 300 -g 4 -q:v 5", "25", 60.0},
    {"default_1584mb_704x576", "704x576", 12, "-c:v h263p -g 12 -q:v 5", "25", 60.0},
    {"default_1584mb_1056x384", "1056x384", 12, "-c:v h263p -g 12 -q:v 5", "25", 60.0},
    {"slices_1587mb", "1104x368", 8, "-c:v h263p -ps 300 -g 4 -q:v 5", "25", 60.0},
    {"slices_6300mb", "1440x1120", 6, "-c:v h263p -ps 600 -g 3 -q:v 5", "25", 60.0},
    {"slices_6336mb", "1408x1152", 6, "-c:v h263p -ps 600 -g 3 -q:v 5", "25", 60.0},
    {"slices_6348mb", "1472x1104", 6, "-c:v h263p -ps 600 -g 3 -q:v 5", "25", 60.0},
    {"slices_9216mb", "2048x1152", 6, "-c:v h263p -ps 600 -g 3 -q:v 5", "25", 60.0},
};

INSTANTIATE_TEST_SUITE_P(SliceAddressWidths, H263Conformance, ::testing::ValuesIn(kSliceAddressWidths), CaseName);

// Advanced intra coding at every quantiser: ffmpeg's encoder turns modified quantisation on
// with it, so small quantisers bring the extended coefficient escape (level -128 among
// them) and large ones the clipping of predicted coefficients. I pictures and P pictures
// with intra macroblocks; only transform rounding may differ, so the floor is 60 dB.
class H263AdvancedIntraQuant : public ::testing::TestWithParam<int> {};

TEST_P(H263AdvancedIntraQuant, MatchesFfmpegDecode)
{
    const int q = GetParam();
    const std::string name = "aic_q" + std::to_string(q);
    const std::string options = "-c:v h263p -flags +aic -g 2 -qmin 1 -qmax 31 -q:v " + std::to_string(q);
    ExpectMatchesFfmpeg({name.c_str(), "352x288", 4, options.c_str(), "25", 60.0});
}

INSTANTIATE_TEST_SUITE_P(Quantisers, H263AdvancedIntraQuant, ::testing::Range(1, 32));

} // namespace

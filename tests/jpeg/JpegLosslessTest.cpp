// Lossless pictures written here (one component, every predictor, 8 and 12 bits): the
// decoder must give the encoded samples back exactly.
#include "codecs/jpeg/JpegCodes.h"
#include "codecs/jpeg/JpegDecoder.h"
#include "tests/jpeg/JpegMaterial.h"

#include <gtest/gtest.h>


using namespace jpegtest;

namespace {

struct LosslessCase {
    int precision;
    int predictor;
    // Low bits dropped before coding. It must stay below precision, as the first prediction is 1
    // << (precision - pt - 1).
    int pt;
};

void PrintTo(const LosslessCase& c, std::ostream* os)
{
    *os << "P" << c.precision << " predictor " << c.predictor << " Pt " << c.pt;
}

class JpegLossless : public ::testing::TestWithParam<LosslessCase> {};

TEST_P(JpegLossless, SixteenBitDestinationGivesTheSamplesBack)
{
    const auto [precision, predictor, pt] = GetParam();
    const int w = 37, h = 23;
    // The seed differs with precision and predictor (8 and 1 give 81, 12 and 4 give 124), yet each
    // case gets the same samples on every run.
    std::vector<uint16_t> s = LosslessSamples(w, h, precision, static_cast<unsigned>(precision * 10 + predictor));
    // The point transform drops low bits: the expected samples are the shifted-back ones.
    for (auto& v : s)
        v = static_cast<uint16_t>((v >> pt) << pt);
    std::vector<uint8_t> jpg = EncodeLossless(s, w, h, precision, predictor, pt);

    CJPEGDecoder dec;
    dec.SetSource(jpg.data(), static_cast<int>(jpg.size()));
    int W, H, ch, col, samp, prec, ns;
    ASSERT_EQ(dec.ReadHeader(&W, &H, &ch, &col, &samp, &prec, &ns), 0);
    EXPECT_EQ(prec, precision);
    // Filled with a value other than zero so that a sample the decoder leaves unwritten shows up
    // in the comparison.
    std::vector<uint16_t> out(static_cast<size_t>(w) * h, 0xBEEF);
    // The stride is in bytes, two for each sample. The samples are expected at their own
    // precision, not stretched to 16 bits.
    dec.SetDestination(reinterpret_cast<uint8_t*>(out.data()), w * 2, {w, h}, 1, jpeg::JC_GRAY, 0, 16);
    ASSERT_EQ(dec.ReadData(), 0);
    EXPECT_EQ(out, s);
}

TEST_P(JpegLossless, BgrDestinationGetsThreeEqualBytesScaledToEightBits)
{
    const auto [precision, predictor, pt] = GetParam();
    const int w = 19, h = 11;
    std::vector<uint16_t> s = LosslessSamples(w, h, precision, 7u + static_cast<unsigned>(predictor));
    for (auto& v : s)
        v = static_cast<uint16_t>((v >> pt) << pt);
    std::vector<uint8_t> jpg = EncodeLossless(s, w, h, precision, predictor, pt);
    Picture ours;
    ASSERT_EQ(DecodeBgr(jpg, ours), 0);
    // Above 8 bits the top 8 are kept: 4095 at 12 bits becomes 4095 >> 4 = 255. Lower precisions
    // are not scaled up, so 2-bit samples stay 0 to 3.
    const int shift = precision > 8 ? precision - 8 : 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(ours.at(x, y, c), s[static_cast<size_t>(y) * w + x] >> shift) << x << "," << y;
}

TEST(JpegLosslessRestarts, EveryRowItsOwnIntervalPredictsLikeTheFirstRow)
{
    const int w = 23, h = 12;
    for (int predictor : {1, 4, 7}) {
        std::vector<uint16_t> s = LosslessSamples(w, h, 12, 11u + static_cast<unsigned>(predictor));
        // With a restart before each new row no prediction may look upwards: a row starts from the
        // midpoint, 2048 at 12 bits, and goes on from the left neighbour whatever the predictor.
        // Twelve rows need eleven markers, so their numbers also wrap from 7 to 0.
        std::vector<uint8_t> jpg = EncodeLossless(s, w, h, 12, predictor, 0, true);
        CJPEGDecoder dec;
        dec.SetSource(jpg.data(), static_cast<int>(jpg.size()));
        int W, H, ch, col, samp, prec, ns;
        ASSERT_EQ(dec.ReadHeader(&W, &H, &ch, &col, &samp, &prec, &ns), 0);
        std::vector<uint16_t> out(s.size());
        dec.SetDestination(reinterpret_cast<uint8_t*>(out.data()), w * 2, {w, h}, 1, jpeg::JC_GRAY, 0, 16);
        ASSERT_EQ(dec.ReadData(), 0);
        EXPECT_EQ(out, s) << "predictor " << predictor;
    }
}

// Besides 8 and 12 bits the cases take in 2 bits and 16 bits, where differences wrap modulo 65536,
// and two point transforms.
INSTANTIATE_TEST_SUITE_P(Predictors, JpegLossless,
                         ::testing::Values(LosslessCase{8, 1, 0}, LosslessCase{8, 2, 0}, LosslessCase{8, 3, 0},
                                           LosslessCase{8, 4, 0}, LosslessCase{8, 5, 0}, LosslessCase{8, 6, 0},
                                           LosslessCase{8, 7, 0}, LosslessCase{12, 1, 0}, LosslessCase{12, 4, 0},
                                           LosslessCase{12, 7, 0}, LosslessCase{16, 4, 0}, LosslessCase{16, 6, 0},
                                           LosslessCase{8, 1, 2}, LosslessCase{12, 5, 3}, LosslessCase{2, 1, 0}),
                         [](const auto& info) {
                             // Test names must be unique and made of letters, digits and
                             // underscores, so all three values go in, as in p12_predictor5_pt3.
                             return "p" + std::to_string(info.param.precision) + "_predictor" +
                                    std::to_string(info.param.predictor) + "_pt" + std::to_string(info.param.pt);
                         });

} // namespace

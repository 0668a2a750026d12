// The averaged vector of a global-motion macroblock is limited to the range of the VOP's
// vop_fcode_forward before it predicts its neighbours' vectors. Hand-built layers of 64x16
// (one row of four macroblocks): an I-VOP of flat blocks, then a GMC S-VOP whose first,
// third and fourth macroblocks are not coded (the warp alone) and whose second is an inter
// macroblock with a zero vector difference, so that its vector is the first one's GMC
// vector as limited. Checked against a model written from the standard and, luma sample for
// luma sample, against ffmpeg's decode of the same stream (its flat chroma of DC 1020 rounds
// the other way in its inverse transform).
#include <gtest/gtest.h>

#include <string>

#include "tests/mpeg4/Mpeg4InterMbWriter.h"
#include "tests/mpeg4/Mpeg4StreamUtil.h"
#include "tests/mpeg4/Mpeg4WarpModel.h"

using namespace mpeg4test;

namespace {

constexpr int kWidth = 64, kHeight = 16;

struct RangeCase {
    const char* name;
    int points; // one warping point, or two whose second difference is zero: both a translation
    int du, dv; // the first point's trajectory, half samples
    int fcode;
    Vec expected; // the inter macroblock's vector
};

const RangeCase kCases[] = {
    {"one_point_past_fcode1", 1, 80, -70, 1, {31, -32}},
    {"one_point_past_fcode2", 1, 80, -70, 2, {63, -64}},
    {"one_point_inside_fcode3", 1, 80, -70, 3, {80, -70}},
    {"one_point_at_the_limits", 1, 31, -32, 1, {31, -32}},
    {"one_point_one_past_the_limits", 1, 32, -33, 1, {31, -32}},
    {"two_points_past_fcode1", 2, 40, -45, 1, {31, -32}},
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

struct Stream {
    std::vector<uint8_t> bytes;
    LumaPattern reference;
};

Stream MakeStream(const RangeCase& c)
{
    Stream st;
    BitWriter w;
    w.StartCode(0x00);
    VolSpec spec;
    spec.width = kWidth, spec.height = kHeight;
    spec.spriteEnable = 2, spec.warpPoints = c.points, spec.warpAccuracy = 3;
    WriteVol(w, spec);
    st.reference = WriteReference(w, kWidth, kHeight);
    const int du[4] = {c.du, 0, 0, 0}, dv[4] = {c.dv, 0, 0, 0};
    WriteVopStart(w, 3, 1, 5);
    w.Put(0, 1); // vop_rounding_type
    w.Put(0, 3); // intra_dc_vlc_thr
    WriteSpriteTrajectory(w, c.points, du, dv);
    w.Put(8, 5); // vop_quant
    w.Put(static_cast<uint32_t>(c.fcode), 3);
    const Vec zero{0, 0};
    w.Put(1, 1); // not coded
    WriteInterMb(w, 0, &zero);
    w.Put(1, 1);
    w.Put(1, 1);
    w.Align();
    st.bytes = w.bytes;
    return st;
}

class Mpeg4GmcVectorRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(Mpeg4GmcVectorRange, InterMacroblockTakesTheLimitedVector)
{
    const RangeCase& c = GetParam();
    const int du[4] = {c.du, 0, 0, 0}, dv[4] = {c.dv, 0, 0, 0};
    const StandardWarp warp(kWidth, kHeight, 2, 3, du, dv);
    Vec model{};
    GmcVector(warp, 0, 0, c.fcode, model.x, model.y);
    ASSERT_EQ(model.x, c.expected.x);
    ASSERT_EQ(model.y, c.expected.y);

    const Stream st = MakeStream(c);
    const Decoded d = DecodeUnits(SplitVops(st.bytes));
    ASSERT_EQ(d.width, kWidth);
    ASSERT_EQ(d.frames.size(), 2u);
    EXPECT_EQ(d.errors, 0);
    const std::vector<uint8_t>& pic = d.frames[1];
    auto at = [&](int x, int y) { return st.reference.At(x, y); };
    int bad = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int want = x / 16 == 1 ? HalfSample(st.reference, x, y, model, 0)
                                         : WarpedSample(warp, false, at, kWidth, kHeight, x, y, 0, 0, 0);
            const int got = pic[static_cast<size_t>(y * kWidth + x)];
            if (got != want && ++bad <= 3)
                ADD_FAILURE() << "luma " << x << "," << y << ": " << got << ", expected " << want;
        }
    for (size_t i = kWidth * kHeight; i < pic.size(); ++i)
        ASSERT_EQ(pic[i], 128) << "chroma " << i;

    const std::vector<uint8_t> ref = ReferenceDecode(PlaceStream(std::string("gmc_range_") + c.name, st.bytes));
    ASSERT_EQ(ref.size(), 2 * pic.size()) << "ffmpeg's decode";
    for (size_t f = 0; f < 2; ++f) {
        const uint8_t* theirs = ref.data() + f * pic.size();
        for (size_t i = 0; i < kWidth * kHeight; ++i)
            ASSERT_EQ(d.frames[f][i], theirs[i]) << "ffmpeg's picture " << f << ", sample " << i % kWidth << ","
                                                 << i / kWidth;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Mpeg4GmcVectorRange, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

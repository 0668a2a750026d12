// Global motion with two and three warping points through the whole decoder, at sizes whose
// virtual width and height differ: hand-built streams of an I-VOP and two S-VOPs whose
// macroblocks are all not coded, so that each S-VOP is the pure warp of the picture before
// it. Every picture of ours is checked against the standard's warp of our picture before
// it, and against ffmpeg's decode of the same stream with a PSNR floor (the I-VOPs may
// differ by the inverse DCT's rounding). ffmpeg's own pictures follow the standard's
// equations exactly at sixteenth-sample accuracy; at coarser accuracies its luma strays from
// them, so there ours is held to the equations alone.
#include <gtest/gtest.h>

#include <string>

#include "tests/mpeg4/Mpeg4IntraPattern.h"
#include "tests/mpeg4/Mpeg4StreamUtil.h"
#include "tests/mpeg4/Mpeg4WarpModel.h"
#include "tests/mpeg4/Mpeg4Writer.h"

using namespace mpeg4test;

namespace {

struct Motion {
    int du[4], dv[4];
    int rounding;
};

struct GmcCase {
    int width, height, points, accuracy;
    Motion first, second;
};

std::string Name(const GmcCase& c)
{
    return "gmc_" + std::to_string(c.points) + "points_acc" + std::to_string(c.accuracy) + "_" +
           std::to_string(c.width) + "x" + std::to_string(c.height);
}

// The stream: a VO start, a GMC layer, an I-VOP of flat blocks and the two S-VOPs.
std::vector<uint8_t> GmcStream(const GmcCase& c)
{
    BitWriter w;
    w.StartCode(0x00);
    VolSpec spec;
    spec.width = c.width, spec.height = c.height;
    spec.spriteEnable = 2, spec.warpPoints = c.points, spec.warpAccuracy = c.accuracy;
    WriteVol(w, spec);
    WriteVopStart(w, 0, 0, 5);
    w.Put(0, 3); // intra_dc_vlc_thr
    w.Put(8, 5); // vop_quant
    WriteIntraPattern(
        w, c.width, c.height, [](int bx, int by) { return 20 + ((bx * 7 + by * 13) % 23) * 4; },
        [](int mx, int my, int plane) {
            const int step = (mx * 3 + my * 5) % 9 - 4;
            return ((mx + my + plane) & 1) ? step : -step;
        });
    w.Align();
    int increment = 1;
    for (const Motion* m : {&c.first, &c.second}) {
        WriteVopStart(w, 3, increment++, 5);
        w.Put(m->rounding, 1); // vop_rounding_type
        w.Put(0, 3);           // intra_dc_vlc_thr
        WriteSpriteTrajectory(w, c.points, m->du, m->dv);
        w.Put(8, 5); // vop_quant
        w.Put(1, 3); // vop_fcode_forward
        for (int mb = 0; mb < (c.width / 16) * (c.height / 16); ++mb)
            w.Put(1, 1); // not coded: the global motion alone
        w.Align();
    }
    return w.bytes;
}

// Samples of `next` that are not the standard's warp of `prev` (packed 4:2:0 pictures).
int WarpMismatches(const GmcCase& c, const Motion& m, const uint8_t* prev, const uint8_t* next)
{
    const StandardWarp warp(c.width, c.height, c.points, c.accuracy, m.du, m.dv);
    int bad = 0;
    size_t offset = 0;
    for (int k = 0; k < 3; ++k) {
        const int w = k ? c.width / 2 : c.width, h = k ? c.height / 2 : c.height;
        const uint8_t* src = prev + offset;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int expected = WarpedSample(
                    warp, k != 0, [&](int i, int j) { return src[j * w + i]; }, w, h, x, y, 0, 0, m.rounding);
                if (next[offset + static_cast<size_t>(y) * w + x] != expected)
                    ++bad;
            }
        offset += static_cast<size_t>(w) * h;
    }
    return bad;
}

void PrintTo(const GmcCase& c, std::ostream* os) { *os << Name(c); }

class Mpeg4GmcStream : public ::testing::TestWithParam<GmcCase> {};

TEST_P(Mpeg4GmcStream, PicturesAreTheStandardsWarp)
{
    const GmcCase& c = GetParam();
    const std::vector<uint8_t> es = GmcStream(c);
    const Decoded d = DecodeUnits(SplitVops(es));
    ASSERT_EQ(d.width, c.width);
    ASSERT_EQ(d.frames.size(), 3u);
    EXPECT_EQ(d.errors, 0);
    EXPECT_EQ(WarpMismatches(c, c.first, d.frames[0].data(), d.frames[1].data()), 0) << "first S-VOP";
    EXPECT_EQ(WarpMismatches(c, c.second, d.frames[1].data(), d.frames[2].data()), 0) << "second S-VOP";

    const std::vector<uint8_t> ref = ReferenceDecode(PlaceStream(Name(c), es));
    const size_t frameSize = static_cast<size_t>(c.width) * c.height * 3 / 2;
    ASSERT_EQ(ref.size(), 3 * frameSize) << "ffmpeg's decode";
    if (c.accuracy == 3) {
        EXPECT_EQ(WarpMismatches(c, c.first, ref.data(), ref.data() + frameSize), 0) << "ffmpeg, first S-VOP";
        for (size_t i = 0; i < 3; ++i)
            EXPECT_GE(Psnr(d.frames[i].data(), ref.data() + i * frameSize, frameSize), 48.0) << "picture " << i;
    }
}

const Motion kZoomAndTurn = {{10, 9, -6, 0}, {6, -7, 12, 0}, 0};
const Motion kBackAndUp = {{-13, 21, 5, 0}, {-9, 5, -8, 0}, 1};

const GmcCase kGmcCases[] = {
    {320, 240, 2, 0, kZoomAndTurn, kBackAndUp},  {320, 240, 2, 1, kZoomAndTurn, kBackAndUp},
    {320, 240, 2, 2, kZoomAndTurn, kBackAndUp},  {320, 240, 2, 3, kZoomAndTurn, kBackAndUp},
    {640, 480, 2, 1, kBackAndUp, kZoomAndTurn},  {640, 480, 2, 3, kBackAndUp, kZoomAndTurn},
    {1280, 720, 2, 2, kZoomAndTurn, kBackAndUp}, {1280, 720, 2, 3, kZoomAndTurn, kBackAndUp},
    {320, 240, 3, 0, kZoomAndTurn, kBackAndUp},  {320, 240, 3, 3, kZoomAndTurn, kBackAndUp},
    {176, 144, 2, 3, kZoomAndTurn, kBackAndUp},
};

INSTANTIATE_TEST_SUITE_P(Streams, Mpeg4GmcStream, ::testing::ValuesIn(kGmcCases),
                         [](const auto& info) { return Name(info.param); });

} // namespace

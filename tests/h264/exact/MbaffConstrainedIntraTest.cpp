// MBAFF frames with constrained intra prediction from x264: an intra field macroblock beside a
// frame pair of one intra and one inter macroblock sees the intra one left of its upper 8 rows
// and the inter one, which it may not predict from, left of its lower 8 rows (or the reverse).
// Its luma halves and the two halves of its chroma are predicted each with its own left edge.
// lumo-h264dec must give ffmpeg's pictures byte for byte at any thread count.
//
// The source is a game of life (sharp cells, parts still and parts moving) woven from two
// instants per frame: x264 then mixes field and frame pairs and, in P pictures, intra and inter
// macroblocks within pairs. This seed gives such macroblocks in Main and High 4:2:0, 4:2:2 and
// 10 bits, with Intra_4x4 and Intra_16x16, and none that x264 predicts against the standard's
// availability (which it does with other seeds, and ffmpeg then conceals), nor Intra_8x8 beside
// such pairs, where ffmpeg departs from the standard (the hand-built stream below).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/h264/support/H264BitWriter.h"
#include "tests/h264/support/H264ExactCase.h"
#include "tests/h264/support/H264FieldSamples.h"

namespace {

using h264_test::ExactCase;

constexpr const char* kLife = "life=mold=10:r=25:ratio=0.5:seed=4";
constexpr const char* kOptions = "-x264-params interlaced=1:tff=1:constrained-intra=1:bframes=0:qp=26";
const std::string kHigh = std::string("-profile:v high -pix_fmt yuv420p ") + kOptions;
const std::string kMain = std::string("-profile:v main -pix_fmt yuv420p ") + kOptions;
const std::string k422 = std::string("-profile:v high422 -pix_fmt yuv422p ") + kOptions;
const std::string k10 = std::string("-profile:v high10 -pix_fmt yuv420p10le ") + kOptions;

const ExactCase kCases[] = {
    {"mbaff_constrained_intra_split_420", 720, 576, 8, kHigh.c_str(), "yuv420p", h264_test::kWeaveTopFirst, kLife},
    {"mbaff_constrained_intra_split_main", 720, 576, 8, kMain.c_str(), "yuv420p", h264_test::kWeaveTopFirst, kLife},
    {"mbaff_constrained_intra_split_422", 720, 576, 8, k422.c_str(), "yuv422p", h264_test::kWeaveTopFirst, kLife},
    {"mbaff_constrained_intra_split_10bit", 720, 576, 8, k10.c_str(), "yuv420p10le", h264_test::kWeaveTopFirst,
     kLife},
};

class H264MbaffConstrainedIntra : public ::testing::TestWithParam<ExactCase> {};

TEST_P(H264MbaffConstrainedIntra, MatchesFfmpeg) { h264_test::ExpectMatchesFfmpeg(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Streams, H264MbaffConstrainedIntra, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExactCase>& info) { return std::string(info.param.name); });

// ---- The corner samples of Intra_8x8 beside mixed pairs, against the standard ------------------
//
// Hand-built: an I_PCM MBAFF picture, then a P picture of four pairs with constrained intra
// prediction: (0) a frame pair, inter above I_PCM; (1) a field pair whose top macroblock is
// Intra_8x8 DC without residual; (2) a field pair, inter above I_PCM; (3) a frame pair whose top
// macroblock is Intra_8x8 DC. The lower left 8x8 block of (1) has its left column in the intra
// bottom macroblock of (0) and its corner sample (field row 7) in the inter top one; that of (3)
// has its left column alternating between the inter and the intra macroblock of (2) and its corner
// sample (frame row 7, odd) in the intra one. The standard decides each sample's availability by
// the macroblock it lies in; the corner enters the filtered reference samples of the block.
// ffmpeg departs from it in both: it filters with the first corner and without the second.
// The expected blocks are therefore computed here by the standard's rules, from neighbours in
// which both decoders agree; everything else must equal ffmpeg's picture.
namespace corner {

using h264_test::BitWriter;

constexpr int kWidthPairs = 4;
constexpr int kWidth = 16 * kWidthPairs;
constexpr int kHeight = 32;

void WriteInter(BitWriter& w, bool field)
{
    w.Ue(0); // mb_type P_L0_16x16
    if (field)
        w.Bit(1); // ref_idx_l0 0 of two fields: te() with one bit, inverted
    w.Se(0);
    w.Se(0);
    w.Ue(0); // coded_block_pattern 0 (inter)
}

void WriteIntra8x8Dc(BitWriter& w)
{
    w.Ue(5);  // mb_type I_NxN in a P slice
    w.Bit(1); // transform_size_8x8_flag
    for (int q = 0; q < 4; ++q)
        w.Bit(1); // prev_intra8x8_pred_mode_flag: the predicted mode, DC here
    w.Ue(0);  // intra_chroma_pred_mode DC
    w.Ue(3);  // coded_block_pattern 0 (intra)
}

std::vector<uint8_t> Stream()
{
    h264_test::SpsOptions sps;
    sps.profile = 100;
    sps.widthMbs = kWidthPairs;
    sps.heightMbs = 1; // one row of pairs
    sps.frameMbsOnly = false;
    sps.mbaff = true;
    h264_test::PpsOptions pps;
    pps.constrainedIntra = true;
    pps.transform8x8 = true;
    std::vector<uint8_t> stream = h264_test::Sps(sps);
    for (const auto& nal : {h264_test::Pps(pps)})
        stream.insert(stream.end(), nal.begin(), nal.end());
    h264_test::SliceOptions o;
    o.frameMbsOnly = false;
    o.disableDeblocking = 1;
    {
        BitWriter w;
        o.sliceType = 7;
        h264_test::IntraSliceHeader(w, o);
        for (int mb = 0; mb < 2 * kWidthPairs; ++mb) {
            if (mb % 2 == 0)
                w.Bit(0); // frame pairs
            w.Ue(25);     // I_PCM
            h264_test::fields::WritePcm(w, 3 * mb + 1, 8);
        }
        w.Trailing();
        const auto nal = h264_test::SliceNal(o, w);
        stream.insert(stream.end(), nal.begin(), nal.end());
    }
    BitWriter w;
    o.idr = false;
    o.frameNum = 1;
    o.nalRefIdc = 2;
    o.sliceType = 5;
    h264_test::IntraSliceHeader(w, o);
    const bool fieldPair[kWidthPairs] = {false, true, true, false};
    for (int pair = 0; pair < kWidthPairs; ++pair)
        for (int half = 0; half < 2; ++half) {
            w.Ue(0); // mb_skip_run
            if (half == 0)
                w.Bit(fieldPair[pair] ? 1 : 0);
            const bool intra8x8 = half == 0 && (pair == 1 || pair == 3);
            const bool pcm = half == 1 && (pair == 0 || pair == 2);
            if (intra8x8) {
                WriteIntra8x8Dc(w);
            } else if (pcm) {
                w.Ue(5 + 25);
                h264_test::fields::WritePcm(w, 50 + pair, 8);
            } else {
                WriteInter(w, fieldPair[pair]);
            }
        }
    w.Trailing();
    const auto nal = h264_test::SliceNal(o, w);
    stream.insert(stream.end(), nal.begin(), nal.end());
    return stream;
}

// Intra_8x8 DC of a block from its unfiltered neighbours as the standard filters them: p[x, -1]
// for x 0..15 (all available here), p[-1, y] for y 0..7 when the left column is available, and
// the corner p[-1, -1] when it is.
int Intra8x8Dc(const int (&top)[16], const int (&left)[8], bool hasLeft, bool hasCorner, int corner)
{
    int t[8];
    t[0] = hasCorner ? (corner + 2 * top[0] + top[1] + 2) >> 2 : (3 * top[0] + top[1] + 2) >> 2;
    for (int x = 1; x < 8; ++x)
        t[x] = (top[x - 1] + 2 * top[x] + top[x + 1] + 2) >> 2;
    int sumTop = 0;
    for (int v : t)
        sumTop += v;
    if (!hasLeft)
        return (sumTop + 4) >> 3;
    int l[8];
    l[0] = hasCorner ? (corner + 2 * left[0] + left[1] + 2) >> 2 : (3 * left[0] + left[1] + 2) >> 2;
    for (int y = 1; y < 7; ++y)
        l[y] = (left[y - 1] + 2 * left[y] + left[y + 1] + 2) >> 2;
    l[7] = (left[6] + 3 * left[7] + 2) >> 2;
    int sumLeft = 0;
    for (int v : l)
        sumLeft += v;
    return (sumTop + sumLeft + 8) >> 4;
}

// The lower left 8x8 block of the top macroblock of a pair, frame rows of it: field macroblock
// rows 8..15 at frame rows 16, 18, .. 30; frame macroblock rows 8..15 at frame rows 8..15.
int BlockRow(bool field, int y) { return field ? 2 * (8 + y) : 8 + y; }

} // namespace corner

TEST(H264MbaffConstrainedIntraCorners, LowerLeftIntra8x8BlocksFollowTheStandard)
{
    using namespace corner;
    const std::string path = h264_test::Dir() + "/mbaff_constrained_intra_corners.264";
    const std::vector<uint8_t> stream = Stream();
    if (lumo_test::ReadFile(path) != stream) {
        ASSERT_TRUE(h264_test::WriteFile(path, stream));
        std::remove((path + ".ref.yuv420p.yuv").c_str()); // the reference of other bytes
    }
    const std::vector<uint8_t> reference = h264_test::FfmpegRaw(path);
    const size_t pictureBytes = kWidth * kHeight * 3 / 2;
    ASSERT_EQ(reference.size(), 2 * pictureBytes);
    const h264_test::RunnerResult run = h264_test::RunDecoderAtEveryThreadCount(path);
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.output.size(), reference.size());
    const uint8_t* ours = run.output.data() + pictureBytes;
    const uint8_t* theirs = reference.data() + pictureBytes;
    EXPECT_EQ(0, std::memcmp(run.output.data(), reference.data(), pictureBytes));
    // The lower halves of the two intra macroblocks by the standard, from the upper halves and
    // the left neighbours, in which both decoders agree; outside them both agree everywhere.
    struct Half {
        int pair;
        bool field;
        bool hasLeft, hasCorner; // the left column and the corner sample of the lower left block
        int cornerRow;
    };
    const Half halves[] = {
        {1, true, true, false, 14}, // corner in pair 0's inter top macroblock
        {3, false, false, true, 7}, // left column half inter, corner in pair 2's intra bottom field
    };
    auto inHalf = [&](int x, int y) {
        for (const Half& h : halves)
            for (int r = 0; r < 8; ++r)
                if (y == BlockRow(h.field, r) && x >= 16 * h.pair && x < 16 * h.pair + 16)
                    return true;
        return false;
    };
    long elsewhere = 0;
    for (size_t i = 0; i < pictureBytes; ++i) {
        const bool luma = i < static_cast<size_t>(kWidth * kHeight);
        if (!(luma && inHalf(static_cast<int>(i % kWidth), static_cast<int>(i / kWidth))))
            elsewhere += ours[i] != theirs[i];
    }
    EXPECT_EQ(elsewhere, 0);
    for (const Half& h : halves) {
        const int x0 = 16 * h.pair;
        const int aboveRow = h.field ? 14 : 7; // row -1 of the lower half
        auto above = [&](int x) { return int(theirs[aboveRow * kWidth + x0 + x]); };
        // The left block: above it the upper half (above right too), left of it the left pair.
        int top[16], left[8];
        for (int x = 0; x < 16; ++x)
            top[x] = above(x);
        for (int y = 0; y < 8; ++y)
            left[y] = theirs[BlockRow(h.field, y) * kWidth + x0 - 1];
        const int corner = theirs[h.cornerRow * kWidth + x0 - 1];
        const int dcLeft = Intra8x8Dc(top, left, h.hasLeft, h.hasCorner, corner);
        ASSERT_NE(dcLeft, Intra8x8Dc(top, left, h.hasLeft, !h.hasCorner, corner))
            << "pair " << h.pair << ": the corner sample must matter";
        // The right block: left of it the left block, above right nothing (the samples above
        // repeat the last one).
        for (int x = 0; x < 16; ++x)
            top[x] = above(8 + std::min(x, 7));
        std::fill(left, left + 8, dcLeft);
        const int dcRight = Intra8x8Dc(top, left, true, true, above(7));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                const int at = BlockRow(h.field, y) * kWidth + x0 + x;
                EXPECT_EQ(ours[at], x < 8 ? dcLeft : dcRight)
                    << "pair " << h.pair << " at " << x << "," << y << " (ffmpeg " << int(theirs[at]) << ")";
            }
    }
}

} // namespace

// Hand-built 4:2:0 intra streams at 9, 12 and 14 bits (no encoder here writes them): I_PCM
// macroblocks with samples of the full depth beside I_16x16 DC macroblocks predicted from them
// and deblocked against them, checked against ffmpeg's decode of the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/h264/support/H264BitWriter.h"
#include "tests/h264/support/H264Material.h"

namespace {

using h264_test::BitWriter;

constexpr int kWidthMbs = 3;
constexpr int kHeightMbs = 2;

// I_PCM with a pattern over the whole sample range, or I_16x16 DC without residual.
void WriteMacroblock(BitWriter& w, bool pcm, int seed, int nC, int depth)
{
    if (!pcm) {
        w.Ue(3); // I_16x16, DC prediction, no coded blocks
        w.Ue(0); // intra_chroma_pred_mode: DC
        w.Se(0); // mb_qp_delta
        h264_test::WriteEmptyCoeffToken(w, nC);
        return;
    }
    w.Ue(25); // I_PCM
    w.AlignZero();
    const uint32_t max = (1u << depth) - 1;
    for (int i = 0; i < 256; ++i)
        w.Bits(static_cast<uint32_t>((i % 16) * 37 * (depth - 7) + (i / 16) * 211 + seed * 977) % (max + 1), depth);
    for (int i = 0; i < 128; ++i)
        w.Bits(static_cast<uint32_t>(i * 53 * (depth - 7) + seed * 401) % (max + 1), depth);
}

std::vector<uint8_t> Picture(const std::vector<bool>& layout, int seed, int depth, int qpDelta, int idrPicId)
{
    BitWriter w;
    h264_test::SliceOptions o;
    o.qpDelta = qpDelta;
    o.idrPicId = idrPicId;
    h264_test::IntraSliceHeader(w, o);
    for (int mb = 0; mb < kWidthMbs * kHeightMbs; ++mb) {
        const bool left = mb % kWidthMbs > 0;
        const bool above = mb >= kWidthMbs;
        const int nA = left ? (layout[mb - 1] ? 16 : 0) : 0;
        const int nB = above ? (layout[mb - kWidthMbs] ? 16 : 0) : 0;
        const int nC = left && above ? (nA + nB + 1) >> 1 : nA + nB;
        WriteMacroblock(w, layout[mb], mb + 7 * seed, nC, depth);
    }
    w.Trailing();
    return h264_test::SliceNal(o, w);
}

class H264DeepPcm : public ::testing::TestWithParam<int> {};

TEST_P(H264DeepPcm, PcmAndPredictedMacroblocksMatchFfmpeg)
{
    const int depth = GetParam();
    h264_test::SpsOptions sps;
    sps.profile = 244; // High 4:4:4 Predictive, the profile that allows 14 bits
    sps.bitDepth = depth;
    sps.widthMbs = kWidthMbs;
    sps.heightMbs = kHeightMbs;
    std::vector<uint8_t> stream = h264_test::Sps(sps);
    const auto pps = h264_test::Pps({});
    stream.insert(stream.end(), pps.begin(), pps.end());
    // QP deltas reach the lowest QP of the depth and QP 51: deblocking and prediction at both
    // ends. At 14 bits ffmpeg's deblocking departs from the standard's filter from QP 46 on (a
    // model of the filter written from its equations gives our pictures there), so against ffmpeg
    // that depth stops at QP 40.
    const int lowestQp = -6 * (depth - 8);
    const int highestQp = depth < 14 ? 51 : 40;
    const struct {
        std::vector<bool> layout;
        int qpDelta;
    } pictures[] = {
        {{true, false, true, false, true, false}, 10},
        {{false, true, true, true, false, false}, lowestQp - 26},
        {{true, true, false, false, true, true}, highestQp - 26},
    };
    int seed = 0;
    for (const auto& p : pictures) {
        const auto nal = Picture(p.layout, seed, depth, p.qpDelta, seed);
        stream.insert(stream.end(), nal.begin(), nal.end());
        ++seed;
    }
    const std::string path = h264_test::Dir() + "/pcm_depth" + std::to_string(depth) + ".264";
    ASSERT_TRUE(h264_test::WriteFile(path, stream));
    const std::string format = "yuv420p" + std::to_string(depth) + "le";
    std::remove((path + ".ref." + format + ".yuv").c_str());
    const std::vector<uint8_t> reference = h264_test::FfmpegRaw(path, format);
    const size_t pictureBytes = static_cast<size_t>(kWidthMbs * 16) * (kHeightMbs * 16) * 3 / 2 * 2;
    ASSERT_EQ(reference.size(), pictureBytes * 3);
    const h264_test::RunnerResult run = h264_test::RunDecoder(path);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.output.size(), reference.size());
    EXPECT_EQ(h264_test::FirstDifferentPicture(run.output, reference, pictureBytes), -1);
}

INSTANTIATE_TEST_SUITE_P(Depths, H264DeepPcm, ::testing::Values(9, 12, 14),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "bit"; });

} // namespace

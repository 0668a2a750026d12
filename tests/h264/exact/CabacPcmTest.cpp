// Hand-built CABAC intra slices with I_PCM macroblocks (no encoder here writes them) beside
// I_16x16 macroblocks without residual: the arithmetic decoder stops before the samples and
// starts again after them. Checked against ffmpeg's decode of the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "tests/h264/support/CabacEncoder.h"
#include "tests/h264/support/H264BitWriter.h"
#include "tests/h264/support/H264Material.h"
#include "umc/h264/H264Bitstream.h"

namespace {

using h264_test::BitWriter;
using h264_test::CabacEncoder;

constexpr int kWidthMbs = 4;
constexpr int kHeightMbs = 3;

// The contexts these slices use, with their initialisation values for I slices:
// mb_type (3..10), mb_qp_delta (60..63), intra_chroma_pred_mode (64..67), coded_block_flag of
// Intra16x16 DC blocks (85..88).
struct ContextInit {
    int ctx, m, n;
};
constexpr ContextInit kInit[] = {
    {3, 20, -15}, {4, 2, 54},  {5, 3, 74},   {6, -28, 127}, {7, -23, 104}, {8, -6, 53},    {9, -1, 54},
    {10, 7, 51},  {60, 0, 41}, {61, 0, 63},  {62, 0, 63},   {63, 0, 63},   {64, -9, 83},   {65, 4, 86},
    {66, 0, 97},  {67, -7, 72}, {85, -17, 123}, {86, -12, 115}, {87, -16, 122}, {88, -11, 115},
};

void WriteSamples(BitWriter& w, int seed)
{
    for (int i = 0; i < 256; ++i)
        w.Bits(static_cast<uint32_t>((i % 16) * 7 + (i / 16) * 9 + seed * 41) & 0xFF, 8);
    for (int i = 0; i < 128; ++i)
        w.Bits(static_cast<uint32_t>(50 + ((i * 13 + seed * 29) % 150)), 8);
}

// One slice of macroblocks [first, end): layout[mb] true for I_PCM, false for I_16x16 with DC
// prediction, no coded blocks and no QP change.
std::vector<uint8_t> Slice(const std::vector<bool>& layout, int first, int end, int sliceQp, int seed,
                           h264_test::SliceOptions o)
{
    BitWriter w;
    o.firstMb = first;
    o.qpDelta = sliceQp - 26;
    h264_test::IntraSliceHeader(w, o);
    while (!w.Aligned())
        w.Bit(1); // cabac_alignment_one_bit
    uint8_t ctx[460] = {};
    for (const ContextInit& c : kInit)
        ctx[c.ctx] = UMC::H264Bitstream::ComputeContextState(c.m, c.n, sliceQp);
    auto inSlice = [&](int mb) { return mb >= first && mb < end; };
    std::vector<CabacEncoder> encoder;
    encoder.emplace_back(w);
    for (int mb = first; mb < end; ++mb) {
        const int left = mb % kWidthMbs > 0 && inSlice(mb - 1) ? mb - 1 : -1;
        const int above = inSlice(mb - kWidthMbs) ? mb - kWidthMbs : -1;
        // mb_type: neighbours that are not I_NxN (all of them here) raise the context.
        const int typeInc = (left >= 0) + (above >= 0);
        CabacEncoder& e = encoder.back();
        e.Decision(ctx[3 + typeInc], 1);
        if (layout[mb]) {
            e.Terminate(1); // I_PCM: the arithmetic code ends here
            w.AlignZero();
            WriteSamples(w, mb + 5 * seed);
            encoder.emplace_back(w); // and starts again after the samples
        } else {
            e.Terminate(0);
            e.Decision(ctx[3 + 3], 0); // no luma coded blocks
            e.Decision(ctx[3 + 4], 0); // no chroma coded blocks
            e.Decision(ctx[3 + 6], 1); // prediction mode 2 (DC): bins 1, 0
            e.Decision(ctx[3 + 7], 0);
            e.Decision(ctx[64], 0);    // intra_chroma_pred_mode DC (no neighbour uses another mode)
            e.Decision(ctx[60], 0);    // mb_qp_delta 0 (no earlier macroblock changed the QP)
            // coded_block_flag of the DC block: a missing or PCM neighbour counts as coded, an
            // I_16x16 neighbour by its own (empty) DC block.
            auto coded = [&](int n) { return n < 0 || layout[n] ? 1 : 0; };
            e.Decision(ctx[85 + coded(left) + 2 * coded(above)], 0);
        }
        encoder.back().Terminate(mb + 1 == end ? 1 : 0); // end_of_slice_flag
    }
    w.AlignZero(); // the flush wrote the stop bit
    return h264_test::SliceNal(o, w);
}

struct PictureCase {
    std::vector<bool> layout;
    std::vector<int> slices;
    int sliceQp;
    int disableDeblocking;
};

TEST(H264CabacPcm, PcmAndPredictedMacroblocksMatchFfmpeg)
{
    const std::vector<PictureCase> pictures = {
        {{true, false, true, false, false, true, false, true, true, true, false, false}, {0}, 28, 0},
        {{false, false, true, true, true, false, false, false, false, true, true, true}, {0, 5}, 40, 0},
        {{true, true, true, true, true, true, true, true, true, true, true, true}, {0}, 20, 1},
        {{false, true, false, true, false, true, false, true, false, true, false, true}, {0, 3, 4, 9}, 12, 0},
    };
    h264_test::SpsOptions sps;
    sps.profile = 77; // Main
    sps.widthMbs = kWidthMbs;
    sps.heightMbs = kHeightMbs;
    h264_test::PpsOptions pps;
    pps.cabac = true;
    std::vector<uint8_t> stream = h264_test::Sps(sps);
    const auto ppsNal = h264_test::Pps(pps);
    stream.insert(stream.end(), ppsNal.begin(), ppsNal.end());
    int seed = 0;
    for (const PictureCase& p : pictures) {
        h264_test::SliceOptions o;
        o.idrPicId = seed;
        o.disableDeblocking = p.disableDeblocking;
        for (size_t s = 0; s < p.slices.size(); ++s) {
            const int end = s + 1 < p.slices.size() ? p.slices[s + 1] : kWidthMbs * kHeightMbs;
            const auto nal = Slice(p.layout, p.slices[s], end, p.sliceQp, seed, o);
            stream.insert(stream.end(), nal.begin(), nal.end());
        }
        ++seed;
    }
    const std::string path = h264_test::Dir() + "/cabac_pcm.264";
    ASSERT_TRUE(h264_test::WriteFile(path, stream));
    std::remove((path + ".ref.yuv420p.yuv").c_str());
    const std::vector<uint8_t> reference = h264_test::FfmpegRaw(path);
    const int width = kWidthMbs * 16, height = kHeightMbs * 16;
    ASSERT_EQ(reference.size(), static_cast<size_t>(width * height * 3 / 2) * pictures.size());
    const h264_test::RunnerResult run = h264_test::RunDecoder(path);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.output.size(), reference.size());
    EXPECT_EQ(h264_test::FirstDifferentPicture(run.output, reference, width, height), -1);
}

} // namespace

// Hand-built CABAC intra slices with I_PCM macroblocks (no encoder here writes them) beside
// I_16x16 macroblocks without residual: the arithmetic decoder stops before the samples and
// starts again after them. Checked against ffmpeg's decode of the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/h264/support/CabacEncoder.h"
#include "tests/h264/support/H264BitWriter.h"
#include "tests/h264/support/H264Material.h"
#include "umc/h264/H264Bitstream.h"
#include "umc/h264/H264CabacInitTables.h"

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

// One residual block of the given category (0 Intra16x16 DC, 3 chroma DC) with its coded flag:
// the significance map (field or frame contexts), then the levels in reverse scan order.
void WriteResidualBlock(CabacEncoder& e, uint8_t* ctx, int category, const std::vector<int>& coeffs, int codedInc,
                        bool field)
{
    static constexpr int kCodedOffset[] = {0, 4, 8, 12, 16};
    static constexpr int kSignificantOffset[] = {0, 15, 29, 44, 47};
    static constexpr int kLevelOffset[] = {0, 10, 20, 30, 39};
    e.Decision(ctx[85 + kCodedOffset[category] + codedInc], 1);
    const int count = static_cast<int>(coeffs.size());
    int last = 0;
    for (int i = 0; i < count; ++i)
        if (coeffs[i])
            last = i;
    const int significant = (field ? 277 : 105) + kSignificantOffset[category];
    const int lastFlag = (field ? 338 : 166) + kSignificantOffset[category];
    for (int i = 0; i < count - 1; ++i) {
        const int inc = category == 3 ? std::min(i, 2) : i;
        e.Decision(ctx[significant + inc], coeffs[i] ? 1 : 0);
        if (coeffs[i]) {
            e.Decision(ctx[lastFlag + inc], i == last ? 1 : 0);
            if (i == last)
                break;
        }
    }
    int equal1 = 0, greater1 = 0;
    for (int i = last; i >= 0; --i) {
        if (!coeffs[i])
            continue;
        const int level = std::abs(coeffs[i]) - 1; // below 14: no suffix
        const int base = 227 + kLevelOffset[category];
        e.Decision(ctx[base + (greater1 ? 0 : std::min(4, 1 + equal1))], level > 0 ? 1 : 0);
        for (int b = 1; b <= level && b < 14; ++b)
            e.Decision(ctx[base + 5 + std::min(4 - (category == 3 ? 1 : 0), greater1)], b < level ? 1 : 0);
        e.Bypass(coeffs[i] < 0 ? 1 : 0);
        if (level == 0)
            ++equal1;
        else
            ++greater1;
    }
}

// How much residual the I_16x16 macroblocks of a slice carry.
enum class Residual { None, Dc, DcAndAc };

// One slice of macroblocks [first, end): layout[mb] true for I_PCM, false for I_16x16 with DC
// prediction and no QP change, without coded blocks, or with luma and chroma DC coefficients
// (and every AC block) coded with the field contexts of a field slice.
std::vector<uint8_t> Slice(const std::vector<bool>& layout, int first, int end, int sliceQp, int seed,
                           h264_test::SliceOptions o, Residual residual = Residual::None)
{
    BitWriter w;
    o.firstMb = first;
    o.qpDelta = sliceQp - 26;
    h264_test::IntraSliceHeader(w, o);
    while (!w.Aligned())
        w.Bit(1); // cabac_alignment_one_bit
    uint8_t ctx[460] = {};
    // The contexts of the residual come from the decoder's table: ffmpeg's decode of the bytes
    // tells whether they are right.
    for (int i = 0; i < 460; ++i)
        ctx[i] = UMC::H264Bitstream::ComputeContextState(UMC::kCabacInitI[i].m, UMC::kCabacInitI[i].n, sliceQp);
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
        } else if (residual != Residual::None) {
            const bool ac = residual == Residual::DcAndAc;
            e.Terminate(0);
            e.Decision(ctx[3 + 3], ac ? 1 : 0); // luma AC blocks
            e.Decision(ctx[3 + 4], 1);          // chroma DC blocks, and AC blocks too with ac
            e.Decision(ctx[3 + 5], ac ? 1 : 0);
            e.Decision(ctx[3 + 6], 1); // prediction mode 2 (DC): bins 1, 0
            e.Decision(ctx[3 + 7], 0);
            e.Decision(ctx[64], 0);
            e.Decision(ctx[60], 0);
            // Every neighbour (I_PCM, coded I_16x16 or missing) counts as coded.
            const int k = mb + 3 * seed;
            const bool field = o.fieldPic != 0;
            WriteResidualBlock(e, ctx, 0, {3 + k % 4, -1, 0, 2, 0, 0, -(1 + k % 2), 0, 0, k % 3 == 0 ? 5 : 0, 0, 0, 0, 0, 0, 0},
                               3, field);
            // Every AC block is coded (one to three coefficients), so every neighbour counts as coded.
            auto acBlock = [&](int b) {
                std::vector<int> c(15, 0);
                c[(b + k) % 5] = (b + k) % 2 ? 2 : -1;
                c[(b * 3 + k) % 14 + 1] = b % 3 == 0 ? 1 : -3;
                if ((b + k) % 4 == 0)
                    c[14] = 1;
                return c;
            };
            if (ac)
                for (int b = 0; b < 16; ++b)
                    WriteResidualBlock(e, ctx, 1, acBlock(b), 3, field);
            WriteResidualBlock(e, ctx, 3, {2, 0, k % 2 ? -1 : 0, 1}, 3, field);
            WriteResidualBlock(e, ctx, 3, {-1 - k % 3, 1, 0, 0}, 3, field);
            if (ac)
                for (int b = 0; b < 8; ++b)
                    WriteResidualBlock(e, ctx, 4, acBlock(b + 16), 3, field);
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

// The same slices as intra field pairs (top first and bottom first, 4 x 6 macroblocks a frame):
// each field starts its own arithmetic decoding and places its samples on its own rows; with
// residual, luma and chroma DC (and AC) blocks use the field contexts of the significance map.
void ExpectFieldPairsAsFfmpeg(const std::string& name, Residual residual)
{
    const std::vector<bool> layouts[] = {
        {true, false, true, false, false, true, false, true, true, true, false, false},
        {false, false, true, true, true, false, false, false, false, true, true, true},
        {false, true, false, true, false, true, false, true, false, true, false, true},
        {true, true, false, false, true, false, true, false, false, true, true, false},
    };
    h264_test::SpsOptions sps;
    sps.profile = 77;
    sps.widthMbs = kWidthMbs;
    sps.heightMbs = kHeightMbs; // map units: field macroblock rows
    sps.frameMbsOnly = false;
    h264_test::PpsOptions pps;
    pps.cabac = true;
    std::vector<uint8_t> stream = h264_test::Sps(sps);
    const auto ppsNal = h264_test::Pps(pps);
    stream.insert(stream.end(), ppsNal.begin(), ppsNal.end());
    for (int pair = 0; pair < 2; ++pair) {
        for (int f = 0; f < 2; ++f) {
            h264_test::SliceOptions o;
            o.idr = f == 0; // each pair an IDR picture whose second field is a non-IDR intra field
            o.idrPicId = pair;
            o.frameMbsOnly = false;
            o.fieldPic = 1;
            o.bottomField = (f == 1) != (pair == 1); // the second pair bottom first
            const std::vector<bool>& layout = layouts[2 * pair + f];
            const auto nal = Slice(layout, 0, kWidthMbs * kHeightMbs, 24 + 8 * f, 2 * pair + f, o, residual);
            stream.insert(stream.end(), nal.begin(), nal.end());
        }
    }
    const std::string path = h264_test::Dir() + "/" + name + ".264";
    ASSERT_TRUE(h264_test::WriteFile(path, stream));
    std::remove((path + ".ref.yuv420p.yuv").c_str());
    const std::vector<uint8_t> reference = h264_test::FfmpegRaw(path);
    const int width = kWidthMbs * 16, height = kHeightMbs * 32;
    ASSERT_EQ(reference.size(), static_cast<size_t>(width * height * 3 / 2) * 2);
    const h264_test::RunnerResult run = h264_test::RunDecoder(path);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.output.size(), reference.size());
    EXPECT_EQ(h264_test::FirstDifferentPicture(run.output, reference, width, height), -1);
}

TEST(H264CabacPcm, FieldPairsMatchFfmpeg)
{
    ExpectFieldPairsAsFfmpeg("cabac_pcm_fields", Residual::None);
}

TEST(H264CabacPcm, FieldPairsWithDcResidualMatchFfmpeg)
{
    ExpectFieldPairsAsFfmpeg("cabac_dc_fields", Residual::Dc);
}

TEST(H264CabacPcm, FieldPairsWithAcResidualMatchFfmpeg)
{
    ExpectFieldPairsAsFfmpeg("cabac_ac_fields", Residual::DcAndAc);
}

} // namespace

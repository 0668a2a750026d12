// Hand-built streams with I_PCM macroblocks (no encoder here makes them), beside I_16x16
// macroblocks predicted from them and deblocked against them, checked against ffmpeg's decode
// of the same bytes (decoded at 1, 2, 4 and 8 threads alike).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "tests/h264/support/H264BitWriter.h"
#include "tests/h264/support/H264Material.h"

namespace {

using h264_test::BitWriter;
using h264_test::WriteEmptyCoeffToken;

constexpr int kWidthMbs = 3;
constexpr int kHeightMbs = 2;

// One macroblock of the slice data: I_PCM with a sample pattern, or I_16x16 DC prediction
// without residual (mb_type 3) keeping the slice QP. nC is the context of the luma DC block:
// neighbours in the slice count 16 coefficients for a PCM macroblock, 0 for the others.
void WriteMacroblock(BitWriter& w, bool pcm, int seed, int nC)
{
    if (!pcm) {
        w.Ue(3);  // I_16x16, DC prediction, no coded blocks
        w.Ue(0);  // intra_chroma_pred_mode: DC
        w.Se(0);  // mb_qp_delta
        WriteEmptyCoeffToken(w, nC); // the DC block is always present
        return;
    }
    w.Ue(25); // I_PCM
    w.AlignZero();
    for (int i = 0; i < 256; ++i)
        w.Bits(static_cast<uint32_t>((i % 16) * 9 + (i / 16) * 5 + seed * 37) & 0xFF, 8);
    for (int i = 0; i < 128; ++i)
        w.Bits(static_cast<uint32_t>(60 + ((i * 11 + seed * 23) % 140)), 8);
}

std::vector<uint8_t> Picture(const std::vector<bool>& layout, const std::vector<int>& sliceStarts,
                             h264_test::SliceOptions options, int seed)
{
    std::vector<uint8_t> out;
    for (size_t s = 0; s < sliceStarts.size(); ++s) {
        const int first = sliceStarts[s];
        const int end = s + 1 < sliceStarts.size() ? sliceStarts[s + 1] : kWidthMbs * kHeightMbs;
        BitWriter w;
        options.firstMb = first;
        h264_test::IntraSliceHeader(w, options);
        for (int mb = first; mb < end; ++mb) {
            const bool left = mb % kWidthMbs > 0 && mb - 1 >= first;
            const bool above = mb >= kWidthMbs && mb - kWidthMbs >= first;
            const int nA = left ? (layout[mb - 1] ? 16 : 0) : 0;
            const int nB = above ? (layout[mb - kWidthMbs] ? 16 : 0) : 0;
            const int nC = left && above ? (nA + nB + 1) >> 1 : nA + nB;
            WriteMacroblock(w, layout[mb], mb + 7 * seed, nC);
        }
        w.Trailing();
        const auto nal = h264_test::SliceNal(options, w);
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

struct PictureCase {
    std::vector<bool> layout;
    std::vector<int> slices;
    int qpDelta, disable, alpha, beta;
    bool idr;
    int frameNum, refIdc;
    int pocLsb = -1; // >= 0: pic_order_cnt_type 0 with this lsb
    std::vector<std::array<uint32_t, 3>> mmco = {};
    // >= 0: the picture parameter set is sent again before it, with this pic_init_qp and with
    // deblocking_filter_control_present_flag 1 or 0 (the slice headers follow it).
    int initQp = -1;
    bool deblockingControl = true;
};

// Writes the stream, decodes it both ways and compares.
void ExpectSameAsFfmpeg(const std::string& name, const std::vector<PictureCase>& pictures,
                        h264_test::SpsOptions sps = {})
{
    sps.widthMbs = kWidthMbs;
    sps.heightMbs = kHeightMbs;
    if (pictures.front().pocLsb >= 0)
        sps.pocType = 0;
    sps.cropRight = 2; // 44 wide: the crop is part of the proof
    h264_test::PpsOptions pps;
    pps.initQp = 30;
    std::vector<uint8_t> stream = h264_test::Sps(sps);
    const auto ppsNal = h264_test::Pps(pps);
    stream.insert(stream.end(), ppsNal.begin(), ppsNal.end());
    int seed = 0;
    int idrPicId = 0;
    for (const PictureCase& p : pictures) {
        h264_test::SliceOptions o;
        o.qpDelta = p.qpDelta;
        o.disableDeblocking = p.disable;
        o.alphaDiv2 = p.alpha;
        o.betaDiv2 = p.beta;
        o.idr = p.idr;
        o.idrPicId = p.idr ? idrPicId++ : 0;
        o.frameNum = p.frameNum;
        o.nalRefIdc = p.refIdc;
        o.pocType = sps.pocType;
        o.pocLsb = std::max(p.pocLsb, 0);
        o.mmco = p.mmco;
        if (p.initQp >= 0) {
            pps.initQp = p.initQp;
            pps.deblockingControl = p.deblockingControl;
            const auto again = h264_test::Pps(pps);
            stream.insert(stream.end(), again.begin(), again.end());
        }
        o.deblockingControl = pps.deblockingControl;
        const auto bytes = Picture(p.layout, p.slices, o, seed++);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    const std::string path = h264_test::Dir() + "/" + name + ".264";
    ASSERT_TRUE(h264_test::WriteFile(path, stream));
    std::remove((path + ".ref.yuv420p.yuv").c_str());
    const std::vector<uint8_t> reference = h264_test::FfmpegRaw(path);
    const size_t pictureBytes = 44 * 32 * 3 / 2;
    ASSERT_EQ(reference.size(), pictureBytes * pictures.size());
    const h264_test::RunnerResult run = h264_test::RunDecoderAtEveryThreadCount(path);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.output.size(), reference.size());
    EXPECT_EQ(h264_test::FirstDifferentPicture(run.output, reference, 44, 32), -1);
}

TEST(H264Pcm, PcmAndPredictedMacroblocksMatchFfmpeg)
{
    ExpectSameAsFfmpeg("pcm_mixed", {
        {{true, false, true, false, true, false}, {0}, 6, 0, 0, 0, true, 0, 3},
        {{false, true, true, true, false, false}, {0, 3}, 10, 0, 3, -2, true, 0, 3},
        {{true, true, false, false, true, true}, {0, 2, 4}, 2, 2, 0, 0, true, 0, 3},
        {{true, false, false, false, false, true}, {0}, 12, 1, 0, 0, true, 0, 3},
    });
}

// Cameras send the parameter sets again before pictures, here with other values each time (and
// once the same): every slice, one a macroblock, is parsed and decoded with the set in force when
// it came, also in slice objects that held the sets of earlier pictures.
TEST(H264Pcm, ParameterSetsSentAgainWithOtherValuesMatchFfmpeg)
{
    h264_test::SpsOptions sps;
    sps.profile = 77;
    sps.maxDecFrameBuffering = 1; // frames, and with them slice objects, are soon used again
    const std::vector<bool> a = {true, false, true, false, true, false};
    const std::vector<bool> b = {false, true, true, false, false, true};
    const std::vector<int> each = {0, 1, 2, 3, 4, 5};
    const int qps[] = {-1, 44, 16, 16, 38, -1, 20, 46, 30, 12};
    std::vector<PictureCase> pictures;
    for (int i = 0; i < 10; ++i)
        pictures.push_back({i % 2 ? b : a, i == 5 ? std::vector<int>{0, 2, 3} : each, i % 3 - 1, 0, i == 2, 0,
                            i == 0, i % 16, 3, -1, {}, qps[i], i % 3 != 1});
    ExpectSameAsFfmpeg("pcm_pps_again", pictures, sps);
}

// Non-IDR intra pictures, reference and not, after an IDR picture: numbering, marking and
// output order of pictures that are not IDR pictures.
TEST(H264Pcm, NonIdrIntraPicturesMatchFfmpeg)
{
    ExpectSameAsFfmpeg("pcm_non_idr", {
        {{true, false, true, false, true, false}, {0}, 4, 0, 0, 0, true, 0, 3},
        {{false, true, false, true, false, true}, {0}, 8, 0, 1, 1, false, 1, 3},
        {{true, true, false, false, true, true}, {0, 3}, 0, 0, 0, 0, false, 2, 0},
        {{true, false, false, false, false, true}, {0}, 14, 0, -1, 2, false, 2, 2},
        {{false, false, true, true, false, false}, {0, 1}, 6, 2, 0, 0, false, 3, 1},
    });
}

// Intra pictures whose order counts differ from their decoding order come out in count order,
// as the stream's bitstream restrictions allow.
TEST(H264Pcm, PicturesComeOutInOrderCountOrder)
{
    h264_test::SpsOptions sps;
    sps.numRefFrames = 2;
    sps.maxNumReorderFrames = 3;
    sps.maxDecFrameBuffering = 4;
    const std::vector<bool> a = {true, false, true, false, true, false};
    const std::vector<bool> b = {false, true, false, true, false, true};
    ExpectSameAsFfmpeg("pcm_poc_order",
                       {
                           {a, {0}, 4, 0, 0, 0, true, 0, 3, 0},
                           {b, {0}, 6, 0, 0, 0, false, 1, 3, 8},
                           {a, {0, 2}, 2, 0, 0, 0, false, 2, 0, 2},
                           {b, {0}, 8, 0, 0, 0, false, 2, 0, 4},
                           {a, {0}, 0, 0, 0, 0, false, 2, 3, 6},
                           {b, {0}, 10, 0, 0, 0, false, 3, 3, 12},
                           {a, {0}, 3, 0, 0, 0, false, 4, 0, 10},
                       },
                       sps);
}

// Memory management operation 5 restarts numbering and counts: the pictures before it come
// out first, then those after it in their new count order; operations 1 and 4 only change
// which pictures stay references.
TEST(H264Pcm, MemoryManagementOperationsMatchFfmpeg)
{
    h264_test::SpsOptions sps;
    sps.numRefFrames = 3;
    sps.maxNumReorderFrames = 3;
    sps.maxDecFrameBuffering = 4;
    const std::vector<bool> a = {true, false, true, false, true, false};
    const std::vector<bool> b = {false, true, false, true, false, true};
    ExpectSameAsFfmpeg("pcm_mmco",
                       {
                           {a, {0}, 4, 0, 0, 0, true, 0, 3, 0},
                           {b, {0}, 6, 0, 0, 0, false, 1, 3, 8},
                           {a, {0}, 2, 0, 0, 0, false, 2, 0, 4},
                           {b, {0}, 8, 0, 0, 0, false, 2, 3, 6, {{1, 1, 0}}},
                           {a, {0}, 0, 0, 0, 0, false, 3, 3, 10, {{5, 0, 0}}},
                           {b, {0}, 10, 0, 0, 0, false, 1, 3, 4, {{4, 0, 0}}},
                           {a, {0}, 3, 0, 0, 0, false, 2, 0, 2},
                       },
                       sps);
}

// Field pictures: each picture of the stream is a pair of intra fields (top or bottom first, one
// pair right after another of the same order), interleaved into frames on output.
class H264PcmFields : public ::testing::TestWithParam<int> {};

TEST_P(H264PcmFields, FieldPairsMatchFfmpeg)
{
    const int pocType = GetParam();
    h264_test::SpsOptions sps;
    sps.pocType = pocType;
    if (pocType == 0) {
        sps.maxNumReorderFrames = 2;
        sps.maxDecFrameBuffering = 3;
    }
    sps.widthMbs = 3;
    sps.heightMbs = 1; // map units: one macroblock row per field, 32 lines per frame
    sps.frameMbsOnly = false;
    sps.numRefFrames = 2;
    std::vector<uint8_t> stream = h264_test::Sps(sps);
    const auto ppsNal = h264_test::Pps({});
    stream.insert(stream.end(), ppsNal.begin(), ppsNal.end());
    struct FieldCase {
        bool idr;
        int frameNum, bottom, refIdc, pocLsb; // pocLsb: for pic_order_cnt_type 0 (the pairs out of order)
    };
    const FieldCase fields[] = {{true, 0, 0, 3, 0},  {false, 0, 1, 3, 1}, {false, 1, 0, 3, 8},  {false, 1, 1, 3, 9},
                                {false, 2, 1, 3, 4}, {false, 2, 0, 3, 5}, {false, 3, 0, 0, 12}, {false, 3, 1, 0, 13}};
    int seed = 0;
    for (const FieldCase& f : fields) {
        h264_test::SliceOptions o;
        o.idr = f.idr;
        o.frameNum = f.frameNum;
        o.nalRefIdc = f.refIdc;
        o.frameMbsOnly = false;
        o.fieldPic = 1;
        o.bottomField = f.bottom;
        o.qpDelta = 4;
        o.pocType = pocType;
        o.pocLsb = f.pocLsb;
        BitWriter w;
        h264_test::IntraSliceHeader(w, o);
        for (int mb = 0; mb < 3; ++mb)
            WriteMacroblock(w, mb != 1, mb + 5 * seed, mb == 1 ? 16 : 0); // left of MB 1 is PCM
        ++seed;
        w.Trailing();
        const auto nal = h264_test::SliceNal(o, w);
        stream.insert(stream.end(), nal.begin(), nal.end());
    }
    const std::string path = h264_test::Dir() + "/pcm_fields_poc" + std::to_string(pocType) + ".264";
    ASSERT_TRUE(h264_test::WriteFile(path, stream));
    std::remove((path + ".ref.yuv420p.yuv").c_str());
    const std::vector<uint8_t> reference = h264_test::FfmpegRaw(path);
    const size_t pictureBytes = 48 * 32 * 3 / 2;
    ASSERT_EQ(reference.size(), pictureBytes * std::size(fields) / 2);
    const h264_test::RunnerResult run = h264_test::RunDecoderAtEveryThreadCount(path);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.output.size(), reference.size());
    EXPECT_EQ(h264_test::FirstDifferentPicture(run.output, reference, pictureBytes), -1);
}

INSTANTIATE_TEST_SUITE_P(OrderCounts, H264PcmFields, ::testing::Values(2, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "pic_order_cnt_type_" + std::to_string(info.param);
                         });

// P pictures whose macroblocks are all skipped copy the first picture of their list 0: which one
// that is shows the reference lists at work -- long-term references made by memory management
// operations 3, 4 and 6, unmarked by 2, and list modification by short- and long-term numbers.
TEST(H264Pcm, LongTermReferencesAndListModificationMatchFfmpeg)
{
    h264_test::SpsOptions sps;
    sps.widthMbs = kWidthMbs;
    sps.heightMbs = kHeightMbs;
    sps.numRefFrames = 4;
    std::vector<uint8_t> stream = h264_test::Sps(sps);
    const auto ppsNal = h264_test::Pps({});
    stream.insert(stream.end(), ppsNal.begin(), ppsNal.end());
    using Mod = std::vector<std::pair<uint32_t, uint32_t>>;
    using Ops = std::vector<std::array<uint32_t, 3>>;
    struct Pic {
        bool idr;
        int sliceType, frameNum, refIdc;
        Ops mmco;
        Mod modification;
    };
    const Pic pictures[] = {
        {true, 7, 0, 3, {}, {}},
        {false, 7, 1, 3, {{4, 2, 0}, {3, 0, 0}}, {}}, // max index 1; picture 0 becomes long-term 0
        {false, 7, 2, 3, {}, {}},
        {false, 5, 3, 3, {}, {{2, 0}}},              // list 0 starts with long-term 0 (picture 0)
        {false, 5, 4, 0, {}, {{0, 1}}},              // PicNum 4 - 2 = 2 (picture 2)
        {false, 7, 4, 3, {{2, 0, 0}, {6, 1, 0}}, {}}, // long-term 0 dropped; this one long-term 1
        {false, 5, 5, 3, {}, {{2, 1}}},              // long-term 1 (picture 5)
        {false, 5, 6, 0, {}, {}},                    // the newest short-term picture (6)
    };
    int seed = 0;
    for (const Pic& p : pictures) {
        h264_test::SliceOptions o;
        o.idr = p.idr;
        o.sliceType = p.sliceType;
        o.frameNum = p.frameNum;
        o.nalRefIdc = p.refIdc;
        o.mmco = p.mmco;
        o.modificationL0 = p.modification;
        BitWriter w;
        h264_test::IntraSliceHeader(w, o);
        if (p.sliceType == 7) {
            for (int mb = 0; mb < kWidthMbs * kHeightMbs; ++mb)
                WriteMacroblock(w, true, mb + 11 * seed, 0);
        } else {
            w.Ue(kWidthMbs * kHeightMbs); // mb_skip_run over the whole picture
        }
        ++seed;
        w.Trailing();
        const auto nal = h264_test::SliceNal(o, w);
        stream.insert(stream.end(), nal.begin(), nal.end());
    }
    const std::string path = h264_test::Dir() + "/pcm_long_term.264";
    ASSERT_TRUE(h264_test::WriteFile(path, stream));
    std::remove((path + ".ref.yuv420p.yuv").c_str());
    const std::vector<uint8_t> reference = h264_test::FfmpegRaw(path);
    const size_t pictureBytes = 48 * 32 * 3 / 2;
    ASSERT_EQ(reference.size(), pictureBytes * std::size(pictures));
    // The skipped pictures are copies of the pictures the lists name.
    auto same = [&](size_t a, size_t b) {
        return std::equal(reference.begin() + a * pictureBytes, reference.begin() + (a + 1) * pictureBytes,
                          reference.begin() + b * pictureBytes);
    };
    EXPECT_TRUE(same(3, 0));
    EXPECT_TRUE(same(4, 2));
    EXPECT_TRUE(same(6, 5));
    EXPECT_TRUE(same(7, 6));
    const h264_test::RunnerResult run = h264_test::RunDecoderAtEveryThreadCount(path);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.output.size(), reference.size());
    EXPECT_EQ(h264_test::FirstDifferentPicture(run.output, reference, pictureBytes), -1);
}

// All-skipped P fields copy the field their list 0 names first: the field lists (same parity
// first, alternating) and a modification by picture number across the parities.
TEST(H264Pcm, SkippedPFieldsMatchFfmpeg)
{
    h264_test::SpsOptions sps;
    sps.widthMbs = 3;
    sps.heightMbs = 1;
    sps.frameMbsOnly = false;
    sps.numRefFrames = 2;
    std::vector<uint8_t> stream = h264_test::Sps(sps);
    const auto ppsNal = h264_test::Pps({});
    stream.insert(stream.end(), ppsNal.begin(), ppsNal.end());
    struct Field {
        bool idr;
        int sliceType, frameNum, bottom;
        std::vector<std::pair<uint32_t, uint32_t>> modification;
    };
    const Field fields[] = {
        {true, 7, 0, 0, {}},  {false, 7, 0, 1, {}},       // an intra pair
        {false, 5, 1, 0, {}}, {false, 5, 1, 1, {}},       // skipped: the same parity of the first pair
        {false, 5, 2, 1, {}}, {false, 5, 2, 0, {{0, 0}}}, // bottom first; then PicNum 5 - 1 = 4 (the bottom field just decoded)
    };
    int seed = 0;
    for (const Field& f : fields) {
        h264_test::SliceOptions o;
        o.idr = f.idr;
        o.sliceType = f.sliceType;
        o.frameNum = f.frameNum;
        o.frameMbsOnly = false;
        o.fieldPic = 1;
        o.bottomField = f.bottom;
        o.modificationL0 = f.modification;
        BitWriter w;
        h264_test::IntraSliceHeader(w, o);
        if (f.sliceType == 7) {
            for (int mb = 0; mb < 3; ++mb)
                WriteMacroblock(w, true, mb + 9 * seed, 0);
        } else {
            w.Ue(3);
        }
        ++seed;
        w.Trailing();
        const auto nal = h264_test::SliceNal(o, w);
        stream.insert(stream.end(), nal.begin(), nal.end());
    }
    const std::string path = h264_test::Dir() + "/pcm_p_fields.264";
    ASSERT_TRUE(h264_test::WriteFile(path, stream));
    std::remove((path + ".ref.yuv420p.yuv").c_str());
    const std::vector<uint8_t> reference = h264_test::FfmpegRaw(path);
    const size_t pictureBytes = 48 * 32 * 3 / 2;
    ASSERT_EQ(reference.size(), pictureBytes * 3);
    const h264_test::RunnerResult run = h264_test::RunDecoderAtEveryThreadCount(path);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.output.size(), reference.size());
    EXPECT_EQ(h264_test::FirstDifferentPicture(run.output, reference, pictureBytes), -1);
}

// Order counts of pic_order_cnt_type 1 (a cycle of expected increments, an offset for
// non-reference pictures and per-picture deltas) put intra pictures in ffmpeg's output order.
TEST(H264Pcm, CycleOrderCountsMatchFfmpeg)
{
    h264_test::SpsOptions sps;
    sps.widthMbs = kWidthMbs;
    sps.heightMbs = kHeightMbs;
    sps.pocType = 1;
    sps.numRefFrames = 2;
    sps.offsetForNonRefPic = -6;
    sps.offsetsForRefFrame = {4, 8};
    sps.maxNumReorderFrames = 2;
    sps.maxDecFrameBuffering = 3;
    std::vector<uint8_t> stream = h264_test::Sps(sps);
    const auto ppsNal = h264_test::Pps({});
    stream.insert(stream.end(), ppsNal.begin(), ppsNal.end());
    struct Pic {
        bool idr;
        int frameNum, refIdc, delta;
    };
    const Pic pictures[] = {{true, 0, 3, 0},  {false, 1, 3, 0}, {false, 2, 0, 0}, {false, 2, 3, -5},
                            {false, 3, 0, 2}, {false, 3, 3, 1}, {false, 4, 3, -9}};
    int seed = 0;
    for (const Pic& p : pictures) {
        h264_test::SliceOptions o;
        o.idr = p.idr;
        o.frameNum = p.frameNum;
        o.nalRefIdc = p.refIdc;
        o.pocType = 1;
        o.deltaPicOrderCnt0 = p.delta;
        BitWriter w;
        h264_test::IntraSliceHeader(w, o);
        for (int mb = 0; mb < kWidthMbs * kHeightMbs; ++mb)
            WriteMacroblock(w, true, mb + 13 * seed, 0);
        ++seed;
        w.Trailing();
        const auto nal = h264_test::SliceNal(o, w);
        stream.insert(stream.end(), nal.begin(), nal.end());
    }
    const std::string path = h264_test::Dir() + "/pcm_poc_cycle.264";
    ASSERT_TRUE(h264_test::WriteFile(path, stream));
    std::remove((path + ".ref.yuv420p.yuv").c_str());
    const std::vector<uint8_t> reference = h264_test::FfmpegRaw(path);
    const size_t pictureBytes = 48 * 32 * 3 / 2;
    ASSERT_EQ(reference.size(), pictureBytes * std::size(pictures));
    const h264_test::RunnerResult run = h264_test::RunDecoderAtEveryThreadCount(path);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.output.size(), reference.size());
    EXPECT_EQ(h264_test::FirstDifferentPicture(run.output, reference, pictureBytes), -1);
}

} // namespace

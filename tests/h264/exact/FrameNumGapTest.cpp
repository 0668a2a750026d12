// Gaps in frame_num where the sequence allows them: the decoder infers a "non-existing" reference
// frame for every number left out, and these frames take places in the sliding window and in the
// reference lists of the pictures after them. Hand-built streams (no encoder here skips frame
// numbers) whose P macroblocks refer to the real frames by indices that hold only when the
// inferred frames stand where the standard puts them; checked against ffmpeg's decode of the same
// bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/h264/support/H264BitWriter.h"
#include "tests/h264/support/H264ExactCase.h"
#include "tests/h264/support/H264FieldSamples.h"
#include "tests/h264/support/H264FieldStreams.h"
#include "tests/h264/support/H264Material.h"

namespace {

using h264_test::BitWriter;

constexpr int kWidthMbs = 4, kHeightMbs = 4;
constexpr int kLog2MaxFrameNum = 4;
constexpr int kLog2MaxPocLsb = 8;

struct GapPicture {
    int frameNum;
    bool idr;
    int listSize;          // active list 0 entries (0: an intra picture)
    std::vector<int> refs; // the indices its P macroblocks use, in turn: real frames only
    std::vector<std::array<uint32_t, 3>> mmco = {};
};

// A picture of I_PCM macroblocks (new samples) and P_L0_16x16 macroblocks without residual
// copying from the given references, with vector differences from a fixed sequence.
std::vector<uint8_t> Picture(const GapPicture& p, int index, int pocType, h264_test::fields::Sequence& seq)
{
    h264_test::SliceOptions o;
    o.pocType = pocType;
    o.log2MaxPocLsb = kLog2MaxPocLsb;
    o.pocLsb = 2 * index; // output order is decoding order
    o.idr = p.idr;
    o.idrPicId = index;
    o.frameNum = p.frameNum;
    o.log2MaxFrameNum = kLog2MaxFrameNum;
    o.sliceType = p.listSize ? 5 : 7;
    o.numRefL0 = p.listSize;
    o.mmco = p.mmco;
    BitWriter w;
    h264_test::IntraSliceHeader(w, o);
    size_t next = 0;
    for (int mb = 0; mb < kWidthMbs * kHeightMbs; ++mb) {
        const int seed = 16 * index + mb;
        if (!p.listSize) {
            w.Ue(25); // I_PCM
            h264_test::fields::WritePcm(w, seed, 8);
            continue;
        }
        w.Ue(0); // mb_skip_run
        if ((mb + index) % 5 == 0) {
            w.Ue(5 + 25); // I_PCM in a P slice
            h264_test::fields::WritePcm(w, seed, 8);
            continue;
        }
        w.Ue(0); // P_L0_16x16
        h264_test::fields::WriteRefIdx(w, p.refs[next++ % p.refs.size()], p.listSize);
        w.Se(seq.Mvd());
        w.Se(seq.Mvd());
        w.Ue(0); // coded_block_pattern 0
    }
    w.Trailing();
    return h264_test::SliceNal(o, w);
}

// Order counts of type 2 (from frame_num) or type 0 (written).
std::vector<uint8_t> Stream(const std::vector<GapPicture>& pictures, int numRefFrames, int pocType)
{
    h264_test::SpsOptions sps;
    sps.pocType = pocType;
    sps.log2MaxPocLsb = kLog2MaxPocLsb;
    sps.widthMbs = kWidthMbs;
    sps.heightMbs = kHeightMbs;
    sps.log2MaxFrameNum = kLog2MaxFrameNum;
    sps.numRefFrames = numRefFrames;
    sps.gapsInFrameNumAllowed = true;
    sps.maxNumReorderFrames = 0;
    sps.maxDecFrameBuffering = numRefFrames;
    std::vector<uint8_t> stream = h264_test::Sps(sps);
    const auto pps = h264_test::Pps({});
    stream.insert(stream.end(), pps.begin(), pps.end());
    h264_test::fields::Sequence seq{777};
    for (size_t i = 0; i < pictures.size(); ++i) {
        const auto nal = Picture(pictures[i], static_cast<int>(i), pocType, seq);
        stream.insert(stream.end(), nal.begin(), nal.end());
    }
    return stream;
}

constexpr size_t kPictureBytes = 16 * kWidthMbs * 16 * kHeightMbs * 3 / 2;

std::string Write(const std::string& name, const std::vector<GapPicture>& pictures, int numRefFrames, int pocType)
{
    const std::string path = h264_test::Dir() + "/" + name + ".264";
    EXPECT_TRUE(h264_test::WriteFile(path, Stream(pictures, numRefFrames, pocType)));
    std::remove((path + ".ref.yuv420p.yuv").c_str());
    return path;
}

// ffmpeg's pictures of the stream; the inferred frames are never output.
std::vector<uint8_t> Reference(const std::string& path, size_t pictures)
{
    std::vector<uint8_t> reference = h264_test::FfmpegRaw(path);
    EXPECT_EQ(reference.size(), kPictureBytes * pictures);
    return reference;
}

void ExpectSameAsFfmpeg(const std::string& name, const std::vector<GapPicture>& pictures, int numRefFrames, int pocType)
{
    const std::string path = Write(name, pictures, numRefFrames, pocType);
    h264_test::ExpectDecodesAs(path, Reference(path, pictures.size()), kPictureBytes);
}

// Four reference frames. Lists are written as the standard builds them, newest first; "n" marks
// an inferred frame, which no macroblock may use.
std::vector<GapPicture> WindowOfFour()
{
    return {
        {0, true, 0, {}},
        {1, false, 1, {0}},          // [1]: 0
        {2, false, 2, {0, 1}},       // [2]: 1 0
        {5, false, 4, {2, 3}},       // 3n 4n inferred, 0 slides out: 4n 3n 2 1
        {6, false, 4, {0, 3}},       // 1 slides out: 5 4n 3n 2
        {14, false, 0, {}},          // seven inferred (7n..13n) push every real frame out: intra
        {15, false, 4, {0}},         // 14 13n 12n 11n
        // 0n 1n inferred across the wrap: 1n 0n 15 14; 15 then marked unused (picNum -1).
        {2, false, 4, {2, 3}, {{1, 2, 0}}},
        {3, false, 4, {0, 3}},       // 2 1n 0n 14
        // 14 slides out: 3 2 1n 0n; 1n then marked unused (picNum 1).
        {4, false, 4, {0, 1}, {{1, 2, 0}}},
        {5, false, 4, {0, 1, 2}},    // 4 3 2 0n
    };
}

TEST(H264FrameNumGap, InferredFramesTakeTheirPlacesInWindowAndLists)
{
    ExpectSameAsFfmpeg("frame_num_gaps", WindowOfFour(), 4, 0);
}

// The same pictures with order counts from frame_num (type 2): counting the wrap, the pictures
// after the gap across it follow those before, and they are the pictures of the stream with
// written counts. (ffmpeg 5.1 decodes them but does not output them.)
TEST(H264FrameNumGap, OrderCountsFromFrameNumCountTheWrapInsideAGap)
{
    // A file of its own: the test above writes and decodes its stream at the same time.
    const std::vector<uint8_t> reference =
        Reference(Write("frame_num_gaps_poc0", WindowOfFour(), 4, 0), WindowOfFour().size());
    h264_test::ExpectDecodesAs(Write("frame_num_gaps_poc2", WindowOfFour(), 4, 2), reference, kPictureBytes);
}

// A gap as long as the whole window beside gaps of one frame, with two reference frames: each
// inferred frame pushes the oldest out at once.
TEST(H264FrameNumGap, ShortWindowKeepsOnlyTheNewest)
{
    const std::vector<GapPicture> pictures = {
        {0, true, 0, {}},
        {1, false, 1, {0}},    // [1]: 0
        {3, false, 2, {1}},    // 2n inferred, 0 slides out: 2n 1
        {4, false, 2, {0}},    // 3 2n
        {6, false, 2, {1}},    // 5n: 5n 4
        {9, false, 0, {}},     // 7n 8n: nothing real left
        {10, false, 2, {0}},   // 9 8n
        {13, false, 0, {}},    // 11n 12n: nothing real left
        {14, false, 2, {0}},   // 13 12n
    };
    ExpectSameAsFfmpeg("frame_num_gaps_short_window", pictures, 2, 2);
}

} // namespace

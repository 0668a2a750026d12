// The frames inferred for a frame_num gap (mid-grey placeholders) are reused like decoded ones:
// never while a queued picture still predicts from one. In this stream pictures of one size
// predict from a placeholder; then a sequence of another size ends every reference with its IDR
// picture and starts with a gap, whose placeholders are the first to want frames. A placeholder
// frame reused there at once would be grey-filled at the new size (its planes reallocated) while
// the pictures before still read it. Every picture is known from the stream itself: I_PCM samples,
// copies without motion or residual of them, and the placeholder's grey.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/h264/support/H264BitWriter.h"
#include "tests/h264/support/H264DecoderRun.h"
#include "tests/h264/support/H264FieldSamples.h"
#include "tests/h264/support/H264FieldStreams.h"
#include "tests/h264/support/H264Material.h"

namespace {

using h264_test::BitWriter;

struct SequenceShape {
    int widthMbs, heightMbs, numRefFrames, seed;
};
constexpr SequenceShape kFirst{4, 4, 2, 1};
constexpr SequenceShape kSecond{8, 6, 3, 40};
// Pictures of the first sequence predicting from its placeholder, queued together.
constexpr int kGreyPictures = 6;

struct PictureShape {
    int frameNum;
    bool idr;
    bool reference;
    int listSize; // 0: every macroblock I_PCM
    int refIdx;   // P_L0_16x16 from this entry, no motion, no residual
};

std::vector<uint8_t> Slice(const SequenceShape& s, const PictureShape& p, int pocLsb)
{
    h264_test::SliceOptions o;
    o.pocType = 0;
    o.log2MaxPocLsb = 8;
    o.pocLsb = pocLsb;
    o.idr = p.idr;
    o.idrPicId = s.seed;
    o.frameNum = p.frameNum;
    o.log2MaxFrameNum = 4;
    o.nalRefIdc = p.reference ? 3 : 0;
    o.sliceType = p.listSize ? 5 : 7;
    o.numRefL0 = p.listSize;
    BitWriter w;
    h264_test::IntraSliceHeader(w, o);
    for (int mb = 0; mb < s.widthMbs * s.heightMbs; ++mb) {
        if (!p.listSize) {
            w.Ue(25); // I_PCM
            h264_test::fields::WritePcm(w, s.seed + mb, 8);
            continue;
        }
        w.Ue(0); // mb_skip_run
        w.Ue(0); // P_L0_16x16
        h264_test::fields::WriteRefIdx(w, p.refIdx, p.listSize);
        w.Se(0); // no vector difference: no neighbour has motion either
        w.Se(0);
        w.Ue(0); // coded_block_pattern 0
    }
    w.Trailing();
    return h264_test::SliceNal(o, w);
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

void AppendParameterSets(std::vector<uint8_t>& stream, const SequenceShape& s)
{
    h264_test::SpsOptions sps;
    sps.pocType = 0;
    sps.log2MaxPocLsb = 8;
    sps.widthMbs = s.widthMbs;
    sps.heightMbs = s.heightMbs;
    sps.log2MaxFrameNum = 4;
    sps.numRefFrames = s.numRefFrames;
    sps.gapsInFrameNumAllowed = true;
    sps.maxNumReorderFrames = 0;
    sps.maxDecFrameBuffering = s.numRefFrames;
    Append(stream, h264_test::Sps(sps));
    Append(stream, h264_test::Pps({}));
}

std::vector<uint8_t> Stream()
{
    std::vector<uint8_t> stream;
    AppendParameterSets(stream, kFirst);
    int poc = 0;
    Append(stream, Slice(kFirst, {0, true, true, 0, 0}, poc));
    // Frame 1 is inferred (the placeholder), frame 0 stays: lists [1n, 0], then [2, 1n].
    Append(stream, Slice(kFirst, {2, false, true, 2, 0}, poc += 2));
    for (int i = 0; i < kGreyPictures; ++i)
        Append(stream, Slice(kFirst, {3, false, false, 2, 1}, poc += 2));
    AppendParameterSets(stream, kSecond);
    Append(stream, Slice(kSecond, {0, true, true, 0, 0}, 0));
    // Frames 1 and 2 are inferred: [2n, 1n, 0].
    Append(stream, Slice(kSecond, {3, false, true, 3, 2}, 2));
    return stream;
}

// 8-bit 4:2:0 planes of a picture of I_PCM macroblocks (seeds from s.seed in raster order).
std::vector<uint8_t> PcmPicture(const SequenceShape& s)
{
    const int width = 16 * s.widthMbs, height = 16 * s.heightMbs;
    std::vector<uint8_t> planes(static_cast<size_t>(width) * height * 3 / 2);
    uint8_t* cb = planes.data() + static_cast<size_t>(width) * height;
    uint8_t* cr = cb + static_cast<size_t>(width) * height / 4;
    for (int mb = 0; mb < s.widthMbs * s.heightMbs; ++mb) {
        const int mx = mb % s.widthMbs, my = mb / s.widthMbs;
        for (int i = 0; i < 256; ++i)
            planes[static_cast<size_t>(16 * my + i / 16) * width + 16 * mx + i % 16] =
                static_cast<uint8_t>(h264_test::fields::PcmLuma(i, s.seed + mb));
        for (int i = 0; i < 64; ++i) {
            const size_t at = static_cast<size_t>(8 * my + i / 8) * (width / 2) + 8 * mx + i % 8;
            cb[at] = static_cast<uint8_t>(h264_test::fields::PcmChroma(i, s.seed + mb));
            cr[at] = static_cast<uint8_t>(h264_test::fields::PcmChroma(64 + i, s.seed + mb));
        }
    }
    return planes;
}

// The pictures in output order (decoding order here): the two sequences' I_PCM pictures and the
// copies of them, and the first sequence's copies of its placeholder.
std::vector<std::vector<uint8_t>> ExpectedPictures()
{
    std::vector<std::vector<uint8_t>> pictures{PcmPicture(kFirst)};
    const size_t greyBytes = static_cast<size_t>(256 * kFirst.widthMbs * kFirst.heightMbs) * 3 / 2;
    pictures.insert(pictures.end(), 1 + kGreyPictures, std::vector<uint8_t>(greyBytes, 128));
    pictures.push_back(PcmPicture(kSecond));
    pictures.push_back(PcmPicture(kSecond));
    return pictures;
}

std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& pictures)
{
    std::vector<uint8_t> all;
    for (const auto& p : pictures)
        Append(all, p);
    return all;
}

#if defined(__SANITIZE_THREAD__)
constexpr int kRounds = 3;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kRounds = 3;
#else
constexpr int kRounds = 20;
#endif
#else
constexpr int kRounds = 20;
#endif

TEST(H264ThreadStress, PlaceholderOfAnotherSizeWaitsForThePicturesPredictingFromTheOldOne)
{
    const std::vector<uint8_t> stream = Stream();
    const std::vector<uint8_t> expected = Joined(ExpectedPictures());
    for (int round = 0; round < kRounds; ++round) {
        for (int threads = 1; threads <= 8; ++threads) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", round " + std::to_string(round));
            const std::vector<uint8_t> output = h264_test::DecodeWhole(stream, threads);
            ASSERT_EQ(output.size(), expected.size());
            ASSERT_TRUE(output == expected);
        }
    }
}

// ffmpeg fills a placeholder otherwise (the standard leaves its samples open), so only the
// pictures that predict from decoded ones are compared: both sequences' I_PCM pictures and the
// copy of the second.
TEST(H264ThreadStress, PlaceholderReuseStreamMatchesFfmpegWherePlaceholdersAreNotRead)
{
    const std::string path = h264_test::Dir() + "/placeholder_reuse.264";
    ASSERT_TRUE(h264_test::WriteFile(path, Stream()));
    const std::string out = path + ".ffmpeg" + std::to_string(::getpid()) + ".yuv";
    ASSERT_TRUE(lumo_test::RunQuiet("ffmpeg -y -nostdin -loglevel error -threads 1 -flags unaligned -f h264 -i " +
                                    path + " -autoscale 0 -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + out));
    const std::vector<uint8_t> reference = lumo_test::ReadFile(out);
    std::error_code ec;
    std::filesystem::remove(out, ec);
    const std::vector<std::vector<uint8_t>> expected = ExpectedPictures();
    ASSERT_EQ(reference.size(), Joined(expected).size());
    size_t at = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const bool fromPlaceholder = i >= 1 && i <= 1 + kGreyPictures;
        if (!fromPlaceholder) {
            EXPECT_TRUE(std::equal(expected[i].begin(), expected[i].end(), reference.begin() + at)) << "picture " << i;
        }
        at += expected[i].size();
    }
}

} // namespace

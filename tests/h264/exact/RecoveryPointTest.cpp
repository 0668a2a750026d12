// Random access at a recovery point: after Reset the decoder is fed from an access unit that
// carries a recovery point SEI and is no IDR picture (an open group of pictures' I picture, or
// the first P picture of an intra refresh period). From the recovery frame on, in output order,
// its pictures must be those ffmpeg gives from the same bytes, and those of the whole stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/h264/support/H264BitReader.h"
#include "tests/h264/support/H264DecoderRun.h"
#include "tests/h264/support/H264Material.h"
#include "tools/h264dec/AccessUnits.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 176, kHeight = 144, kFrames = 24;
constexpr size_t kPictureBytes = kWidth * kHeight * 3 / 2;

struct RecoveryCase {
    const char* name;
    const char* options;
    int recoveryFrame; // display index of the recovery frame of the second recovery point
};

void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

// The access unit holding the n-th recovery point SEI (payload type 6), or the count of units.
size_t UnitWithRecoveryPoint(const Bytes& stream, const std::vector<lumo::h264dec::ByteRange>& units, int n)
{
    for (size_t k = 0; k < units.size(); ++k) {
        const Bytes unit(stream.begin() + static_cast<long>(units[k].offset),
                         stream.begin() + static_cast<long>(units[k].offset + units[k].size));
        for (const Bytes& nal : h264_test::SplitUnits(unit))
            if ((nal[0] & 31) == 6 && h264_test::Unescape(nal)[1] == 6 && --n == 0)
                return k;
    }
    return units.size();
}

Bytes LastPictures(const Bytes& pictures, int count)
{
    const size_t bytes = kPictureBytes * static_cast<size_t>(count);
    return pictures.size() < bytes ? Bytes{} : Bytes(pictures.end() - static_cast<long>(bytes), pictures.end());
}

class H264RecoveryPoint : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(H264RecoveryPoint, DecodingAfterResetStartsThereAsFfmpegDoes)
{
    const RecoveryCase& c = GetParam();
    const std::string path = h264_test::MakeX264Stream(std::string("recovery_") + c.name, kWidth, kHeight, kFrames, c.options);
    ASSERT_FALSE(path.empty());
    const Bytes stream = lumo_test::ReadFile(path);
    const auto units = lumo::h264dec::SplitAccessUnits(stream.data(), stream.size());
    // The second recovery point (x264 writes one with its first IDR picture too, when it writes any).
    size_t cut = UnitWithRecoveryPoint(stream, units, 1);
    ASSERT_LT(cut, units.size());
    if (cut == 0)
        cut = UnitWithRecoveryPoint(stream, units, 2);
    ASSERT_LT(cut, units.size());
    ASSERT_GT(cut, 0u);

    // ffmpeg from the cut (x264 repeats the parameter sets there) and over the whole stream.
    const std::string cutPath = h264_test::Dir() + "/recovery_" + c.name + "_cut.264";
    ASSERT_TRUE(h264_test::WriteFile(cutPath, Bytes(stream.begin() + static_cast<long>(units[cut].offset), stream.end())));
    std::remove((cutPath + ".ref.yuv420p.yuv").c_str());
    const int recovered = kFrames - c.recoveryFrame;
    const Bytes reference = LastPictures(h264_test::FfmpegRaw(cutPath), recovered);
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(reference, LastPictures(h264_test::FfmpegRaw(path), recovered));

    for (const int threads : {1, 2, 4, 8}) {
        SCOPED_TRACE(testing::Message() << "threads " << threads);
        h264_test::DecoderRun run(threads);
        // Pictures under way when the decoder is reset.
        run.Feed(stream, 0, cut + 3);
        ASSERT_EQ(run.decoder.Reset(), UMC::UMC_OK);
        const size_t before = run.Output().size();
        run.Feed(stream, cut, units.size());
        run.Drain();
        const Bytes out = run.Output();
        const Bytes after(out.begin() + static_cast<long>(before), out.end());
        ASSERT_GE(after.size(), reference.size());
        EXPECT_LE(after.size(), kPictureBytes * static_cast<size_t>(kFrames - c.recoveryFrame + 8));
        EXPECT_EQ(h264_test::FirstDifferentPicture(LastPictures(after, recovered), reference, kPictureBytes), -1);
    }
}

const RecoveryCase kCases[] = {
    // Open groups of pictures: the I picture at 8 is followed by B pictures shown before it.
    {"open_gop_cavlc", "-profile:v main -bf 2 -x264-params keyint=8:min-keyint=8:scenecut=0:open-gop=1:repeat-headers=1:cabac=0:qp=26", 8},
    {"open_gop_cabac_pyramid",
     "-profile:v high -bf 3 -x264-params keyint=8:min-keyint=8:scenecut=0:open-gop=1:repeat-headers=1:b-pyramid=normal:qp=24", 8},
    // Intra refresh: the P picture at 8 starts a refresh that is whole 7 pictures later.
    {"intra_refresh", "-profile:v main -bf 0 -x264-params keyint=8:intra-refresh=1:repeat-headers=1:cabac=0:qp=26", 15},
    {"intra_refresh_cabac", "-profile:v high -bf 0 -x264-params keyint=8:intra-refresh=1:repeat-headers=1:ref=2:qp=24", 15},
};

INSTANTIATE_TEST_SUITE_P(Streams, H264RecoveryPoint, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RecoveryCase>& info) { return std::string(info.param.name); });

} // namespace

// A new sequence whose picture buffer is smaller than what the old one still holds: QCIF
// pictures coded with 16 reference frames, then a sequence of a larger size at a level that
// allows only a few frames. The old sequence's frames are all references when the new IDR
// picture asks for a frame; every picture still comes out, and when that IDR picture is lost
// decoding goes on at the next one, bit-exact with ffmpeg's decode at every thread count and on
// every run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/h264/support/H264Damage.h"
#include "tests/h264/support/H264DecoderRun.h"
#include "tests/h264/support/H264Material.h"
#include "tests/support/TestFiles.h"

namespace {

// ffmpeg's pictures of the stream at their own sizes.
std::vector<uint8_t> FfmpegPictures(const std::string& path)
{
    const std::string out = path + ".ffmpeg" + std::to_string(::getpid()) + ".yuv";
    if (!lumo_test::RunQuiet("ffmpeg -y -nostdin -loglevel error -threads 1 -flags unaligned -f h264 -i " + path +
                             " -autoscale 0 -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + out))
        return {};
    std::vector<uint8_t> pictures = lumo_test::ReadFile(out);
    std::error_code ec;
    std::filesystem::remove(out, ec);
    return pictures;
}

void ExpectFfmpegsPicturesAtEveryThreadCount(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& reference)
{
    for (int round = 0; round < 3; ++round) {
        for (const int threads : {1, 2, 3, 4, 8}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", round " + std::to_string(round));
            const std::vector<uint8_t> output = h264_test::DecodeWhole(stream, threads);
            ASSERT_EQ(output.size(), reference.size());
            EXPECT_TRUE(output == reference);
        }
    }
}

constexpr size_t kQcif = 176 * 144 * 3 / 2;

TEST(H264SequenceChange, SmallerPictureBufferKeepsEveryPicture)
{
    // 13 QCIF pictures, then 1920x1080 at level 4.0 (4 frames): an IDR picture and 4 more.
    const std::string path = lumo_test::SourceFile("tests/h264/threads/data/sequence-shrinks-picture-buffer.264");
    const std::vector<uint8_t> reference = FfmpegPictures(path);
    ASSERT_EQ(reference.size(), 13 * kQcif + 5 * size_t{1920 * 1080 * 3 / 2});
    ExpectFfmpegsPicturesAtEveryThreadCount(lumo_test::ReadFile(path), reference);
}

TEST(H264SequenceChange, LostIdrPictureOfTheNewSequenceWaitsForTheNextOne)
{
    // 13 QCIF pictures, then 1280x720 at level 3.1 (5 frames) with an IDR picture every 4, the
    // first of them lost: the 3 pictures after it have nothing to predict from.
    const std::string small = h264_test::MakeX264Stream("sequence_change_qcif_refs16", 176, 144, 13, "-refs 16 -bf 0");
    const std::string large = h264_test::MakeX264Stream("sequence_change_720p_idr4", 1280, 720, 8,
                                                        "-level 3.1 -refs 2 -bf 0 -g 4 -keyint_min 4 -sc_threshold 0");
    ASSERT_FALSE(small.empty());
    ASSERT_FALSE(large.empty());
    std::vector<uint8_t> stream = lumo_test::ReadFile(small);
    const std::vector<uint8_t> rest = h264_test::WithoutNalType(lumo_test::ReadFile(large), 5, 1);
    stream.insert(stream.end(), rest.begin(), rest.end());
    const std::string path = h264_test::Dir() + "/sequence_change_lost_idr.264";
    ASSERT_TRUE(h264_test::WriteFile(path, stream));
    const std::vector<uint8_t> reference = FfmpegPictures(path);
    ASSERT_EQ(reference.size(), 13 * kQcif + 4 * size_t{1280 * 720 * 3 / 2});
    ExpectFfmpegsPicturesAtEveryThreadCount(stream, reference);
}

} // namespace

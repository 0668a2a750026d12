// A new sequence whose picture buffer is smaller than what the old one still holds: 13 QCIF
// pictures coded with 16 reference frames, then the IDR picture of a 1920x1080 sequence at
// level 4.0 (4 frames) and 4 more pictures. The old sequence's frames are all references when
// the IDR picture asks for a frame; every picture still comes out, bit-exact with ffmpeg's
// decode, at every thread count and on every run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/h264/support/H264DecoderRun.h"
#include "tests/support/TestFiles.h"

namespace {

TEST(H264SequenceChange, SmallerPictureBufferKeepsEveryPictureAtEveryThreadCount)
{
    // Appended piece by piece: GCC 12 warns wrongly (-Warray-bounds) on the chained form.
    std::string path = LUMO_SOURCE_DIR;
    path += "/tests/h264/threads/data/sequence-shrinks-picture-buffer.264";
    const std::vector<uint8_t> stream = lumo_test::ReadFile(path);
    ASSERT_FALSE(stream.empty());
    const std::string out =
        lumo_test::DataDir("h264-sequence-change") + "/ffmpeg" + std::to_string(::getpid()) + ".yuv";
    ASSERT_TRUE(lumo_test::RunQuiet("ffmpeg -y -nostdin -loglevel error -threads 1 -flags unaligned -f h264 -i " +
                                    path + " -autoscale 0 -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + out));
    const std::vector<uint8_t> reference = lumo_test::ReadFile(out);
    std::error_code ec;
    std::filesystem::remove(out, ec);
    // 13 QCIF pictures and 5 of 1920x1080.
    constexpr size_t kQcif = 176 * 144 * 3 / 2, kHd = 1920 * 1080 * 3 / 2;
    ASSERT_EQ(reference.size(), 13 * kQcif + 5 * kHd);
    for (int round = 0; round < 3; ++round) {
        for (const int threads : {1, 2, 3, 4, 8}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", round " + std::to_string(round));
            const std::vector<uint8_t> output = h264_test::DecodeWhole(stream, threads);
            ASSERT_EQ(output.size(), reference.size());
            EXPECT_TRUE(output == reference);
        }
    }
}

} // namespace

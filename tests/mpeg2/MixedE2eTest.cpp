// One recording whose records mix every frame type 0 to 11 (JPEG, key/delta JPEG, MPEG-4,
// H.263, H.264 and MPEG-2, all 176x144) through the scripted program.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/mpeg2/Mpeg2Material.h"
#include "tests/support/AviGrid.h"
#include "tests/support/TestFiles.h"
#include "tools/pack/ElementaryStream.h"
#include "tools/pack/RecordingPacker.h"

namespace fs = std::filesystem;
using namespace mpeg2_test;
using namespace Lumo::Pack;

namespace {

std::vector<uint8_t> Encode(const std::string& name, const std::string& input, int frames, const std::string& args)
{
    const std::string path = DataDir() + "/mixed_" + name;
    // Made once under a name of this process, so tests running side by side never read a
    // half-written stream.
    lumo_test::MakeOnce(path, [&](const std::string& tmp) {
        return "ffmpeg -v error -y -f lavfi -i " + input + " -frames:v " + std::to_string(frames) + " " + args + " '" +
               tmp + "'";
    });
    return ReadFile(path);
}

std::vector<std::vector<uint8_t>> Units(const std::vector<TPicture>& pictures)
{
    std::vector<std::vector<uint8_t>> out;
    for (const auto& p : pictures)
        out.push_back(p.bytes);
    return out;
}

// The AVI's pictures as raw BGR frames.
std::vector<std::vector<uint8_t>> AviFrames(const fs::path& avi, int width, int height)
{
    const std::string raw = avi.string() + ".bgr";
    Run("ffmpeg -v error -y -i '" + avi.string() + "' " + lumo_test::AviGridOptions() + " -f rawvideo -pix_fmt bgr24 '" +
        raw + "'");
    const auto bytes = ReadFile(raw);
    const size_t size = static_cast<size_t>(width) * height * 3;
    std::vector<std::vector<uint8_t>> frames;
    for (size_t off = 0; off + size <= bytes.size(); off += size)
        frames.emplace_back(bytes.begin() + static_cast<long>(off), bytes.begin() + static_cast<long>(off + size));
    return frames;
}

TEST(MixedRecording, EveryFrameTypeConverts)
{
    const std::string src = "testsrc2=size=176x144:rate=25";
    const auto jpeg0 = Encode("a.jpg", src, 1, "-c:v mjpeg -pix_fmt yuvj420p -f image2");
    const auto key = Encode("key.jpg", src + ",trim=start_frame=5", 1, "-c:v mjpeg -pix_fmt yuvj420p -f image2");
    const auto neutral = Encode("neutral.jpg", "color=c=gray:size=176x144", 1, "-c:v mjpeg -pix_fmt yuvj420p -f image2");
    const auto mpeg4 = Units(SplitMpeg4(Encode("s.m4v", src, 2, "-c:v mpeg4 -g 2 -bf 0 -f m4v")));
    const auto h263 = Units(SplitH263(Encode("s.h263", src, 2, "-c:v h263 -g 2 -f h263")));
    // Baseline (CAVLC): the recording also runs through the program whose H.264 goes to the
    // framework decoder.
    const auto h264 = Units(SplitH264(Encode("s_baseline.h264", src, 2,
                                             "-c:v libx264 -profile:v baseline -g 2 -bf 0 -pix_fmt yuv420p -f h264")));
    const auto mpeg2 = Units(SplitMpeg2(Encode("s.m2v", src, 3, "-c:v mpeg2video -g 3 -bf 1 -f mpeg2video")));
    ASSERT_FALSE(jpeg0.empty());
    ASSERT_FALSE(key.empty());
    ASSERT_FALSE(neutral.empty());
    ASSERT_EQ(mpeg4.size(), 2u);
    ASSERT_EQ(h263.size(), 2u);
    ASSERT_EQ(h264.size(), 2u);
    ASSERT_EQ(mpeg2.size(), 3u);   // coded order I, P, B

    struct Record {
        uint8_t type;
        std::vector<uint8_t> data;
    };
    const std::vector<Record> records = {
        {0, jpeg0},          {1, key},           {2, neutral},       {3, mpeg4[0]},
        {4, mpeg4[1]},       {5, h263[0]},       {6, h263[1]},       {7, MakeH264Payload(h264[0])},
        {8, MakeH264Payload(h264[1])}, {9, mpeg2[0]}, {10, mpeg2[1]}, {11, mpeg2[2]},
    };
    constexpr int kStepMs = 200;   // five frames of the 25 per second grid per record
    std::vector<TPicture> pictures;
    TPackOptions options;
    options.codec = TCodec::Raw;
    for (size_t i = 0; i < records.size(); ++i) {
        const bool isKey = records[i].type == 0 || records[i].type == 1 || records[i].type == 3 ||
                           records[i].type == 5 || records[i].type == 7 || records[i].type == 9;
        TPicture p;
        p.key = isKey;
        p.bytes = MakeFramePayload(records[i].type, MakeFlags(0, isKey, false, false),
                                   options.startTime + i * kStepMs / 86400000.0, records[i].data);
        pictures.push_back(std::move(p));
        options.timesMs.push_back(static_cast<double>(i * kStepMs));
    }
    const fs::path folder = e2e::CaseFolder("mixed_frame_types");
    options.baseName = (folder / "cam").string();
    std::string error;
    ASSERT_TRUE(PackRecording(options, pictures, &error)) << error;

    const e2e::RunResult run = e2e::Convert({folder / "cam.Video.index"});
    EXPECT_EQ(run.output, "Converting finished.\n");
    const fs::path avi = folder / "cam.avi";
    // Each record's picture from its own slot (5r) to the next record's, the last one once.
    // A decoder that holds a picture back is drained before a record of another codec goes
    // in, so no picture is lost or shown late at the changes of codec.
    const int expectedFrames = (static_cast<int>(records.size()) - 1) * 5 + 1;
    EXPECT_EQ(e2e::CountFrames(avi), expectedFrames);

    const auto frames = AviFrames(avi, 176, 144);
    ASSERT_EQ(static_cast<int>(frames.size()), expectedFrames);
    std::vector<int> changes;
    for (size_t i = 1; i < frames.size(); ++i)
        if (frames[i] != frames[i - 1])
            changes.push_back(static_cast<int>(i));
    std::vector<int> expected;
    for (int r = 1; r < static_cast<int>(records.size()); ++r)
        if (r != 2)   // a neutral delta shows its key picture again
            expected.push_back(5 * r);
    EXPECT_EQ(changes, expected);
}

}  // namespace

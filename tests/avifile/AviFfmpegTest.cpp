// Files of the AVI writer as Debian's ffmpeg and ffprobe see them: byte-exact uncompressed
// pictures, every offered compressor, and a file past 4 GB.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "app/AviSave.h"
#include "platform/avifile/CompressorDialog.h"
#include "tests/avifile/AviTestSupport.h"

namespace {

using namespace avitest;

// ffprobe's view of the video stream: key=value pairs, packets counted by reading the file.
std::map<std::string, std::string> Probe(const std::string& name)
{
    std::string output;
    int status = Run("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                     "stream=codec_name,width,height,r_frame_rate,avg_frame_rate,nb_frames,nb_read_packets "
                     "-of default=nw=1 '" + name + "'",
                     &output);
    std::map<std::string, std::string> values;
    if (status != 0)
        return values;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
        if (auto equals = line.find('='); equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    return values;
}

// Decodes every frame to packed bgr24 rows, top first; empty on failure. Errors of the decoder
// count as failure.
std::vector<uint8_t> DecodeBgr24(const std::string& name, const std::string& extra = "")
{
    const std::string raw = name + ".bgr24";
    std::string errors;
    int status = Run("ffmpeg -nostdin -v error -y -i '" + name + "' " + extra +
                     " -f rawvideo -pix_fmt bgr24 '" + raw + "' 2>&1", &errors);
    if (status != 0 || !errors.empty()) {
        ADD_FAILURE() << "ffmpeg: " << errors;
        return {};
    }
    std::vector<uint8_t> bytes = ReadWholeFile(raw);
    std::remove(raw.c_str());
    return bytes;
}

class AviFfmpegTest : public ::testing::Test {
protected:
    void TearDown() override { ::unsetenv("LUMO2AVI_COMPRESSOR"); }
};

TEST_F(AviFfmpegTest, UncompressedFramesDecodeByteForByte)
{
    UseCompressor("uncompressed");
    struct Case {
        int32_t width;
        int32_t height;
    };
    const Case cases[] = {{7, 5}, {33, 17}, {101, 31}, {64, 36}, {1, 1}};
    std::string folder = ScratchFolder("ffmpeg-exact");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const std::string name = folder + std::to_string(c.width) + "x" + std::to_string(c.height) + ".avi";
        TTestPicture a = MakePicture(c.width, c.height, 1), b = MakePicture(c.width, c.height, 2);
        std::vector<const TTestPicture*> frames;
        {
            TAVISave writer;
            ASSERT_TRUE(writer.Open(c.width, -c.height, name.c_str()));
            ASSERT_TRUE(writer.Write(a.pixels.data(), 1, true));
            ASSERT_TRUE(writer.Write(a.pixels.data(), 1, true));  // held as the conversion loop holds it
            ASSERT_TRUE(writer.Write(b.View(), 2, true));
            ASSERT_TRUE(writer.Repeat(3, true));
            ASSERT_TRUE(writer.Write(a.View(), 1, true));
            ASSERT_TRUE(writer.Close());
            frames = {&a, &a, &b, &b, &b, &b, &b, &a};
        }
        std::vector<uint8_t> expected;
        for (const TTestPicture* frame : frames) {
            std::vector<uint8_t> packed = frame->Packed();
            expected.insert(expected.end(), packed.begin(), packed.end());
        }
        std::vector<uint8_t> decoded = DecodeBgr24(name);
        EXPECT_EQ(decoded.size(), expected.size());
        EXPECT_TRUE(decoded == expected);
        auto probe = Probe(name);
        EXPECT_EQ(probe["codec_name"], "rawvideo");
        EXPECT_EQ(probe["nb_read_packets"], "8");
        EXPECT_EQ(probe["nb_frames"], "8");
        EXPECT_EQ(probe["r_frame_rate"], "25/1");
    }
}

TEST_F(AviFfmpegTest, EveryOfferedCompressorGivesAPlayableFile)
{
    const std::map<std::string, std::string> codecOf = {
        {"uncompressed", "rawvideo"}, {"mjpeg", "mjpeg"}, {"ffv1", "ffv1"}, {"mpeg4", "mpeg4"}, {"h264", "h264"}};
    struct Size {
        int32_t width;
        int32_t height;
    };
    const Size sizes[] = {{176, 144}, {175, 99}};
    std::string folder = ScratchFolder("ffmpeg-compressors");
    for (const TCompressorOption& option : AviCompressorOptions()) {
        for (const Size& size : sizes) {
            SCOPED_TRACE(testing::Message() << option.shortName << " " << size.width << "x" << size.height);
            UseCompressor(option.shortName);
            const std::string name =
                folder + option.shortName + "-" + std::to_string(size.width) + ".avi";
            std::vector<TTestPicture> pictures;
            for (int seed = 0; seed < 6; ++seed)
                pictures.push_back(MakePicture(size.width, size.height, seed));
            {
                TAVISave writer;
                ASSERT_TRUE(writer.Open(size.width, -size.height, name.c_str()));
                // Held pictures, written the way the conversion loop writes them and as repeats.
                for (const TTestPicture& picture : pictures) {
                    ASSERT_TRUE(writer.Write(picture.pixels.data(), 1, true));
                    ASSERT_TRUE(writer.Write(picture.pixels.data(), 1, true));
                    ASSERT_TRUE(writer.Repeat(3, true));
                }
                ASSERT_TRUE(writer.Close());
            }
            auto probe = Probe(name);
            EXPECT_EQ(probe["codec_name"], codecOf.at(option.shortName));
            EXPECT_EQ(probe["nb_read_packets"], "30");
            EXPECT_EQ(probe["nb_frames"], "30");
            EXPECT_EQ(probe["r_frame_rate"], "25/1");
            EXPECT_EQ(probe["avg_frame_rate"], "25/1");
            std::vector<uint8_t> decoded = DecodeBgr24(name);
            const size_t frameBytes = static_cast<size_t>(std::stoi(probe["width"])) * std::stoi(probe["height"]) * 3;
            EXPECT_EQ(decoded.size(), 30 * frameBytes);
            if (option.shortName == "uncompressed" || option.shortName == "ffv1") {
                std::vector<uint8_t> expected;
                for (const TTestPicture& picture : pictures)
                    for (int i = 0; i < 5; ++i) {
                        std::vector<uint8_t> packed = picture.Packed();
                        expected.insert(expected.end(), packed.begin(), packed.end());
                    }
                EXPECT_TRUE(decoded == expected) << "lossless compressor changed the pictures";
            }
        }
    }
}

TEST_F(AviFfmpegTest, FileBeyondFourGigabytesKeepsEveryFrame)
{
    UseCompressor("uncompressed");
    // Large pictures keep the number of calls small; the bytes are what it takes.
    const int32_t width = 4096, height = 2048;
    const int pictures = 6, held = 30, frames = pictures * held;
    std::string folder = ScratchFolder("ffmpeg-large");
    const std::string name = folder + "large.avi";
    TTestPicture last;
    {
        TAVISave writer;
        ASSERT_TRUE(writer.Open(width, -height, name.c_str()));
        for (int i = 0; i < pictures; ++i) {
            last = MakePicture(width, height, i);
            ASSERT_TRUE(writer.Write(last.pixels.data(), 1, true));
            ASSERT_TRUE(writer.Repeat(held - 1, true));
        }
        ASSERT_TRUE(writer.Close());
    }
    EXPECT_GT(FileSize(name), int64_t(4) << 30);
    auto probe = Probe(name);
    EXPECT_EQ(probe["nb_frames"], std::to_string(frames));
    EXPECT_EQ(probe["nb_read_packets"], std::to_string(frames));
    EXPECT_EQ(probe["r_frame_rate"], "25/1");
    // The last frame lies far past 4 GB: it must be found and hold the last picture.
    std::vector<uint8_t> decoded =
        DecodeBgr24(name, "-vf 'select=eq(n\\," + std::to_string(frames - 1) + ")' -vsync passthrough");
    EXPECT_TRUE(decoded == last.Packed());
    std::remove(name.c_str());
}

}  // namespace

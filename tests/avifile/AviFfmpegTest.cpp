// Files of the AVI writer as Debian's ffmpeg and ffprobe see them: byte-exact uncompressed
// pictures, every offered compressor, and a file past 4 GB.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "app/AviSave.h"
#include "platform/avifile/CompressorDialog.h"
#include "tests/avifile/AviTestSupport.h"
#include "tests/support/AviGrid.h"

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

// Decodes every frame on the file's grid (filter applied to them after) to packed bgr24 rows,
// top first; empty on failure. Errors of the decoder count as failure.
std::vector<uint8_t> DecodeBgr24(const std::string& name, const std::string& filter = "")
{
    const std::string raw = name + ".bgr24";
    std::string errors;
    int status = Run("ffmpeg -nostdin -v error -y -i '" + name + "' " + lumo_test::AviGridOptions(filter) +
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
        // Each write's picture once: the frames that repeat it are empty chunks.
        EXPECT_EQ(probe["nb_read_packets"], "4");
        EXPECT_EQ(probe["nb_frames"], "8");
        EXPECT_EQ(probe["r_frame_rate"], "25/1");
    }
}

// Smooth pictures, so that a lossy compressor at its default quality keeps them close.
TTestPicture MakeSmoothPicture(int32_t width, int32_t height, int seed)
{
    TTestPicture picture = MakePicture(width, height, 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = picture.pixels.data() + y * picture.stride + 3 * x;
            p[0] = static_cast<uint8_t>(20 + x * 200 / width);
            p[1] = static_cast<uint8_t>(30 + y * 180 / height + seed * 4);
            p[2] = static_cast<uint8_t>(220 - (x + y) * 150 / (width + height) - seed * 3);
        }
    return picture;
}

// PSNR of the decoded frames (codedWidth wide, possibly a column and row larger than the
// pictures) against the pictures, over the pictures' own area.
double Psnr(const std::vector<uint8_t>& decoded, int32_t codedWidth, int32_t codedHeight,
            const std::vector<const TTestPicture*>& frames)
{
    const size_t frameBytes = static_cast<size_t>(codedWidth) * codedHeight * 3;
    if (decoded.size() != frames.size() * frameBytes)
        return 0;
    double squares = 0;
    size_t count = 0;
    for (size_t f = 0; f < frames.size(); ++f) {
        std::vector<uint8_t> packed = frames[f]->Packed();
        const int32_t width = frames[f]->width, height = frames[f]->height;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t i = 0; i < width * 3; ++i) {
                double d = double(decoded[f * frameBytes + (size_t(y) * codedWidth) * 3 + i]) - packed[y * width * 3 + i];
                squares += d * d;
                ++count;
            }
    }
    return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * count / squares);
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
        const bool lossless = option.shortName == "uncompressed" || option.shortName == "ffv1";
        for (const Size& size : sizes) {
            SCOPED_TRACE(testing::Message() << option.shortName << " " << size.width << "x" << size.height);
            UseCompressor(option.shortName);
            const std::string name = folder + option.shortName + "-" + std::to_string(size.width) + ".avi";
            std::vector<TTestPicture> pictures;
            for (int seed = 0; seed < 6; ++seed)
                pictures.push_back(lossless ? MakePicture(size.width, size.height, seed)
                                            : MakeSmoothPicture(size.width, size.height, seed));
            std::vector<const TTestPicture*> frames;
            {
                TAVISave writer;
                ASSERT_TRUE(writer.Open(size.width, -size.height, name.c_str()));
                // Held pictures, written the way the conversion loop writes them and as repeats.
                for (const TTestPicture& picture : pictures) {
                    ASSERT_TRUE(writer.Write(picture.pixels.data(), 1, true));
                    ASSERT_TRUE(writer.Write(picture.pixels.data(), 1, true));
                    ASSERT_TRUE(writer.Repeat(3, true));
                    frames.insert(frames.end(), 5, &picture);
                }
                ASSERT_TRUE(writer.Close());
            }
            auto probe = Probe(name);
            EXPECT_EQ(probe["codec_name"], codecOf.at(option.shortName));
            // Two writes of each picture, their repeats empty chunks, and the file's last frame.
            EXPECT_EQ(probe["nb_read_packets"], "13");
            EXPECT_EQ(probe["nb_frames"], "30");
            EXPECT_EQ(probe["r_frame_rate"], "25/1");
            EXPECT_EQ(probe["avg_frame_rate"], "25/1");
            // Chroma-subsampled compressors code an odd size one column or row larger.
            const int32_t codedWidth = std::stoi(probe["width"]), codedHeight = std::stoi(probe["height"]);
            EXPECT_TRUE(codedWidth == size.width || (!lossless && codedWidth == size.width + 1));
            EXPECT_TRUE(codedHeight == size.height || (!lossless && codedHeight == size.height + 1));
            std::vector<uint8_t> decoded = DecodeBgr24(name);
            EXPECT_EQ(decoded.size(), frames.size() * codedWidth * codedHeight * 3);
            const double psnr = Psnr(decoded, codedWidth, codedHeight, frames);
            if (lossless)
                EXPECT_EQ(psnr, 99) << "a lossless compressor changed the pictures";
            else
                EXPECT_GT(psnr, 35) << "colours or rows went astray";
        }
    }
}

TEST_F(AviFfmpegTest, QualitySettingReachesTheEncoder)
{
    std::string folder = ScratchFolder("ffmpeg-quality");
    std::vector<TTestPicture> pictures;
    for (int seed = 0; seed < 4; ++seed)
        pictures.push_back(MakePicture(160, 120, seed));
    for (const TCompressorOption& option : AviCompressorOptions()) {
        if (!option.hasQuality)
            continue;
        SCOPED_TRACE(option.shortName);
        int64_t previousSize = 0;
        double previousPsnr = 0;
        for (int quality : {10, 50, 95}) {
            UseCompressor(option.shortName + ":" + std::to_string(quality));
            const std::string name = folder + option.shortName + std::to_string(quality) + ".avi";
            std::vector<const TTestPicture*> frames;
            {
                TAVISave writer;
                ASSERT_TRUE(writer.Open(160, -120, name.c_str()));
                for (const TTestPicture& picture : pictures) {
                    ASSERT_TRUE(writer.Write(picture.View(), 1, true));
                    frames.push_back(&picture);
                }
                ASSERT_TRUE(writer.Close());
            }
            const int64_t size = FileSize(name);
            const double psnr = Psnr(DecodeBgr24(name), 160, 120, frames);
            EXPECT_GT(size, previousSize) << "quality " << quality;
            EXPECT_GT(psnr, previousPsnr) << "quality " << quality;
            previousSize = size;
            previousPsnr = psnr;
        }
    }
}

TEST_F(AviFfmpegTest, FileBeyondFourGigabytesKeepsEveryFrame)
{
    UseCompressor("uncompressed");
    // Large pictures keep the number of calls small; the bytes are what it takes. Each picture is
    // written whole for most of its frames and held (empty chunks) for the rest, so that the
    // index past 4 GB counts empty chunks too, and the file ends with a held picture.
    const int32_t width = 4096, height = 2048;
    const int pictures = 7, whole = 25, held = 5, frames = pictures * (whole + held);
    std::string folder = ScratchFolder("ffmpeg-large");
    const std::string name = folder + "large.avi";
    TTestPicture last;
    {
        TAVISave writer;
        ASSERT_TRUE(writer.Open(width, -height, name.c_str()));
        for (int i = 0; i < pictures; ++i) {
            last = MakePicture(width, height, i);
            for (int w = 0; w < whole; ++w)
                ASSERT_TRUE(writer.Write(last.pixels.data(), 1, true));
            ASSERT_TRUE(writer.Repeat(held, true));
        }
        ASSERT_TRUE(writer.Close());
    }
    EXPECT_GT(FileSize(name), int64_t(4) << 30);
    auto probe = Probe(name);
    EXPECT_EQ(probe["nb_frames"], std::to_string(frames));
    EXPECT_EQ(probe["nb_read_packets"], std::to_string(pictures * whole + 1));
    EXPECT_EQ(probe["r_frame_rate"], "25/1");
    // The last frame lies far past 4 GB, after empty chunks: it must be found and hold the last
    // picture; so must the one before it, an empty chunk.
    std::vector<uint8_t> decoded = DecodeBgr24(
        name, "select=eq(n\\," + std::to_string(frames - 2) + ")+eq(n\\," + std::to_string(frames - 1) + ")");
    std::vector<uint8_t> expected = last.Packed();
    expected.insert(expected.end(), expected.begin(), expected.end());
    EXPECT_TRUE(decoded == expected);
    std::remove(name.c_str());
}

}  // namespace

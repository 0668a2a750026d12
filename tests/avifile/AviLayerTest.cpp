// The AVIFile-shaped calls: the order the writer uses, and every misuse refused with an error
// instead of a crash or a broken file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/avifile/AviFile.h"
#include "tests/avifile/AviTestSupport.h"

namespace {

using namespace avitest;

AVISTREAMINFOA VideoInfo(int32_t width, int32_t height)
{
    AVISTREAMINFOA info{};
    info.fccType = streamtypeVIDEO;
    info.dwScale = 25;
    info.dwRate = 625;
    info.dwQuality = static_cast<DWORD>(-1);
    info.rcFrame = RECT{0, 0, width, height};
    return info;
}

BITMAPINFOHEADER DibHeader(int32_t width, int32_t height)
{
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    return header;
}

// A file with one raw stream, released on destruction.
struct OpenFile {
    explicit OpenFile(const std::string& name, int32_t width = 8, int32_t height = 4)
    {
        AVIFileInit();
        EXPECT_EQ(AVIFileOpenA(&file, name.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
        AVISTREAMINFOA info = VideoInfo(width, height);
        if (file) {
            EXPECT_EQ(AVIFileCreateStreamA(file, &stream, &info), AVIERR_OK);
        }
    }
    ~OpenFile()
    {
        AVIStreamRelease(stream);
        AVIFileRelease(file);
        AVIFileExit();
    }
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
};

TEST(AviLayerTest, OpenRefusesWhatItCannotCreate)
{
    PAVIFILE file = reinterpret_cast<PAVIFILE>(1);
    EXPECT_EQ(AVIFileOpenA(&file, "", OF_WRITE | OF_CREATE, nullptr), AVIERR_BADPARAM);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(AVIFileOpenA(&file, nullptr, OF_WRITE | OF_CREATE, nullptr), AVIERR_BADPARAM);
    EXPECT_EQ(AVIFileOpenA(&file, "/nonexistent-folder/x.avi", OF_WRITE | OF_CREATE, nullptr), AVIERR_FILEOPEN);
    EXPECT_EQ(file, nullptr);
    std::string folder = ScratchFolder("layer-open");
    EXPECT_EQ(AVIFileOpenA(&file, (folder + "r.avi").c_str(), 0, nullptr), AVIERR_UNSUPPORTED);
    EXPECT_EQ(AVIFileOpenA(nullptr, (folder + "r.avi").c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_BADPARAM);
    EXPECT_EQ(AVIFileRelease(nullptr), 0u);
    EXPECT_EQ(AVIStreamRelease(nullptr), 0u);
}

TEST(AviLayerTest, StreamInfoAndFormatAreChecked)
{
    std::string folder = ScratchFolder("layer-format");
    OpenFile open(folder + "f.avi");
    ASSERT_NE(open.stream, nullptr);

    PAVISTREAM second = nullptr;
    AVISTREAMINFOA info = VideoInfo(8, 4);
    EXPECT_EQ(AVIFileCreateStreamA(open.file, &second, &info), AVIERR_UNSUPPORTED);
    EXPECT_EQ(second, nullptr);
    info.fccType = mmioFOURCC('a', 'u', 'd', 's');
    EXPECT_EQ(AVIFileCreateStreamA(open.file, &second, &info), AVIERR_BADFORMAT);
    info = VideoInfo(8, 4);
    info.dwRate = 0;
    EXPECT_EQ(AVIFileCreateStreamA(open.file, &second, &info), AVIERR_BADFORMAT);

    struct Case {
        const char* what;
        BITMAPINFOHEADER header;
        LONG size;
    };
    BITMAPINFOHEADER bits32 = DibHeader(8, 4);
    bits32.biBitCount = 32;
    BITMAPINFOHEADER compressed = DibHeader(8, 4);
    compressed.biCompression = mmioFOURCC('M', 'J', 'P', 'G');
    BITMAPINFOHEADER shortHeader = DibHeader(8, 4);
    shortHeader.biSize = 12;
    const Case bad[] = {
        {"32-bit", bits32, 40},
        {"compressed", compressed, 40},
        {"short header", shortHeader, 40},
        {"short block", DibHeader(8, 4), 20},
        {"zero width", DibHeader(0, 4), 40},
        {"negative width", DibHeader(-8, 4), 40},
        {"zero height", DibHeader(8, 0), 40},
        {"huge", DibHeader(100000, 100000), 40},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.what);
        BITMAPINFOHEADER header = c.header;
        EXPECT_EQ(AVIStreamSetFormat(open.stream, 0, &header, c.size), AVIERR_BADFORMAT);
    }
    BITMAPINFOHEADER good = DibHeader(8, 4);
    EXPECT_EQ(AVIStreamSetFormat(open.stream, 1, &good, 40), AVIERR_BADPARAM);
    uint8_t frame[24 * 4] = {};
    EXPECT_EQ(AVIStreamWrite(open.stream, 0, 1, frame, sizeof frame, AVIIF_KEYFRAME, nullptr, nullptr),
              AVIERR_BADFORMAT);
    EXPECT_EQ(AVIStreamSetFormat(open.stream, 0, &good, 40), AVIERR_OK);
    EXPECT_EQ(AVIStreamSetFormat(open.stream, 0, &good, 40), AVIERR_BADPARAM);
}

TEST(AviLayerTest, WritesAreAppendedWholeFramesOnly)
{
    std::string folder = ScratchFolder("layer-write");
    {
        OpenFile open(folder + "w.avi", 5, 3);  // rows of 15 bytes padded to 16
        ASSERT_NE(open.stream, nullptr);
        BITMAPINFOHEADER header = DibHeader(5, 3);
        ASSERT_EQ(AVIStreamSetFormat(open.stream, 0, &header, 40), AVIERR_OK);
        std::vector<uint8_t> frame(16 * 3, 7);
        LONG samples = -1, bytes = -1;
        EXPECT_EQ(AVIStreamWrite(open.stream, 0, 1, frame.data(), 15 * 3, 0, &samples, &bytes), AVIERR_BADPARAM);
        EXPECT_EQ(samples, 0);
        EXPECT_EQ(AVIStreamWrite(open.stream, 1, 1, frame.data(), 48, 0, nullptr, nullptr), AVIERR_BADPARAM);
        EXPECT_EQ(AVIStreamWrite(open.stream, 0, -1, frame.data(), 48, 0, nullptr, nullptr), AVIERR_BADPARAM);
        EXPECT_EQ(AVIStreamWrite(open.stream, 0, 1, nullptr, 48, 0, nullptr, nullptr), AVIERR_BADPARAM);
        EXPECT_EQ(AVIStreamWrite(open.stream, 0, 1, frame.data(), 48, AVIIF_KEYFRAME, &samples, &bytes), AVIERR_OK);
        EXPECT_EQ(samples, 1);
        EXPECT_EQ(bytes, 48);
        EXPECT_EQ(AVIStreamWrite(open.stream, 1, 3, frame.data(), 48, 0, &samples, &bytes), AVIERR_OK);
        EXPECT_EQ(samples, 3);
        EXPECT_EQ(bytes, 144);
        EXPECT_EQ(AVIFileEndWrite(open.file), AVIERR_OK);
        // A completed file takes nothing more.
        EXPECT_EQ(AVIStreamWrite(open.stream, 4, 1, frame.data(), 48, 0, nullptr, nullptr), AVIERR_BADPARAM);
    }
    // The stream format is an upright (bottom-up) 24-bit BI_RGB DIB of the picture's size.
    std::vector<uint8_t> bytes = ReadWholeFile(folder + "w.avi");
    const std::string tag = "strf";
    auto at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
    ASSERT_NE(at, bytes.end());
    ASSERT_GE(bytes.end() - at, 8 + 40);
    BITMAPINFOHEADER stored;
    std::memcpy(&stored, &*at + 8, sizeof stored);
    EXPECT_EQ(stored.biSize, 40u);
    EXPECT_EQ(stored.biWidth, 5);
    EXPECT_EQ(stored.biHeight, 3);
    EXPECT_EQ(stored.biPlanes, 1);
    EXPECT_EQ(stored.biBitCount, 24);
    EXPECT_EQ(stored.biCompression, BI_RGB);

    TAviContents contents = ReadAvi(folder + "w.avi");
    ASSERT_TRUE(contents.opened);
    EXPECT_EQ(contents.codec, "rawvideo");
    EXPECT_EQ(contents.codecTag, 0u);
    EXPECT_EQ(contents.width, 5);
    EXPECT_EQ(contents.height, 3);
    EXPECT_EQ(contents.headerFrames, 4);
    EXPECT_EQ(contents.frameRateNum, 25);
    EXPECT_EQ(contents.frameRateDen, 1);
    ASSERT_EQ(contents.packets.size(), 4u);
    for (const auto& packet : contents.packets)
        EXPECT_EQ(packet, std::vector<uint8_t>(48, 7));
}

TEST(AviLayerTest, CompressedStreamNeedsAKnownHandlerBeforeTheFormat)
{
    std::string folder = ScratchFolder("layer-compressed");
    OpenFile open(folder + "c.avi");
    ASSERT_NE(open.stream, nullptr);
    AVICOMPRESSOPTIONS options{};
    options.fccType = streamtypeVIDEO;
    options.fccHandler = mmioFOURCC('c', 'v', 'i', 'd');
    PAVISTREAM compressed = nullptr;
    EXPECT_EQ(AVIMakeCompressedStream(&compressed, open.stream, &options, nullptr), AVIERR_NOCOMPRESSOR);
    EXPECT_EQ(compressed, nullptr);
    options.fccHandler = mmioFOURCC('M', 'J', 'P', 'G');
    EXPECT_EQ(AVIMakeCompressedStream(&compressed, nullptr, &options, nullptr), AVIERR_BADPARAM);
    ASSERT_EQ(AVIMakeCompressedStream(&compressed, open.stream, &options, nullptr), AVIERR_OK);
    PAVISTREAM twice = nullptr;
    EXPECT_EQ(AVIMakeCompressedStream(&twice, compressed, &options, nullptr), AVIERR_BADPARAM);
    BITMAPINFOHEADER header = DibHeader(8, 4);
    EXPECT_EQ(AVIStreamSetFormat(compressed, 0, &header, 40), AVIERR_OK);
    // The raw stream now carries Motion JPEG; it takes no second format.
    EXPECT_EQ(AVIStreamSetFormat(open.stream, 0, &header, 40), AVIERR_BADPARAM);
    AVIStreamRelease(compressed);
}

TEST(AviLayerTest, ReleaseInAnyOrderCompletesTheFile)
{
    std::string folder = ScratchFolder("layer-release");
    const std::string name = folder + "o.avi";
    AVIFileInit();
    PAVIFILE file = nullptr;
    ASSERT_EQ(AVIFileOpenA(&file, name.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
    PAVISTREAM stream = nullptr;
    AVISTREAMINFOA info = VideoInfo(4, 2);
    ASSERT_EQ(AVIFileCreateStreamA(file, &stream, &info), AVIERR_OK);
    BITMAPINFOHEADER header = DibHeader(4, 2);
    ASSERT_EQ(AVIStreamSetFormat(stream, 0, &header, 40), AVIERR_OK);
    uint8_t frame[24] = {1, 2, 3};
    ASSERT_EQ(AVIStreamWrite(stream, 0, 2, frame, sizeof frame, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_OK);
    // The file goes first: the stream still holds it open.
    EXPECT_EQ(AVIFileRelease(file), 1u);
    EXPECT_EQ(AVIStreamRelease(stream), 0u);
    AVIFileExit();
    TAviContents contents = ReadAvi(name);
    ASSERT_TRUE(contents.opened);
    EXPECT_EQ(contents.packets.size(), 2u);
}

}  // namespace

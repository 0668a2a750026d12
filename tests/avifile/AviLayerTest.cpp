// The AVIFile-shaped calls: the order the writer uses, and every misuse refused with an error
// instead of a crash or a broken file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/avifile/AviFile.h"
#include "platform/avifile/AviMuxer.h"
#include "platform/avifile/Compressors.h"
#include "platform/avifile/HeldSamples.h"
#include "tests/avifile/AviTestSupport.h"

namespace {

using namespace avitest;

// The rate is dwRate / dwScale, here 625 / 25 = 25 samples a second. It is given unreduced, and
// the write test reads it back as 25/1. A quality of -1 asks for the default.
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

// A positive height means rows stored bottom-up, and biSizeImage stays zero, which BI_RGB allows.
// The format test takes this header and spoils one property at a time, so a refusal points at that
// property.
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
    // Fatal assertions cannot be used in a constructor, so a failed open or create records a
    // failure and leaves the handle null. A test that goes on to use the stream must check it with
    // ASSERT_NE first.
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
        // Both releases accept the null handles that a failed constructor leaves. The last one
        // completes the file, so tests that read the file back close this object's scope before
        // they do so.
        AVIStreamRelease(stream);
        AVIFileRelease(file);
        AVIFileExit();
    }
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;
};

TEST(AviLayerTest, OpenRefusesWhatItCannotCreate)
{
    // The pointer starts as a non-null marker, so the null check below shows that a refused open
    // clears the caller's handle and does not just leave it alone.
    PAVIFILE file = reinterpret_cast<PAVIFILE>(1);
    EXPECT_EQ(AVIFileOpenA(&file, "", OF_WRITE | OF_CREATE, nullptr), AVIERR_BADPARAM);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(AVIFileOpenA(&file, nullptr, OF_WRITE | OF_CREATE, nullptr), AVIERR_BADPARAM);
    EXPECT_EQ(AVIFileOpenA(&file, "/nonexistent-folder/x.avi", OF_WRITE | OF_CREATE, nullptr), AVIERR_FILEOPEN);
    EXPECT_EQ(file, nullptr);
    std::string folder = ScratchFolder("layer-open");
    // Mode 0 asks neither to write nor to create, and that is reported as unsupported rather than
    // as a bad parameter or a failed open.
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
    // OpenFile has already made the one stream a file may have, so a valid description is refused
    // here for the count alone.
    EXPECT_EQ(AVIFileCreateStreamA(open.file, &second, &info), AVIERR_UNSUPPORTED);
    EXPECT_EQ(second, nullptr);
    // The file is still full, yet the next two calls expect AVIERR_BADFORMAT and not
    // AVIERR_UNSUPPORTED. The description is therefore checked before the one-stream limit, and
    // swapping those checks would break this test.
    info.fccType = mmioFOURCC('a', 'u', 'd', 's');
    EXPECT_EQ(AVIFileCreateStreamA(open.file, &second, &info), AVIERR_BADFORMAT);
    info = VideoInfo(8, 4);
    info.dwRate = 0;
    EXPECT_EQ(AVIFileCreateStreamA(open.file, &second, &info), AVIERR_BADFORMAT);

    // The block size is kept apart from the header because the two can disagree: the header states
    // its own size in biSize, while the caller passes the size of the block it hands over.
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
    // Two entries look alike but test different values: "short header" has biSize 12 in a 40-byte
    // block, "short block" has biSize 40 with only 20 bytes passed. The huge picture needs 300000
    // x 100000 = 30,000,000,000 bytes, which does not fit in 32 bits, so the size has to be
    // checked without overflow.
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
        // The cases are const and the call takes a plain pointer, so it gets a copy.
        BITMAPINFOHEADER header = c.header;
        EXPECT_EQ(AVIStreamSetFormat(open.stream, 0, &header, c.size), AVIERR_BADFORMAT);
    }
    BITMAPINFOHEADER good = DibHeader(8, 4);
    // A format can be set at sample 0 only. The refusal must not use up the stream's one chance,
    // since the same header is accepted at 0 further down.
    EXPECT_EQ(AVIStreamSetFormat(open.stream, 1, &good, 40), AVIERR_BADPARAM);
    // Rows of 8 pixels take 24 bytes, already a multiple of four, so the frame has the right size
    // and the write fails only because no format is set yet.
    uint8_t frame[24 * 4] = {};
    EXPECT_EQ(AVIStreamWrite(open.stream, 0, 1, frame, sizeof frame, AVIIF_KEYFRAME, nullptr, nullptr),
              AVIERR_BADFORMAT);
    EXPECT_EQ(AVIStreamSetFormat(open.stream, 0, &good, 40), AVIERR_OK);
    // The format is fixed once accepted; even an identical second one is refused.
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
        // Both start at -1 so that the zero expected after the refused write can only come from
        // the call itself.
        LONG samples = -1, bytes = -1;
        // 45 bytes is three rows without their padding. A frame must have the full 3 x 16 = 48
        // bytes.
        EXPECT_EQ(AVIStreamWrite(open.stream, 0, 1, frame.data(), 15 * 3, 0, &samples, &bytes), AVIERR_BADPARAM);
        EXPECT_EQ(samples, 0);
        // The next free sample is 0, so a write at 1 would leave a gap. None of the four refused
        // writes moves the position, as the valid write at 0 shows.
        EXPECT_EQ(AVIStreamWrite(open.stream, 1, 1, frame.data(), 48, 0, nullptr, nullptr), AVIERR_BADPARAM);
        EXPECT_EQ(AVIStreamWrite(open.stream, 0, -1, frame.data(), 48, 0, nullptr, nullptr), AVIERR_BADPARAM);
        EXPECT_EQ(AVIStreamWrite(open.stream, 0, 1, nullptr, 48, 0, nullptr, nullptr), AVIERR_BADPARAM);
        EXPECT_EQ(AVIStreamWrite(open.stream, 0, 1, frame.data(), 48, AVIIF_KEYFRAME, &samples, &bytes), AVIERR_OK);
        EXPECT_EQ(samples, 1);
        EXPECT_EQ(bytes, 48);
        // Stored once: the samples that repeat it are empty chunks.
        EXPECT_EQ(AVIStreamWrite(open.stream, 1, 3, frame.data(), 48, 0, &samples, &bytes), AVIERR_OK);
        // The sample count covers all three samples while the byte count covers the picture once.
        // A caller cannot derive one from the other.
        EXPECT_EQ(samples, 3);
        EXPECT_EQ(bytes, 48);
        EXPECT_EQ(AVIFileEndWrite(open.file), AVIERR_OK);
        // A completed file takes nothing more.
        EXPECT_EQ(AVIStreamWrite(open.stream, 4, 1, frame.data(), 48, 0, nullptr, nullptr), AVIERR_BADPARAM);
    }
    // The stream format is an upright (bottom-up) 24-bit BI_RGB DIB of the picture's size.
    std::vector<uint8_t> bytes = ReadWholeFile(folder + "w.avi");
    const std::string tag = "strf";
    auto at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
    ASSERT_NE(at, bytes.end());
    // The chunk's four-letter id and its 4-byte size come before the 40-byte header, so 48 bytes
    // must remain from the tag onwards before the copy reads them.
    ASSERT_GE(bytes.end() - at, 8 + 40);
    // The header may lie at any address within the byte vector, so it is copied out rather than
    // read through a cast pointer.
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
    // One sample from the first write and three from the second; the header counts the empty chunk
    // too.
    EXPECT_EQ(contents.headerFrames, 4);
    EXPECT_EQ(contents.frameRateNum, 25);
    EXPECT_EQ(contents.frameRateDen, 1);
    // The last sample, a repeat, is stored whole as the file is completed.
    EXPECT_EQ(contents.positions, (std::vector<int64_t>{0, 1, 3}));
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
    // No compressor answers to this code. The refusal leaves the output handle null and the raw
    // stream unchanged, so the same stream can be wrapped below.
    options.fccHandler = mmioFOURCC('c', 'v', 'i', 'd');
    PAVISTREAM compressed = nullptr;
    EXPECT_EQ(AVIMakeCompressedStream(&compressed, open.stream, &options, nullptr), AVIERR_NOCOMPRESSOR);
    EXPECT_EQ(compressed, nullptr);
    options.fccHandler = mmioFOURCC('M', 'J', 'P', 'G');
    EXPECT_EQ(AVIMakeCompressedStream(&compressed, nullptr, &options, nullptr), AVIERR_BADPARAM);
    ASSERT_EQ(AVIMakeCompressedStream(&compressed, open.stream, &options, nullptr), AVIERR_OK);
    PAVISTREAM twice = nullptr;
    // A compressed stream cannot serve as the source of another one.
    EXPECT_EQ(AVIMakeCompressedStream(&twice, compressed, &options, nullptr), AVIERR_BADPARAM);
    BITMAPINFOHEADER header = DibHeader(8, 4);
    // Setting the format through the compressed handle also sets that of the raw stream
    // underneath, which is why the raw stream refuses one afterwards.
    EXPECT_EQ(AVIStreamSetFormat(compressed, 0, &header, 40), AVIERR_OK);
    // The raw stream now carries Motion JPEG; it takes no second format.
    EXPECT_EQ(AVIStreamSetFormat(open.stream, 0, &header, 40), AVIERR_BADPARAM);
    // The compressed stream is a handle of its own and OpenFile does not know it, so it is
    // released here, before the raw stream and the file.
    AVIStreamRelease(compressed);
}

TEST(AviLayerTest, ReleaseInAnyOrderCompletesTheFile)
{
    std::string folder = ScratchFolder("layer-release");
    const std::string name = folder + "o.avi";
    // The handles are managed by hand because OpenFile would release the stream first, and this
    // test needs the other order.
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
    // The count of 1 above was the stream's hold on the file. Giving it up is the last release,
    // which completes the file so that it can be read back.
    EXPECT_EQ(AVIStreamRelease(stream), 0u);
    AVIFileExit();
    TAviContents contents = ReadAvi(name);
    ASSERT_TRUE(contents.opened);
    // The stream's last sample repeats the picture, and is stored whole all the same.
    EXPECT_EQ(contents.positions, (std::vector<int64_t>{0, 1}));
}

// A picture held for hours: empty chunks, the picture stored whole again every
// THeldSamples::Refresh samples (the muxer fills no longer run) and at the file's end; an
// encoder gets no repeated sample, and an inter-frame one makes a key frame where the samples
// since the last one call for it.
TEST(AviLayerTest, AHeldPictureCostsAFewBytesAFrame)
{
    std::string folder = ScratchFolder("layer-held");
    // Samples run from 0 to 100011: the first picture at 0, its hold from 1 to 100000, the second
    // at 100001, its hold to 100011. Stored whole, the uncompressed ones would take 100012 x 384
    // bytes, about 38.4 million, against a limit of about 6.4 million below.
    constexpr LONG kHeld = 100000, kAfter = 10;
    constexpr int64_t kRefresh = THeldSamples::Refresh;
    // The list assumes that exactly two refreshes fall within the first hold, so Refresh must lie
    // above 100000 / 3 and at most at 50000. A new value outside that range needs a new list. The
    // second hold is too short for a refresh and ends with the file's last sample.
    const std::vector<int64_t> stored = {0, kRefresh, 2 * kRefresh, kHeld + 1, kHeld + kAfter + 1};
    for (const char* handler : {"DIB ", "MJPG", "FFV1", "FMP4", "H264"}) {
        SCOPED_TRACE(handler);
        const std::string name = folder + std::string(handler, 4) + ".avi";
        {
            OpenFile open(name, 16, 8);
            ASSERT_NE(open.stream, nullptr);
            AVICOMPRESSOPTIONS options{};
            options.fccType = streamtypeVIDEO;
            options.fccHandler = mmioFOURCC(handler[0], handler[1], handler[2], handler[3]);
            options.dwKeyFrameEvery = DefaultKeyFrameEvery;
            // Without this flag the key frame interval set above does not count.
            options.dwFlags = AVICOMPRESSF_KEYFRAMES;
            PAVISTREAM compressed = nullptr;
            ASSERT_EQ(AVIMakeCompressedStream(&compressed, open.stream, &options, nullptr), AVIERR_OK);
            BITMAPINFOHEADER header = DibHeader(16, 8);
            ASSERT_EQ(AVIStreamSetFormat(compressed, 0, &header, 40), AVIERR_OK);
            // Rows of 16 pixels take 48 bytes and need no padding, so a frame is 48 x 8 = 384
            // bytes. The two grey levels tell the pictures apart after reading back.
            std::vector<uint8_t> a(16 * 8 * 3, 40), b(16 * 8 * 3, 200);
            LONG samples = 0, bytes = 0;
            ASSERT_EQ(AVIStreamWrite(compressed, 0, 1, a.data(), 384, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_OK);
            // The whole hold goes in with one call. The flag says that the data repeats the sample
            // before, so the hold continues from sample 0 instead of starting with a new stored
            // picture at 1.
            ASSERT_EQ(AVIStreamWrite(compressed, 1, kHeld, a.data(), 384, AVIIF_SAMEPICTURE, &samples, &bytes),
                      AVIERR_OK);
            EXPECT_EQ(samples, kHeld);
            if (std::string(handler) == "DIB ") {
                EXPECT_EQ(bytes, 2 * 384);   // the two whole samples the hold needs
            }
            ASSERT_EQ(AVIStreamWrite(compressed, kHeld + 1, 1, b.data(), 384, 0, nullptr, nullptr), AVIERR_OK);
            ASSERT_EQ(AVIStreamWrite(compressed, kHeld + 2, kAfter, b.data(), 384, AVIIF_SAMEPICTURE, nullptr,
                                     nullptr),
                      AVIERR_OK);
            EXPECT_EQ(AVIStreamRelease(compressed), 0u);
        }
        // An empty chunk takes its header and an index entry or two: well under 64 bytes.
        EXPECT_LT(FileSize(name), (kHeld + kAfter) * 64);
        TAviContents contents = ReadAvi(name);
        ASSERT_TRUE(contents.opened);
        EXPECT_EQ(contents.headerFrames, kHeld + kAfter + 2);
        EXPECT_EQ(contents.positions, stored);
        const bool interFrame = std::string(handler) == "FMP4" || std::string(handler) == "H264";
        // The last sample comes ten after a key frame, so an inter-frame encoder makes it depend
        // on earlier ones. The refreshes and the second picture are key frames with all handlers.
        const std::vector<bool> keys = {true, true, true, true, !interFrame};
        EXPECT_EQ(contents.keyFlags, keys);
        if (std::string(handler) == "DIB ") {
            ASSERT_EQ(contents.packets.size(), stored.size());
            // Entries 0 to 2 are the first picture and its two refreshes, entries 3 and 4 the
            // second picture and the file's last sample.
            for (size_t i = 0; i < stored.size(); ++i)
                EXPECT_EQ(contents.packets[i], std::vector<uint8_t>(384, i < 3 ? 40 : 200)) << "sample " << stored[i];
        }
    }
}

TEST(AviLayerTest, TheMuxerTakesSamplesInOrderAndFillsShortGapsOnly)
{
    std::string folder = ScratchFolder("layer-muxer");
    auto muxer = TAviMuxer::Create(folder + "m.avi");
    ASSERT_TRUE(muxer);
    ASSERT_EQ(muxer->AddVideoStream({1, 25}), AVIERR_OK);
    ASSERT_EQ(muxer->SetDibFormat(4, 2), AVIERR_OK);
    std::vector<uint8_t> picture(24, 9);
    AVPacket* packet = av_packet_alloc();
    // The packet only points at the vector's memory and has no buffer reference of its own, so
    // freeing the packet leaves the picture alone, and the picture must outlive the writes.
    const auto write = [&](int64_t position) {
        packet->data = picture.data();
        packet->size = static_cast<int>(picture.size());
        packet->flags = AV_PKT_FLAG_KEY;
        packet->pts = packet->dts = position;
        packet->duration = 1;
        return muxer->WriteSample(packet);
    };
    EXPECT_EQ(write(1), AVIERR_BADPARAM);   // the first sample is at 0
    EXPECT_EQ(write(0), AVIERR_OK);
    EXPECT_EQ(write(0), AVIERR_BADPARAM);   // no going back
    // After sample 0, a write at MostEmptySamples + 2 would leave MostEmptySamples + 1 samples to
    // fill, one too many. The next write, one position lower, leaves exactly the permitted number.
    // The refused attempt must not have moved the position or filled anything.
    EXPECT_EQ(write(TAviMuxer::MostEmptySamples + 2), AVIERR_BADPARAM);
    EXPECT_EQ(write(TAviMuxer::MostEmptySamples + 1), AVIERR_OK);
    av_packet_free(&packet);
    EXPECT_EQ(muxer->Finish(), AVIERR_OK);
    TAviContents contents = ReadAvi(folder + "m.avi");
    // Positions 0 to MostEmptySamples + 1 make MostEmptySamples + 2 samples, the filled ones
    // included.
    EXPECT_EQ(contents.headerFrames, TAviMuxer::MostEmptySamples + 2);
    EXPECT_EQ(contents.positions, (std::vector<int64_t>{0, TAviMuxer::MostEmptySamples + 1}));
}

}  // namespace

/*
 * Makes test pictures whose stored bytes can be worked out exactly, and reads finished AVI files
 * back through libavformat for comparison. A test writes a picture's pixels with the code under
 * test, reads the file with ReadAvi and compares the packets with the picture's Dib(). Since empty
 * chunks do not come back as packets, Shown() uses the positions and the header's frame count to
 * tell which packet each frame displays. The remaining helpers prepare an empty folder, choose the
 * compressor, run a command and look at files on the disk.
 */
#include "tests/avifile/AviTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/avifile/CompressorDialog.h"
#include "platform/win32/BitmapInfo.h"

namespace avitest {

// Joins the rows top first, without the padding that fills each up to the stride.
std::vector<uint8_t> TTestPicture::Packed() const
{
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(width) * height * 3);
    for (int32_t y = 0; y < height; ++y)
        out.insert(out.end(), pixels.begin() + y * stride, pixels.begin() + y * stride + width * 3);
    return out;
}

// Builds the bytes an uncompressed sample must have: rows bottom-up, with zeros in the padding. In
// a 5x3 picture the row size is 16, so the top row lands at offset 2 x 16 = 32.
std::vector<uint8_t> TTestPicture::Dib() const
{
    const int64_t rowBytes = DibRowBytes(width, 24);
    std::vector<uint8_t> out(static_cast<size_t>(rowBytes * height), 0);
    for (int32_t y = 0; y < height; ++y)
        std::copy_n(pixels.begin() + y * stride, width * 3, out.begin() + (height - 1 - y) * rowBytes);
    return out;
}

TTestPicture MakePicture(int32_t width, int32_t height, int seed)
{
    TTestPicture picture;
    picture.width = width;
    picture.height = height;
    // Rounds the row up to a multiple of four: for width 5, (15 + 3) / 4 * 4 = 16.
    picture.stride = (3 * width + 3) / 4 * 4;
    // The filler 0xEE remains in the padding only, where it shows up if padding is taken for
    // pixels.
    picture.pixels.assign(static_cast<size_t>(picture.stride) * height, 0xEE);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = picture.pixels.data() + y * picture.stride + 3 * x;
            // Values wrap at 256, and position and seed both enter, so shifted rows or swapped
            // channels show. Pixel (1, 2) with seed 1 gets 54, 104 and 160.
            p[0] = static_cast<uint8_t>(x * 7 + y * 3 + seed * 41);
            p[1] = static_cast<uint8_t>(x * 5 + y * 11 + seed * 13 + 64);
            p[2] = static_cast<uint8_t>((x ^ y) + seed * 29 + 128);
        }
    return picture;
}

TTestPicture MakeUniformPicture(int32_t width, int32_t height, uint8_t b, uint8_t g, uint8_t r)
{
    // Starting from MakePicture gives the same stride and the same filler in the padding.
    TTestPicture picture = MakePicture(width, height, 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = picture.pixels.data() + y * picture.stride + 3 * x;
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    return picture;
}

std::string ScratchFolder(const std::string& name)
{
    // The folder is wiped at each call, so two tests must not share a name.
    std::filesystem::path folder = std::filesystem::path(LUMO_TEST_DATA_DIR) / "avifile" / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string() + "/";
}

TAviContents ReadAvi(const std::string& fileName, bool keepData)
{
    TAviContents contents;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, fileName.c_str(), nullptr, nullptr) < 0)
        return contents;
    // Files with more than one stream are refused too. On either failure the caller gets contents
    // not marked as opened, so tests check that first.
    if (avformat_find_stream_info(format, nullptr) < 0 || format->nb_streams != 1) {
        avformat_close_input(&format);
        return contents;
    }
    contents.opened = true;
    AVStream* stream = format->streams[0];
    contents.codec = avcodec_get_name(stream->codecpar->codec_id);
    contents.codecTag = stream->codecpar->codec_tag;
    contents.width = stream->codecpar->width;
    contents.height = stream->codecpar->height;
    contents.timeBaseNum = stream->time_base.num;
    contents.timeBaseDen = stream->time_base.den;
    contents.frameRateNum = stream->avg_frame_rate.num;
    contents.frameRateDen = stream->avg_frame_rate.den;
    contents.headerFrames = stream->nb_frames;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        // An empty entry is added even without data, which keeps packets, keyFlags and positions
        // in step by index.
        if (keepData)
            contents.packets.emplace_back(packet->data, packet->data + packet->size);
        else
            contents.packets.emplace_back();
        contents.keyFlags.push_back(packet->flags & AV_PKT_FLAG_KEY);
        // H.264 packets carry their decoding times only.
        const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        // Times become counts of 1/25 second, so they are sample numbers only for files at 25
        // frames a second.
        contents.positions.push_back(av_rescale_q(time, stream->time_base, AVRational{1, 25}));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return contents;
}

std::vector<int> TAviContents::Shown() const
{
    std::vector<int> shown;
    size_t next = 0;
    for (int64_t sample = 0; sample < headerFrames; ++sample) {
        // Moves past the packets that start at or before this sample, so the last one passed is on
        // show, or -1 if there is none yet. Positions {0, 1, 3} with four frames give {0, 1, 1,
        // 2}. The positions must ascend.
        while (next < positions.size() && positions[next] <= sample)
            ++next;
        shown.push_back(static_cast<int>(next) - 1);
    }
    return shown;
}

int Run(const std::string& command, std::string* output)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    // The output is read to its end before the pipe is closed, so a command that prints much is
    // not cut off.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    int status = ::pclose(pipe);
    if (output)
        *output = text;
    // A command ended by a signal has no exit code and gives -1, like one that could not be
    // started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool FileExistsAt(const std::string& name) { return std::filesystem::exists(name); }

int64_t FileSize(const std::string& name)
{
    // With an error code the call does not throw, and a missing file gives -1.
    std::error_code error;
    auto size = std::filesystem::file_size(name, error);
    return error ? -1 : static_cast<int64_t>(size);
}

std::vector<uint8_t> ReadWholeFile(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void UseCompressor(const std::string& shortNameAndQuality)
{
    // Clears a dialog left by another test, so that the variable decides.
    SetCompressorDialog({});
    ::setenv("LUMO2AVI_COMPRESSOR", shortNameAndQuality.c_str(), 1);
}

}  // namespace avitest

#pragma once
// Shared helpers of the AVI layer tests: test pictures, a scratch folder, reading an AVI file
// back through libavformat, and running the Debian ffmpeg tools.
#include <cstdint>
#include <string>
#include <vector>

#include "app/AviSave.h"

namespace avitest {

// A 24-bit BGR picture, rows top first, stride 3 x width rounded up to 4 (the picture buffer's
// layout); the padding bytes are filled with junk so that reading them shows.
struct TTestPicture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    std::vector<uint8_t> pixels;
    TPictureView View() const { return {pixels.data(), width, height, stride}; }
    // The rows without padding, top first, as ffmpeg's rawvideo bgr24 output has them.
    std::vector<uint8_t> Packed() const;
    // The rows as an upright 24-bit DIB stores them: bottom first, padded with zeros.
    std::vector<uint8_t> Dib() const;
};

TTestPicture MakePicture(int32_t width, int32_t height, int seed);
TTestPicture MakeUniformPicture(int32_t width, int32_t height, uint8_t b, uint8_t g, uint8_t r);

// A fresh empty folder under the build's test data folder.
std::string ScratchFolder(const std::string& name);

struct TAviContents {
    bool opened = false;
    std::string codec;
    uint32_t codecTag = 0;
    int width = 0;
    int height = 0;
    int timeBaseNum = 0;
    int timeBaseDen = 0;
    int frameRateNum = 0;
    int frameRateDen = 0;
    int64_t headerFrames = 0;             // nb_frames from the stream header
    // The samples stored whole, with their positions: the demuxer passes over the empty chunks
    // of the samples between (a held picture).
    std::vector<std::vector<uint8_t>> packets;
    std::vector<int64_t> positions;
    std::vector<bool> keyFlags;
    // For each of the headerFrames samples, the packet it shows: the last stored at or before
    // it (-1 before the first).
    std::vector<int> Shown() const;
};
// Demuxes the whole file in this process (keepData false: sizes only).
TAviContents ReadAvi(const std::string& fileName, bool keepData = true);

// Runs a shell command; returns its exit status and standard output.
int Run(const std::string& command, std::string* output = nullptr);
bool FileExistsAt(const std::string& name);
int64_t FileSize(const std::string& name);
std::vector<uint8_t> ReadWholeFile(const std::string& name);

// Opens a writer on fileName with the compressor named in LUMO2AVI_COMPRESSOR (no dialog).
void UseCompressor(const std::string& shortNameAndQuality);

}  // namespace avitest

#pragma once
// Test material for the MPEG-2 decoder: streams made by ffmpeg's MPEG-1/MPEG-2 encoders
// (cached in the test data folder), ffmpeg's own decode of them, and our decode.
#include <cstdint>
#include <string>
#include <vector>

namespace mpeg2_test {

struct StreamSpec {
    std::string name;          // file stem under <test data>/mpeg2
    int width = 352;
    int height = 288;
    int frames = 25;
    std::string encoder = "-c:v mpeg2video";   // encoder and its options
    std::string pixelFormat = "yuv420p";       // yuv420p or yuv422p
    std::string source = "testsrc2";           // lavfi source
};

bool Run(const std::string& command);
std::string DataDir();
std::vector<uint8_t> ReadFile(const std::string& path);

// Makes (once, cached) <name>.m2v; empty on failure.
std::string MakeStream(const StreamSpec& spec);
// ffmpeg's decode: one packed planar picture per frame.
std::vector<std::vector<uint8_t>> ReferenceFrames(const std::string& stream, const std::string& pixelFormat);

struct Decoded {
    std::vector<uint8_t> planes;   // packed Y, Cb, Cr at the stream's size and format
    int corrupted = 0;
    int frameType = 0;
    int width = 0;
    int height = 0;
};

struct DecodeOptions {
    int threads = 1;
    int flags = 4;            // reordering on
    bool perPicture = true;   // feed one picture per call (as a recording stores them)
};

// Our decode of the whole stream, flushed at the end. Empty on an Init failure.
std::vector<Decoded> DecodeStream(const std::vector<uint8_t>& stream, const DecodeOptions& options = {});

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace mpeg2_test

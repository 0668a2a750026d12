#pragma once
#include "lib/video/QelBitmap.h"
// Test material for the video tests: H.264 streams made by ffmpeg/libx264, ffmpeg's own decode
// of them as reference, and the recorder's payload layout built from a stream.
#include <cstdint>
#include <string>
#include <vector>

namespace video_test {

struct StreamSpec {
    std::string name;      // file stem under the test data folder
    int width;
    int height;
    int frames;
    std::string x264;      // extra encoder options for ffmpeg
    std::string pixelFormat = "yuv420p";
};

// Runs a shell command; true on exit status 0.
bool Run(const std::string& command);
std::string DataDir();
std::vector<uint8_t> ReadFile(const std::string& path);

// Makes (once, cached) <name>.h264 and returns its path; empty on failure.
std::string MakeStream(const StreamSpec& spec);
// A copy of the stream (<name>.once.h264) whose SPS and PPS stay only in front of the first
// picture (libx264 repeats them at every IDR); empty on failure.
std::string WithParameterSetsOnce(const std::string& stream);
// ffmpeg's decode of the stream as raw frames in the pixel format ("yuv420p" or "bgr24").
std::vector<std::vector<uint8_t>> ReferenceFrames(const std::string& stream, const StreamSpec& spec,
                                                  const std::string& pixelFormat);

struct NalUnit {
    int type;
    std::vector<uint8_t> bytes;   // with its 4-byte start code
};
std::vector<NalUnit> SplitNalUnits(const std::vector<uint8_t>& annexB);

struct AccessUnit {
    std::vector<NalUnit> units;
    bool idr = false;
};
std::vector<AccessUnit> SplitAccessUnits(const std::vector<uint8_t>& annexB);

// The recorder's payload: int32 n, n (int32 length, NAL unit) entries holding SPS and PPS, then
// the access unit's other NAL units. withParameterSets false gives n = 0.
std::vector<uint8_t> RecorderPayload(const AccessUnit& unit, const NalUnit* sps, const NalUnit* pps,
                                     bool withParameterSets);

// Payloads of the whole stream: parameter sets in the prefix of every key frame (repeated) or of
// the first frame only; frame types 7 (key) and 8 (delta) alongside.
struct Frame {
    uint8_t frameType;
    std::vector<uint8_t> payload;
};
std::vector<Frame> RecorderFrames(const std::vector<uint8_t>& annexB, bool repeatParameterSets);

// A picture's rows, packed (BGR, top row first).
std::vector<uint8_t> Packed(const TQelBitmap& b);
// ffmpeg's 4:2:0 frame through our reference conversion, with the 1084-row crop; empty when
// the conversion fails.
std::vector<uint8_t> ExpectedBgr(const std::vector<uint8_t>& yuv, int w, int h);

}  // namespace video_test

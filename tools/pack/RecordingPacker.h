#pragma once
// Packing pictures into a recording with the system's own recording writer.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/pack/ElementaryStream.h"

class TDeviceDataOutput;

namespace Lumo::Pack {

// 2024-01-01 00:00:00 as a TDateTime.
double DefaultStartTime();

struct TPackOptions {
    std::string baseName;                // writes <baseName>.<streamName>.index and .data
    std::string streamName = "Video";
    int version = 2;                     // 1: bare payloads without the frame header
    TCodec codec = TCodec::Jpeg;         // for the default frame types and the H.264 prefix;
                                         // Raw payloads are stored as they stand in any version
    double startTime = DefaultStartTime();   // TDateTime of the first picture
    double stepMs = 40.0;                // time step between pictures when no explicit times
                                         // are given; a second field takes its first's time
    std::vector<double> timesMs;         // offsets from startTime, one per picture; pictures
                                         // beyond the list are dropped
    int keyFrameType = -1;               // -1: the codec's own frame types
    int deltaFrameType = -1;
    int rotation = 0;                    // 0, 90, 180, 270
    bool doubleFields = false;
    bool doubleLines = false;
    bool keyFlag = true;                 // set the header's key-frame bit on key pictures
    bool h264ParameterSetPrefix = true;  // SPS/PPS moved into the payload's prefix
    bool indexHeader = true;             // false: the header-less (old) index form
    bool overwrite = true;               // delete existing files of the stream first
};

// Each record's offset in ms from startTime: its entry of timesMs, else the step times the
// pictures begun before it (a second field begins none).
std::vector<double> RecordOffsetsMs(const TPackOptions& options, const std::vector<TPicture>& pictures);

struct TPackedRecord {
    double time = 0.0;
    uint8_t frameType = 0;
    bool key = false;
    uint32_t size = 0;   // payload bytes, header included
};

uint16_t MakeFlags(int rotation, bool key, bool doubleFields, bool doubleLines);
// The 12-byte frame header followed by the codec data.
std::vector<uint8_t> MakeFramePayload(uint8_t frameType, uint16_t flags, double time, const std::vector<uint8_t>& data);
// An H.264 access unit as the recorder stores it: int32 n, n entries (int32 length, parameter
// set NAL unit behind 00 00 00 01) for the access unit's last SPS and PPS, then its other NAL
// units behind 00 00 00 01. An access unit without parameter sets gets n = 0.
std::vector<uint8_t> MakeH264Payload(const std::vector<uint8_t>& accessUnit);

// Writes the pictures as one stream of a recording. On failure returns false with a reason.
bool PackRecording(const TPackOptions& options, const std::vector<TPicture>& pictures, std::string* error,
                   std::vector<TPackedRecord>* written = nullptr);

// Arbitrary records into a named stream (the analytics streams, or hand-made damage).
class TRecordWriter {
public:
    TRecordWriter(const std::string& baseName, const std::string& streamName, int version, bool overwrite = true);
    ~TRecordWriter();
    bool Write(double time, const void* data, int32_t size);
    bool Write(double time, const std::vector<uint8_t>& data)
    {
        return Write(time, data.data(), static_cast<int32_t>(data.size()));
    }
    // Flushes and closes; false when any record was lost.
    bool Close();

private:
    std::unique_ptr<TDeviceDataOutput> output_;
    bool ok_ = true;
};

// Rewrites an index file without its 8-byte header.
bool StripIndexHeader(const std::string& indexFileName);
// Reads a whole file; false when it cannot be read.
bool ReadFile(const std::string& fileName, std::vector<uint8_t>& data);

}  // namespace Lumo::Pack

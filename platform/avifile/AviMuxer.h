#pragma once
// One AVI file written by libavformat's AVI muxer through our own file output, so that every
// write is checked and a failure (disk full, file size limit) is known at once.
#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/packet.h>
#include <libavcodec/codec_par.h>
#include <libavutil/rational.h>
}

#include "platform/avifile/AviFile.h"

struct AVFormatContext;
struct AVIOContext;

class TAviMuxer {
public:
    // Creates or truncates the file; NULL when it cannot be created.
    static std::unique_ptr<TAviMuxer> Create(const std::string& fileName);
    ~TAviMuxer();
    TAviMuxer(const TAviMuxer&) = delete;
    TAviMuxer& operator=(const TAviMuxer&) = delete;

    // The one video stream, sampleTime seconds per sample.
    HRESULT AddVideoStream(AVRational sampleTime);
    // Uncompressed 24-bit DIB samples: BI_RGB, rows bottom-up, padded to 4 bytes.
    HRESULT SetDibFormat(int32_t width, int32_t height);
    // Samples made by an encoder.
    HRESULT SetEncodedFormat(const AVCodecParameters* parameters);
    bool HasFormat() const { return formatSet; }

    // Appends one sample; packet pts counts samples. The packet's data is only read.
    HRESULT WriteSample(AVPacket* packet);
    // Writes the indexes and headers, flushes and closes the file. Once only.
    HRESULT Finish();
    bool Failed() const { return writeFailed; }
    int64_t SamplesWritten() const { return samples; }

private:
    TAviMuxer() = default;
    HRESULT WriteHeader();
    static int WriteBytes(void* opaque, uint8_t* data, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    static constexpr uint64_t kWritebackChunk = 64u << 20;

    int fd = -1;
    uint64_t unflushed = 0;   // bytes written since writeback was last started
    AVFormatContext* format = nullptr;
    AVIOContext* output = nullptr;
    AVRational sampleTime{0, 1};
    bool streamAdded = false;
    bool formatSet = false;
    bool headerWritten = false;
    bool finished = false;
    bool writeFailed = false;
    int64_t samples = 0;
};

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
#include "platform/avifile/FileWriteBack.h"

struct AVFormatContext;
struct AVIOContext;

class TAviMuxer {
public:
    // NULL when the file could not be made (a folder that cannot be written, a name taken by
    // something else than a writable file). The file itself is made (or truncated) only when
    // its first bytes are due, with the first sample or at Finish: nothing appears on the disk
    // while the compressor is chosen. From then on it is removed should the process be
    // interrupted, until its owner forgets it (ForgetRemovedOnInterrupt). It is written back
    // to the disk through `system` in chunks of `writeBackChunk` bytes as it grows.
    static std::unique_ptr<TAviMuxer> Create(const std::string& fileName,
                                             TFileWriteBack::System& system = TFileWriteBack::Linux(),
                                             int64_t writeBackChunk = TFileWriteBack::kChunk);
    ~TAviMuxer();
    TAviMuxer(const TAviMuxer&) = delete;
    TAviMuxer& operator=(const TAviMuxer&) = delete;

    // The one video stream, sampleTime seconds per sample.
    HRESULT AddVideoStream(AVRational sampleTime);
    // Uncompressed 24-bit DIB samples: BI_RGB, rows bottom-up, padded to 4 bytes.
    HRESULT SetDibFormat(int32_t width, int32_t height);
    // Samples made by an encoder.
    HRESULT SetEncodedFormat(const AVCodecParameters* parameters);

    // libavformat's AVI muxer writes an empty chunk ("show the previous picture again") for
    // each sample position skipped between two samples, at most this many at a time.
    static constexpr int64_t MostEmptySamples = 60000;
    // Appends one sample at position packet pts (in samples), after the last one written: the
    // positions skipped, at most MostEmptySamples, become empty chunks. The first sample is at
    // position 0. The packet's data is only read.
    HRESULT WriteSample(AVPacket* packet);
    // Writes the indexes and headers, flushes the file to the disk and closes it. Once only.
    HRESULT Finish();
    bool Failed() const { return writeFailed; }

private:
    TAviMuxer() = default;
    bool MakeFile();
    HRESULT WriteHeader();
    static int WriteBytes(void* opaque, uint8_t* data, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    std::string fileName;
    TFileWriteBack::System* system = nullptr;
    int64_t writeBackChunk = 0;
    int fd = -1;
    std::unique_ptr<TFileWriteBack> writeBack;
    int64_t position = 0;     // of the next write
    int64_t end = 0;          // the furthest byte written
    AVFormatContext* format = nullptr;
    AVIOContext* output = nullptr;
    AVRational sampleTime{0, 1};
    bool streamAdded = false;
    bool formatSet = false;
    bool headerWritten = false;
    bool finished = false;
    bool writeFailed = false;
    int64_t samples = 0;      // the stream's length: the last sample's position + 1
};

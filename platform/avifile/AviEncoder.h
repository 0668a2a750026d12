#pragma once
// Compresses 24-bit DIB pictures with one libavcodec encoder.
#include <cstdint>
#include <functional>
#include <memory>

extern "C" {
#include <libavcodec/packet.h>
#include <libavcodec/codec_par.h>
#include <libavutil/rational.h>
}

#include "platform/avifile/AviFile.h"
#include "platform/avifile/Compressors.h"

struct AVCodecContext;
struct AVFrame;
struct SwsContext;

class TAviEncoder {
public:
    using TPacketSink = std::function<HRESULT(AVPacket* packet)>;

    // width x height pictures (height > 0: DIB rows bottom-up; < 0: top-down), sampleTime seconds
    // per sample, quality 0..100. NULL when the encoder is missing or refuses the settings.
    static std::unique_ptr<TAviEncoder> Create(const TCompressorEntry& entry, int32_t width, int32_t height,
                                               AVRational sampleTime, int quality, int keyFrameEvery);
    ~TAviEncoder();
    TAviEncoder(const TAviEncoder&) = delete;
    TAviEncoder& operator=(const TAviEncoder&) = delete;

    // Parameters of the compressed samples, for the file's stream header. A picture of odd size
    // is coded one column or row larger, the edge repeated, where the encoder's chroma needs it.
    HRESULT GetParameters(AVCodecParameters* parameters) const;
    // Encodes the picture (a whole DIB) as count samples; every packet goes to sink with pts in
    // samples. samePicture: dib shows what the previous call showed, which is then neither
    // converted nor, by an intra-only encoder, encoded again.
    HRESULT Encode(const uint8_t* dib, int32_t count, bool samePicture, const TPacketSink& sink);
    // Hands out the packets the encoder still holds. Encode is refused afterwards.
    HRESULT Drain(const TPacketSink& sink);

private:
    TAviEncoder() = default;
    // holdPts >= 0: keep the packet of that picture for repeats.
    HRESULT Receive(const TPacketSink& sink, int64_t holdPts);
    void PadEdges();

    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    AVPacket* heldPacket = nullptr;  // intra-only: the sample of the picture in frame
    AVPacket* repeatPacket = nullptr;
    SwsContext* converter = nullptr;
    int32_t width = 0;              // the pictures
    int32_t height = 0;
    int32_t codedWidth = 0;         // what the encoder takes: whole chroma samples
    int32_t codedHeight = 0;
    bool bottomUp = true;
    bool intraOnly = false;
    bool converted = false;         // frame holds the picture of the last call
    int64_t nextPts = 0;
    bool drained = false;
};

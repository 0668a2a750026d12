#pragma once
// Compresses 24-bit DIB pictures with one libavcodec encoder.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

extern "C" {
#include <libavcodec/packet.h>
#include <libavcodec/codec_par.h>
#include <libavutil/rational.h>
}

#include "platform/avifile/AviFile.h"
#include "platform/avifile/Compressors.h"
#include "platform/avifile/HeldSamples.h"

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
    // Encodes the picture (a whole DIB) as the next count samples; every packet goes to sink with
    // pts and dts at its sample's position. The picture is coded once: the samples after it
    // repeat it and are left to the muxer as empty chunks, but where THeldSamples says otherwise.
    // samePicture: dib shows what the previous call showed, so all count samples repeat it.
    // An inter-frame encoder codes a stream of the pictures that differ, one after the other,
    // and a key frame wherever keyFrameEvery samples have passed since the last one; it is sent
    // a held picture again only where THeldSamples has it stored whole (StoreAgain).
    HRESULT Encode(const uint8_t* dib, int32_t count, bool samePicture, const TPacketSink& sink);
    // Hands out the packets the encoder still holds, the stream's last sample stored whole
    // first where it repeats a picture. Encode is refused afterwards.
    HRESULT Drain(const TPacketSink& sink);

private:
    TAviEncoder() = default;
    // The picture in frame coded for the sample at position.
    HRESULT Send(int64_t position, const TPacketSink& sink);
    // The picture coded last stored again at position: an intra-only encoder's packet as it is.
    HRESULT StoreAgain(int64_t position, const TPacketSink& sink);
    HRESULT Receive(const TPacketSink& sink);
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
    int keyFrameEvery = 0;
    bool converted = false;         // frame holds the picture of the last call
    int64_t nextPosition = 0;       // the next sample's
    int64_t lastKey = -1;           // the position of the last key frame sent or seen
    // The encoder counts the pictures it is sent (its pts); each goes to a sample position.
    int64_t sent = 0;
    std::deque<std::pair<int64_t, int64_t>> positions;   // (pts, position) awaiting their packets
    THeldSamples held;
    bool drained = false;
};

#include "tools/pack/WholePicture.h"

#include <algorithm>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace Lumo::Pack {
namespace {

struct TFreeDecoder {
    void operator()(AVCodecContext* decoder) const { avcodec_free_context(&decoder); }
};
struct TFreePacket {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct TFreeFrame {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// A decoder that says where a picture is not whole, one thread, so that each picture comes out
// of its own packet. H.264 is given Annex B with its parameter sets in line: an MP4's avcC is left
// out.
std::unique_ptr<AVCodecContext, TFreeDecoder> DecoderFor(const AVStream& stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec)
        return nullptr;
    std::unique_ptr<AVCodecContext, TFreeDecoder> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream.codecpar) < 0)
        return nullptr;
    if (decoder->codec_id == AV_CODEC_ID_H264 && decoder->extradata_size > 0 && decoder->extradata[0] == 1) {
        av_freep(&decoder->extradata);
        decoder->extradata_size = 0;
    }
    decoder->thread_count = 1;
    decoder->err_recognition = AV_EF_EXPLODE | AV_EF_BUFFER | AV_EF_BITSTREAM;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return nullptr;
    return decoder;
}

}  // namespace

std::optional<size_t> FirstBrokenPicture(const AVStream& stream, const std::vector<TDecodedPacket>& packets)
{
    const auto decoder = DecoderFor(stream);
    const std::unique_ptr<AVPacket, TFreePacket> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, TFreeFrame> frame(av_frame_alloc());
    if (packets.empty() || !decoder || !packet || !frame)
        return std::nullopt;
    const auto keyBefore = [&](size_t k) {
        while (k > 0 && !packets[k].key)
            --k;
        return k;
    };
    const size_t last = packets.size() - 1;
    const size_t lastKey = keyBefore(last);
    // With no key picture every picture may lack what it is built on: only a last one that gives
    // no picture at all where others do (or that is the only one) is told cut.
    const bool keyless = !packets[lastKey].key;
    const size_t from = keyless || lastKey == 0 ? 0 : keyBefore(lastKey - 1);
    // Each packet stamped with its place: a picture is told by its stamp, an error by the packet
    // just given.
    std::vector<bool> erred(packets.size(), false), concealed(packets.size(), false), cameOut(packets.size(), false);
    const auto drain = [&](size_t given) {
        // Each call gives a picture, an error, or neither; the decoder holds a few pictures at most.
        for (size_t calls = 0; calls < 64; ++calls) {
            const int received = avcodec_receive_frame(decoder.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            if (received < 0) {
                erred[given] = true;
                continue;
            }
            const int64_t at = frame->pts;
            if (at >= 0 && at < static_cast<int64_t>(packets.size())) {
                cameOut[static_cast<size_t>(at)] = true;
                if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT))
                    concealed[static_cast<size_t>(at)] = true;
            }
            av_frame_unref(frame.get());
        }
    };
    for (size_t k = from; k < packets.size(); ++k) {
        const std::vector<uint8_t>& bytes = packets[k].bytes;
        if (av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0)
            return std::nullopt;
        std::copy(bytes.begin(), bytes.end(), packet->data);
        packet->pts = packet->dts = static_cast<int64_t>(k);
        if (packets[k].key)
            packet->flags |= AV_PKT_FLAG_KEY;
        if (avcodec_send_packet(decoder.get(), packet.get()) < 0)
            erred[k] = true;
        av_packet_unref(packet.get());
        drain(k);
    }
    avcodec_send_packet(decoder.get(), nullptr);
    drain(last);
    if (keyless) {
        const bool othersDecode = std::find(cameOut.begin(), cameOut.begin() + static_cast<std::ptrdiff_t>(last), true) !=
                                  cameOut.begin() + static_cast<std::ptrdiff_t>(last);
        if (erred[last] && !cameOut[last] && (last == 0 || othersDecode))
            return last;
        return std::nullopt;
    }
    for (size_t k = lastKey; k < packets.size(); ++k)
        if (erred[k] || concealed[k])
            return k;
    return std::nullopt;
}

}  // namespace Lumo::Pack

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
    const size_t lastKey = keyBefore(packets.size() - 1);
    // With no key picture no picture need decode whole: whether the last is cut cannot be told.
    if (!packets[lastKey].key)
        return std::nullopt;
    const size_t from = lastKey > 0 ? keyBefore(lastKey - 1) : 0;
    // Each packet stamped with its place: a picture is told by its stamp, an error by the packet
    // just given.
    std::vector<bool> broken(packets.size(), false);
    const auto drain = [&](size_t given) {
        // Each call gives a picture, an error, or neither; the decoder holds a few pictures at most.
        for (size_t calls = 0; calls < 64; ++calls) {
            const int received = avcodec_receive_frame(decoder.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            if (received < 0) {
                broken[given] = true;
                continue;
            }
            const int64_t at = frame->pts;
            if (at >= 0 && at < static_cast<int64_t>(packets.size()) &&
                (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT)))
                broken[static_cast<size_t>(at)] = true;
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
            broken[k] = true;
        av_packet_unref(packet.get());
        drain(k);
    }
    avcodec_send_packet(decoder.get(), nullptr);
    drain(packets.size() - 1);
    for (size_t k = lastKey; k < packets.size(); ++k)
        if (broken[k])
            return k;
    return std::nullopt;
}

}  // namespace Lumo::Pack

#include "platform/avifile/AviEncoder.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "platform/win32/Win32.h"

namespace {

// 0..100 onto the encoders' own scales; higher is always better.
int QuantiserFor(int quality) { return 31 - quality * 29 / 100; }  // 31 .. 2
int RateFactorFor(int quality) { return 51 - quality * 51 / 100; }  // 51 .. 0

AVPixelFormat InputFormatFor(const AVCodec* codec, const char* wanted)
{
    if (wanted)
        return av_get_pix_fmt(wanted);
    if (!codec->pix_fmts)
        return AV_PIX_FMT_NONE;
    // The closest the encoder takes to 24-bit BGR, so a lossless encoder stays lossless.
    return avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_BGR24, 0, nullptr);
}

}  // namespace

std::unique_ptr<TAviEncoder> TAviEncoder::Create(const TCompressorEntry& entry, int32_t width, int32_t height,
                                                 AVRational sampleTime, int quality, int keyFrameEvery)
{
    if (!entry.encoderName || width <= 0 || height == 0)
        return nullptr;
    const AVCodec* codec = avcodec_find_encoder_by_name(entry.encoderName);
    if (!codec)
        return nullptr;
    AVPixelFormat pixelFormat = InputFormatFor(codec, entry.pixelFormat);
    if (pixelFormat == AV_PIX_FMT_NONE)
        return nullptr;

    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(pixelFormat);
    std::unique_ptr<TAviEncoder> encoder(new TAviEncoder);
    encoder->width = width;
    encoder->height = height < 0 ? -height : height;
    encoder->bottomUp = height > 0;
    const int32_t alignX = 1 << descriptor->log2_chroma_w, alignY = 1 << descriptor->log2_chroma_h;
    encoder->codedWidth = (encoder->width + alignX - 1) / alignX * alignX;
    encoder->codedHeight = (encoder->height + alignY - 1) / alignY * alignY;
    if ((encoder->codedWidth != encoder->width || encoder->codedHeight != encoder->height) &&
        (!(descriptor->flags & AV_PIX_FMT_FLAG_PLANAR) || descriptor->comp[0].depth != 8))
        return nullptr;
    AVCodecContext* c = encoder->context = avcodec_alloc_context3(codec);
    encoder->frame = av_frame_alloc();
    encoder->packet = av_packet_alloc();
    encoder->heldPacket = av_packet_alloc();
    encoder->repeatPacket = av_packet_alloc();
    if (!c || !encoder->frame || !encoder->packet || !encoder->heldPacket || !encoder->repeatPacket)
        return nullptr;
    encoder->intraOnly = !entry.interFrame;
    encoder->keyFrameEvery = keyFrameEvery > 0 ? keyFrameEvery : DefaultKeyFrameEvery;

    c->width = encoder->codedWidth;
    c->height = encoder->codedHeight;
    c->pix_fmt = pixelFormat;
    c->time_base = sampleTime;
    c->framerate = av_inv_q(sampleTime);
    c->sample_aspect_ratio = AVRational{1, 1};
    // Slice-threaded encoders want a few macroblock rows per thread; x264 judges for itself.
    c->thread_count = codec->id == AV_CODEC_ID_H264
                          ? 0
                          : std::clamp(encoder->codedHeight / 32, 1, std::max(1, GetProcessorCount()));
    c->color_range = entry.fullRange || descriptor->flags & AV_PIX_FMT_FLAG_RGB ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    if (entry.interFrame) {
        c->gop_size = encoder->keyFrameEvery;
        // AVI has no presentation times: pictures go out in display order.
        c->max_b_frames = 0;
    } else {
        // Every sample stands alone and leaves the encoder at once, so a held picture's sample
        // can simply be stored again.
        c->gop_size = 1;
        c->thread_type = FF_THREAD_SLICE;
    }
    if (entry.hasQuality) {
        if (codec->id == AV_CODEC_ID_H264) {
            av_opt_set_int(c->priv_data, "crf", RateFactorFor(quality), 0);
            av_opt_set(c->priv_data, "preset", "fast", 0);
            // Errors only: no statistics on the error output when the file closes.
            av_opt_set(c->priv_data, "x264-params", "log=0", 0);
        } else {
            c->flags |= AV_CODEC_FLAG_QSCALE;
            c->global_quality = FF_QP2LAMBDA * QuantiserFor(quality);
        }
    }
    if (codec->id == AV_CODEC_ID_FFV1)
        av_opt_set_int(c->priv_data, "slicecrc", 1, 0);
    if (avcodec_open2(c, codec, nullptr) < 0)
        return nullptr;

    AVFrame* f = encoder->frame;
    f->format = pixelFormat;
    f->width = encoder->codedWidth;
    f->height = encoder->codedHeight;
    f->color_range = c->color_range;
    if (av_frame_get_buffer(f, 0) < 0)
        return nullptr;
    encoder->converter = sws_getContext(encoder->width, encoder->height, AV_PIX_FMT_BGR24, encoder->width,
                                        encoder->height, pixelFormat, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                        nullptr, nullptr, nullptr);
    if (!encoder->converter)
        return nullptr;
    if (!(descriptor->flags & AV_PIX_FMT_FLAG_RGB)) {
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(encoder->converter, coefficients, 1, coefficients, entry.fullRange ? 1 : 0, 0,
                                 1 << 16, 1 << 16);
    }
    return encoder;
}

TAviEncoder::~TAviEncoder()
{
    sws_freeContext(converter);
    av_packet_free(&repeatPacket);
    av_packet_free(&heldPacket);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
}

HRESULT TAviEncoder::GetParameters(AVCodecParameters* parameters) const
{
    return avcodec_parameters_from_context(parameters, context) < 0 ? AVIERR_MEMORY : AVIERR_OK;
}

HRESULT TAviEncoder::Receive(const TPacketSink& sink)
{
    for (;;) {
        int result = avcodec_receive_packet(context, packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return AVIERR_OK;
        if (result < 0)
            return AVIERR_INTERNAL;
        // Pictures leave in the order they were sent (no B frames): the packet's picture is the
        // one its pts names among those awaiting theirs.
        const int64_t pts = packet->pts;
        while (!positions.empty() && positions.front().first < pts)
            positions.pop_front();
        if (positions.empty() || positions.front().first != pts) {
            av_packet_unref(packet);
            return AVIERR_INTERNAL;
        }
        const int64_t position = positions.front().second;
        positions.pop_front();
        packet->pts = packet->dts = position;
        packet->duration = 1;
        if (packet->flags & AV_PKT_FLAG_KEY)
            lastKey = std::max(lastKey, position);
        // An intra-only encoder's sample of the picture in frame serves again where it is held.
        if (intraOnly && pts == sent - 1) {
            av_packet_unref(heldPacket);
            if (av_packet_ref(heldPacket, packet) < 0)
                av_packet_unref(heldPacket);
        }
        HRESULT written = sink(packet);
        av_packet_unref(packet);
        if (written != AVIERR_OK)
            return written;
    }
}

HRESULT TAviEncoder::Send(int64_t position, const TPacketSink& sink)
{
    frame->pts = sent;
    // A fixed quantiser is taken from each picture, not from the context alone.
    frame->quality = context->global_quality;
    // The encoder counts key frames in the pictures it is sent; the file's are kept apart by
    // samples, so that a picture held long does not stretch the distance between them.
    const bool key = !intraOnly && (lastKey < 0 || position - lastKey >= keyFrameEvery);
    frame->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(context, frame) < 0)
        return AVIERR_INTERNAL;
    if (key)
        lastKey = position;
    positions.emplace_back(sent++, position);
    held.Stored(position);
    return Receive(sink);
}

HRESULT TAviEncoder::StoreAgain(int64_t position, const TPacketSink& sink)
{
    // An inter-frame encoder codes the picture again (as good as nothing, or a key frame);
    // an intra-only one's sample stands alone as it is.
    if (!intraOnly || !heldPacket->data)
        return Send(position, sink);
    if (av_packet_ref(repeatPacket, heldPacket) < 0)
        return AVIERR_MEMORY;
    repeatPacket->pts = repeatPacket->dts = position;
    repeatPacket->duration = 1;
    HRESULT written = sink(repeatPacket);
    av_packet_unref(repeatPacket);
    if (written == AVIERR_OK)
        held.Stored(position);
    return written;
}

HRESULT TAviEncoder::Encode(const uint8_t* dib, int32_t count, bool samePicture, const TPacketSink& sink)
{
    if (drained || !dib || count < 0)
        return AVIERR_BADPARAM;
    if (count == 0)
        return AVIERR_OK;
    int64_t from = nextPosition;
    const int64_t to = nextPosition + count;
    if (!samePicture || !converted) {
        converted = false;
        av_packet_unref(heldPacket);
        // The encoder may still hold the previous picture for look-ahead.
        if (av_frame_make_writable(frame) < 0)
            return AVIERR_MEMORY;
        const int rowBytes = static_cast<int>(DibRowBytes(width, 24));
        const uint8_t* source[1] = {bottomUp ? dib + static_cast<int64_t>(height - 1) * rowBytes : dib};
        const int sourceStride[1] = {bottomUp ? -rowBytes : rowBytes};
        if (sws_scale(converter, source, sourceStride, 0, height, frame->data, frame->linesize) != height)
            return AVIERR_INTERNAL;
        PadEdges();
        converted = true;
        if (HRESULT result = Send(from++, sink); result != AVIERR_OK)
            return result;
    }
    nextPosition = to;
    return held.Hold(from, to, [&](int64_t position) { return StoreAgain(position, sink); });
}

void TAviEncoder::PadEdges()
{
    if (codedWidth == width && codedHeight == height)
        return;
    // Only the full-resolution planes fall short: chroma of an odd size already rounds up.
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
        const bool chroma = (plane == 1 || plane == 2) && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB);
        const int shiftX = chroma ? descriptor->log2_chroma_w : 0, shiftY = chroma ? descriptor->log2_chroma_h : 0;
        const int filledWidth = -((-width) >> shiftX), filledHeight = -((-height) >> shiftY);
        const int planeWidth = codedWidth >> shiftX, planeHeight = codedHeight >> shiftY;
        uint8_t* data = frame->data[plane];
        const int stride = frame->linesize[plane];
        for (int y = 0; y < filledHeight; ++y)
            for (int x = filledWidth; x < planeWidth; ++x)
                data[y * stride + x] = data[y * stride + filledWidth - 1];
        for (int y = filledHeight; y < planeHeight; ++y)
            std::memcpy(data + y * stride, data + (filledHeight - 1) * stride, planeWidth);
    }
}

HRESULT TAviEncoder::Drain(const TPacketSink& sink)
{
    if (drained)
        return AVIERR_OK;
    drained = true;
    if (const int64_t last = held.LastUnstored(nextPosition); last >= 0)
        if (HRESULT result = StoreAgain(last, sink); result != AVIERR_OK)
            return result;
    if (avcodec_send_frame(context, nullptr) < 0)
        return AVIERR_INTERNAL;
    return Receive(sink);
}

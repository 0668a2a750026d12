#include "lib/video/H264DecoderWrapper.h"

#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "lib/recording/VideoDataStream.h"
#include "lib/video/CodecLock.h"
#include "platform/ipp/ColorYuv420.h"
#include "platform/win32/Win32.h"
#include "umc/core/MediaData.h"
#include "umc/core/VideoData.h"
#include "umc/h264/H264VideoDecoder.h"

namespace {

int32_t ReadLe32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

}  // namespace

TH264Decoder::TH264Decoder(bool restart) : restartCodec(restart)
{
    LibavcodecLock();
    codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    OpenCodec();
}

TH264Decoder::~TH264Decoder()
{
    ReleaseUmc();
    CloseCodec();
    av_frame_free(&frame);
    av_packet_free(&packet);
    sws_freeContext(scaler);
}

bool TH264Decoder::OpenCodec()
{
    std::lock_guard<TCriticalSection> guard(LibavcodecLock());
    context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (context) {
        // Decoding runs on the conversion worker alone.
        context->thread_count = 1;
        if (avcodec_open2(context, codec, nullptr) >= 0)
            return true;
        avcodec_free_context(&context);
    }
    OutputDebugStringA("Could not open codec");
    return false;
}

void TH264Decoder::CloseCodec()
{
    std::lock_guard<TCriticalSection> guard(LibavcodecLock());
    avcodec_free_context(&context);
}

bool TH264Decoder::Decode(TVideoDataStream* stream, uint8_t, TQelBitmap* bitmap)
{
    if (!stream || !bitmap)
        return false;
    const int64_t size = stream->GetSize();
    if (size <= 0 || size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE || !stream->Memory())
        return false;
    recordTime = stream->time;
    return DecodePayload(stream->Memory(), static_cast<int32_t>(size), bitmap);
}

bool TH264Decoder::ParseParameterSets(const uint8_t* data, int32_t size)
{
    if (size < 4)
        return true;   // no prefix: the payload is the access unit alone
    const int32_t n = ReadLe32(data);
    if (n < 1 || n > 2)
        return true;
    // Check the whole prefix before any cache changes, so a damaged one leaves them intact.
    struct Entry {
        const uint8_t* bytes;
        int32_t length;
    };
    Entry entries[2] {};
    int64_t position = 4;
    for (int32_t i = 0; i < n; ++i) {
        if (position + 4 > size)
            return false;
        const int32_t length = ReadLe32(data + position);
        position += 4;
        if (length < 0 || position + length > size)
            return false;
        entries[i] = {data + position, length};
        position += length;
    }
    for (int32_t i = 0; i < n; ++i) {
        const Entry& e = entries[i];
        if (e.length < 5)
            continue;   // too short to hold a start code and a NAL header
        const int type = e.bytes[4] & 0x1F;
        std::vector<uint8_t>* cache = type == 7 ? &sps : (type == 8 ? &pps : nullptr);
        if (!cache)
            continue;
        if (cache->size() != static_cast<size_t>(e.length) ||
            std::memcmp(cache->data(), e.bytes, static_cast<size_t>(e.length)) != 0) {
            cache->assign(e.bytes, e.bytes + e.length);
            // The framework decoder starts again on new parameter sets.
            initialised = false;
            outputReady = false;
        }
    }
    return true;
}

bool TH264Decoder::DecodePayload(const uint8_t* data, int32_t size, TQelBitmap* bitmap)
{
    if (!data || size <= 0 || !bitmap)
        return false;
    if (!ParseParameterSets(data, size))
        return false;
    if (sps.empty() || pps.empty())
        return false;
#if LUMO_H264_UMC
    return DecodeWithUmc(data, size, bitmap);
#else
    return DecodeWithCodec(data, size, bitmap);
#endif
}

bool TH264Decoder::DecodeWithCodec(const uint8_t* data, int32_t size, TQelBitmap* bitmap)
{
    if (!context || !frame || !packet)
        return false;
    av_packet_unref(packet);
    if (av_new_packet(packet, size) < 0)   // zeroes the input padding after the data
        return false;
    std::memcpy(packet->data, data, static_cast<size_t>(size));

    const int sent = avcodec_send_packet(context, packet);
    av_packet_unref(packet);
    if (sent < 0)
        OutputDebugStringA("Error in avcodec_decode_video2");

    // One access unit gives at most one picture as a rule; should more be ready, the latest wins.
    bool gotPicture = false;
    bool converted = false;
    while (avcodec_receive_frame(context, frame) >= 0) {
        gotPicture = true;
        converted = ConvertFrame(bitmap);
        av_frame_unref(frame);
    }

    if (!gotPicture && sent >= 0 && restartCodec) {
        OutputDebugStringA("Decoding went ok, but we did not receive a picture, so restart codec context");
        CloseCodec();
        OpenCodec();
    }
    return gotPicture && converted;
}

bool TH264Decoder::ConvertFrame(TQelBitmap* bitmap)
{
    int w = frame->width;
    int h = frame->height;
    if (w <= 0 || h <= 0)
        return false;
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (!desc)
        return false;

    // The recorder's 1080p streams are coded 1920 x 1084: the top 4 rows are not picture.
    int skipRows = 0;
    if (w == 1920 && h == 1084) {
        h = 1080;
        skipRows = 4;
    }
    const uint8_t* planes[4] = {frame->data[0], frame->data[1], frame->data[2], frame->data[3]};
    const int steps[4] = {frame->linesize[0], frame->linesize[1], frame->linesize[2], frame->linesize[3]};
    for (int i = 0; i < 4 && planes[i]; ++i) {
        const bool chroma = (i == 1 || i == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
        const int rows = chroma ? (skipRows >> desc->log2_chroma_h) : skipRows;
        planes[i] += static_cast<ptrdiff_t>(rows) * steps[i];
    }

    if (!bitmap->SetSize(w, h, false) || bitmap->eightBit)
        return false;

    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) {
        return ippiYCbCr420ToBGR_8u_P3C3R(planes, steps, bitmap->pixels, bitmap->stride, {w, h}) == ippStsNoErr;
    }

    // Any other layout (4:2:2, 4:4:4, high bit depth, ...) goes through libswscale with the
    // same matrix, BT.601 limited range, and ffmpeg's own default (bicubic) settings.
    scaler = sws_getCachedContext(scaler, w, h, format, w, h, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr,
                                  nullptr);
    if (!scaler)
        return false;
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    const int fullRange = format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
    sws_setColorspaceDetails(scaler, coefficients, fullRange, coefficients, 0, 0, 1 << 16, 1 << 16);
    uint8_t* dst[4] = {bitmap->pixels, nullptr, nullptr, nullptr};
    int dstSteps[4] = {bitmap->stride, 0, 0, 0};
    return sws_scale(scaler, planes, steps, 0, h, dst, dstSteps) == h;
}

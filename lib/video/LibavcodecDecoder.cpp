#include "lib/video/LibavcodecDecoder.h"

#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "lib/video/CodecLock.h"
#include "platform/ipp/ColorYuv420.h"
#include "platform/win32/Win32.h"

namespace {

AVCodecID CodecId(TLibavcodecDecoder::Codec codec)
{
    switch (codec) {
    case TLibavcodecDecoder::Codec::Mpeg4: return AV_CODEC_ID_MPEG4;
    case TLibavcodecDecoder::Codec::Mpeg2: return AV_CODEC_ID_MPEG2VIDEO;
    case TLibavcodecDecoder::Codec::H264: break;
    }
    return AV_CODEC_ID_H264;
}

}  // namespace

TLibavcodecDecoder::TLibavcodecDecoder(Codec id, bool crop) : cropTo1080(crop)
{
    LibavcodecLock();
    codec = avcodec_find_decoder(CodecId(id));
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    OpenCodec();
}

TLibavcodecDecoder::~TLibavcodecDecoder()
{
    CloseCodec();
    av_frame_free(&frame);
    av_packet_free(&packet);
    sws_freeContext(scaler);
}

bool TLibavcodecDecoder::OpenCodec()
{
    std::lock_guard<TCriticalSection> guard(LibavcodecLock());
    context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (context) {
        // Decoding runs on the conversion worker alone.
        context->thread_count = 1;
        // An H.264 stream without the reorder hint (no bitstream restriction in its VUI) may
        // reorder as deep as its picture buffer: held to the standard, libavcodec waits for that
        // buffer to fill before a picture goes out (with the hint, for as many as it names). Left
        // to guess, it gives pictures out at once and raises its delay only when one comes out
        // of order, and drops that one: a picture lost, its neighbour shown twice.
        if (codec->id == AV_CODEC_ID_H264)
            context->strict_std_compliance = FF_COMPLIANCE_STRICT;
        if (avcodec_open2(context, codec, nullptr) >= 0) {
            draining = false;
            return true;
        }
        avcodec_free_context(&context);
    }
    OutputDebugTrace("Could not open codec");
    return false;
}

void TLibavcodecDecoder::CloseCodec()
{
    std::lock_guard<TCriticalSection> guard(LibavcodecLock());
    avcodec_free_context(&context);
}

bool TLibavcodecDecoder::TakeFrame(TQelBitmap* bitmap)
{
    ++picturesCame;
    pictureTime = TimeOfFrame();
    // A picture whose slices came out of order, all of them decoded, is flagged with
    // FF_DECODE_ERROR_DECODE_SLICES alone; one with a part concealed carries
    // FF_DECODE_ERROR_CONCEALMENT_ACTIVE (or another flag) too.
    const int concealing = frame->decode_error_flags & ~FF_DECODE_ERROR_DECODE_SLICES;
    pictureDamaged = pictureDamaged || concealing != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0;
    const bool converted = ConvertFrame(bitmap);
    av_frame_unref(frame);
    return converted;
}

bool TLibavcodecDecoder::Decode(const uint8_t* data, int32_t size, TQelBitmap* bitmap)
{
    picturesCame = 0;
    accepted = false;
    pictureDamaged = false;
    if (!context || !frame || !packet || !data || size <= 0 || !bitmap)
        return false;
    if (draining) {
        avcodec_flush_buffers(context);
        draining = false;
    }
    av_packet_unref(packet);
    if (av_new_packet(packet, size) < 0)   // zeroes the input padding after the data
        return false;
    std::memcpy(packet->data, data, static_cast<size_t>(size));
    const int64_t serial = nextSerial++;
    sent[static_cast<size_t>(serial) % sent.size()] = {serial, recordTime};
    packet->pts = serial;

    const int sent = avcodec_send_packet(context, packet);
    av_packet_unref(packet);
    accepted = sent >= 0;

    bool converted = false;
    while (avcodec_receive_frame(context, frame) >= 0)
        converted = TakeFrame(bitmap);
    return picturesCame > 0 && converted;
}

bool TLibavcodecDecoder::Drain(TQelBitmap* bitmap)
{
    picturesCame = 0;
    accepted = false;
    pictureDamaged = false;
    if (!context || !frame || !bitmap)
        return false;
    if (!draining) {
        avcodec_send_packet(context, nullptr);
        draining = true;
    }
    if (avcodec_receive_frame(context, frame) >= 0)
        return TakeFrame(bitmap);
    // Emptied: the context takes new input again, keeping the stream's headers.
    avcodec_flush_buffers(context);
    draining = false;
    return false;
}

double TLibavcodecDecoder::TimeOfFrame() const
{
    const int64_t serial = frame->pts;
    if (serial >= 0 && serial < nextSerial) {
        const SentRecord& record = sent[static_cast<size_t>(serial) % sent.size()];
        if (record.serial == serial)
            return record.time;
    }
    return recordTime;
}

bool TLibavcodecDecoder::ConvertFrame(TQelBitmap* bitmap)
{
    int w = frame->width;
    int h = frame->height;
    if (w <= 0 || h <= 0)
        return false;
    int skipRows = 0;
    if (cropTo1080 && w == 1920 && h == 1084) {
        h = 1080;
        skipRows = 4;
    }
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (!desc) {
        // The picture's size is taken whatever its layout.
        bitmap->SetSize(w, h, false);
        return false;
    }
    const uint8_t* planes[4] = {frame->data[0], frame->data[1], frame->data[2], frame->data[3]};
    const int steps[4] = {frame->linesize[0], frame->linesize[1], frame->linesize[2], frame->linesize[3]};
    for (int i = 0; i < 4 && planes[i]; ++i) {
        const bool chroma = (i == 1 || i == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
        const int rows = chroma ? (skipRows >> desc->log2_chroma_h) : skipRows;
        planes[i] += static_cast<ptrdiff_t>(rows) * steps[i];
    }
    // AVColorSpace numbers the matrices as H.273 does.
    const IppYCbCrSignal signal {static_cast<int>(frame->colorspace), frame->color_range == AVCOL_RANGE_JPEG};
    return ConvertPlanes(format, planes, steps, w, h, signal, bitmap);
}

bool TLibavcodecDecoder::ConvertPlanes(int formatNumber, const uint8_t* const planes[4], const int steps[4], int w,
                                       int h, IppYCbCrSignal signal, TQelBitmap* bitmap)
{
    // The picture's size is taken whatever its layout.
    if (!bitmap->SetSize(w, h, false) || bitmap->eightBit)
        return false;
    const auto format = static_cast<AVPixelFormat>(formatNumber);
    if (!av_pix_fmt_desc_get(format))
        return false;
    signal.fullRange = signal.fullRange || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
                       format == AV_PIX_FMT_YUVJ444P;
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P)
        return ippiYCbCr420ToBGR_8u_P3C3R(planes, steps, bitmap->pixels, bitmap->stride, {w, h},
                                          ippYCbCrToBgrTable(signal)) == ippStsNoErr;

    // Any other layout (4:2:2, 4:4:4, high bit depth, ...) goes through libswscale with the
    // same matrix and range, and ffmpeg's own default (bicubic) settings. Its SWS_CS_ numbers
    // are the H.273 codes of the matrices.
    scaler = sws_getCachedContext(scaler, w, h, format, w, h, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr,
                                  nullptr);
    if (!scaler)
        return false;
    const int* coefficients = sws_getCoefficients(ippYCbCrMatrixInUse(signal.matrix));
    sws_setColorspaceDetails(scaler, coefficients, signal.fullRange ? 1 : 0, coefficients, 0, 0, 1 << 16, 1 << 16);
    uint8_t* dst[4] = {bitmap->pixels, nullptr, nullptr, nullptr};
    int dstSteps[4] = {bitmap->stride, 0, 0, 0};
    return sws_scale(scaler, planes, steps, 0, h, dst, dstSteps) == h;
}

#include "tools/pack/ContainerVideo.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
}

namespace Lumo::Pack {
namespace {

// libavformat is loaded only to read a container that was handed over: linked, its libraries
// would be loaded at every start of the packer, which the tests start many times.
struct TCloseLibrary {
    void operator()(void* library) const { dlclose(library); }
};
using TLibrary = std::unique_ptr<void, TCloseLibrary>;

template <typename F>
F* Function(void* library, const char* name)
{
    return reinterpret_cast<F*>(dlsym(library, name));
}

// The calls made, found in the library loaded (and the libraries it needs).
struct TFormatCalls {
    decltype(&avformat_open_input) open = nullptr;
    decltype(&avformat_find_stream_info) findStreams = nullptr;
    decltype(&avformat_close_input) close = nullptr;
    decltype(&avcodec_get_name) codecName = nullptr;
    decltype(&av_log_set_level) setLogLevel = nullptr;

    explicit TFormatCalls(void* library)
        : open(Function<decltype(avformat_open_input)>(library, "avformat_open_input")),
          findStreams(Function<decltype(avformat_find_stream_info)>(library, "avformat_find_stream_info")),
          close(Function<decltype(avformat_close_input)>(library, "avformat_close_input")),
          codecName(Function<decltype(avcodec_get_name)>(library, "avcodec_get_name")),
          setLogLevel(Function<decltype(av_log_set_level)>(library, "av_log_set_level"))
    {
    }
    bool Complete() const { return open && findStreams && close && codecName && setLogLevel; }
};

std::optional<TCodec> PackedAs(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_H264: return TCodec::H264;
    case AV_CODEC_ID_MPEG4: return TCodec::Mpeg4;
    case AV_CODEC_ID_MPEG2VIDEO: return TCodec::Mpeg2;
    case AV_CODEC_ID_H263:
    case AV_CODEC_ID_H263P: return TCodec::H263;
    case AV_CODEC_ID_MJPEG: return TCodec::Jpeg;
    default: return std::nullopt;
    }
}

// A codec's name for people: libavcodec's, but uncompressed video in words.
std::string CodecWords(const TFormatCalls& av, AVCodecID id)
{
    if (id == AV_CODEC_ID_RAWVIDEO)
        return "uncompressed";
    std::string name = av.codecName(id);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

double PicturesPerSecond(const AVStream& stream)
{
    for (const AVRational rate : {stream.avg_frame_rate, stream.r_frame_rate})
        if (rate.num > 0 && rate.den > 0)
            return static_cast<double>(rate.num) / rate.den;
    return 0;
}

}  // namespace

std::optional<TContainerVideo> ContainerVideoOf(const std::string& fileName)
{
    // The major version the headers are of: the same layout of the structures read.
    const TLibrary library(dlopen("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL));
    if (!library)
        return std::nullopt;
    const TFormatCalls av(library.get());
    if (!av.Complete())
        return std::nullopt;
    // Its notes on what it reads are no concern of the packer's user.
    av.setLogLevel(AV_LOG_QUIET);
    AVFormatContext* opened = nullptr;
    if (av.open(&opened, fileName.c_str(), nullptr, nullptr) < 0)
        return std::nullopt;
    const auto close = [&av](AVFormatContext* context) { av.close(&context); };
    const std::unique_ptr<AVFormatContext, decltype(close)> context(opened, close);
    // Streams a container declares only in its packets (a transport stream's) need reading.
    if (av.findStreams(context.get(), nullptr) < 0 && context->nb_streams == 0)
        return std::nullopt;
    TContainerVideo video;
    video.format = context->iformat->name ? context->iformat->name : "";
    video.formatWords = context->iformat->long_name ? context->iformat->long_name : video.format;
    // libavformat's readers of bare streams say so in their names ("raw H.264 video").
    video.elementaryStream = video.formatWords.rfind("raw ", 0) == 0;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        // A cover picture is no video.
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) {
            ++video.ordinal;
            continue;
        }
        video.hasVideo = true;
        const AVCodecID id = stream->codecpar->codec_id;
        video.codec = PackedAs(id);
        video.stream = id == AV_CODEC_ID_MPEG1VIDEO ? std::optional(TCodec::Mpeg2) : video.codec;
        video.name = CodecWords(av, id);
        video.picturesPerSecond = PicturesPerSecond(*stream);
        return video;
    }
    video.ordinal = 0;
    return video;
}

}  // namespace Lumo::Pack

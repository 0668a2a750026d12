#include "tools/pack/MediaFile.h"

extern "C" {
#include <libavutil/log.h>
}

namespace Lumo::Pack {

TMediaFile OpenMediaFile(const std::string& fileName)
{
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, fileName.c_str(), nullptr, nullptr) < 0)
        return nullptr;
    TMediaFile file(opened);
    // Streams a container declares only in its packets (a transport stream's) need reading.
    if (avformat_find_stream_info(file.get(), nullptr) < 0 && file->nb_streams == 0)
        return nullptr;
    return file;
}

const AVStream* VideoStreamOf(const AVFormatContext& file, int* ordinal)
{
    int videos = 0;
    for (unsigned i = 0; i < file.nb_streams; ++i) {
        const AVStream* stream = file.streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            if (ordinal)
                *ordinal = videos;
            return stream;
        }
        ++videos;   // a cover picture is no video
    }
    return nullptr;
}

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

}  // namespace Lumo::Pack

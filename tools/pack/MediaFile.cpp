/*
 * Opens a media file through libavformat, picks its video stream and turns that stream's codec
 * into the packer's own or into words. OpenMediaFile comes first and its result owns the context:
 * the stream VideoStreamOf returns lives inside it and dangles once it is closed. VideoStreamOf
 * and VideoStreamCount use the same cover picture test, so the count is zero exactly when no
 * stream is found.
 */
#include "tools/pack/MediaFile.h"

#include <algorithm>
#include <cctype>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace Lumo::Pack {

TMediaFile OpenMediaFile(const std::string& fileName)
{
    // The level is process-wide, so libav's messages stay off after this call too.
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, fileName.c_str(), nullptr, nullptr) < 0)
        return nullptr;
    // Owned from here on, so the return below closes the file as well.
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
        // It still takes a place in the numbering, as in ffmpeg's own: with a cover first and the
        // film second, ordinal is 1.
        ++videos;   // a cover picture is no video
    }
    return nullptr;
}

int VideoStreamCount(const AVFormatContext& file)
{
    int videos = 0;
    for (unsigned i = 0; i < file.nb_streams; ++i) {
        const AVStream* stream = file.streams[i];
        videos += stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
    }
    return videos;
}

std::string CodecWords(AVCodecID id)
{
    if (id == AV_CODEC_ID_RAWVIDEO)
        return "uncompressed";
    if (id == AV_CODEC_ID_NONE)
        return "unknown";
    std::string name = avcodec_get_name(id);
    // The parameter is unsigned char because toupper is undefined for negative values.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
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

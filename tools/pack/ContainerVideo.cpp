/*
 * Opens a media file through libavformat and reports its container format and what is known of its
 * video stream. A file that opens but holds no video still gives a result, with the format filled
 * in and hasVideo false.
 */
#include "tools/pack/ContainerVideo.h"

#include "tools/pack/MediaFile.h"

namespace Lumo::Pack {
namespace {

double PicturesPerSecond(const AVStream& stream)
{
    // The average rate is tried first and r_frame_rate stands in for it; a rate libavformat does
    // not know has a zero in it and is passed over.
    for (const AVRational rate : {stream.avg_frame_rate, stream.r_frame_rate})
        if (rate.num > 0 && rate.den > 0)
            return static_cast<double>(rate.num) / rate.den;
    return 0;
}

}  // namespace

std::optional<TContainerVideo> ContainerVideoOf(const std::string& fileName)
{
    const TMediaFile file = OpenMediaFile(fileName);
    if (!file)
        return std::nullopt;
    TContainerVideo video;
    video.format = file->iformat->name ? file->iformat->name : "";
    video.formatWords = file->iformat->long_name ? file->iformat->long_name : video.format;
    // libavformat's readers of bare streams say so in their names ("raw H.264 video").
    video.elementaryStream = video.formatWords.rfind("raw ", 0) == 0;
    const AVStream* stream = VideoStreamOf(*file, &video.ordinal);
    if (!stream) {
        video.ordinal = 0;
        return video;
    }
    video.hasVideo = true;
    const AVCodecID id = stream->codecpar->codec_id;
    video.codec = PackedAs(id);
    video.stream = id == AV_CODEC_ID_MPEG1VIDEO ? std::optional(TCodec::Mpeg2) : video.codec;
    video.name = CodecWords(id);
    video.picturesPerSecond = PicturesPerSecond(*stream);
    return video;
}

}  // namespace Lumo::Pack

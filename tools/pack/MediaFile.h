#pragma once
// A file as libavformat reads it, for the packer's two uses of it: saying what video a file
// holds, and reading that video's pictures.
extern "C" {
#include <libavformat/avformat.h>
}

#include <memory>
#include <optional>
#include <string>

#include "tools/pack/ElementaryStream.h"

namespace Lumo::Pack {

struct TCloseMediaFile {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using TMediaFile = std::unique_ptr<AVFormatContext, TCloseMediaFile>;

// The file opened with its streams found; null where libavformat cannot read it. Its notes on
// what it reads are no concern of the packer's user and are not shown.
TMediaFile OpenMediaFile(const std::string& fileName);

// The file's video: its first video stream that is no cover picture; null where it has none.
// ordinal: that stream's place among the file's video streams (ffmpeg's -map 0:v:N).
const AVStream* VideoStreamOf(const AVFormatContext& file, int* ordinal = nullptr);

// How many video streams the file holds, cover pictures left out.
int VideoStreamCount(const AVFormatContext& file);

// A codec's name for people: libavcodec's in capitals ("H264", "HEVC"); uncompressed video, and
// one it does not know (a damaged header), in words.
std::string CodecWords(AVCodecID id);

// The codec lumo-pack packs a video of that codec as; nullopt for none it packs.
std::optional<TCodec> PackedAs(AVCodecID id);

}  // namespace Lumo::Pack

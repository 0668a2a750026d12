#pragma once
// What video a container file holds, as libavformat reads it: what a user is told to take out
// of it (or to encode again) before it can be packed.
#include <optional>
#include <string>

#include "tools/pack/ElementaryStream.h"

namespace Lumo::Pack {

struct TContainerVideo {
    bool hasVideo = false;
    std::optional<TCodec> codec;    // the video as lumo-pack packs it; nullopt: none it packs
    std::optional<TCodec> stream;   // the codec whose elementary stream its data is (MPEG-1 is
                                    // MPEG-2's, whose stream holds it), as that may differ
    std::string name;               // the video's codec in words ("HEVC", "VP9", "uncompressed")
    int ordinal = 0;                // its place among the file's video streams (ffmpeg's -map 0:v:N)
    double picturesPerSecond = 0;   // as the file gives it; 0 where it gives none
    std::string format;             // the file's format as libavformat names it ("hevc", "ivf")
    std::string formatWords;        // and in words ("raw HEVC video")
    bool elementaryStream = false;  // the format is a bare stream, as its codec has it
};

// nullopt when libavformat cannot read the file.
std::optional<TContainerVideo> ContainerVideoOf(const std::string& fileName);

}  // namespace Lumo::Pack

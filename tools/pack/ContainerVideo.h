#pragma once
// What video a container file holds, as libavformat reads it: what a user is told to take out
// of it (or to encode again) before it can be packed.
#include <optional>
#include <string>

#include "tools/pack/ElementaryStream.h"

namespace Lumo::Pack {

struct TContainerVideo {
    bool hasVideo = false;
    std::optional<TCodec> codec;   // the video as lumo-pack packs it; nullopt: none it packs
    std::string name;              // the video's codec in words ("HEVC", "VP9")
    int ordinal = 0;               // its place among the file's video streams (ffmpeg's -map 0:v:N)
};

// nullopt when libavformat cannot read the file.
std::optional<TContainerVideo> ContainerVideoOf(const std::string& fileName);

}  // namespace Lumo::Pack

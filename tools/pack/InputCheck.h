#pragma once
// Saying what an input is when it is not the elementary stream its codec names: a phone's MP4
// handed over as H.264 would otherwise be packed byte for byte and convert to nothing. A
// container's video, or a file's that libavformat reads, is named, to say how to take it out
// (or encode it again).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/pack/ElementaryStream.h"
#include "tools/pack/StreamStart.h"

namespace Lumo::Pack {

// Why `name`, holding `data`, is refused as `codec`'s stream; nullopt when it is taken, also
// where it begins inside a picture (FirstWholePicture says where its pictures begin). With no
// codec (none could be told from the name) only what no codec here packs is refused: a
// container, text, nothing, a video libavformat reads that is no stream of these codecs. One
// line, without the program's name: what the input is, and what to do with it.
std::optional<std::string> RefusalOfInput(const std::string& name, std::optional<TCodec> codec,
                                          const std::vector<uint8_t>& data);

}  // namespace Lumo::Pack

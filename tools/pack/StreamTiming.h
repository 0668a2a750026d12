#pragma once
// The time between pictures that a stream's own headers give: H.264 from its sequence
// parameter set's timing, MPEG-4 Part 2 from its layer's clock and its VOPs' times, MPEG-2 from
// its sequence header's frame rate. The packer keeps its own step; this lets it say when the
// stream's timing differs.
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/pack/ElementaryStream.h"

namespace Lumo::Pack {

// Milliseconds between pictures; nullopt when the stream tells none (or none between 4 ms and
// 10 s, which no camera's would be), and for the other codecs.
std::optional<double> PictureIntervalMs(TCodec codec, const std::vector<uint8_t>& data);

}  // namespace Lumo::Pack

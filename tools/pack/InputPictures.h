#pragma once
// lumo-pack's inputs made pictures: what codec they are (a container's video, the first input's
// extension, or -c), and each input's pictures, split as its codec's stream or read from its
// container as a player shows it, with the times the container or the stream's headers give.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tools/pack/CommandLine.h"
#include "tools/pack/InputCheck.h"
#include "tools/pack/PackStop.h"

namespace Lumo::Pack {

struct TInputs {
    TCodec codec = TCodec::Jpeg;
    std::optional<TPackedContainer> container;   // the first input, where it is one
    std::vector<uint8_t> first;                   // the first input's bytes, until read
    std::vector<TPicture> pictures;               // in stored order
    std::vector<double> ownTimesMs;               // a container's times, or a packed stream's own
    std::optional<double> streamStepMs;           // the step the first stream's headers give
};

// The inputs' codec, from the first input; settles command.options.codec. A usage error where
// none can be told, a refusal where the first input is not what -c names.
std::variant<TInputs, TPackStop> TellInputs(TCommandLine& command);

// Each input's pictures, each line said of them (a stream begun inside a picture, a container's
// edit list, turn, mirror or cut); a container's turn settles command.options.rotation where
// --rotate is not given.
std::optional<TPackStop> ReadPictures(TCommandLine& command, TInputs& inputs);

}  // namespace Lumo::Pack

#pragma once
// Saying what an input is when it is not the elementary stream its codec names: a phone's MP4
// handed over as H.264 would otherwise be packed byte for byte and convert to nothing. A
// container's video, or a file's that libavformat reads, is named, to say how to take it out
// (or encode it again).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/pack/ContainerVideo.h"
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

// A container file (MP4, MOV, MKV, AVI, MPEG-TS, ... or any other libavformat reads that is no
// bare stream) whose video lumo-pack packs: read through libavformat (ContainerPictures.h).
struct TPackedContainer {
    std::string words;      // what the file is: "an MP4 file"
    TContainerVideo video;  // its video; video.codec is set
};

// `name`, holding `data`, as such a container; nullopt where the data is `codec`'s stream as it
// stands, or no such container (RefusalOfInput then says what it is).
std::optional<TPackedContainer> PackedContainer(const std::string& name, std::optional<TCodec> codec,
                                                const std::vector<uint8_t>& data);

// Why a container's video is not packed as the codec given by -c: one line, as RefusalOfInput's.
std::string RefusalOfCodec(const std::string& name, const TPackedContainer& container, TCodec given);

// A container whose video could not be read so (`why`): the ffmpeg command that takes it out.
std::string RefusalOfUnread(const std::string& name, const TPackedContainer& container, const std::string& why);

// A container whose video a player shows otherwise than a recording can hold it (`why`, from
// TContainerPictures::refusal): with the ffmpeg command that encodes what a player shows again,
// where that packs it.
std::string RefusalOfShown(const std::string& name, const TPackedContainer& container, const std::string& why,
                           bool encodeAgain);

}  // namespace Lumo::Pack

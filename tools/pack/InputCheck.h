#pragma once
// Telling whether an input is the elementary stream its codec names, and saying what it is
// when it is not: a phone's MP4 handed over as H.264 would otherwise be packed byte for byte
// and convert to nothing.
//
// What each stream begins with, after any zero bytes, a stream cut at a picture included:
//   H.264   a start code 00 00 01 and a NAL unit header (forbidden bit clear, type 1 to 23),
//           the next start code a NAL unit's too
//   MPEG-4  a start code 00 00 01 and B0 (sequence), B5 (object), B6 (a VOP), B3 (a group of
//           VOPs: three bytes, then the next start code), 00 to 1F (an object: its layer's code
//           20 to 2F at once) or 20 to 2F (a layer: its header, then B0 to BF)
//   MPEG-2  a sequence header B3, a group of pictures B8, or a picture 00 (a header of four bytes
//           or more with a coding type 1 to 4, then an extension, user data or a slice 01 to AF)
//   H.263   a picture start code, 22 bits 0000 0000 0000 0000 1000 00
// and a JPEG picture (or MJPEG) begins with FF D8, right at its start. A container's video is
// read with libavformat, to say how to take it out (or encode it again).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/pack/ElementaryStream.h"

namespace Lumo::Pack {

// Raw takes anything.
bool BeginsAsStream(TCodec codec, const std::vector<uint8_t>& data);

// Why `name`, holding `data`, is refused as `codec`'s stream (nullopt: the codec could not be
// told from the name, so only a container, text or nothing is refused); nullopt when it is
// taken. One line, without the program's name: what the input is, and what to do with it.
std::optional<std::string> RefusalOfInput(const std::string& name, std::optional<TCodec> codec,
                                          const std::vector<uint8_t>& data);

}  // namespace Lumo::Pack

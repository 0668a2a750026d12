#pragma once
// Telling whether data is a codec's elementary stream, and where its first whole picture
// begins.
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
// and a JPEG picture (or MJPEG) begins with FF D8, right at its start.
//
// A stream cut anywhere (a file cut at a byte) begins inside a picture: the rest of that picture
// comes first, then the stream as above from its next picture on. The rest is known by holding
// nothing that begins anything else: no start code but those of the picture's own slices, user
// data and extensions (H.264: slices after a picture's first, filler; MPEG-2: slices, user data,
// extensions, a sequence's end; MPEG-4: user data), no start code at all before an H.263
// picture; a JPEG picture after it has a whole header (markers up to its scan, a frame among
// them).
#include <cstdint>
#include <optional>
#include <span>

#include "tools/pack/ElementaryStream.h"

namespace Lumo::Pack {

using TByteSpan = std::span<const uint8_t>;

// Raw takes anything.
bool BeginsAsStream(TCodec codec, TByteSpan data);

// Where the codec's stream holds its first whole picture: 0 when the data begins with one; the
// bytes of the picture it begins inside of (or of the start code before the picture, the zero of
// a four-byte start code too), when fewer than those that follow; nullopt when the data is no
// such stream.
std::optional<size_t> FirstWholePicture(TCodec codec, TByteSpan data);

}  // namespace Lumo::Pack

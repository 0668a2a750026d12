#pragma once
// MPEG-2 streams of field pictures, which no encoder here writes (ffmpeg and mjpegtools code
// frames alone): written by the test writer, so that the corpus holds streams whose field pairs
// a recording stores one field a record, or both in one.
#include <cstdint>
#include <vector>

namespace refs {

// How the frames are coded: every one a field pair (top field first), or, in coding order, a
// field pair (bottom field first) and a frame picture in turn.
enum class FieldLayout { Fields, Mixed };

// `frames` frames of one closed group: an I picture, then P pictures, each anchor ahead of the
// run of `b` B pictures shown before it (the last run shorter where the frames end), in coding
// order. Every macroblock is intra, of flat blocks that differ from frame to frame and field to
// field, so that ffmpeg's decode tells each picture apart.
std::vector<uint8_t> FieldPictureStream(int frames, int b, FieldLayout layout);

} // namespace refs

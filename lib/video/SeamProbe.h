#pragma once
// Reads what a recording's stream says at its two ends (StreamSeam.h): the first pictures of
// its first records, and the last pictures of its last ones with the sequence header in force
// there. A file cut mid-GOP carries that header only at its key pictures, so the tail is read
// further back, a few records at a time, until the header comes (within a bound): what the
// plan reads costs a few records per file, a GOP at most. Where H.264 numbers are wide enough
// to prove a continuation (StreamSeam::WideNumbers), the head is read on to its first key
// picture too, to see whether either end counts afresh from an IDR picture; where they are too
// narrow to tell alone (StreamSeam::KeyPhased), each end is read as far as its two key pictures
// nearest it, for where the key pictures lie.
#include <cstdint>
#include <functional>

#include "lib/video/StreamSeam.h"

namespace SeamProbe {

// Bytes of a record's payload the probe needs: the headers before its picture data, and the
// picture's first header, lie in its first few hundred.
constexpr int32_t RecordBytes = 8192;
// Records read at the head for its first picture (for its first key picture, TailRecords).
constexpr int HeadRecords = 4;
// MPEG-2 and MPEG-4: the head's pictures read at most for the one after its first anchor (a
// run of B pictures, the anchor, the next picture), in at most HeadRecords more records.
constexpr int HeadPictures = StreamSeam::LongestBRun + 2;
// Pictures kept of the tail, and records read back at most for its sequence header.
constexpr int TailPictures = 16;
constexpr int TailRecords = 256;
// MPEG-4: the tail is read back as far as its last three anchors, so that the runs of B
// pictures between them show how the VOP times step (MPEG-2's tail goes back to its group's
// start, which numbers from 0).
constexpr int TailAnchors = 3;
// H.264's tail: three anchors of the longest run of B pictures its encoders write (16), so that
// the tail shows how its order counts step (StreamSeam::GoesOn) wherever the file was cut.
constexpr int H264TailPictures = 3 * (16 + 1);

// Record `at` of the records to read (0 .. count - 1, in stored order): its codec payload (its
// first RecordBytes are enough), valid until the next call; false when it cannot be read or is
// not of the stream's codec.
using TPayload = std::function<bool(int at, const uint8_t*& data, int32_t& size)>;

StreamSeam::TEnds Read(StreamSeam::TCodec codec, int count, const TPayload& payload);

} // namespace SeamProbe

#pragma once
// Follows the sequence-level headers of a stream record by record (H.264 sequence parameter
// sets; MPEG-4 visual object sequence, visual object and video object layer headers; MPEG-2
// sequence headers with their extensions), so that the decoder can be emptied and started
// afresh where they change: a decoder carrying on across new headers (another profile,
// reordering depth, interlacing, chroma format, picture size) may drop, delay or spoil
// pictures. Headers repeated as they stand (encoders repeat them at every key picture) change
// nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class TStreamHeaderProbe {
public:
    enum class Codec { H264, Mpeg4, Mpeg2 };
    explicit TStreamHeaderProbe(Codec codec);

    // Reads one record's payload (a whole picture with the headers before it). True when it
    // carries a header that differs, byte for byte, from the last one of its kind the stream
    // had; the first of each kind changes nothing. The scan stops at the picture data, so a
    // record without headers costs a few bytes' look; one that cannot be read changes nothing.
    bool Changes(const uint8_t* data, int32_t size);

    // The kinds of header followed: H.264 uses the first, MPEG-4 all three (sequence, object,
    // layer), MPEG-2 the first (the sequence header with the extensions after it).
    static constexpr int kKinds = 3;

private:
    Codec codec;
    // Per kind, the units of the record that last carried one: each unit's length (4 bytes)
    // and its bytes from the start code's last byte on. Empty until one is seen.
    std::array<std::vector<uint8_t>, kKinds> last;
};

#pragma once
// Follows the picture size that a stream's own headers declare (H.264 sequence parameter sets,
// MPEG-4 video object layers, MPEG-2 sequence headers), record by record, so that the pictures
// a decoder holds back can be given out before a stream of another size goes in: decoders
// restarting on new stream parameters may drop them.
#include <cstdint>

class TPictureSizeProbe {
public:
    enum class Codec { H264, Mpeg4, Mpeg2 };
    explicit TPictureSizeProbe(Codec codec);

    // Reads one record's payload (a whole picture with the headers before it). True when its
    // headers declare a size other than the one the stream had; the first size seen changes
    // nothing. Payloads without headers, or that cannot be read, keep the size as it was.
    bool Changes(const uint8_t* data, int32_t size);

private:
    Codec codec;
    int width = 0;
    int height = 0;
};

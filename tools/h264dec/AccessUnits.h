#pragma once
// Cuts an Annex B byte stream into access units, as a recording holds them one per record: a
// unit starts at an access unit delimiter, a parameter set or SEI after picture data, or at the
// first slice of a new picture (UMC::H264PictureStarts: by its header fields; a slice whose
// header cannot be read, at macroblock 0).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace UMC {
class BaseCodec;
class VideoDecoder;
}

namespace lumo::h264dec {

struct ByteRange {
    size_t offset = 0;
    size_t size = 0;
};

std::vector<ByteRange> SplitAccessUnits(const uint8_t* data, size_t size);

// Feeds access units [first, last) of the stream to an initialised decoder, one at a time, as
// the wrapper feeds recorded frames; the pictures go to the decoder's post-processing stage.
void FeedAccessUnits(UMC::VideoDecoder& decoder, const uint8_t* data, size_t size, size_t first = 0,
                     size_t last = SIZE_MAX);
// The same with the stream already cut (a benchmark cuts it once, outside its timing).
void FeedAccessUnits(UMC::VideoDecoder& decoder, const uint8_t* data, const std::vector<ByteRange>& units,
                     size_t first = 0, size_t last = SIZE_MAX);
// Takes every picture the decoder still holds (the end of the stream).
void DrainDecoder(UMC::VideoDecoder& decoder);
// Feeds the whole stream, then drains the decoder.
void DecodeAccessUnits(UMC::VideoDecoder& decoder, const uint8_t* data, size_t size);

// Decodes the whole stream with a new H.264 decoder of `threads` threads, its pictures in output
// order to `output`; false when the decoder could not be initialised.
bool DecodeStream(const uint8_t* data, size_t size, int threads, UMC::BaseCodec& output);
bool DecodeStream(const uint8_t* data, const std::vector<ByteRange>& units, int threads, UMC::BaseCodec& output);

} // namespace lumo::h264dec

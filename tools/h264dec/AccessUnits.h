#pragma once
// Cuts an Annex B byte stream into access units, the pieces a recording holds one per record:
// a unit starts at an access unit delimiter, a parameter set or SEI after picture data, or at
// a slice with first_mb_in_slice 0 after picture data.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace UMC {
class VideoDecoder;
}

namespace lumo::h264dec {

struct ByteRange {
    size_t offset = 0;
    size_t size = 0;
};

std::vector<ByteRange> SplitAccessUnits(const uint8_t* data, size_t size);

// Feeds the stream to an initialised decoder one access unit at a time, as the wrapper feeds
// recorded frames, then drains it; the pictures go to the decoder's post-processing stage.
void DecodeAccessUnits(UMC::VideoDecoder& decoder, uint8_t* data, size_t size);

} // namespace lumo::h264dec

// The H.264 decoder on hostile Annex B bytes. The first byte picks the way the rest is fed:
//   bit 0: the whole buffer at once instead of one access unit per call (as a recording stores them);
//   bit 1: initialise without initial data;  bit 2: reordering off;
//   bit 3: tell the decoder the units are length-prefixed (its configuration-record reader then
//          meets the bytes first);  bit 4: four decoding threads instead of one.
// Every call's input is an exact copy of its bytes, so that any read beyond them is caught.
#include <cstddef>
#include <cstdint>

#include "fuzz/h264/H264Units.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::DecodeH264Unit(data, size);
    return 0;
}

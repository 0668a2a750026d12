// The H.264 decoder on hostile Annex B bytes. The first byte picks the way the rest is fed:
//   bit 0: the whole buffer at once instead of one access unit per call (as a recording stores them);
//   bit 1: initialise without initial data;  bit 2: reordering off;
//   bit 3: tell the decoder the units are length-prefixed (its configuration-record reader then
//          meets the bytes first);  bit 4: four decoding threads instead of one.
// Every call's input is an exact copy of its bytes, so that any read beyond them is caught.
#include <cstddef>
#include <cstdint>

#include "fuzz/h264/H264Units.h"
#include "umc/h264/H264VideoDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    UMC::H264VideoDecoder decoder;
    UMC::VideoDecoderParams params;
    params.numThreads = (mode & 16) ? 4 : 1;
    params.flags = (mode & 4) ? 0 : 4;
    if (mode & 8)
        params.streamInfo.streamSubtype = 8;
    fuzz_support::FeedPlan plan;
    plan.whole = (mode & 1) != 0;
    plan.initialData = !(mode & 2);
    plan.stopOnlyOnError = true;
    if (!plan.initialData) {
        params.streamInfo.width = 64;
        params.streamInfo.height = 48;
    }
    fuzz_support::DecodeAll(decoder, params, data, size, plan, fuzz_support::H264Units);
    return 0;
}

// The H.263 decoder on hostile bytes. The first byte picks the way the rest is fed:
//   bit 0: reordering off;  bit 1: the whole buffer at once instead of one picture per call;
//   bit 2: initialise without initial data (the first call reads the first header).
// Every call's input is an exact copy of its bytes, so that any read beyond them is caught.
#include <cstddef>
#include <cstdint>

#include "fuzz/support/DecoderFeed.h"
#include "umc/h263/H263VideoDecoder.h"

namespace {

// Picture units: cut before every picture start code.
fuzz_support::Units Units(const uint8_t* data, size_t size)
{
    fuzz_support::Units units;
    size_t start = 0;
    for (size_t i = 1; i + 2 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && (data[i + 2] & 0xFC) == 0x80) {
            units.emplace_back(start, i - start);
            start = i;
        }
    }
    units.emplace_back(start, size - start);
    return units;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    UMC::H263VideoDecoder decoder;
    UMC::VideoDecoderParams params;
    params.numThreads = 1;
    params.flags = (mode & 1) ? 0 : 4;
    fuzz_support::FeedPlan plan;
    plan.whole = (mode & 2) != 0;
    plan.initialData = !(mode & 4);
    if (!plan.initialData)
        params.streamInfo.width = 176, params.streamInfo.height = 144;
    fuzz_support::DecodeAll(decoder, params, data, size, plan, Units);
    return 0;
}

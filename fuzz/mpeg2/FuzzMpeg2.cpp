// The MPEG-1/MPEG-2 decoder on hostile bytes. The first byte picks the way the rest is fed:
//   bit 0: three slice threads instead of one;  bit 1: reordering off;
//   bit 2: the whole buffer at once instead of one picture per call (as a recording stores them);
//   bit 3: initialise without initial data (the first call finds the sequence header).
// Every call's input is an exact copy of its bytes, so that any read beyond them is caught.
#include <cstddef>
#include <cstdint>

#include "fuzz/support/DecoderFeed.h"
#include "umc/mpeg2/Mpeg2VideoDecoder.h"

namespace {

// Picture units: cut before every picture start code that follows another one.
fuzz_support::Units Units(const uint8_t* data, size_t size)
{
    fuzz_support::Units units;
    size_t start = 0;
    bool pictureSeen = false;
    for (size_t i = 0; i + 3 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0) {
            if (pictureSeen) {
                units.emplace_back(start, i - start);
                start = i;
            }
            pictureSeen = true;
        }
    }
    units.emplace_back(start, size - start);
    return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    UMC::MPEG2VideoDecoder decoder;
    UMC::VideoDecoderParams params;
    params.numThreads = (mode & 1) ? 3 : 1;
    params.flags = (mode & 2) ? 0 : 4;
    fuzz_support::FeedPlan plan;
    plan.whole = (mode & 4) != 0;
    plan.initialData = !(mode & 8);
    plan.stopOnlyOnError = true;
    if (!plan.initialData)
        params.streamInfo = {352, 288};
    fuzz_support::DecodeAll(decoder, params, data, size, plan, Units, [](UMC::MPEG2VideoDecoder& d) {
        UMC::MediaData user;
        while (d.GetUserData(&user) == UMC::UMC_OK) {
        }
    });
    return 0;
}

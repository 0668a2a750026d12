#pragma once
// The access units of an Annex B stream, as the fuzz feed takes them: one decoder call each.
#include <cstddef>
#include <cstdint>

#include "fuzz/support/DecoderFeed.h"
#include "tools/h264dec/AccessUnits.h"
#include "umc/h264/H264VideoDecoder.h"

namespace fuzz_support {

inline Units H264Units(const uint8_t* data, size_t size)
{
    Units units;
    for (const auto& unit : lumo::h264dec::SplitAccessUnits(data, size))
        units.emplace_back(unit.offset, unit.size);
    return units;
}

// Decodes a unit as the fuzz target does: its first byte picks the feed (see FuzzH264.cpp), the
// rest is the stream. threads > 0 replaces the thread count the mode byte picks; the pictures go
// to `pictures` when one is given.
inline void DecodeH264Unit(const uint8_t* data, size_t size, int threads = 0, UMC::BaseCodec* pictures = nullptr)
{
    if (size < 1)
        return;
    const uint8_t mode = data[0];
    ++data;
    --size;
    UMC::H264VideoDecoder decoder;
    UMC::VideoDecoderParams params;
    params.numThreads = threads > 0 ? threads : (mode & 16) ? 4 : 1;
    params.flags = (mode & 4) ? 0 : 4;
    params.postProcessing = pictures;
    if (mode & 8)
        params.streamInfo.streamSubtype = 8;
    FeedPlan plan;
    plan.whole = (mode & 1) != 0;
    plan.initialData = !(mode & 2);
    plan.stopOnlyOnError = true;
    if (!plan.initialData) {
        params.streamInfo.width = 64;
        params.streamInfo.height = 48;
    }
    DecodeAll(decoder, params, data, size, plan, H264Units);
}

} // namespace fuzz_support

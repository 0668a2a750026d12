#pragma once
// The access units of an Annex B stream, as the fuzz feed takes them: one decoder call each.
#include <cstddef>
#include <cstdint>

#include "fuzz/support/DecoderFeed.h"
#include "tools/h264dec/AccessUnits.h"

namespace fuzz_support {

inline Units H264Units(const uint8_t* data, size_t size)
{
    Units units;
    for (const auto& unit : lumo::h264dec::SplitAccessUnits(data, size))
        units.emplace_back(unit.offset, unit.size);
    return units;
}

} // namespace fuzz_support

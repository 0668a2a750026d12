#pragma once
// Readers over hand-made units for the stream tests.
#include <cstdint>
#include <vector>

#include "tests/h264/support/H264BitWriter.h"
#include "umc/h264/H264Bitstream.h"
#include "umc/h264/H264NalSplitter.h"

namespace h264_test {

// Owns the packed words of a unit and a reader standing on them.
struct PackedUnit {
    std::vector<uint32_t> words;
    int32_t size = 0;
    UMC::H264Bitstream reader;
    uint8_t contexts[1024] = {}; // the CABAC states the reader decodes with

    explicit PackedUnit(const std::vector<uint8_t>& bytes)
    {
        size = UMC::CopyRbspToWords(bytes.data(), static_cast<int32_t>(bytes.size()), words);
        reader.Reset(words.data(), size);
        reader.UseContexts(contexts);
    }
    // Past the start code and the NAL header byte; false when there is no unit.
    bool OpenNal()
    {
        int32_t type = 0, ref = 0;
        if (reader.MatchStartCode() != 1)
            return false;
        reader.GetNALUnitType(type, ref);
        return true;
    }
};

} // namespace h264_test

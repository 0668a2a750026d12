#pragma once
// The first fields of an H.264 slice header (first macroblock, slice type, picture parameter
// set), read without decoding the slice: they lie in the header's first bytes, so only those
// are unescaped.
#include <cstdint>
#include <vector>

#include "umc/h264/H264Bitstream.h"
#include "umc/h264/H264Headers.h"

// Unescapes a NAL unit (its header byte first) into words for the reader, and reads its header:
// the reader then stands at its payload. May throw UMC::h264_exception.
int32_t StartH264Unit(const uint8_t* unit, int32_t length, std::vector<uint32_t>& words, UMC::H264Bitstream& bits);

class TH264SliceStart {
public:
    // Reads them from a slice NAL unit (its header byte first), unescaping at most `bytes` of
    // it; false when they cannot be read. The reader then stands after them.
    bool Read(const uint8_t* unit, int32_t length, int32_t bytes);

    int32_t nalType = 0;
    UMC::H264SliceHeader header;
    UMC::H264Bitstream bits;   // for the fields after them (it throws past its end)

private:
    std::vector<uint32_t> words;
};

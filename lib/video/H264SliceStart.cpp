/*
 * Unescapes a NAL unit, or just its front, into 32-bit words and sets a bit reader on them to read
 * the unit type and, for a slice, its first header fields.
 */
#include "lib/video/H264SliceStart.h"

#include <algorithm>

#include "umc/h264/H264NalSplitter.h"

bool TH264SliceStart::Read(const uint8_t* unit, int32_t length, int32_t bytes)
{
    try {
        const int32_t n = UMC::CopyRbspToWords(unit, std::min(length, bytes), words);   // may move the words
        // Set only after the copy, because a vector that grew has left its old storage.
        bits.Reset(words.data(), n);
        int32_t refIdc = 0;
        bits.GetNALUnitType(nalType, refIdc);
        return bits.GetSliceHeaderPart1(header) == UMC::UMC_OK;
    } catch (const UMC::h264_exception&) {
        // Running past the unescaped bytes ends here as a plain false.
        return false;
    }
}

int32_t StartH264Unit(const uint8_t* unit, int32_t length, std::vector<uint32_t>& words, UMC::H264Bitstream& bits)
{
    const int32_t bytes = UMC::CopyRbspToWords(unit, length, words);   // may move the words
    bits.Reset(words.data(), bytes);
    int32_t type = 0, refIdc = 0;
    bits.GetNALUnitType(type, refIdc);
    return type;
}

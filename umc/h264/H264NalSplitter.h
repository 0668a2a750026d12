#pragma once
// Cuts the next NAL unit out of the decoder's input, removes its emulation-prevention bytes
// and packs it into the bit reader's 32-bit word layout, with the reader's zero padding.
// Two input forms: Annex B byte streams with start codes, and length-prefixed units after an
// AVC decoder configuration record.
#include <cstdint>
#include <vector>

#include "umc/core/MediaData.h"
#include "umc/core/Status.h"

namespace UMC {

// One converted NAL unit (or, after a configuration record, several units one after another,
// each with its own start code).
struct H264NalUnit {
    std::vector<uint32_t> words; // start code, header byte, RBSP, then zero padding
    int32_t size = 0;            // converted bytes, a multiple of 4
    int32_t nalUnitType = 0;
    int32_t count = 0;           // units held (more than 1 only for a configuration record)
    std::vector<int32_t> types;  // per unit
    std::vector<int32_t> starts; // per unit: the word of its start code
    std::vector<int32_t> sizes;  // per unit: converted bytes from its start code
    // Words from the start that may be other than zero; all after them are zero (SIZE_MAX: not
    // known). A unit's padding is then cleared only as far as the unit before wrote: a picture of
    // thousands of slices of a few dozen bytes each cleared a kilobyte of padding per slice.
    // Whoever swaps words with another buffer makes it SIZE_MAX.
    size_t dirtyWords = SIZE_MAX;
    void Clear()
    {
        size = 0;
        nalUnitType = 0;
        count = 0;
        types.clear();
        starts.clear();
        sizes.clear();
    }
    // Describes the block as the one unit it holds.
    void SetSingle(int32_t type, int32_t bytes)
    {
        size = bytes;
        nalUnitType = type;
        count = 1;
        types.assign(1, type);
        starts.assign(1, 0);
        sizes.assign(1, bytes);
    }
};

// Removes emulation prevention from n bytes and packs them into words (first byte in bits 31..24),
// appending zeros up to a multiple of 4 and then the reader's padding. Returns the converted size.
// dirtyWords (see H264NalUnit), when given, bounds the clearing of what follows the unit: every
// word after it is then zero, and dirtyWords is set to the unit's end.
int32_t CopyRbspToWords(const uint8_t* source, int32_t n, std::vector<uint32_t>& words, int32_t wordOffset = 0,
                        size_t* dirtyWords = nullptr);

class NALUnitSplitter {
public:
    NALUnitSplitter() = default;
    NALUnitSplitter(const NALUnitSplitter&) = delete;
    NALUnitSplitter& operator=(const NALUnitSplitter&) = delete;
    virtual ~NALUnitSplitter() = default;

    virtual void Init() {}
    virtual void Reset() {}
    // nal_unit_type of the first unit in source, 0 when none; consumes nothing.
    virtual int32_t CheckNalUnitType(MediaData* source);
    // The next unit of source into unit; false when the input holds none (it is then consumed).
    virtual bool GetNalUnit(MediaData* source, H264NalUnit& unit);
};

class NALUnitSplitterMP4 : public NALUnitSplitter {
public:
    void Init() override { configurationRead = false; }
    int32_t CheckNalUnitType(MediaData* source) override;
    // Throws h264_exception for a damaged configuration record.
    bool GetNalUnit(MediaData* source, H264NalUnit& unit) override;

private:
    bool ReadDecoderConfiguration(MediaData* source, H264NalUnit& unit);
    int32_t lengthSize = 4;
    bool configurationRead = false;
};

} // namespace UMC

#pragma once
// Tells the first slice of a new picture from the slices of the one before by their headers
// (SamePictureHeaders, the rule the decoder joins slices into pictures by), without decoding:
// keeps of the parameter sets what the slice headers need, and reads a slice header only as far
// as its picture fields. For the readers that cut a stream or a record into access units.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "umc/h264/H264Headers.h"

namespace UMC {

class H264PictureStarts {
public:
    // A sequence (7) or picture (8) parameter set, its header byte first. A damaged one is left
    // out: the slices naming it cannot be read.
    void ParameterSet(const uint8_t* unit, int32_t length);
    // A slice's header (types 1, 2 and 5, its header byte first) up to its picture fields;
    // nothing when it cannot be read or its parameter sets are unknown.
    std::optional<H264SliceHeader> Slice(const uint8_t* unit, int32_t length);
    // Whether `next` belongs to another picture than `before`, read by Slice.
    bool NewPicture(const H264SliceHeader& before, const H264SliceHeader& next) const;
    // MaxPicOrderCntLsb of the sequence a slice read by Slice names, where that sequence counts
    // the order by pic_order_cnt_lsb; else 0.
    uint32_t MaxOrderCountLsb(const H264SliceHeader& slice) const;
    // The sequence parameter set a slice read by Slice names.
    const H264SeqParamSet* SequenceOf(const H264SliceHeader& slice) const;

private:
    std::array<std::unique_ptr<H264SeqParamSet>, MAX_NUM_SEQ_PARAM_SETS> sequenceSets;
    struct PictureSet {
        uint8_t sequenceSet = 0;
        bool bottomFieldOrder = false;   // bottom_field_pic_order_in_frame_present_flag
        bool redundantCount = false;     // redundant_pic_cnt_present_flag
    };
    std::array<std::optional<PictureSet>, MAX_NUM_PIC_PARAM_SETS> pictureSets;
    H264PicParamSet sliceSet;       // the set a slice header is read with (its flags alone)
    std::vector<uint32_t> words;    // one unit unescaped for the reader
};

} // namespace UMC

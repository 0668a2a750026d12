/*
 * Parses just enough of the parameter sets and slice headers to tell where one picture ends and
 * the next begins. ParameterSet keeps sequence sets whole and picture sets as a short digest, both
 * by id; Slice looks them up, so sets must arrive before the slices naming them. NewPicture and
 * the order count queries then judge parsed headers against the sets held at that moment. Parsing
 * reuses one word buffer and one scratch picture set.
 */
#include "umc/h264/H264PictureStarts.h"

#include <algorithm>

#include "umc/h264/H264Bitstream.h"
#include "umc/h264/H264Exception.h"
#include "umc/h264/H264NalSplitter.h"

namespace UMC {

void H264PictureStarts::ParameterSet(const uint8_t* unit, int32_t length)
{
    try {
        const int32_t bytes = CopyRbspToWords(unit, length, words);   // may move the words
        H264Bitstream bs;
        bs.Reset(words.data(), bytes);
        int32_t type = 0, refIdc = 0;
        bs.GetNALUnitType(type, refIdc);
        if (type == 7) {
            auto sps = std::make_unique<H264SeqParamSet>();
            // A set that fails to parse leaves the earlier one with its id in force.
            if (bs.GetSequenceParamSet(*sps) == UMC_OK && sps->seq_parameter_set_id < sequenceSets.size())
                sequenceSets[sps->seq_parameter_set_id] = std::move(sps);
        } else if (type == 8) {
            H264PicParamSet& pps = sliceSet;
            if (bs.GetPictureParamSetPart1(pps) != UMC_OK || pps.pic_parameter_set_id >= pictureSets.size())
                return;
            std::optional<PictureSet>& set = pictureSets[pps.pic_parameter_set_id];
            set = PictureSet {pps.seq_parameter_set_id};
            // The flags a slice header needs lie in the set's first fields: read as far as they go.
            if (const std::unique_ptr<H264SeqParamSet>& sps = sequenceSets[pps.seq_parameter_set_id]) {
                // A throw here must not reach the outer handler, which would skip storing the
                // flags already read.
                try {
                    bs.GetPictureParamSetPart2(pps, *sps);
                } catch (const h264_exception&) {
                }
                set->bottomFieldOrder = pps.bottom_field_pic_order_in_frame_present_flag != 0;
                set->redundantCount = pps.redundant_pic_cnt_present_flag != 0;
            }
        }
    } catch (const h264_exception&) {
    }
}

std::optional<H264SliceHeader> H264PictureStarts::Slice(const uint8_t* unit, int32_t length)
{
    // The fields read lie in the header's first few bytes; the slice data is never copied.
    constexpr int32_t kHeaderBytes = 64;
    try {
        // A 1500-byte slice has only its first 64 bytes converted.
        const int32_t bytes = CopyRbspToWords(unit, std::min(length, kHeaderBytes), words);   // may move the words
        H264Bitstream bs;
        bs.Reset(words.data(), bytes);
        int32_t type = 0, refIdc = 0;
        bs.GetNALUnitType(type, refIdc);
        H264SliceHeader h;
        if (bs.GetSliceHeaderPart1(h) != UMC_OK)
            return std::nullopt;
        const std::optional<PictureSet>& pps = pictureSets[h.pic_parameter_set_id];
        if (!pps || !sequenceSets[pps->sequenceSet])
            return std::nullopt;
        // SamePictureHeaders tells IDR slices by this field.
        h.nal_unit_type = type;
        // The scratch set holds whichever picture set was parsed last, so this slice's own flags
        // are put back before the header is read.
        sliceSet.bottom_field_pic_order_in_frame_present_flag = pps->bottomFieldOrder;
        sliceSet.redundant_pic_cnt_present_flag = pps->redundantCount;
        if (bs.GetSliceHeaderPart2(h, sliceSet, refIdc, *sequenceSets[pps->sequenceSet], type == 5) != UMC_OK)
            return std::nullopt;
        return h;
    } catch (const h264_exception&) {
        return std::nullopt;
    }
}

bool H264PictureStarts::NewPicture(const H264SliceHeader& before, const H264SliceHeader& next) const
{
    if (before.pic_parameter_set_id != next.pic_parameter_set_id)
        return true;
    const std::optional<PictureSet>& pps = pictureSets[next.pic_parameter_set_id];
    // With a set missing this is false, and the delta_pic_order_cnt pair is compared instead.
    const bool lsbCounts = pps && sequenceSets[pps->sequenceSet] && sequenceSets[pps->sequenceSet]->pic_order_cnt_type == 0;
    return !SamePictureHeaders(before, next, lsbCounts);
}

// The pointer is lent: it dies when a sequence set with the same id replaces this one.
const H264SeqParamSet* H264PictureStarts::SequenceOf(const H264SliceHeader& slice) const
{
    const std::optional<PictureSet>& pps = pictureSets[slice.pic_parameter_set_id];
    return pps ? sequenceSets[pps->sequenceSet].get() : nullptr;
}

// Zero means the sets are not held or the order is not counted by pic_order_cnt_lsb.
uint32_t H264PictureStarts::MaxOrderCountLsb(const H264SliceHeader& slice) const
{
    const H264SeqParamSet* sps = SequenceOf(slice);
    return sps && sps->pic_order_cnt_type == 0 ? sps->MaxPicOrderCntLsb : 0;
}

} // namespace UMC

// Temporal direct scale factors and implicit bi-prediction weights of a B slice, from the
// order counts of its references.
#include <algorithm>
#include <cstdlib>

#include "umc/core/SharedRecord.h"
#include "umc/h264/H264DecoderFrame.h"
#include "umc/h264/H264Slice.h"

namespace UMC {

namespace {

// Works out, for pairs of list 0 and list 1 entries, how far the current picture lies between them
// in order count, and derives the direct scale and the implicit weight from that.
// ComputeScaleFactors needs finished lists and walks the pairs through PairValues, first with the
// counts of whole entries and, for MBAFF frames, again for each combination of field parities.
// FieldIndex falls back to field 0 when no parity matches, so its result can index directly.
int FieldIndex(const H264DecoderFrame* f, int parity)
{
    if (f->bottomFieldFlag[0] == parity)
        return 0;
    return f->bottomFieldFlag[1] == parity ? 1 : 0;
}

int EntryPoc(const H264DecoderFrame* f, int parity)
{
    return f->structureForRef >= 2 ? std::min(f->poc[0], f->poc[1]) : f->poc[FieldIndex(f, parity)];
}

bool EntryLongTerm(const H264DecoderFrame* f, int parity)
{
    if (f->structureForRef >= 2)
        return f->isLongTermRef[0] && f->isLongTermRef[1];
    return f->isLongTermRef[FieldIndex(f, parity)] != 0;
}

// Distance to the list 0 picture over the distance between both references, with 256 standing for
// 1. For counts 4, 0 and 8: tb 4, td 8, tx 16388 / 8 = 2048, and (8192 + 32) >> 6 = 128, one half.
// td must not be zero; PairValues rules that out first.
int DistScaleFactor(int currPoc, int poc0, int poc1)
{
    const int tb = std::clamp(currPoc - poc0, -128, 127);
    const int td = std::clamp(poc1 - poc0, -128, 127);
    const int tx = (16384 + std::abs(td / 2)) / td;
    return std::clamp((tb * tx + 32) >> 6, -1024, 1023);
}

// The weight and direct values of one pair of references.
void PairValues(int currPoc, int poc0, bool longTerm0, int poc1, bool longTerm1, int16_t& weight, int16_t& direct)
{
    // Equal counts would divide by zero, and distance means nothing for a long-term picture. 128
    // weights both references equally, and 256 leaves the motion vector unscaled.
    if (poc1 - poc0 == 0 || longTerm0) {
        weight = 128;
        direct = 256;
        return;
    }
    const int d = DistScaleFactor(currPoc, poc0, poc1);
    direct = static_cast<int16_t>(d);
    // Weights outside the range fall back to equal ones: with tb 24 and td 8, d is 768 and 768 >>
    // 2 = 192 exceeds 128. The direct value keeps d.
    weight = static_cast<int16_t>((!longTerm1 && d >= -256 && (d >> 2) <= 128) ? d : 128);
}

} // namespace

void H264Slice::ComputeScaleFactors(int numRefL0, int numRefL1, const int8_t* flagsL1, const int8_t* flagsL0,
                                    H264DecoderFrame* const* framesL1, H264DecoderFrame* const* framesL0)
{
    numRefL0 = std::clamp(numRefL0, 0, static_cast<int>(MAX_NUM_REF_IDX));
    numRefL1 = std::clamp(numRefL1, 0, static_cast<int>(MAX_NUM_REF_IDX));
    const bool implicit = pps && pps->weighted_bipred_idc == 2;
    const bool fieldPicture = frame->structureForDec < 2;
    const int currPoc = frame->structureForRef < 2 ? frame->poc[FieldIndex(frame, header.bottom_field_flag)]
                                                   : std::min(frame->poc[0], frame->poc[1]);
    // Direct scaling uses only the first entry of list 1, so further rows are needed just for
    // implicit weights.
    const int lastRow = implicit ? numRefL1 - 1 : 0;
    // Rows of the list 1 entries in use only: a slice object serves thousands of slices a picture.
    std::shared_ptr<std::vector<int16_t>> weights;
    if (implicit)
        weights = MakeSharedRecord<std::vector<int16_t>>(static_cast<size_t>(std::max(numRefL1, 1)) * MAX_NUM_REF_IDX);
    ImplicitWeights = weights;
    // Goes down to row 0 because each row overwrites DirectScaleFactors; the values left at the
    // end are those of the first list 1 entry.
    for (int j = lastRow; j >= 0; --j) {
        const H264DecoderFrame* ref1 = framesL1[j];
        if (!ref1)
            continue;
        const int parity1 = fieldPicture ? GetRefFieldParity(flagsL1, j) : 0;
        const int poc1 = EntryPoc(ref1, parity1);
        const bool long1 = EntryLongTerm(ref1, parity1);
        for (int k = 0; k < numRefL0; ++k) {
            const H264DecoderFrame* ref0 = framesL0[k];
            if (!ref0)
                continue;
            const int parity0 = fieldPicture ? GetRefFieldParity(flagsL0, k) : 0;
            int16_t weight, direct;
            PairValues(currPoc, EntryPoc(ref0, parity0), EntryLongTerm(ref0, parity0), poc1, long1, weight, direct);
            if (weights)
                (*weights)[static_cast<size_t>(j) * MAX_NUM_REF_IDX + static_cast<size_t>(k)] = weight;
            DirectScaleFactors[k] = direct;
        }
    }
    if (frame->structureForDec != 3)
        return;
    // MBAFF frames: field macroblocks use per-field order counts. The weights, like those above,
    // take rows of the list 1 entries in use only: all 32 rows were 16 KB made and cleared for
    // every slice, and cameras cut such frames into hundreds of slices.
    auto directMbaff = MakeSharedRecord<std::vector<int16_t>>(256);
    std::shared_ptr<std::vector<int16_t>> weightsMbaff;
    if (implicit)
        weightsMbaff = MakeSharedRecord<std::vector<int16_t>>(static_cast<size_t>(lastRow + 1) * 256);
    DirectScaleFactorsMbaff = directMbaff;
    ImplicitWeightsMbaff = weightsMbaff;
    for (int j = lastRow; j >= 0; --j) {
        const H264DecoderFrame* ref1 = framesL1[j];
        if (!ref1)
            continue;
        for (int c = 0; c < 2; ++c)
            for (int r0 = 0; r0 < 2; ++r0)
                for (int r1 = 0; r1 < 2; ++r1) {
                    const int cur = frame->poc[FieldIndex(frame, c)];
                    const int poc1 = ref1->poc[FieldIndex(ref1, r1)];
                    const bool long1 = ref1->isLongTermRef[FieldIndex(ref1, r1)] != 0;
                    for (int k = 0; k < numRefL0; ++k) {
                        const H264DecoderFrame* ref0 = framesL0[k];
                        if (!ref0)
                            continue;
                        // Parities of the current field, the list 0 field and the list 1 field
                        // select one of eight blocks of 32 entries. Current bottom, list 0 top,
                        // list 1 bottom and k 3 give 128 + 0 + 32 + 3 = 163.
                        const int index = 128 * c + 64 * r0 + 32 * r1 + k;
                        int16_t weight, direct;
                        PairValues(cur, ref0->poc[FieldIndex(ref0, r0)], ref0->isLongTermRef[FieldIndex(ref0, r0)] != 0,
                                   poc1, long1, weight, direct);
                        (*directMbaff)[static_cast<size_t>(index)] = direct;
                        if (weightsMbaff)
                            (*weightsMbaff)[static_cast<size_t>(j) * 256 + static_cast<size_t>(index)] = weight;
                    }
                }
    }
}

} // namespace UMC

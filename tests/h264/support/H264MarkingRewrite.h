#pragma once
// Test-support turning of an x264 stream's IDR pictures after the first into I pictures with
// memory_management_control_operation 5 (no encoder here writes it): once the picture is decoded
// every other reference is dropped, and its frame_num and order count are 0, as an IDR picture's.
// x264's closed groups of pictures refer to nothing before their IDR picture and number their
// pictures from it, so the pictures after the operation decode as they did; what changes is the
// buffer's output, which the decoder must now find without an IDR picture. Each such I picture
// is numbered as any other picture before the operation: the frame_num after the last reference
// picture's, an order count after those of the pictures before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/h264/support/H264BitReader.h"
#include "tests/h264/support/H264BitWriter.h"
#include "tests/h264/support/H264HeaderRewrite.h"

namespace h264_test {

class Mmco5Rewriter {
public:
    std::vector<uint8_t> operator()(const std::vector<uint8_t>& unit, const ParameterSets& p)
    {
        const int type = unit[0] & 31;
        if (type != 1 && type != 5)
            return {};
        const int nalRefIdc = unit[0] >> 5;
        Reader r(Unescape(unit));
        const uint32_t firstMb = r.Ue();
        const uint32_t sliceType = r.Ue();
        const uint32_t ppsId = r.Ue();
        const uint32_t frameNum = r.Bits(p.log2MaxFrameNum);
        if (firstMb == 0) {
            idrPictures += type == 5 ? 1 : 0;
            rewriting = type == 5 && idrPictures > 1;
            if (rewriting) {
                newFrameNum = (lastReferenceFrameNum + 1) % (1u << p.log2MaxFrameNum);
                newPocLsb = (highestPocLsb + 2) % (1u << p.log2MaxPocLsb);
                highestPocLsb = 0;
            }
        }
        if (nalRefIdc != 0)
            lastReferenceFrameNum = rewriting ? 0 : frameNum; // 0 after the operation
        if (!rewriting) {
            if (p.pocType == 0 && type == 1) {
                if (!p.frameMbsOnly && r.Bit())
                    r.Bit();
                highestPocLsb = std::max(highestPocLsb, r.Bits(p.log2MaxPocLsb));
            }
            return {};
        }

        BitWriter w;
        w.Ue(firstMb);
        w.Ue(sliceType);
        w.Ue(ppsId);
        w.Bits(newFrameNum, p.log2MaxFrameNum);
        bool field = false;
        if (!p.frameMbsOnly) {
            field = r.Bit() != 0;
            w.Bit(field ? 1 : 0);
            if (field)
                r.CopyTo(w, 1); // bottom_field_flag
        }
        r.Ue(); // idr_pic_id: no IDR picture any more
        EXPECT_NE(p.pocType, 1) << "x264 counts pictures with order count type 0 or 2";
        if (p.pocType == 0) {
            // Counted on from the pictures before, as an encoder that resets the counts by the
            // operation numbers the picture; from it on the counts start again at 0.
            r.Bits(p.log2MaxPocLsb);
            w.Bits(newPocLsb, p.log2MaxPocLsb);
            if (p.bottomFieldPocPresent && !field)
                w.Se(r.Se());
        }
        if (p.redundantPicCntPresent)
            w.Ue(r.Ue());
        EXPECT_EQ(sliceType % 5, 2u) << "an IDR picture of I slices";
        // dec_ref_pic_marking: the IDR picture's two flags become the operation.
        EXPECT_EQ(r.Bit(), 0u) << "no_output_of_prior_pics_flag";
        EXPECT_EQ(r.Bit(), 0u) << "long_term_reference_flag";
        w.Bit(1); // adaptive_ref_pic_marking_mode_flag
        w.Ue(5);
        w.Ue(0);
        w.Se(r.Se()); // slice_qp_delta
        if (p.deblockingControlPresent) {
            const uint32_t idc = r.Ue(); // disable_deblocking_filter_idc
            w.Ue(idc);
            if (idc != 1) {
                w.Se(r.Se()); // slice_alpha_c0_offset_div2
                w.Se(r.Se()); // slice_beta_offset_div2
            }
        }
        if (p.cabac) {
            // The arithmetic-coded data starts on a byte: the alignment bits follow the new header.
            while (r.Position() % 8)
                EXPECT_EQ(r.Bit(), 1u) << "cabac_alignment_one_bit";
            while (!w.Aligned())
                w.Bit(1);
        }
        r.CopyTo(w, r.BitsBeforeTrailing() - r.Position());
        w.Trailing();
        return NalUnit(nalRefIdc, 1, w.Data());
    }

private:
    int idrPictures = 0;
    bool rewriting = false;
    uint32_t newFrameNum = 0;
    uint32_t lastReferenceFrameNum = 0;
    uint32_t newPocLsb = 0;
    uint32_t highestPocLsb = 0; // of the pictures since the last reset
};

// The x264 stream with its IDR pictures after the first as I pictures with the operation.
inline std::vector<uint8_t> WithMmco5(const std::vector<uint8_t>& stream)
{
    Mmco5Rewriter rewriter;
    return RewriteUnits(stream, [&](const std::vector<uint8_t>& unit, ParameterSets& p) { return rewriter(unit, p); });
}

} // namespace h264_test

#pragma once
// Test-support rewriting of an x264 CAVLC stream of frames (pic_order_cnt_type 0) to carry its
// pictures' numbers in wider fields, as many cameras write them: frame_num and
// pic_order_cnt_lsb in `bits` bits each, holding the numbers counted since the last IDR picture
// where x264's 4 and 6 bits wrap. Only the sequence parameter sets, the two fields of each slice
// header and the distances its reference list modifications count in them change; the
// references and the order of the pictures stay as they were, so the stream decodes to x264's
// pictures. (Marking operations count back from the current picture in numbers that wrap as
// the distances do: they stay.)
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/h264/support/H264BitReader.h"
#include "tests/h264/support/H264BitWriter.h"
#include "tests/h264/support/H264HeaderRewrite.h"

namespace h264_test {

inline std::vector<uint8_t> RewriteSpsNumberBits(const std::vector<uint8_t>& unit, int bits)
{
    Reader r(Unescape(unit));
    BitWriter w;
    CopySpsToFrameNum(r, w);
    r.Ue();   // log2_max_frame_num_minus4
    w.Ue(static_cast<uint32_t>(bits - 4));
    EXPECT_EQ(r.Ue(), 0u) << "pictures counted in order (pic_order_cnt_type 0)";
    w.Ue(0);
    r.Ue();   // log2_max_pic_order_cnt_lsb_minus4
    w.Ue(static_cast<uint32_t>(bits - 4));
    r.CopyTo(w, r.BitsBeforeTrailing() - r.Position());
    w.Trailing();
    return NalUnit(3, 7, w.Data());
}

inline std::vector<uint8_t> WithWideNumbers(const std::vector<uint8_t>& stream, int bits = 16)
{
    // The numbers as a decoder derives them: frame_num after the last reference picture's, the
    // order count against the last reference picture's, both afresh from an IDR picture.
    int64_t lastFrameNum = 0, lastPoc = 0;
    return RewriteUnits(stream, [&](const std::vector<uint8_t>& unit, ParameterSets& p) {
        const int type = unit[0] & 31;
        if (type == 7)
            return RewriteSpsNumberBits(unit, bits);
        if (type != 1 && type != 5)
            return std::vector<uint8_t> {};
        EXPECT_TRUE(p.frameMbsOnly && !p.cabac && p.pocType == 0) << "an x264 CAVLC stream of frames";
        const bool idr = type == 5;
        const bool reference = (unit[0] >> 5) != 0;
        Reader r(Unescape(unit));
        BitWriter w;
        w.Ue(r.Ue());   // first_mb_in_slice
        const uint32_t sliceType = r.Ue();
        w.Ue(sliceType);
        const int sliceKind = static_cast<int>(sliceType % 5);   // P, B, I, SP, SI
        w.Ue(r.Ue());   // pic_parameter_set_id
        const int64_t maxFrameNum = int64_t {1} << p.log2MaxFrameNum;
        const int64_t frameNumBits = r.Bits(p.log2MaxFrameNum);
        if (idr)
            lastFrameNum = 0;
        const int64_t frameNum = lastFrameNum + ((frameNumBits - lastFrameNum) % maxFrameNum + maxFrameNum) % maxFrameNum;
        w.Bits(static_cast<uint32_t>(frameNum & ((int64_t {1} << bits) - 1)), bits);
        if (idr)
            w.Ue(r.Ue());   // idr_pic_id
        const int64_t maxLsb = int64_t {1} << p.log2MaxPocLsb;
        const int64_t lsb = r.Bits(p.log2MaxPocLsb);
        if (idr)
            lastPoc = 0;
        int64_t msb = lastPoc - ((lastPoc % maxLsb) + maxLsb) % maxLsb;
        const int64_t lastLsb = lastPoc - msb;
        if (lsb < lastLsb && lastLsb - lsb >= maxLsb / 2)
            msb += maxLsb;
        else if (lsb > lastLsb && lsb - lastLsb > maxLsb / 2)
            msb -= maxLsb;
        const int64_t poc = msb + lsb;
        EXPECT_GE(poc, 0);
        w.Bits(static_cast<uint32_t>(poc & ((int64_t {1} << bits) - 1)), bits);
        if (reference) {
            lastFrameNum = frameNum;
            lastPoc = poc;
        }
        if (p.bottomFieldPocPresent)
            w.Se(r.Se());   // delta_pic_order_cnt_bottom
        if (p.redundantPicCntPresent)
            w.Ue(r.Ue());
        if (sliceKind == 1)
            r.CopyTo(w, 1);   // direct_spatial_mv_pred_flag
        if (sliceKind == 0 || sliceKind == 1 || sliceKind == 3) {
            const uint32_t override = r.Bit();
            w.Bit(override);
            if (override) {
                w.Ue(r.Ue());
                if (sliceKind == 1)
                    w.Ue(r.Ue());
            }
        }
        // The modifications of the reference lists name pictures by their distance in numbers
        // that wrap: the same pictures, by their distance in the wide numbers.
        for (int list = 0; list < (sliceKind == 1 ? 2 : sliceKind == 2 || sliceKind == 4 ? 0 : 1); ++list) {
            const uint32_t modified = r.Bit();
            w.Bit(modified);
            if (!modified)
                continue;
            const int64_t currentBits = frameNumBits;
            int64_t predicted = currentBits, predictedWide = frameNum;
            for (uint32_t idc = r.Ue(); ; idc = r.Ue()) {
                if (idc == 0 || idc == 1) {
                    const int64_t step = static_cast<int64_t>(r.Ue()) + 1;
                    int64_t noWrap = idc == 0 ? predicted - step : predicted + step;
                    noWrap = (noWrap % maxFrameNum + maxFrameNum) % maxFrameNum;
                    predicted = noWrap;
                    const int64_t picNum = noWrap > currentBits ? noWrap - maxFrameNum : noWrap;
                    const int64_t target = frameNum - (currentBits - picNum);
                    // The same picture again (x264 lists one twice for weighted prediction): a
                    // step of the whole cycle.
                    const int64_t wideStep = target == predictedWide ? int64_t {1} << bits
                                             : target < predictedWide ? predictedWide - target
                                                                      : target - predictedWide;
                    w.Ue(target <= predictedWide ? 0 : 1);
                    w.Ue(static_cast<uint32_t>(wideStep - 1));
                    predictedWide = target;
                    continue;
                }
                w.Ue(idc);
                if (idc == 2)
                    w.Ue(r.Ue());   // long_term_pic_num
                if (idc == 3)
                    break;
            }
        }
        r.CopyTo(w, r.BitsBeforeTrailing() - r.Position());
        w.Trailing();
        return NalUnit(unit[0] >> 5, type, w.Data());
    });
}

} // namespace h264_test

#pragma once
// Test-support rewriting of an x264 stream of P frames (no B frames, so x264 counts their
// order by pic_order_cnt_type 2, one slice a picture) so that one picture is shown late: the
// order counts are written out (type 0, 16 bits, two a frame from each IDR picture as x264
// counts), and the picture stored `at` takes the count between those of the pictures stored
// `at + behind` and `at + behind + 1`, so it is shown after the `behind` pictures stored after
// it. P pictures name their references by frame_num, not by order count, so every picture
// decodes as x264 made it. The reorder hint is taken out (WithoutReorderHint), so a decoder
// gives pictures out as its picture buffer fills. The stream conforms: the standard bounds how
// many pictures stored ahead of one may be shown after it (here one, the late picture), not how
// many pictures one may be held behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/h264/support/H264BitReader.h"
#include "tests/h264/support/H264BitWriter.h"
#include "tests/h264/support/H264HeaderRewrite.h"

namespace h264_test {

inline std::vector<uint8_t> RewriteSpsOrderCountType0(const std::vector<uint8_t>& unit)
{
    Reader r(Unescape(unit));
    BitWriter w;
    CopySpsToFrameNum(r, w);
    w.Ue(r.Ue());   // log2_max_frame_num_minus4
    EXPECT_EQ(r.Ue(), 2u) << "x264 counts the order of P frames by type 2";
    w.Ue(0);
    w.Ue(12);   // log2_max_pic_order_cnt_lsb_minus4: 16 bits
    r.CopyTo(w, r.BitsBeforeTrailing() - r.Position());
    w.Trailing();
    return NalUnit(unit[0] >> 5, 7, w.Data());
}

inline std::vector<uint8_t> WithPictureShownLate(const std::vector<uint8_t>& stream, int at, int behind)
{
    int picture = -1, idr = 0;
    const std::vector<uint8_t> late = RewriteUnits(stream, [&](const std::vector<uint8_t>& unit, ParameterSets& p) {
        const int type = unit[0] & 31;
        if (type == 7)
            return RewriteSpsOrderCountType0(unit);
        if (type != 1 && type != 5)
            return std::vector<uint8_t> {};
        EXPECT_TRUE(p.frameMbsOnly && p.pocType == 2) << "an x264 stream of P frames";
        Reader r(Unescape(unit));
        BitWriter w;
        const uint32_t firstMb = r.Ue();
        w.Ue(firstMb);
        const uint32_t sliceType = r.Ue();
        w.Ue(sliceType);
        EXPECT_NE(sliceType % 5, 1u) << "no B slices";
        w.Ue(r.Ue());   // pic_parameter_set_id
        w.Bits(r.Bits(p.log2MaxFrameNum), p.log2MaxFrameNum);
        if (firstMb == 0)
            ++picture;
        if (type == 5) {
            idr = picture;
            w.Ue(r.Ue());   // idr_pic_id
        }
        const int shown = picture == at ? 2 * (at - idr + behind) + 1 : 2 * (picture - idr);
        w.Bits(static_cast<uint32_t>(shown), 16);   // pic_order_cnt_lsb
        r.CopyTo(w, r.BitsBeforeTrailing() - r.Position());
        w.Trailing();
        return NalUnit(unit[0] >> 5, type, w.Data());
    });
    return WithoutReorderHint(late);
}

} // namespace h264_test

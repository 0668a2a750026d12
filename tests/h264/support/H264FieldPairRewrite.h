#pragma once
// Test-support turning of an x264 CAVLC stream of frames into a stream of field pictures (no encoder
// here writes them): x264's pictures, in decoding order, become the fields of pairs, top field
// first. The slice data stays as it is; only what tells a field from a frame changes: the
// sequence parameter set allows fields, each slice header is a field's (frame_num of its pair,
// field flags, order counts of the pair, active reference counts written out, since a field's
// default counts differ from a frame's). A field reads the same syntax as x264's frame did; it
// takes the field scans and field reference lists, so the pictures are not x264's, but the stream
// is valid and ffmpeg's decode of it is the reference.
// The source must have only P and I pictures after a single IDR picture or IDR pictures at even
// places, with no reference list modification, and no cropping.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/h264/support/H264BitReader.h"
#include "tests/h264/support/H264BitWriter.h"
#include "tests/h264/support/H264HeaderRewrite.h"

namespace h264_test {

// The sequence parameter set with frame_mbs_only_flag 0 and no MBAFF: its map units become
// field macroblock rows, so a frame is twice the source's height.
inline std::vector<uint8_t> RewriteSpsForFields(const std::vector<uint8_t>& unit)
{
    Reader r(Unescape(unit));
    BitWriter w;
    // Baseline has no field pictures.
    CopySpsToFrameNum(r, w, [](uint32_t profile) { return profile == 66 ? 77u : profile; });
    w.Ue(r.Ue()); // log2_max_frame_num_minus4
    const uint32_t pocType = r.Ue();
    w.Ue(pocType);
    EXPECT_NE(pocType, 1u) << "x264 counts pictures with order count type 0 or 2";
    if (pocType == 0)
        w.Ue(r.Ue());
    w.Ue(r.Ue());   // max_num_ref_frames
    r.CopyTo(w, 1); // gaps_in_frame_num_value_allowed_flag
    w.Ue(r.Ue());   // pic_width_in_mbs_minus1
    w.Ue(r.Ue());   // pic_height_in_map_units_minus1: field rows now
    EXPECT_EQ(r.Bit(), 1u) << "a progressive source";
    w.Bit(0); // frame_mbs_only_flag
    w.Bit(0); // mb_adaptive_frame_field_flag
    EXPECT_EQ(r.Bit(), 1u) << "fields need direct_8x8_inference_flag";
    w.Bit(1);
    EXPECT_EQ(r.Bit(), 0u) << "no cropping: its units would change";
    w.Bit(0);
    r.CopyTo(w, r.BitsBeforeTrailing() - r.Position());
    w.Trailing();
    return NalUnit(unit[0] >> 5, 7, w.Data());
}

// Turns the slices of each x264 picture into a field; pictures alternate top, bottom, and two in
// a row make a pair.
class FieldPairRewriter {
public:
    std::vector<uint8_t> operator()(const std::vector<uint8_t>& unit, const ParameterSets& p)
    {
        const int type = unit[0] & 31;
        if (type == 7)
            return RewriteSpsForFields(unit);
        if (type != 1 && type != 5)
            return {};
        const int nalRefIdc = unit[0] >> 5;
        EXPECT_NE(nalRefIdc, 0) << "pairs of reference fields";
        Reader r(Unescape(unit));
        const uint32_t firstMb = r.Ue();
        if (firstMb == 0)
            StartPicture(type == 5, p);
        const bool bottom = picture % 2 == 1;
        EXPECT_FALSE(bottom && type == 5) << "an IDR picture in a second field";
        BitWriter w;
        w.Ue(firstMb);
        const uint32_t sliceType = r.Ue();
        w.Ue(sliceType);
        w.Ue(r.Ue()); // pic_parameter_set_id
        r.Bits(p.log2MaxFrameNum);
        w.Bits(static_cast<uint32_t>(frameNum), p.log2MaxFrameNum);
        w.Bit(1); // field_pic_flag
        w.Bit(bottom ? 1 : 0);
        if (type == 5)
            w.Ue(r.Ue()); // idr_pic_id
        if (p.pocType == 0) {
            r.Bits(p.log2MaxPocLsb);
            w.Bits(static_cast<uint32_t>(2 * pairsSinceIdr + (bottom ? 1 : 0)) & ((1u << p.log2MaxPocLsb) - 1),
                   p.log2MaxPocLsb);
            if (p.bottomFieldPocPresent)
                r.Se(); // delta_pic_order_cnt_bottom: not in field slices
        }
        if (p.redundantPicCntPresent)
            w.Ue(r.Ue());
        const uint32_t kind = sliceType % 5;
        EXPECT_TRUE(kind == 0 || kind == 2) << "P and I slices only";
        if (kind == 0) {
            // The frame's active count, written out: a field's default would be twice the set's.
            const int count = r.Bit() ? static_cast<int>(r.Ue()) + 1 : p.numRefIdxDefault[0];
            w.Bit(1);
            w.Ue(static_cast<uint32_t>(count - 1));
            const uint32_t modification = r.Bit();
            EXPECT_EQ(modification, 0u) << "picture numbers of fields differ from frames'";
            w.Bit(modification);
        }
        r.CopyTo(w, r.BitsBeforeTrailing() - r.Position());
        w.Trailing();
        return NalUnit(nalRefIdc, type, w.Data());
    }

private:
    void StartPicture(bool idr, const ParameterSets& p)
    {
        ++picture;
        if (picture % 2)
            return; // the second field keeps its pair's numbers
        if (idr) {
            frameNum = 0;
            pairsSinceIdr = 0;
        } else {
            frameNum = (frameNum + 1) % (1 << p.log2MaxFrameNum);
            ++pairsSinceIdr;
        }
    }

    int picture = -1;
    int frameNum = 0;
    int pairsSinceIdr = 0;
};

// The x264 stream as field pairs.
inline std::vector<uint8_t> AsFieldPairs(const std::vector<uint8_t>& stream)
{
    FieldPairRewriter rewriter;
    return RewriteUnits(stream, [&](const std::vector<uint8_t>& unit, ParameterSets& p) { return rewriter(unit, p); });
}

} // namespace h264_test

#pragma once
// Test-support rewriting of parameter sets of encoder-made or hand-built streams: what slice
// headers and maps need of the sequence parameter set, a picture parameter set turned into one
// of two slice groups that changes no macroblock's place, and a sequence parameter set without
// the reorder hint.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "tests/h264/support/H264BitReader.h"
#include "tests/h264/support/H264BitWriter.h"

namespace h264_test {

// What slice headers and slice group maps need of a stream's sequence and picture parameter sets.
struct ParameterSets {
    bool frameMbsOnly = true;
    int log2MaxFrameNum = 4;
    int pocType = 0;
    int log2MaxPocLsb = 4;
    bool deltaPicOrderAlwaysZero = false;
    int widthMbs = 0, heightMapUnits = 0;
    bool cabac = false;
    bool bottomFieldPocPresent = false;
    // Of a picture parameter set of one slice group.
    int numRefIdxDefault[2] = {1, 1};
    bool redundantPicCntPresent = false;
    bool deblockingControlPresent = false;
};

inline void ReadSps(const std::vector<uint8_t>& unit, ParameterSets& p)
{
    Reader r(Unescape(unit));
    const uint32_t profile = r.Bits(8);
    r.Bits(16); // constraints, level
    r.Ue();     // seq_parameter_set_id
    if (profile >= 100) {
        if (r.Ue() == 3) // chroma_format_idc
            r.Bit();
        r.Ue(); // bit depths
        r.Ue();
        r.Bit();
        ASSERT_EQ(r.Bit(), 0u) << "x264 writes no sequence matrices";
    }
    p.log2MaxFrameNum = static_cast<int>(r.Ue()) + 4;
    p.pocType = static_cast<int>(r.Ue());
    if (p.pocType == 0) {
        p.log2MaxPocLsb = static_cast<int>(r.Ue()) + 4;
    } else if (p.pocType == 1) {
        p.deltaPicOrderAlwaysZero = r.Bit() != 0;
        r.Se(); // offset_for_non_ref_pic
        r.Se(); // offset_for_top_to_bottom_field
        for (uint32_t n = r.Ue(); n > 0; --n)
            r.Se();
    }
    r.Ue(); // max_num_ref_frames
    r.Bit();
    p.widthMbs = static_cast<int>(r.Ue()) + 1;
    p.heightMapUnits = static_cast<int>(r.Ue()) + 1;
    p.frameMbsOnly = r.Bit() != 0;
}

// The picture parameter set fields slice headers need.
inline void ReadPps(const std::vector<uint8_t>& unit, ParameterSets& p)
{
    Reader r(Unescape(unit));
    r.Ue();
    r.Ue();
    p.cabac = r.Bit() != 0;
    p.bottomFieldPocPresent = r.Bit() != 0;
    if (r.Ue() != 0) // num_slice_groups_minus1
        return;
    p.numRefIdxDefault[0] = static_cast<int>(r.Ue()) + 1;
    p.numRefIdxDefault[1] = static_cast<int>(r.Ue()) + 1;
    r.Bits(3); // weighted_pred_flag, weighted_bipred_idc
    r.Se();    // pic_init_qp_minus26
    r.Se();    // pic_init_qs_minus26
    r.Se();    // chroma_qp_index_offset
    p.deblockingControlPresent = r.Bit() != 0;
    r.Bit(); // constrained_intra_pred_flag
    p.redundantPicCntPresent = r.Bit() != 0;
}

// Copies an x264 sequence parameter set's fields before log2_max_frame_num_minus4, the profile
// written as `profileAs` gives it; returns the profile read.
inline uint32_t CopySpsToFrameNum(Reader& r, BitWriter& w, const std::function<uint32_t(uint32_t)>& profileAs = {})
{
    const uint32_t profile = r.Bits(8);
    w.Bits(profileAs ? profileAs(profile) : profile, 8);
    r.CopyTo(w, 16);   // constraint flags, level
    w.Ue(r.Ue());      // seq_parameter_set_id
    if (profile >= 100) {
        const uint32_t chromaFormat = r.Ue();
        w.Ue(chromaFormat);
        if (chromaFormat == 3)
            r.CopyTo(w, 1);
        w.Ue(r.Ue());   // bit depths
        w.Ue(r.Ue());
        r.CopyTo(w, 1);   // qpprime_y_zero_transform_bypass_flag
        const uint32_t matrices = r.Bit();
        EXPECT_EQ(matrices, 0u) << "x264 writes no sequence matrices here";
        w.Bit(matrices);
    }
    return profile;
}

// A stream with each unit passed through `rewrite` (the new unit with its start code, or empty
// to keep the unit), which sees the parameter sets read so far.
inline std::vector<uint8_t> RewriteUnits(
    const std::vector<uint8_t>& stream,
    const std::function<std::vector<uint8_t>(const std::vector<uint8_t>&, ParameterSets&)>& rewrite)
{
    ParameterSets p;
    std::vector<uint8_t> out;
    for (const auto& unit : SplitUnits(stream)) {
        const int type = unit[0] & 31;
        if (type == 7)
            ReadSps(unit, p);
        if (type == 8)
            ReadPps(unit, p);
        std::vector<uint8_t> nal = rewrite(unit, p);
        if (nal.empty()) {
            nal = {0, 0, 0, 1};
            nal.insert(nal.end(), unit.begin(), unit.end());
        }
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

// A High-profile sequence parameter set (profile_idc 100 and above) declaring `depth` bits for
// luma and chroma, with the profile that allows that depth for its chroma format: the slices stay
// valid, only the sample range and the QP range grow.
inline std::vector<uint8_t> RewriteSpsBitDepth(const std::vector<uint8_t>& unit, int depth)
{
    Reader r(Unescape(unit));
    const uint32_t profile = r.Bits(8);
    EXPECT_GE(profile, 100u) << "only High profiles carry the depth";
    r.Bits(8); // constraint flags
    const uint32_t level = r.Bits(8);
    const uint32_t id = r.Ue();
    const uint32_t chromaFormat = r.Ue();
    const uint32_t separatePlanes = chromaFormat == 3 ? r.Bit() : 0;
    r.Ue(); // bit_depth_luma_minus8
    r.Ue(); // bit_depth_chroma_minus8
    const int newProfile = depth <= 10 && chromaFormat <= 1 ? 110 : depth <= 10 && chromaFormat == 2 ? 122 : 244;
    BitWriter w;
    w.Bits(static_cast<uint32_t>(newProfile), 8);
    w.Bits(0, 8);
    w.Bits(level, 8);
    w.Ue(id);
    w.Ue(chromaFormat);
    if (chromaFormat == 3)
        w.Bit(separatePlanes);
    w.Ue(static_cast<uint32_t>(depth - 8));
    w.Ue(static_cast<uint32_t>(depth - 8));
    r.CopyTo(w, r.BitsBeforeTrailing() - r.Position());
    w.Trailing();
    return NalUnit(3, 7, w.Data());
}

// The sequence parameter set without the VUI's bitstream restriction, so without
// max_num_reorder_frames and max_dec_frame_buffering: a decoder then waits for a full picture
// buffer before it gives a picture out. The stream's other VUI fields stay.
inline std::vector<uint8_t> RewriteSpsWithoutReorderHint(const std::vector<uint8_t>& unit)
{
    Reader r(Unescape(unit));
    BitWriter w;
    const auto ue = [&] {
        const uint32_t v = r.Ue();
        w.Ue(v);
        return v;
    };
    const auto bits = [&](int n) {
        const uint32_t v = r.Bits(n);
        w.Bits(v, n);
        return v;
    };
    const uint32_t profile = bits(8);
    bits(16); // constraint flags, level
    ue();     // seq_parameter_set_id
    if (profile >= 100) {
        if (ue() == 3) // chroma_format_idc
            bits(1);
        ue(); // bit depths
        ue();
        bits(1);
        EXPECT_EQ(bits(1), 0u) << "x264 writes no sequence matrices";
    }
    ue(); // log2_max_frame_num_minus4
    const uint32_t pocType = ue();
    EXPECT_NE(pocType, 1u) << "x264 counts pictures with order count type 0 or 2";
    if (pocType == 0)
        ue();
    ue(); // max_num_ref_frames
    bits(1);
    ue(); // size
    ue();
    if (!bits(1)) // frame_mbs_only_flag
        bits(1);
    bits(1); // direct_8x8_inference_flag
    if (bits(1)) // frame_cropping_flag
        for (int k = 0; k < 4; ++k)
            ue();
    const bool vui = bits(1) != 0;
    EXPECT_TRUE(vui) << "x264 writes a VUI";
    if (vui) {
        if (bits(1) && bits(8) == 255) // aspect_ratio_info_present_flag, aspect_ratio_idc
            bits(32);
        if (bits(1)) // overscan_info_present_flag
            bits(1);
        if (bits(1)) { // video_signal_type_present_flag
            bits(4);     // video_format, video_full_range_flag
            if (bits(1)) // colour_description_present_flag
                bits(24);
        }
        if (bits(1)) { // chroma_loc_info_present_flag
            ue();
            ue();
        }
        if (bits(1)) { // timing_info_present_flag
            bits(32);
            bits(32);
            bits(1);
        }
        const auto hrd = [&] {
            const uint32_t count = ue() + 1;
            bits(8);
            for (uint32_t k = 0; k < count; ++k) {
                ue();
                ue();
                bits(1);
            }
            bits(20);
        };
        const bool nalHrd = bits(1) != 0;
        if (nalHrd)
            hrd();
        const bool vclHrd = bits(1) != 0;
        if (vclHrd)
            hrd();
        if (nalHrd || vclHrd)
            bits(1); // low_delay_hrd_flag
        bits(1);     // pic_struct_present_flag
        EXPECT_EQ(r.Bit(), 1u) << "the stream carries the hint";
        w.Bit(0); // bitstream_restriction_flag
    }
    w.Trailing();
    return NalUnit(unit[0] >> 5, 7, w.Data());
}

// The stream with every sequence parameter set without the reorder hint.
inline std::vector<uint8_t> WithoutReorderHint(const std::vector<uint8_t>& stream)
{
    return RewriteUnits(stream, [](const std::vector<uint8_t>& unit, const ParameterSets&) {
        return (unit[0] & 31) == 7 ? RewriteSpsWithoutReorderHint(unit) : std::vector<uint8_t>{};
    });
}

// The picture parameter set with two slice groups: a foreground box over every map unit, so the
// slices and their macroblocks stay as they were while the picture takes the slice-group paths.
inline std::vector<uint8_t> RewritePpsTwoGroups(const std::vector<uint8_t>& unit, const ParameterSets& p)
{
    Reader r(Unescape(unit));
    BitWriter w;
    w.Ue(r.Ue()); // pic_parameter_set_id
    w.Ue(r.Ue()); // seq_parameter_set_id
    r.CopyTo(w, 2); // entropy_coding_mode_flag, bottom_field_pic_order_in_frame_present_flag
    EXPECT_EQ(r.Ue(), 0u);
    w.Ue(1); // two slice groups
    w.Ue(2); // foreground boxes with the left-over group
    w.Ue(0);
    w.Ue(static_cast<uint32_t>(p.widthMbs * p.heightMapUnits - 1));
    r.CopyTo(w, r.BitsBeforeTrailing() - r.Position());
    w.Trailing();
    return NalUnit(3, 8, w.Data());
}

// The stream with its picture parameter sets of two slice groups.
inline std::vector<uint8_t> WithTwoSliceGroups(const std::vector<uint8_t>& stream)
{
    return RewriteUnits(stream, [](const std::vector<uint8_t>& unit, const ParameterSets& p) {
        return (unit[0] & 31) == 8 ? RewritePpsTwoGroups(unit, p) : std::vector<uint8_t>{};
    });
}

} // namespace h264_test

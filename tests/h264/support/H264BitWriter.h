#pragma once
// Test-support writer of H.264 bitstreams: bits, Exp-Golomb codes and trailing bits into an
// RBSP, NAL units with emulation prevention and start codes, and small parameter sets and
// slice headers for hand-built streams of what no encoder here makes.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace h264_test {

class BitWriter {
public:
    void Bits(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            Bit((value >> i) & 1u);
    }
    void Bit(uint32_t b)
    {
        current = static_cast<uint8_t>((current << 1) | (b & 1u));
        if (++filled == 8) {
            bytes.push_back(current);
            current = 0;
            filled = 0;
        }
    }
    void Ue(uint32_t v)
    {
        const uint64_t code = static_cast<uint64_t>(v) + 1;
        int len = 0;
        while ((code >> len) > 1)
            ++len;
        Bits(0, len);
        for (int i = len; i >= 0; --i)
            Bit(static_cast<uint32_t>((code >> i) & 1u));
    }
    void Se(int32_t v) { Ue(v > 0 ? static_cast<uint32_t>(2 * v - 1) : static_cast<uint32_t>(-2 * v)); }
    bool Aligned() const { return filled == 0; }
    void AlignZero()
    {
        while (filled)
            Bit(0);
    }
    // rbsp_trailing_bits()
    void Trailing()
    {
        Bit(1);
        AlignZero();
    }
    const std::vector<uint8_t>& Data() const { return bytes; }

private:
    std::vector<uint8_t> bytes;
    uint8_t current = 0;
    int filled = 0;
};

// CAVLC coeff_token of a block without coefficients for the context nC.
inline void WriteEmptyCoeffToken(BitWriter& w, int nC)
{
    if (nC < 2)
        w.Bits(1, 1);
    else if (nC < 4)
        w.Bits(3, 2);
    else if (nC < 8)
        w.Bits(15, 4);
    else
        w.Bits(3, 6);
}

// A NAL unit with a four-byte start code and emulation prevention over the RBSP.
inline std::vector<uint8_t> NalUnit(int refIdc, int type, const std::vector<uint8_t>& rbsp)
{
    std::vector<uint8_t> out = {0, 0, 0, 1, static_cast<uint8_t>((refIdc << 5) | type)};
    int zeros = 0;
    for (uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

struct SpsOptions {
    int profile = 66;
    // Written for profiles 100 and above: bit depth of luma and chroma, chroma format and, for
    // 4:4:4, separately coded colour planes.
    int bitDepth = 8;
    int chromaFormat = 1;
    bool separateColourPlanes = false;
    // The sequence's scaling lists in coded (scan) order, all present: 8 lists (4:4:4: 12), the
    // six 4x4 lists first. None: no seq_scaling_matrix_present_flag.
    std::vector<std::vector<int>> scalingLists;
    int level = 30;
    int widthMbs = 2;
    int heightMbs = 2;
    int log2MaxFrameNum = 4;
    int pocType = 2;
    int log2MaxPocLsb = 4; // pic_order_cnt_type 0
    int numRefFrames = 1;
    bool gapsInFrameNumAllowed = false;
    int cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    bool frameMbsOnly = true; // false: heightMbs counts map units (field macroblock rows)
    bool mbaff = false;       // with frameMbsOnly false: frame pictures are MBAFF frames
    bool direct8x8Inference = true; // false only with frameMbsOnly
    // VUI with only the bitstream restrictions, when maxDecFrameBuffering >= 0.
    int maxNumReorderFrames = 0;
    int maxDecFrameBuffering = -1;
    // pic_order_cnt_type 1: the expected counts of a cycle of reference frames.
    int offsetForNonRefPic = 0;
    int offsetForTopToBottomField = 0;
    std::vector<int> offsetsForRefFrame;
};

inline std::vector<uint8_t> Sps(const SpsOptions& o)
{
    BitWriter w;
    w.Bits(o.profile, 8);
    w.Bits(0, 8); // constraint flags and reserved bits
    w.Bits(o.level, 8);
    w.Ue(0); // seq_parameter_set_id
    if (o.profile >= 100) {
        w.Ue(o.chromaFormat);
        if (o.chromaFormat == 3)
            w.Bit(o.separateColourPlanes ? 1 : 0);
        w.Ue(o.bitDepth - 8);
        w.Ue(o.bitDepth - 8);
        w.Bit(0); // qpprime_y_zero_transform_bypass_flag
        w.Bit(o.scalingLists.empty() ? 0 : 1); // seq_scaling_matrix_present_flag
        for (const std::vector<int>& list : o.scalingLists) {
            w.Bit(1); // seq_scaling_list_present_flag
            int last = 8;
            for (int v : list) {
                w.Se((v - last + 384) % 256 - 128); // delta_scale
                last = v;
            }
        }
    }
    w.Ue(o.log2MaxFrameNum - 4);
    w.Ue(o.pocType);
    if (o.pocType == 0)
        w.Ue(o.log2MaxPocLsb - 4);
    if (o.pocType == 1) {
        w.Bit(0); // delta_pic_order_always_zero_flag
        w.Se(o.offsetForNonRefPic);
        w.Se(o.offsetForTopToBottomField);
        w.Ue(static_cast<uint32_t>(o.offsetsForRefFrame.size()));
        for (int v : o.offsetsForRefFrame)
            w.Se(v);
    }
    w.Ue(o.numRefFrames);
    w.Bit(o.gapsInFrameNumAllowed ? 1 : 0);
    w.Ue(o.widthMbs - 1);
    w.Ue(o.heightMbs - 1);
    w.Bit(o.frameMbsOnly ? 1 : 0); // frame_mbs_only_flag
    if (!o.frameMbsOnly)
        w.Bit(o.mbaff ? 1 : 0); // mb_adaptive_frame_field_flag
    w.Bit(o.direct8x8Inference ? 1 : 0); // direct_8x8_inference_flag
    const bool crop = o.cropLeft || o.cropRight || o.cropTop || o.cropBottom;
    w.Bit(crop ? 1 : 0);
    if (crop) {
        w.Ue(o.cropLeft);
        w.Ue(o.cropRight);
        w.Ue(o.cropTop);
        w.Ue(o.cropBottom);
    }
    const bool vui = o.maxDecFrameBuffering >= 0;
    w.Bit(vui ? 1 : 0); // vui_parameters_present_flag
    if (vui) {
        w.Bits(0, 5); // aspect ratio, overscan, video signal, chroma location, timing
        w.Bit(0);     // nal_hrd_parameters_present_flag
        w.Bit(0);     // vcl_hrd_parameters_present_flag
        w.Bit(0);     // pic_struct_present_flag
        w.Bit(1);     // bitstream_restriction_flag
        w.Bit(1);     // motion_vectors_over_pic_boundaries_flag
        w.Ue(0);      // max_bytes_per_pic_denom
        w.Ue(0);      // max_bits_per_mb_denom
        w.Ue(16);     // log2_max_mv_length_horizontal
        w.Ue(16);     // log2_max_mv_length_vertical
        w.Ue(o.maxNumReorderFrames);
        w.Ue(o.maxDecFrameBuffering);
    }
    w.Trailing();
    return NalUnit(3, 7, w.Data());
}

struct PpsOptions {
    int initQp = 26;
    int chromaQpOffset = 0;
    bool deblockingControl = true;
    bool constrainedIntra = false;
    int numRefIdxL0Default = 1, numRefIdxL1Default = 1;
    bool weightedPred = false;
    int weightedBipredIdc = 0;
    bool cabac = false;
    bool transform8x8 = false; // transform_8x8_mode_flag (High profile extension of the set)
    // Slice groups: map type 0..6 and its fields (run lengths; top_left / bottom_right pairs;
    // change direction and rate; explicit group of every map unit).
    int sliceGroups = 1;
    int mapType = 0;
    std::vector<int> runLengths;
    std::vector<std::pair<int, int>> rectangles;
    bool changeDirection = false;
    int changeRate = 1;
    std::vector<int> groupIds;
};

inline std::vector<uint8_t> Pps(const PpsOptions& o)
{
    BitWriter w;
    w.Ue(0); // pic_parameter_set_id
    w.Ue(0); // seq_parameter_set_id
    w.Bit(o.cabac ? 1 : 0); // entropy_coding_mode_flag
    w.Bit(0); // bottom_field_pic_order_in_frame_present_flag
    w.Ue(o.sliceGroups - 1);
    if (o.sliceGroups > 1) {
        w.Ue(o.mapType);
        if (o.mapType == 0)
            for (int run : o.runLengths)
                w.Ue(run - 1);
        if (o.mapType == 2)
            for (const auto& [topLeft, bottomRight] : o.rectangles) {
                w.Ue(topLeft);
                w.Ue(bottomRight);
            }
        if (o.mapType >= 3 && o.mapType <= 5) {
            w.Bit(o.changeDirection ? 1 : 0);
            w.Ue(o.changeRate - 1);
        }
        if (o.mapType == 6) {
            w.Ue(static_cast<uint32_t>(o.groupIds.size()) - 1);
            int bits = 0;
            while ((1 << bits) < o.sliceGroups)
                ++bits;
            for (int id : o.groupIds)
                w.Bits(id, bits);
        }
    }
    w.Ue(o.numRefIdxL0Default - 1);
    w.Ue(o.numRefIdxL1Default - 1);
    w.Bit(o.weightedPred ? 1 : 0);
    w.Bits(o.weightedBipredIdc, 2);
    w.Se(o.initQp - 26);
    w.Se(0); // pic_init_qs_minus26
    w.Se(o.chromaQpOffset);
    w.Bit(o.deblockingControl ? 1 : 0);
    w.Bit(o.constrainedIntra ? 1 : 0);
    w.Bit(0); // redundant_pic_cnt_present_flag
    if (o.transform8x8) {
        w.Bit(1);             // transform_8x8_mode_flag
        w.Bit(0);             // pic_scaling_matrix_present_flag
        w.Se(o.chromaQpOffset); // second_chroma_qp_index_offset
    }
    w.Trailing();
    return NalUnit(3, 8, w.Data());
}

// Explicit weights of one reference (absent flags leave the default weights).
struct WeightEntry {
    bool luma = false;
    int lumaWeight = 0, lumaOffset = 0;
    bool chroma = false;
    int cbWeight = 0, cbOffset = 0, crWeight = 0, crOffset = 0;
};

// The header of an I, P or B slice (pic_order_cnt_type 2, 0 or 1, frame_num bits as in the SPS); the
// caller writes the slice data after it. Non-IDR pictures use the sliding window unless given
// memory management operations.
struct SliceOptions {
    int firstMb = 0;
    int colourPlane = -1; // >= 0: colour_plane_id of separately coded colour planes
    int frameNum = 0;
    int log2MaxFrameNum = 4;
    bool idr = true;
    int nalRefIdc = 3;
    int pocType = 2;
    int pocLsb = 0; // pic_order_cnt_lsb when pocType is 0
    int log2MaxPocLsb = 4;
    int deltaPicOrderCnt0 = 0; // when pocType is 1
    bool frameMbsOnly = true;
    int fieldPic = 0, bottomField = 0;
    int sliceType = 7; // 7 I, 5 P, 6 B (all slices of the picture)
    bool directSpatial = true; // B slices
    // num_ref_idx_active_override: the active counts of list 0 and list 1 when numRefL0 > 0.
    int numRefL0 = 0, numRefL1 = 0;
    // P and B slices: ref_pic_list_modification of list 0 (and list 1) as (modification_of_pic_nums_idc, value).
    std::vector<std::pair<uint32_t, uint32_t>> modificationL0, modificationL1;
    // Explicit weights (pred_weight_table) when the picture parameter set asks for them.
    bool weightTable = false;
    bool chromaWeights = true; // false where ChromaArrayType is 0 (monochrome, separate colour planes)
    int lumaLog2Denom = 0, chromaLog2Denom = 0;
    std::vector<WeightEntry> weightsL0, weightsL1;
    // Memory management operations of a non-IDR reference picture: (operation, first, second).
    std::vector<std::array<uint32_t, 3>> mmco;
    int idrPicId = 0;
    int cabacInitIdc = -1; // >= 0: written in P and B slices (CABAC)
    int qpDelta = 0;
    int disableDeblocking = 0;
    int alphaDiv2 = 0, betaDiv2 = 0;
    bool deblockingControl = true;
    // slice_group_change_cycle in this many bits (map types 3 to 5), when cycleBits > 0.
    int sliceGroupChangeCycle = 0;
    int cycleBits = 0;
};

inline void IntraSliceHeader(BitWriter& w, const SliceOptions& o)
{
    w.Ue(o.firstMb);
    w.Ue(o.sliceType);
    w.Ue(0); // pic_parameter_set_id
    if (o.colourPlane >= 0)
        w.Bits(static_cast<uint32_t>(o.colourPlane), 2);
    w.Bits(o.frameNum, o.log2MaxFrameNum);
    if (!o.frameMbsOnly) {
        w.Bit(o.fieldPic);
        if (o.fieldPic)
            w.Bit(o.bottomField);
    }
    if (o.idr)
        w.Ue(o.idrPicId);
    if (o.pocType == 0)
        w.Bits(o.pocLsb, o.log2MaxPocLsb);
    if (o.pocType == 1)
        w.Se(o.deltaPicOrderCnt0);
    const bool p = o.sliceType % 5 == 0;
    const bool b = o.sliceType % 5 == 1;
    if (b)
        w.Bit(o.directSpatial ? 1 : 0);
    if (p || b) {
        w.Bit(o.numRefL0 > 0 ? 1 : 0); // num_ref_idx_active_override_flag
        if (o.numRefL0 > 0) {
            w.Ue(o.numRefL0 - 1);
            if (b)
                w.Ue(o.numRefL1 - 1);
        }
        auto modification = [&w](const std::vector<std::pair<uint32_t, uint32_t>>& m) {
            w.Bit(m.empty() ? 0 : 1);
            for (const auto& [idc, value] : m) {
                w.Ue(idc);
                w.Ue(value);
            }
            if (!m.empty())
                w.Ue(3);
        };
        modification(o.modificationL0);
        if (b)
            modification(o.modificationL1);
    }
    if (o.weightTable && (p || b)) {
        w.Ue(o.lumaLog2Denom);
        if (o.chromaWeights)
            w.Ue(o.chromaLog2Denom);
        for (int list = 0; list < (b ? 2 : 1); ++list) {
            const std::vector<WeightEntry>& entries = list ? o.weightsL1 : o.weightsL0;
            const int count = list ? o.numRefL1 : o.numRefL0;
            for (int i = 0; i < count; ++i) {
                const WeightEntry e = i < static_cast<int>(entries.size()) ? entries[i] : WeightEntry{};
                w.Bit(e.luma ? 1 : 0);
                if (e.luma) {
                    w.Se(e.lumaWeight);
                    w.Se(e.lumaOffset);
                }
                if (!o.chromaWeights)
                    continue;
                w.Bit(e.chroma ? 1 : 0);
                if (e.chroma) {
                    w.Se(e.cbWeight);
                    w.Se(e.cbOffset);
                    w.Se(e.crWeight);
                    w.Se(e.crOffset);
                }
            }
        }
    }
    if (o.nalRefIdc) {
        if (o.idr) {
            w.Bit(0); // no_output_of_prior_pics_flag
            w.Bit(0); // long_term_reference_flag
        } else {
            w.Bit(o.mmco.empty() ? 0 : 1); // adaptive_ref_pic_marking_mode_flag
            for (const auto& op : o.mmco) {
                w.Ue(op[0]);
                if (op[0] != 5)
                    w.Ue(op[1]);
                if (op[0] == 3)
                    w.Ue(op[2]);
            }
            if (!o.mmco.empty())
                w.Ue(0);
        }
    }
    if (o.cabacInitIdc >= 0 && (p || b))
        w.Ue(o.cabacInitIdc);
    w.Se(o.qpDelta);
    if (o.deblockingControl) {
        w.Ue(o.disableDeblocking);
        if (o.disableDeblocking != 1) {
            w.Se(o.alphaDiv2);
            w.Se(o.betaDiv2);
        }
    }
    if (o.cycleBits > 0)
        w.Bits(o.sliceGroupChangeCycle, o.cycleBits);
}

// The slice NAL unit around a header and data written by the caller.
inline std::vector<uint8_t> SliceNal(const SliceOptions& o, const BitWriter& w)
{
    return NalUnit(o.nalRefIdc, o.idr ? 5 : 1, w.Data());
}

} // namespace h264_test

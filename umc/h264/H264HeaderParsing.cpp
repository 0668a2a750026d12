// Sequence and picture parameter sets, the sequence parameter set extension and the slice
// header, read from the RBSP that follows the NAL header byte.
#include <algorithm>
#include <cstring>

#include "umc/h264/H264Bitstream.h"
#include "umc/h264/H264Headers.h"

namespace UMC {

namespace {

// Turns parameter sets and slice headers into their structures, one syntax element after another;
// each read moves the bit position, so the order of reads is the syntax itself. Values that later
// size arrays, index tables or drive loops are checked as they are read, and most failures return
// UMC_ERR_INVALID_STREAM. Picture parameter sets and slice headers come in parts, because the
// later parts need the parameter sets that the first part names by id. Scaling lists pass from the
// sequence set, or its fall-backs, into the picture set, where they are multiplied into
// level-scale tables.
constexpr uint8_t kZigzag4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
// Maps a scan position to a raster position, row * 8 + column, for the 64 entries of an 8x8 block.
constexpr uint8_t kZigzag8x8[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Default lists in raster order.
constexpr uint8_t kDefault4x4Intra[16] = {6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42};
// Indexed by scan position, like its intra partner; the DefaultLists constructor moves the entries
// to raster positions.
constexpr uint8_t kDefault4x4Inter[16] = {10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27, 30, 30, 34};
constexpr uint8_t kDefault8x8IntraZigzag[64] = {
    6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23, 23, 23, 23, 23, 23, 25,
    25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31,
    31, 31, 31, 31, 31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42};
constexpr uint8_t kDefault8x8InterZigzag[64] = {
    9,  13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21, 21, 21, 21, 21, 21, 22,
    22, 22, 22, 22, 22, 22, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27,
    27, 27, 27, 27, 27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35};

// The default lists as listed above are in zig-zag order for 4x4 too; convert once.
struct DefaultLists {
    // All four lists are kept in raster order, the order ReadScalingList stores in, so a default
    // can be copied into a parameter set with a plain memcpy.
    uint8_t intra4x4[16], inter4x4[16], intra8x8[64], inter8x8[64];
    DefaultLists()
    {
        for (int i = 0; i < 16; ++i) {
            intra4x4[kZigzag4x4[i]] = kDefault4x4Intra[i];
            inter4x4[kZigzag4x4[i]] = kDefault4x4Inter[i];
        }
        for (int i = 0; i < 64; ++i) {
            intra8x8[kZigzag8x8[i]] = kDefault8x8IntraZigzag[i];
            inter8x8[kZigzag8x8[i]] = kDefault8x8InterZigzag[i];
        }
    }
};
const DefaultLists& Defaults()
{
    // Built on the first call and then shared. Initialisation of a function-local static is
    // thread-safe in C++11 and later.
    static const DefaultLists lists;
    return lists;
}

// One row for each value of qP modulo 6, one column for each class that NormClass4x4 returns.
constexpr int kNormAdjust4x4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                                      {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
// Same layout for 8x8 blocks, with the six classes of NormClass8x8 as columns.
constexpr int kNormAdjust8x8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26},
                                      {26, 23, 42, 24, 33, 31}, {28, 25, 45, 26, 35, 33},
                                      {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};

// Class 0 is an even row and column, class 1 an odd row and column, class 2 one of each. Raster
// position 5 is row 1, column 1, so class 1; position 1 is row 0, column 1, so class 2.
int NormClass4x4(int i, int j)
{
    if ((i & 1) == 0 && (j & 1) == 0)
        return 0;
    if ((i & 1) == 1 && (j & 1) == 1)
        return 1;
    return 2;
}

// The classes do not overlap, so the order of the tests does not matter. What remains for class 5
// is one odd index with the other 2 modulo 4, such as row 1, column 2.
int NormClass8x8(int i, int j)
{
    if ((i & 3) == 0 && (j & 3) == 0)
        return 0;
    if ((i & 1) == 1 && (j & 1) == 1)
        return 1;
    if ((i & 3) == 2 && (j & 3) == 2)
        return 2;
    if (((i & 3) == 0 && (j & 1) == 1) || ((i & 1) == 1 && (j & 3) == 0))
        return 3;
    if (((i & 3) == 0 && (j & 3) == 2) || ((i & 3) == 2 && (j & 3) == 0))
        return 4;
    return 5;
}

// Needs the picture set's lists to be final and in raster order. A flat entry of 16 at position 0
// with qp 0 gives 16 * 10 = 160. The largest products, 255 * 29 for 4x4 and 255 * 58 = 14790 for
// 8x8, fit int16_t.
void ComputeLevelScales(H264PicParamSet& pps)
{
    for (int list = 0; list < 6; ++list)
        for (int qp = 0; qp < 6; ++qp)
            for (int pos = 0; pos < 16; ++pos)
                pps.LevelScale4x4[list][qp][pos] = static_cast<int16_t>(
                    pps.ScalingLists4x4[list][pos] * kNormAdjust4x4[qp][NormClass4x4(pos >> 2, pos & 3)]);
    for (int list = 0; list < 6; ++list)
        for (int qp = 0; qp < 6; ++qp)
            for (int pos = 0; pos < 64; ++pos)
                pps.LevelScale8x8[list][qp][pos] = static_cast<int16_t>(
                    pps.ScalingLists8x8[list][pos] * kNormAdjust8x8[qp][NormClass8x8(pos >> 3, pos & 7)]);
}

// 9 is level 1b; 52 and 60 to 62 (levels 6 to 6.2) came to the standard later, and encoders
// write them (x264 writes 6.2 for 16 references at 1080i).
bool LevelAccepted(int level)
{
    switch (level) {
    case 9: case 10: case 11: case 12: case 13: case 20: case 21: case 22: case 30: case 31: case 32:
    case 40: case 41: case 42: case 50: case 51: case 52:
    case 60: case 61: case 62:
        return true;
    default:
        return false;
    }
}

constexpr int kWithdrawnHigh444Profile = 144;

// Profile 144 is not in the list, so the caller tests for it first to report it as unsupported
// rather than invalid.
bool ProfileAccepted(int profile)
{
    switch (profile) {
    case 66: case 77: case 88: case 100: case 110: case 122: case 166: case 188: case 244:
        return true;
    default:
        return false;
    }
}

// For an accepted profile outside these four the stream carries no chroma format, bit depth or
// scaling matrix, and the values preset in GetSequenceParamSet stand.
bool HasChromaFormatFields(int profile)
{
    return profile == 100 || profile == 110 || profile == 122 || profile == 244;
}

// Largest picture the decoder takes on, in macroblocks (a level 6.2 frame is 139264).
constexpr uint32_t kMaxPictureMbs = 139264;
// Applied to the width and to the height in map units, this keeps the later product far from
// overflow: at most 1024 * 2048 before the area test.
constexpr uint32_t kMaxPictureSideMbs = 1024;

} // namespace

// Reads n differences in scan order and stores the list in raster order. The two list lengths are
// 16 and 64, and the length chooses the scan. defaultList must already be in raster order and hold
// n entries.
void H264Bitstream::ReadScalingList(uint8_t* list, int n, const uint8_t* defaultList, uint8_t& kind)
{
    const uint8_t* zigzag = n == 16 ? kZigzag4x4 : kZigzag8x8;
    int lastScale = 8, nextScale = 8;
    bool useDefault = false;
    for (int j = 0; j < n; ++j) {
        if (nextScale != 0) {
            const int32_t delta = GetSE(-128, 127);
            // Adding 256 before the remainder keeps the result in 0..255: from 8, a difference of
            // -12 gives 252.
            nextScale = (lastScale + delta + 256) % 256;
            // A zero at the first entry, a difference of -8 from the starting 8, asks for the
            // default list. No further difference is read after a zero, so the flag keeps its
            // value to the end of the loop.
            useDefault = (j == 0 && nextScale == 0);
        }
        // After a zero the last value fills the rest of the list without reading bits. Differences
        // 8 and -16 give 16 and then 0, so all entries become 16. A stored entry is therefore
        // never zero.
        list[zigzag[j]] = static_cast<uint8_t>(nextScale == 0 ? lastScale : nextScale);
        lastScale = list[zigzag[j]];
    }
    // The loop has filled the list with 8 by now, and the default overwrites it.
    if (useDefault) {
        std::memcpy(list, defaultList, n);
        kind = SCLDEFAULT;
    } else {
        kind = SCLREDEFINED;
    }
}

// Fills the sequence set's one HRD record. GetVUIParam calls this for the NAL and the VCL
// parameters in turn, so when both are present the VCL values are the ones that remain.
Status H264Bitstream::GetHRDParam(H264SeqParamSet& sps)
{
    HrdFields& hrd = sps.hrd;
    const uint32_t cpbCnt = GetVLCElementU() + 1;
    // The records hold 32 entries, as the syntax allows.
    if (cpbCnt > 32)
        return UMC_ERR_INVALID_STREAM;
    hrd.cpb_cnt = static_cast<uint8_t>(cpbCnt);
    hrd.bit_rate_scale = static_cast<uint8_t>(GetBits(4));
    hrd.cpb_size_scale = static_cast<uint8_t>(GetBits(4));
    for (uint32_t i = 0; i < cpbCnt; ++i) {
        // The stream codes these values minus one. The records hold the values with the one added
        // back, still unscaled by bit_rate_scale and cpb_size_scale.
        hrd.bit_rate_value[i] = GetVLCElementU() + 1;
        hrd.cpb_size_value[i] = GetVLCElementU() + 1;
        hrd.cbr_flag[i] = static_cast<uint8_t>(Get1Bit());
    }
    // Three 5-bit lengths are coded minus one and so span 1..32 bits; time_offset_length is coded
    // directly and may be 0.
    hrd.initial_cpb_removal_delay_length = static_cast<uint8_t>(GetBits(5) + 1);
    hrd.cpb_removal_delay_length = static_cast<uint8_t>(GetBits(5) + 1);
    hrd.dpb_output_delay_length = static_cast<uint8_t>(GetBits(5) + 1);
    hrd.time_offset_length = static_cast<uint8_t>(GetBits(5));
    return UMC_OK;
}

// Each group of fields is in the stream only if its flag is set. Fields of an absent group keep
// what the reset in GetSequenceParamSet gave them.
Status H264Bitstream::GetVUIParam(H264SeqParamSet& sps)
{
    VuiFields& v = sps.vui;
    v.aspect_ratio_info_present_flag = static_cast<uint8_t>(Get1Bit());
    if (v.aspect_ratio_info_present_flag) {
        v.aspect_ratio_idc = static_cast<uint8_t>(GetBits(8));
        // 255 is the extended aspect ratio, the one value followed by an explicit width and
        // height.
        if (v.aspect_ratio_idc == 255) {
            v.sar_width = static_cast<uint16_t>(GetBits(16));
            v.sar_height = static_cast<uint16_t>(GetBits(16));
        }
    }
    v.overscan_info_present_flag = static_cast<uint8_t>(Get1Bit());
    if (v.overscan_info_present_flag)
        v.overscan_appropriate_flag = static_cast<uint8_t>(Get1Bit());
    v.video_signal_type_present_flag = static_cast<uint8_t>(Get1Bit());
    if (v.video_signal_type_present_flag) {
        v.video_format = static_cast<uint8_t>(GetBits(3));
        v.video_full_range_flag = static_cast<uint8_t>(Get1Bit());
        v.colour_description_present_flag = static_cast<uint8_t>(Get1Bit());
        if (v.colour_description_present_flag) {
            v.colour_primaries = static_cast<uint8_t>(GetBits(8));
            v.transfer_characteristics = static_cast<uint8_t>(GetBits(8));
            v.matrix_coefficients = static_cast<uint8_t>(GetBits(8));
        }
    }
    v.chroma_loc_info_present_flag = static_cast<uint8_t>(Get1Bit());
    if (v.chroma_loc_info_present_flag) {
        v.chroma_sample_loc_type_top_field = static_cast<uint8_t>(GetVLCElementU());
        v.chroma_sample_loc_type_bottom_field = static_cast<uint8_t>(GetVLCElementU());
    }
    v.timing_info_present_flag = static_cast<uint8_t>(Get1Bit());
    if (v.timing_info_present_flag) {
        v.num_units_in_tick = GetBits(32);
        v.time_scale = GetBits(32);
        v.fixed_frame_rate_flag = static_cast<uint8_t>(Get1Bit());
    }
    v.nal_hrd_parameters_present_flag = static_cast<uint8_t>(Get1Bit());
    // The flag is tested first because GetHRDParam consumes bits, and without the flag those bits
    // belong to the next element.
    if (v.nal_hrd_parameters_present_flag && GetHRDParam(sps) != UMC_OK)
        return UMC_ERR_INVALID_STREAM;
    v.vcl_hrd_parameters_present_flag = static_cast<uint8_t>(Get1Bit());
    if (v.vcl_hrd_parameters_present_flag && GetHRDParam(sps) != UMC_OK)
        return UMC_ERR_INVALID_STREAM;
    // One flag serves both HRD sets and is present when at least one of them is.
    if (v.nal_hrd_parameters_present_flag || v.vcl_hrd_parameters_present_flag)
        v.low_delay_hrd_flag = static_cast<uint8_t>(Get1Bit());
    v.pic_struct_present_flag = static_cast<uint8_t>(Get1Bit());
    v.bitstream_restriction_flag = static_cast<uint8_t>(Get1Bit());
    if (v.bitstream_restriction_flag) {
        v.motion_vectors_over_pic_boundaries_flag = static_cast<uint8_t>(Get1Bit());
        v.max_bytes_per_pic_denom = static_cast<uint8_t>(GetVLCElementU());
        v.max_bits_per_mb_denom = static_cast<uint8_t>(GetVLCElementU());
        v.log2_max_mv_length_horizontal = static_cast<uint8_t>(GetVLCElementU());
        v.log2_max_mv_length_vertical = static_cast<uint8_t>(GetVLCElementU());
        v.num_reorder_frames = static_cast<uint8_t>(GetVLCElementU());
        v.max_dec_frame_buffering = static_cast<uint8_t>(GetVLCElementU());
    }
    return UMC_OK;
}

Status H264Bitstream::GetSequenceParamSet(H264SeqParamSet& sps)
{
    // The reset keeps values of an earlier set out of this one: many fields below are written only
    // when the stream carries them.
    sps = H264SeqParamSet();
    sps.profile_idc = static_cast<uint8_t>(GetBits(8));
    // The withdrawn High 4:4:4 profile had a syntax of its own: not read as today's 4:4:4.
    if (sps.profile_idc == kWithdrawnHigh444Profile)
        return UMC_ERR_UNSUPPORTED;
    if (!ProfileAccepted(sps.profile_idc))
        return UMC_ERR_INVALID_STREAM;
    sps.constraint_set0_flag = static_cast<uint8_t>(Get1Bit());
    sps.constraint_set1_flag = static_cast<uint8_t>(Get1Bit());
    sps.constraint_set2_flag = static_cast<uint8_t>(Get1Bit());
    sps.constraint_set3_flag = static_cast<uint8_t>(Get1Bit());
    // The remaining constraint flags and reserved bits are read to move past them, and their
    // values are dropped.
    GetBits(4);
    sps.level_idc = static_cast<uint8_t>(GetBits(8));
    if (!LevelAccepted(sps.level_idc))
        return UMC_ERR_INVALID_STREAM;
    const uint32_t id = GetVLCElementU();
    if (id > 31)
        return UMC_ERR_INVALID_STREAM;
    sps.seq_parameter_set_id = static_cast<uint8_t>(id);

    // These are the values the standard infers when the profile carries no such fields: 4:2:0, 8
    // bits and flat lists. They must be set before the profile branch, which overwrites them.
    sps.chroma_format_idc = 1;
    sps.bit_depth_luma = sps.bit_depth_chroma = 8;
    // An entry of 16 is the neutral scale, the same weight for each coefficient position.
    for (int i = 0; i < 6; ++i)
        std::memset(sps.ScalingLists4x4[i], 16, 16);
    for (int i = 0; i < 6; ++i)
        std::memset(sps.ScalingLists8x8[i], 16, 64);
    if (HasChromaFormatFields(sps.profile_idc)) {
        const uint32_t chroma = GetVLCElementU();
        if (chroma > 3)
            return UMC_ERR_INVALID_STREAM;
        sps.chroma_format_idc = static_cast<uint8_t>(chroma);
        // Only 4:4:4 can code its three colour planes separately, so the bit exists only there.
        if (chroma == 3)
            sps.separate_colour_plane_flag = static_cast<uint8_t>(Get1Bit());
        const uint32_t lumaDepth = GetVLCElementU() + 8;
        const uint32_t chromaDepth = GetVLCElementU() + 8;
        // The level-scale tables reach qP 87, the range of 14-bit samples.
        if (lumaDepth > 14 || chromaDepth > 14)
            return UMC_ERR_INVALID_STREAM;
        sps.bit_depth_luma = static_cast<uint8_t>(lumaDepth);
        sps.bit_depth_chroma = static_cast<uint8_t>(chromaDepth);
        sps.qpprime_y_zero_transform_bypass_flag = static_cast<uint8_t>(Get1Bit());
        sps.seq_scaling_matrix_present_flag = static_cast<uint8_t>(Get1Bit());
        if (sps.seq_scaling_matrix_present_flag) {
            const DefaultLists& d = Defaults();
            // 4:4:4 adds the 8x8 lists of Cb and Cr (intra, inter each).
            const int lists = chroma == 3 ? 12 : 8;
            // Lists 0..2 are 4x4 intra for Y, Cb and Cr, and 3..5 are 4x4 inter. From 6 on, the
            // 8x8 lists alternate intra and inter.
            for (int i = 0; i < lists; ++i) {
                const bool present = Get1Bit() != 0;
                if (i < 6) {
                    const uint8_t* def = i < 3 ? d.intra4x4 : d.inter4x4;
                    if (present)
                        ReadScalingList(sps.ScalingLists4x4[i], 16, def, sps.type_of_scaling_list_used[i]);
                    else {
                        // The first list of each group falls back to the default and the others to
                        // the list before them, so the lists must be filled in rising order. An
                        // absent list 4 copies list 3, whether that was sent or itself a
                        // fall-back.
                        const uint8_t* src = (i == 0 || i == 3) ? def : sps.ScalingLists4x4[i - 1];
                        std::memcpy(sps.ScalingLists4x4[i], src, 16);
                        sps.type_of_scaling_list_used[i] = SCLDEFAULT;
                    }
                } else {
                    const uint8_t* def = (i & 1) == 0 ? d.intra8x8 : d.inter8x8;
                    if (present)
                        ReadScalingList(sps.ScalingLists8x8[i - 6], 64, def, sps.type_of_scaling_list_used[i]);
                    else {
                        // An absent 8x8 list beyond the first two copies the one two places back,
                        // which has the same prediction type: list 9 is stored at index 3 and
                        // takes index 1.
                        std::memcpy(sps.ScalingLists8x8[i - 6], i < 8 ? def : sps.ScalingLists8x8[i - 8], 64);
                        sps.type_of_scaling_list_used[i] = SCLDEFAULT;
                    }
                }
            }
        }
    }

    const uint32_t log2MaxFrameNum = GetVLCElementU() + 4;
    // The lower bound matters although 4 was just added: the sum is unsigned, and a huge coded
    // value wraps to 0..3.
    if (log2MaxFrameNum < 4 || log2MaxFrameNum > 16)
        return UMC_ERR_INVALID_STREAM;
    sps.log2_max_frame_num = static_cast<uint8_t>(log2MaxFrameNum);
    // The type decides which order count fields follow. Type 2 has none, as its output order
    // follows decoding order.
    const uint32_t pocType = GetVLCElementU();
    if (pocType > 2)
        return UMC_ERR_INVALID_STREAM;
    sps.pic_order_cnt_type = static_cast<uint8_t>(pocType);
    if (pocType == 0) {
        const uint32_t log2Lsb = GetVLCElementU() + 4;
        // Guards against the same wrap as for the frame number length. The bound of 16 also keeps
        // the shift below valid, giving 16 to 65536.
        if (log2Lsb < 4 || log2Lsb > 16)
            return UMC_ERR_INVALID_STREAM;
        sps.log2_max_pic_order_cnt_lsb = log2Lsb;
        sps.MaxPicOrderCntLsb = 1u << log2Lsb;
    } else if (pocType == 1) {
        sps.delta_pic_order_always_zero_flag = static_cast<uint8_t>(Get1Bit());
        sps.offset_for_non_ref_pic = GetVLCElementS();
        sps.offset_for_top_to_bottom_field = GetVLCElementS();
        const uint32_t cycle = GetVLCElementU();
        // The cycle length sizes the allocation and the loop, so it is bounded before both.
        if (cycle > 255)
            return UMC_ERR_INVALID_STREAM;
        sps.num_ref_frames_in_pic_order_cnt_cycle = cycle;
        // At least one element is allocated, so the vector has an element 0 even for an empty
        // cycle.
        sps.offset_for_ref_frame.assign(std::max<uint32_t>(1, cycle), 0);
        for (uint32_t i = 0; i < cycle; ++i)
            sps.offset_for_ref_frame[i] = GetVLCElementS();
    }
    const uint32_t numRefFrames = GetVLCElementU();
    if (numRefFrames > 16)
        return UMC_ERR_INVALID_STREAM;
    sps.num_ref_frames = numRefFrames;
    sps.gaps_in_frame_num_value_allowed_flag = static_cast<uint8_t>(Get1Bit());
    const uint32_t widthMbs = GetVLCElementU() + 1;
    const uint32_t heightMapUnits = GetVLCElementU() + 1;
    sps.frame_mbs_only_flag = static_cast<uint8_t>(Get1Bit());
    // The picture size bounds every per-macroblock allocation: refuse what no level allows.
    if (widthMbs > kMaxPictureSideMbs || heightMapUnits > kMaxPictureSideMbs)
        return UMC_ERR_INVALID_STREAM;
    sps.frame_width_in_mbs = widthMbs;
    // A map unit is one macroblock row in a frame-only stream and two rows otherwise: 34 units
    // with the flag at 0 make 68 rows, or 1088 luma lines.
    sps.frame_height_in_mbs = heightMapUnits * (2 - sps.frame_mbs_only_flag);
    // The side limits have already been applied, so this product cannot wrap and hide an oversized
    // picture.
    if (sps.frame_width_in_mbs * sps.frame_height_in_mbs > kMaxPictureMbs)
        return UMC_ERR_INVALID_STREAM;
    if (!sps.frame_mbs_only_flag)
        sps.mb_adaptive_frame_field_flag = static_cast<uint8_t>(Get1Bit());
    sps.direct_8x8_inference_flag = static_cast<uint8_t>(Get1Bit());
    // The bit is read in either case to keep the position right, then forced to 1, the value the
    // standard requires for streams that may hold fields.
    if (!sps.frame_mbs_only_flag)
        sps.direct_8x8_inference_flag = 1;
    sps.frame_cropping_flag = static_cast<uint8_t>(Get1Bit());
    // The offsets are stored as coded, in cropping units and not in samples.
    if (sps.frame_cropping_flag) {
        sps.frame_crop_left_offset = GetVLCElementU();
        sps.frame_crop_right_offset = GetVLCElementU();
        sps.frame_crop_top_offset = GetVLCElementU();
        sps.frame_crop_bottom_offset = GetVLCElementU();
    }
    sps.vui_parameters_present_flag = static_cast<uint8_t>(Get1Bit());
    // The VUI comes last, so its status becomes the result of the whole set.
    if (sps.vui_parameters_present_flag)
        return GetVUIParam(sps);
    return UMC_OK;
}

// The result starts from defaults, so with aux_format_idc 0 the alpha fields hold those and not
// the values of an earlier extension.
Status H264Bitstream::GetSequenceParamSetExtension(H264SeqParamSetExtension& ext)
{
    ext = H264SeqParamSetExtension();
    const uint32_t id = GetVLCElementU();
    if (id >= 32)
        return UMC_ERR_INVALID_STREAM;
    ext.seq_parameter_set_id = static_cast<uint8_t>(id);
    uint32_t aux = GetVLCElementU();
    if (aux >= 4)
        return UMC_ERR_INVALID_STREAM;
    if (aux == 3)
        aux = 0;
    ext.aux_format_idc = static_cast<uint8_t>(aux);
    if (aux != 0) {
        // The coded depth is an offset from 8, so 0 means 8 bits. The limit of 12 is tested before
        // the depth sets how many bits the alpha values take.
        const uint32_t depth = GetVLCElementU() + 8;
        if (depth > 12)
            return UMC_ERR_INVALID_STREAM;
        ext.bit_depth_aux = static_cast<uint8_t>(depth);
        ext.alpha_incr_flag = static_cast<uint8_t>(Get1Bit());
        ext.alpha_opaque_value = static_cast<uint8_t>(GetBits(depth + 1));
        ext.alpha_transparent_value = static_cast<uint8_t>(GetBits(depth + 1));
    }
    ext.additional_extension_flag = static_cast<uint8_t>(Get1Bit());
    return UMC_OK;
}

// Stops after the two ids so the caller can look up the sequence set that GetPictureParamSetPart2
// needs. Part 2 must continue on the same pps and at the same bit position; the reset is done here
// and not repeated there.
Status H264Bitstream::GetPictureParamSetPart1(H264PicParamSet& pps)
{
    pps = H264PicParamSet();
    const uint32_t id = GetVLCElementU();
    if (id >= MAX_NUM_PIC_PARAM_SETS)
        return UMC_ERR_INVALID_STREAM;
    pps.pic_parameter_set_id = static_cast<uint16_t>(id);
    const uint32_t spsId = GetVLCElementU();
    if (spsId >= MAX_NUM_SEQ_PARAM_SETS)
        return UMC_ERR_INVALID_STREAM;
    pps.seq_parameter_set_id = static_cast<uint8_t>(spsId);
    return UMC_OK;
}

// The sequence set supplies the picture size, bit depth, chroma format and fall-back lists, so it
// must be the one named by seq_parameter_set_id. On an error return pps is left partly filled,
// without its level scales.
Status H264Bitstream::GetPictureParamSetPart2(H264PicParamSet& pps, const H264SeqParamSet& sps)
{
    pps.entropy_coding_mode_flag = static_cast<uint8_t>(Get1Bit());
    pps.bottom_field_pic_order_in_frame_present_flag = static_cast<uint8_t>(Get1Bit());
    const uint32_t groups = GetVLCElementU() + 1;
    if (groups > MAX_SLICE_GROUPS)
        return UMC_ERR_INVALID_STREAM;
    pps.num_slice_groups = groups;
    // Takes back the doubling of the height for streams that may hold fields: 120 * (68 / 2) =
    // 4080 map units. The slice group checks below are made against this size.
    const uint32_t picSizeInMapUnits =
        sps.frame_width_in_mbs * (sps.frame_height_in_mbs / (2 - sps.frame_mbs_only_flag));
    if (groups > 1) {
        // The type selects the parameters that follow. Type 1 has none and goes to the default
        // branch.
        const uint32_t type = GetVLCElementU();
        if (type > 6)
            return UMC_ERR_INVALID_STREAM;
        pps.slice_group_map_type = static_cast<uint8_t>(type);
        switch (type) {
        case 0:
            // Each group has a run length, coded minus one. A run longer than the picture is
            // refused.
            for (uint32_t i = 0; i < groups; ++i) {
                const uint32_t run = GetVLCElementU() + 1;
                if (run > picSizeInMapUnits)
                    return UMC_ERR_INVALID_STREAM;
                pps.run_length[i] = run;
            }
            break;
        case 2:
            // The last group has no rectangle, since it takes the map units that the others leave.
            // That is why the loop ends one short of groups.
            for (uint32_t i = 0; i + 1 < groups; ++i) {
                pps.top_left[i] = GetVLCElementU();
                pps.bottom_right[i] = GetVLCElementU();
                // The corners must be in order both in address and in column, and the larger must
                // lie in the picture. With a width of 10, corners 13 and 31 pass the address test
                // but sit in columns 3 and 1, so they are refused.
                if (pps.top_left[i] > pps.bottom_right[i] || pps.bottom_right[i] >= picSizeInMapUnits ||
                    pps.top_left[i] % sps.frame_width_in_mbs > pps.bottom_right[i] % sps.frame_width_in_mbs)
                    return UMC_ERR_INVALID_STREAM;
            }
            break;
        case 3: case 4: case 5:
            // The evolving map types divide the picture between exactly two groups.
            if (groups != 2)
                return UMC_ERR_INVALID_STREAM;
            pps.slice_group_change_direction_flag = static_cast<uint8_t>(Get1Bit());
            // The rate is at least 1 in a set read without error, and GetSliceHeaderPart3 divides
            // by it.
            pps.slice_group_change_rate = GetVLCElementU() + 1;
            if (pps.slice_group_change_rate > picSizeInMapUnits)
                return UMC_ERR_INVALID_STREAM;
            break;
        case 6: {
            const uint32_t count = GetVLCElementU() + 1;
            // An explicit map must name a group for exactly the map units of the picture. The test
            // comes before the allocation, so the known size bounds it.
            if (count != picSizeInMapUnits)
                return UMC_ERR_INVALID_STREAM;
            pps.pic_size_in_map_units = count;
            int bits = 0;
            // Finds the smallest width that can hold the highest group number: 2 groups take 1
            // bit, 3 or 4 take 2, and 8 take 3.
            while ((1u << bits) < groups)
                ++bits;
            pps.slice_group_id.assign(count, 0);
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t g = GetBits(bits);
                // The width can hold more values than there are groups: with 3 groups, two bits
                // can still read 3.
                if (g >= groups)
                    return UMC_ERR_INVALID_STREAM;
                pps.slice_group_id[i] = static_cast<uint8_t>(g);
            }
            break;
        }
        default:
            break;
        }
    }
    // These are default counts, used by slices that do not override them in GetSliceHeaderPart3.
    pps.num_ref_idx_l0_active = GetVLCElementU() + 1;
    pps.num_ref_idx_l1_active = GetVLCElementU() + 1;
    if (pps.num_ref_idx_l0_active > MAX_NUM_REF_IDX || pps.num_ref_idx_l1_active > MAX_NUM_REF_IDX)
        return UMC_ERR_INVALID_STREAM;
    pps.weighted_pred_flag = static_cast<uint8_t>(Get1Bit());
    // 3 is reserved: read, and decoded like 0 (no weight table, bi-predictions averaged).
    pps.weighted_bipred_idc = static_cast<uint8_t>(GetBits(2));
    // Each bit of depth above 8 lowers the smallest luma QP by 6. At 10 bits the offset is 12, the
    // coded range -38..25, and pic_init_qp ends up in -12..51.
    const int32_t qpBdOffset = 6 * (sps.bit_depth_luma - 8);
    pps.pic_init_qp = static_cast<int8_t>(GetSE(-26 - qpBdOffset, 25) + 26);
    pps.pic_init_qs = static_cast<int8_t>(GetSE(-26, 25) + 26);
    pps.chroma_qp_index_offset[0] = static_cast<int8_t>(GetSE(-12, 12));
    pps.deblocking_filter_control_present_flag = static_cast<uint8_t>(Get1Bit());
    pps.constrained_intra_pred_flag = static_cast<uint8_t>(Get1Bit());
    pps.redundant_pic_cnt_present_flag = static_cast<uint8_t>(Get1Bit());

    // Copies the sequence set's lists together with their kinds. The 8x8 kinds sit after the six
    // 4x4 ones, hence the 6 + i.
    auto takeSpsLists = [&](bool with8x8) {
        for (int i = 0; i < 6; ++i) {
            std::memcpy(pps.ScalingLists4x4[i], sps.ScalingLists4x4[i], 16);
            pps.type_of_scaling_list_used[i] = sps.type_of_scaling_list_used[i];
        }
        if (with8x8)
            for (int i = 0; i < 6; ++i) {
                std::memcpy(pps.ScalingLists8x8[i], sps.ScalingLists8x8[i], 64);
                pps.type_of_scaling_list_used[6 + i] = sps.type_of_scaling_list_used[6 + i];
            }
    };
    // The fields from here on are optional, and a picture set may end before them. The test tells
    // further fields from the trailing bits, and the else branch supplies the inferred values.
    if (HasMoreRbspData()) {
        pps.transform_8x8_mode_flag = static_cast<uint8_t>(Get1Bit());
        const bool matrix = Get1Bit() != 0;
        if (matrix) {
            const DefaultLists& d = Defaults();
            // Rule B applies when the sequence set sent a matrix: the first list of each type then
            // falls back to the sequence set's list. Otherwise it falls back to the default list.
            const bool ruleB = sps.seq_scaling_matrix_present_flag != 0;
            // Without the 8x8 transform the six 4x4 lists are all there is. With it two more
            // follow, or six in 4:4:4, for totals of 8 and 12.
            const int lists = 6 + (sps.chroma_format_idc == 3 ? 6 : 2) * pps.transform_8x8_mode_flag;
            for (int i = 0; i < lists; ++i) {
                const bool present = Get1Bit() != 0;
                if (i < 6) {
                    const uint8_t* def = i < 3 ? d.intra4x4 : d.inter4x4;
                    if (present)
                        ReadScalingList(pps.ScalingLists4x4[i], 16, def, pps.type_of_scaling_list_used[i]);
                    else {
                        // Lists 0 and 3 start the intra and inter chains. The others copy the list
                        // just before them in this picture set, so the loop has to run upward.
                        const uint8_t* src = (i == 0 || i == 3) ? (ruleB ? sps.ScalingLists4x4[i] : def)
                                                                : pps.ScalingLists4x4[i - 1];
                        std::memcpy(pps.ScalingLists4x4[i], src, 16);
                        pps.type_of_scaling_list_used[i] = SCLDEFAULT;
                    }
                } else {
                    const uint8_t* def = (i & 1) == 0 ? d.intra8x8 : d.inter8x8;
                    if (present)
                        ReadScalingList(pps.ScalingLists8x8[i - 6], 64, def, pps.type_of_scaling_list_used[i]);
                    else {
                        // The first two 8x8 lists use the fall-back chosen by ruleB, and later
                        // ones copy the list two places back, of the same prediction type.
                        const uint8_t* src = i >= 8 ? pps.ScalingLists8x8[i - 8] : (ruleB ? sps.ScalingLists8x8[i - 6] : def);
                        std::memcpy(pps.ScalingLists8x8[i - 6], src, 64);
                        pps.type_of_scaling_list_used[i] = SCLDEFAULT;
                    }
                }
            }
        } else {
            takeSpsLists(pps.transform_8x8_mode_flag != 0);
        }
        pps.chroma_qp_index_offset[1] = static_cast<int8_t>(GetSE(-12, 12));
    } else {
        pps.transform_8x8_mode_flag = 0;
        // When the stream gives no second chroma offset, Cr uses the one read for Cb.
        pps.chroma_qp_index_offset[1] = pps.chroma_qp_index_offset[0];
        takeSpsLists(false);
    }
    // Must follow both branches, as the tables are computed from whichever lists ended up in the
    // picture set.
    ComputeLevelScales(pps);
    return UMC_OK;
}

// Reads just far enough to learn the picture parameter set id. The fields after it have lengths
// and conditions that depend on the parameter sets, so the caller finds those before part 2.
Status H264Bitstream::GetSliceHeaderPart1(H264SliceHeader& hdr)
{
    const uint32_t firstMb = GetVLCElementU();
    // Keeps the value representable in the signed field it is stored in.
    if (firstMb > 0x7FFFFFFFu)
        return UMC_ERR_INVALID_STREAM;
    hdr.first_mb_in_slice = static_cast<int32_t>(firstMb);
    uint32_t type = GetVLCElementU();
    if (type > 9)
        return UMC_ERR_INVALID_STREAM;
    // Types 5..9 repeat 0..4 and add that the picture's other slices are of the same type. That
    // promise is not kept, so 7 becomes 2.
    if (type > 4)
        type -= 5;
    // Switching slices are refused here, so later parts deal only with P, B and I.
    if (type == S_PREDSLICE || type == S_INTRASLICE)
        return UMC_ERR_INVALID_STREAM;
    hdr.slice_type = static_cast<int32_t>(type);
    const uint32_t ppsId = GetVLCElementU();
    if (ppsId >= MAX_NUM_PIC_PARAM_SETS)
        return UMC_ERR_INVALID_STREAM;
    hdr.pic_parameter_set_id = static_cast<uint16_t>(ppsId);
    return UMC_OK;
}

// Fields the stream does not carry are mostly left untouched. For a frame-only stream neither
// field_pic_flag nor MbaffFrameFlag is written, yet both are tested below, so hdr must arrive
// initialised.
Status H264Bitstream::GetSliceHeaderPart2(H264SliceHeader& hdr, const H264PicParamSet& pps, int32_t nalRefIdc,
                                          const H264SeqParamSet& sps, bool idr)
{
    hdr.IdrPicFlag = idr ? 1 : 0;
    hdr.nal_ref_idc = static_cast<uint8_t>(nalRefIdc);
    hdr.bottom_field_flag = 0;
    hdr.colour_plane_id = 0;
    if (sps.separate_colour_plane_flag) {
        hdr.colour_plane_id = static_cast<uint8_t>(GetBits(2));
        // Two bits can hold 3, but there are only three colour planes.
        if (hdr.colour_plane_id > 2)
            return UMC_ERR_INVALID_STREAM;
    }
    hdr.frame_num = GetBits(sps.log2_max_frame_num);
    if (!sps.frame_mbs_only_flag) {
        hdr.field_pic_flag = static_cast<uint8_t>(Get1Bit());
        // Macroblock-adaptive coding needs a frame picture as well as the sequence flag; a field
        // picture turns it off.
        hdr.MbaffFrameFlag = (hdr.field_pic_flag == 0 && sps.mb_adaptive_frame_field_flag) ? 1 : 0;
        if (hdr.field_pic_flag)
            hdr.bottom_field_flag = static_cast<uint8_t>(Get1Bit());
    }
    // In such a frame the address counts macroblock pairs, so it is doubled to a macroblock
    // address: pair 5 starts at 10. The limit keeps the doubled value within int32_t.
    if (hdr.MbaffFrameFlag) {
        if (hdr.first_mb_in_slice > 0x3FFFFFFF)
            return UMC_ERR_INVALID_STREAM;
        hdr.first_mb_in_slice *= 2;
    }
    if (idr) {
        const uint32_t idrPicId = GetVLCElementU();
        if (idrPicId > 65535)
            return UMC_ERR_INVALID_STREAM;
        hdr.idr_pic_id = idrPicId;
    }
    if (sps.pic_order_cnt_type == 0) {
        hdr.pic_order_cnt_lsb = GetBits(static_cast<int>(sps.log2_max_pic_order_cnt_lsb));
        // The bottom delta exists only for a frame, which carries both fields; a field picture has
        // a single order count to code.
        if (pps.bottom_field_pic_order_in_frame_present_flag && !hdr.field_pic_flag)
            hdr.delta_pic_order_cnt_bottom = GetVLCElementS();
    }
    // With the always-zero flag set, the stream leaves both deltas out.
    if (sps.pic_order_cnt_type == 1 && !sps.delta_pic_order_always_zero_flag) {
        hdr.delta_pic_order_cnt[0] = GetVLCElementS();
        if (pps.bottom_field_pic_order_in_frame_present_flag && !hdr.field_pic_flag)
            hdr.delta_pic_order_cnt[1] = GetVLCElementS();
    }
    if (pps.redundant_pic_cnt_present_flag) {
        const uint32_t cnt = GetVLCElementU();
        if (cnt > 127)
            return UMC_ERR_INVALID_STREAM;
        hdr.redundant_pic_cnt = cnt;
    }
    return UMC_OK;
}

namespace {

// Reads the commands that reorder one reference list, up to the end code 3. A first bit of 0 means
// no commands, and count is then 0.
Status ReadModification(H264Bitstream& bs, RefListModificationCommands& mod)
{
    mod.count = 0;
    if (!bs.Get1Bit())
        return UMC_OK;
    for (;;) {
        const uint32_t idc = bs.GetVLCElementU();
        if (idc > 3)
            return UMC_ERR_INVALID_STREAM;
        if (idc == 3)
            return UMC_OK;
        // The end code is tested before this, so a completely filled table can still be closed;
        // one more command is refused before it is written.
        if (mod.count >= MAX_NUM_REF_IDX)
            return UMC_ERR_INVALID_STREAM;
        uint32_t value = bs.GetVLCElementU();
        // Codes 0 and 1 carry a picture number difference minus one, so the one is added back: a
        // coded 0 means 1. Code 2 carries a long-term number, which is stored as read.
        if (idc < 2)
            value += 1;
        mod.reordering_of_pic_nums_idc[mod.count] = static_cast<uint8_t>(idc);
        mod.value[mod.count] = value;
        ++mod.count;
    }
}

int16_t WeightValue(H264Bitstream& bs) { return static_cast<int16_t>(bs.GetSE(-128, 127)); }

// Fills one entry for each active reference. Both denominators must already be in hdr, since the
// entries without explicit weights are derived from them.
void ReadWeights(H264Bitstream& bs, WeightTableEntry* table, uint32_t count, const H264SliceHeader& hdr,
                 bool chroma)
{
    for (uint32_t i = 0; i < count; ++i) {
        WeightTableEntry& e = table[i];
        e.luma_weight_flag = static_cast<int8_t>(bs.Get1Bit());
        if (e.luma_weight_flag) {
            e.luma_weight = WeightValue(bs);
            e.luma_offset = WeightValue(bs);
        } else {
            // With no explicit weight the entry gets the value that stands for 1.0 at this
            // denominator: 32 for a denominator of 5. Prediction can then apply the table alike
            // with or without the flag.
            e.luma_weight = static_cast<int16_t>(1 << hdr.luma_log2_weight_denom);
            e.luma_offset = 0;
        }
        if (!chroma) {
            // The table is parsed into room kept from slice to slice: every field is written.
            e.chroma_weight_flag = 0;
            e.chroma_weight[0] = e.chroma_weight[1] = e.chroma_offset[0] = e.chroma_offset[1] = 0;
            continue;
        }
        e.chroma_weight_flag = static_cast<int8_t>(bs.Get1Bit());
        if (e.chroma_weight_flag) {
            // Index 0 is Cb and 1 is Cr. Weight and offset alternate in the stream, so the two
            // reads cannot be grouped by kind.
            for (int c = 0; c < 2; ++c) {
                e.chroma_weight[c] = WeightValue(bs);
                e.chroma_offset[c] = WeightValue(bs);
            }
        } else {
            for (int c = 0; c < 2; ++c) {
                e.chroma_weight[c] = static_cast<int16_t>(1 << hdr.chroma_log2_weight_denom);
                e.chroma_offset[c] = 0;
            }
        }
    }
}

} // namespace

// Needs parts 1 and 2 done, as slice_type, nal_ref_idc and IdrPicFlag decide which fields exist.
// The weight tables must have room for the active reference counts, which are limited to
// MAX_NUM_REF_IDX before they are filled.
Status H264Bitstream::GetSliceHeaderPart3(H264SliceHeader& hdr, WeightTableEntry* weightsL0,
                                          WeightTableEntry* weightsL1, RefListModificationCommands& modL0,
                                          RefListModificationCommands& modL1, MemoryManagementCommands& marking,
                                          const H264SeqParamSet& sps, const H264PicParamSet& pps)
{
    const bool isB = hdr.slice_type == BPREDSLICE;
    const bool isP = hdr.slice_type == PREDSLICE;
    if (isB)
        hdr.direct_spatial_mv_pred_flag = static_cast<uint8_t>(Get1Bit());
    // Intra slices leave both counts at zero, and P slices leave the second one at zero.
    hdr.num_ref_idx_l0_active = 0;
    hdr.num_ref_idx_l1_active = 0;
    if (isP || isB) {
        hdr.num_ref_idx_active_override_flag = static_cast<uint8_t>(Get1Bit());
        if (hdr.num_ref_idx_active_override_flag) {
            hdr.num_ref_idx_l0_active = GetVLCElementU() + 1;
            if (isB)
                hdr.num_ref_idx_l1_active = GetVLCElementU() + 1;
        } else {
            hdr.num_ref_idx_l0_active = pps.num_ref_idx_l0_active;
            if (isB)
                hdr.num_ref_idx_l1_active = pps.num_ref_idx_l1_active;
        }
        // The limits protect the tables filled below. The zero test catches an L0 count whose + 1
        // wrapped around.
        if (hdr.num_ref_idx_l0_active > MAX_NUM_REF_IDX || hdr.num_ref_idx_l1_active > MAX_NUM_REF_IDX ||
            hdr.num_ref_idx_l0_active == 0)
            return UMC_ERR_INVALID_STREAM;
    }
    modL0.count = modL1.count = 0;
    if (isP || isB) {
        if (ReadModification(*this, modL0) != UMC_OK)
            return UMC_ERR_INVALID_STREAM;
        if (isB && ReadModification(*this, modL1) != UMC_OK)
            return UMC_ERR_INVALID_STREAM;
    }
    // Both denominators are reset first, so they read 0 when the slice has no weight table or no
    // chroma weights.
    hdr.luma_log2_weight_denom = hdr.chroma_log2_weight_denom = 0;
    if (HasWeightTable(hdr, pps)) {
        hdr.luma_log2_weight_denom = static_cast<uint8_t>(GetUE(7));
        // ChromaArrayType: a separately coded colour plane has no chroma weights.
        const bool chroma = sps.chroma_format_idc != 0 && !sps.separate_colour_plane_flag;
        if (chroma)
            hdr.chroma_log2_weight_denom = static_cast<uint8_t>(GetUE(7));
        ReadWeights(*this, weightsL0, hdr.num_ref_idx_l0_active, hdr, chroma);
        if (isB)
            ReadWeights(*this, weightsL1, hdr.num_ref_idx_l1_active, hdr, chroma);
    }
    marking.count = 0;
    // Only reference pictures carry marking syntax. An IDR picture has two flags in place of a
    // command list, as it drops all earlier references anyway.
    if (hdr.nal_ref_idc) {
        if (hdr.IdrPicFlag) {
            hdr.no_output_of_prior_pics_flag = static_cast<uint8_t>(Get1Bit());
            hdr.long_term_reference_flag = static_cast<uint8_t>(Get1Bit());
        } else {
            hdr.adaptive_ref_pic_marking_mode_flag = static_cast<uint8_t>(Get1Bit());
            if (hdr.adaptive_ref_pic_marking_mode_flag) {
                for (;;) {
                    const uint32_t op = GetVLCElementU();
                    if (op == 0)
                        break;
                    // The count is tested before the write. The end code 0 leaves the loop
                    // earlier, so a list of exactly 31 commands can still end normally.
                    if (op > 6 || marking.count >= 31)
                        return UMC_ERR_INVALID_STREAM;
                    marking.memory_management_control_operation[marking.count] = static_cast<uint8_t>(op);
                    // Operation 5 has no operand and operation 3 has two, a picture number
                    // difference and a long-term index; the rest have one. Values are kept as
                    // coded, so the minus-one differences have not had the one added, unlike in
                    // ReadModification.
                    marking.value[marking.count][0] = op != 5 ? GetVLCElementU() : 0;
                    marking.value[marking.count][1] = op == 3 ? GetVLCElementU() : 0;
                    ++marking.count;
                }
            }
        }
    }
    hdr.cabac_init_idc = 0;
    // Intra slices have a single set of context start values, so there is no table to choose and
    // the field is absent; it stays 0.
    if (pps.entropy_coding_mode_flag && hdr.slice_type != INTRASLICE) {
        const uint32_t idc = GetVLCElementU();
        if (idc >= 3)
            return UMC_ERR_INVALID_STREAM;
        hdr.cabac_init_idc = idc;
    }
    // 87 is the widest step possible at 14 bits, where QP runs from -36 to 51. The sum with
    // pic_init_qp is not checked here.
    hdr.slice_qp_delta = GetSE(-87, 87);
    if (pps.deblocking_filter_control_present_flag) {
        const uint32_t idc = GetVLCElementU();
        if (idc > 2)
            return UMC_ERR_INVALID_STREAM;
        hdr.disable_deblocking_filter_idc = idc;
        // When the filter is off the stream carries no offsets, so nothing may be read here and
        // both fields get a fixed value.
        if (idc == 1) {
            hdr.slice_alpha_c0_offset = -51;
            hdr.slice_beta_offset = -51;
        } else {
            // The stream codes half of each offset: 3 means 6. The permitted range of -12..12 is
            // tested after the doubling.
            const int32_t alpha = GetSE(-64, 64) * 2;
            const int32_t beta = GetSE(-64, 64) * 2;
            if (alpha < -12 || alpha > 12 || beta < -12 || beta > 12)
                return UMC_ERR_INVALID_STREAM;
            hdr.slice_alpha_c0_offset = alpha;
            hdr.slice_beta_offset = beta;
        }
    }
    if (pps.num_slice_groups > 1 && pps.slice_group_map_type >= 3 && pps.slice_group_map_type <= 5) {
        // PicSizeInMapUnits: a field or a frame of a stream that may hold fields has half the
        // frame's macroblock rows as map-unit rows.
        const uint32_t picSize = sps.frame_width_in_mbs * (sps.frame_height_in_mbs / (2 - sps.frame_mbs_only_flag));
        // Keeps the division below defined if the rate was left at 0.
        const uint32_t rate = pps.slice_group_change_rate ? pps.slice_group_change_rate : 1;
        // Rounds up: 4080 map units at a rate of 100 give 41 steps.
        const uint32_t n = (picSize + rate - 1) / rate;
        int bits = 0;
        // The cycle may take any value from 0 to n, so the width must cover n + 1 values: 42
        // values need 6 bits.
        while ((1u << bits) < n + 1)
            ++bits;
        hdr.slice_group_change_cycle = bits ? GetBits(bits) : 0;
    }
    return UMC_OK;
}

} // namespace UMC

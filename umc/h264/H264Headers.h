#pragma once
// Records of the parsed H.264 headers: sequence and picture parameter sets, the sequence
// parameter set extension, the slice header with its command records, and the SEI record.
#include <cstdint>
#include <memory>
#include <vector>

namespace UMC {

enum : int32_t {
    MAX_NUM_SEQ_PARAM_SETS = 32,
    MAX_NUM_PIC_PARAM_SETS = 256,
    MAX_NUM_REF_FRAMES = 16,
    MAX_NUM_REF_IDX = 32,
    MAX_SLICE_GROUPS = 8,
};

enum SliceType : int32_t { PREDSLICE = 0, BPREDSLICE = 1, INTRASLICE = 2, S_PREDSLICE = 3, S_INTRASLICE = 4 };

enum ScalingListKind : uint8_t { SCLNULL = 0, SCLDEFAULT = 1, SCLREDEFINED = 2 };

struct HrdFields {
    uint8_t cpb_cnt = 0;
    uint8_t bit_rate_scale = 0;
    uint8_t cpb_size_scale = 0;
    uint32_t bit_rate_value[32] = {};
    uint32_t cpb_size_value[32] = {};
    uint8_t cbr_flag[32] = {};
    uint8_t initial_cpb_removal_delay_length = 0;
    uint8_t cpb_removal_delay_length = 0;
    uint8_t dpb_output_delay_length = 0;
    uint8_t time_offset_length = 0;
};

struct VuiFields {
    uint8_t aspect_ratio_info_present_flag = 0;
    uint8_t aspect_ratio_idc = 0;
    uint16_t sar_width = 0;
    uint16_t sar_height = 0;
    uint8_t overscan_info_present_flag = 0;
    uint8_t overscan_appropriate_flag = 0;
    uint8_t video_signal_type_present_flag = 0;
    uint8_t video_format = 0;
    uint8_t video_full_range_flag = 0;
    uint8_t colour_description_present_flag = 0;
    uint8_t colour_primaries = 0;
    uint8_t transfer_characteristics = 0;
    uint8_t matrix_coefficients = 0;
    uint8_t chroma_loc_info_present_flag = 0;
    uint8_t chroma_sample_loc_type_top_field = 0;
    uint8_t chroma_sample_loc_type_bottom_field = 0;
    uint8_t timing_info_present_flag = 0;
    uint32_t num_units_in_tick = 0;
    uint32_t time_scale = 0;
    uint8_t fixed_frame_rate_flag = 0;
    uint8_t nal_hrd_parameters_present_flag = 0;
    uint8_t vcl_hrd_parameters_present_flag = 0;
    uint8_t low_delay_hrd_flag = 0;
    uint8_t pic_struct_present_flag = 0;
    uint8_t bitstream_restriction_flag = 0;
    uint8_t motion_vectors_over_pic_boundaries_flag = 0;
    uint8_t max_bytes_per_pic_denom = 0;
    uint8_t max_bits_per_mb_denom = 0;
    uint8_t log2_max_mv_length_horizontal = 0;
    uint8_t log2_max_mv_length_vertical = 0;
    uint8_t num_reorder_frames = 0;
    uint8_t max_dec_frame_buffering = 0;
};

struct H264SeqParamSet {
    uint8_t profile_idc = 0;
    uint8_t level_idc = 0;
    uint8_t constraint_set0_flag = 0;
    uint8_t constraint_set1_flag = 0;
    uint8_t constraint_set2_flag = 0;
    uint8_t constraint_set3_flag = 0;
    uint8_t chroma_format_idc = 1;
    uint8_t separate_colour_plane_flag = 0;
    uint8_t bit_depth_luma = 8;
    uint8_t bit_depth_chroma = 8;
    uint8_t qpprime_y_zero_transform_bypass_flag = 0;
    uint8_t type_of_scaling_list_used[12] = {};
    uint8_t seq_scaling_matrix_present_flag = 0;
    uint8_t ScalingLists4x4[6][16] = {};
    uint8_t ScalingLists8x8[6][64] = {}; // intra Y, inter Y, then Cb and Cr of 4:4:4
    uint8_t gaps_in_frame_num_value_allowed_flag = 0;
    uint8_t frame_cropping_flag = 0;
    uint32_t frame_crop_left_offset = 0;
    uint32_t frame_crop_right_offset = 0;
    uint32_t frame_crop_top_offset = 0;
    uint32_t frame_crop_bottom_offset = 0;
    uint8_t seq_parameter_set_id = 0;
    uint8_t log2_max_frame_num = 0;
    uint8_t pic_order_cnt_type = 0;
    uint8_t delta_pic_order_always_zero_flag = 0;
    uint8_t frame_mbs_only_flag = 0;
    uint8_t mb_adaptive_frame_field_flag = 0;
    uint8_t direct_8x8_inference_flag = 0;
    uint8_t vui_parameters_present_flag = 0;
    uint32_t log2_max_pic_order_cnt_lsb = 0;
    int32_t offset_for_non_ref_pic = 0;
    int32_t offset_for_top_to_bottom_field = 0;
    uint32_t num_ref_frames_in_pic_order_cnt_cycle = 0;
    uint32_t num_ref_frames = 0;
    uint32_t frame_width_in_mbs = 0;
    uint32_t frame_height_in_mbs = 0;
    uint32_t MaxPicOrderCntLsb = 0;
    VuiFields vui;
    HrdFields hrd;
    std::vector<int32_t> offset_for_ref_frame;
};

struct H264SeqParamSetExtension {
    uint8_t seq_parameter_set_id = 0;
    uint8_t aux_format_idc = 0;
    uint8_t bit_depth_aux = 0;
    uint8_t alpha_incr_flag = 0;
    uint8_t alpha_opaque_value = 0;
    uint8_t alpha_transparent_value = 0;
    uint8_t additional_extension_flag = 0;
};

struct H264PicParamSet {
    uint16_t pic_parameter_set_id = 0;
    uint8_t seq_parameter_set_id = 0;
    uint8_t entropy_coding_mode_flag = 0;
    uint8_t bottom_field_pic_order_in_frame_present_flag = 0;
    uint8_t weighted_pred_flag = 0;
    uint8_t weighted_bipred_idc = 0;
    int8_t pic_init_qp = 0;  // negative for samples deeper than 8 bits
    int8_t pic_init_qs = 0;
    int8_t chroma_qp_index_offset[2] = {}; // Cb, Cr (second_chroma_qp_index_offset)
    uint8_t deblocking_filter_control_present_flag = 0;
    uint8_t constrained_intra_pred_flag = 0;
    uint8_t redundant_pic_cnt_present_flag = 0;
    uint32_t num_slice_groups = 1;
    uint32_t num_ref_idx_l0_active = 0;
    uint32_t num_ref_idx_l1_active = 0;
    uint8_t transform_8x8_mode_flag = 0;
    uint8_t type_of_scaling_list_used[12] = {};
    uint8_t ScalingLists4x4[6][16] = {};
    uint8_t ScalingLists8x8[6][64] = {}; // intra Y, inter Y, then Cb and Cr of 4:4:4
    // LevelScale4x4[list][qP % 6][raster position] and LevelScale8x8[list][qP % 6][raster
    // position]: a level scale depends on qP only through qP % 6 (the dequantisation shifts by
    // qP / 6). A parameter set is parsed whole each time it is sent, which cameras do before
    // every picture: tables over every qP (85 KB) cost more than the parse.
    int16_t LevelScale4x4[6][6][16] = {};
    int16_t LevelScale8x8[6][6][64] = {};
    const int16_t* LevelScales4x4(int list, int qp) const { return LevelScale4x4[list][qp % 6]; }
    const int16_t* LevelScales8x8(int list, int qp) const { return LevelScale8x8[list][qp % 6]; }
    uint8_t slice_group_map_type = 0;
    uint32_t run_length[MAX_SLICE_GROUPS] = {};
    uint32_t top_left[MAX_SLICE_GROUPS - 1] = {};
    uint32_t bottom_right[MAX_SLICE_GROUPS - 1] = {};
    uint8_t slice_group_change_direction_flag = 0;
    uint32_t slice_group_change_rate = 0;
    uint32_t pic_size_in_map_units = 0;
    std::vector<uint8_t> slice_group_id;
};

struct H264SliceHeader {
    int32_t nal_unit_type = 0;
    uint16_t pic_parameter_set_id = 0;
    uint8_t field_pic_flag = 0;
    uint8_t MbaffFrameFlag = 0;
    uint8_t bottom_field_flag = 0;
    uint8_t direct_spatial_mv_pred_flag = 0;
    uint8_t num_ref_idx_active_override_flag = 0;
    uint8_t no_output_of_prior_pics_flag = 0;
    uint8_t long_term_reference_flag = 0;
    uint32_t cabac_init_idc = 0;
    uint8_t adaptive_ref_pic_marking_mode_flag = 0;
    int32_t slice_qp_delta = 0;
    uint8_t sp_for_switch_flag = 0;
    int32_t slice_qs_delta = 0;
    uint32_t disable_deblocking_filter_idc = 0;
    int32_t slice_alpha_c0_offset = 0; // doubled; -51 without deblocking
    int32_t slice_beta_offset = 0;     // doubled; -51 without deblocking
    int32_t first_mb_in_slice = 0;
    uint8_t colour_plane_id = 0;       // 0 Y, 1 Cb, 2 Cr when the colour planes are coded separately     // doubled in MBAFF pictures
    uint32_t frame_num = 0;
    int32_t slice_type = 0;            // SliceType
    uint8_t IdrPicFlag = 0;
    uint8_t nal_ref_idc = 0;
    uint32_t idr_pic_id = 0;
    uint32_t pic_order_cnt_lsb = 0;
    int32_t delta_pic_order_cnt_bottom = 0;
    int32_t delta_pic_order_cnt[2] = {};
    uint32_t redundant_pic_cnt = 0;
    uint32_t num_ref_idx_l0_active = 0;
    uint32_t num_ref_idx_l1_active = 0;
    uint32_t slice_group_change_cycle = 0;
    uint8_t luma_log2_weight_denom = 0;
    uint8_t chroma_log2_weight_denom = 0;
    uint8_t is_auxiliary = 0;          // a slice of an auxiliary coded picture
};

// Whether two slices' headers leave them in one picture: they differ in none of the fields whose
// change marks the first slice of a new picture (frame_num, the field and bottom flags, whether
// nal_ref_idc is zero, the order count fields, IDR or not, idr_pic_id). lsbCounts: the sequence
// counts the order by pic_order_cnt_lsb. The picture parameter set is compared apart: an auxiliary
// picture's slices name another than their primary picture's.
inline bool SamePictureHeaders(const H264SliceHeader& a, const H264SliceHeader& b, bool lsbCounts)
{
    if (a.frame_num != b.frame_num || a.field_pic_flag != b.field_pic_flag ||
        a.bottom_field_flag != b.bottom_field_flag || (a.nal_ref_idc == 0) != (b.nal_ref_idc == 0))
        return false;
    if (lsbCounts) {
        if (a.pic_order_cnt_lsb != b.pic_order_cnt_lsb || a.delta_pic_order_cnt_bottom != b.delta_pic_order_cnt_bottom)
            return false;
    } else if (a.delta_pic_order_cnt[0] != b.delta_pic_order_cnt[0] ||
               a.delta_pic_order_cnt[1] != b.delta_pic_order_cnt[1]) {
        return false;
    }
    if ((a.nal_unit_type == 5) != (b.nal_unit_type == 5))
        return false;
    return !(a.nal_unit_type == 5 && b.nal_unit_type == 5 && a.idr_pic_id != b.idr_pic_id);
}

struct RefListModificationCommands {
    uint32_t count = 0;
    uint8_t reordering_of_pic_nums_idc[MAX_NUM_REF_IDX] = {};
    uint32_t value[MAX_NUM_REF_IDX] = {};
};

// Explicit weights of one reference. Weights and offsets are 16-bit: an absent weight is
// 1 << denominator, which is 128 for a denominator of 7.
struct WeightTableEntry {
    int8_t luma_weight_flag = 0;
    int8_t chroma_weight_flag = 0;
    int16_t luma_weight = 0;
    int16_t luma_offset = 0;
    int16_t chroma_weight[2] = {}; // Cb, Cr
    int16_t chroma_offset[2] = {}; // Cb, Cr
};

// A P slice under weighted_pred_flag, or a B slice under weighted_bipred_idc 1, carries a table of
// explicit weights.
inline bool HasWeightTable(const H264SliceHeader& header, const H264PicParamSet& pps)
{
    return (header.slice_type == PREDSLICE && pps.weighted_pred_flag) ||
           (header.slice_type == BPREDSLICE && pps.weighted_bipred_idc == 1);
}

struct MemoryManagementCommands {
    uint32_t count = 0;
    uint8_t memory_management_control_operation[32] = {};
    uint32_t value[32][2] = {};
};

// SEI message types the decoder parses; SEI_NONE marks an empty record.
enum SEI_TYPE : int32_t {
    SEI_BUFFERING_PERIOD_TYPE = 0,
    SEI_PIC_TIMING_TYPE = 1,
    SEI_PAN_SCAN_RECT_TYPE = 2,
    SEI_FILLER_TYPE = 3,
    SEI_USER_DATA_REGISTERED_TYPE = 4,
    SEI_USER_DATA_UNREGISTERED_TYPE = 5,
    SEI_RECOVERY_POINT_TYPE = 6,
    SEI_DEC_REF_PIC_MARKING_TYPE = 7,
    SEI_NONE = 19,
};

struct H264SEIPayLoad {
    int32_t payLoadType = SEI_NONE;
    int32_t payLoadSize = 0;
    std::vector<uint8_t> user_data; // registered user data: the bytes after the country code
    struct ClockTimestamp {
        uint8_t ct_type = 0;
        uint8_t nuit_field_based_flag = 0;
        uint8_t counting_type = 0;
        uint8_t full_timestamp_flag = 0;
        uint8_t discontinuity_flag = 0;
        uint8_t cnt_dropped_flag = 0;
        uint8_t n_frames = 0;
        uint8_t seconds_value = 0;   // 0 when not sent
        uint8_t minutes_value = 0;
        uint8_t hours_value = 0;
        int32_t time_offset = 0;     // signed, time_offset_length bits
    };
    struct PicTiming {
        uint32_t cpb_removal_delay = 0;
        uint32_t dpb_output_delay = 0;
        int32_t pic_struct = -1;      // -1 when absent
        int32_t numClockTS = 0;       // 0: no clock timestamps
        uint8_t clock_timestamp_flag[3] = {};
        ClockTimestamp clock_timestamp[3];
    } pic_timing;
    struct RegisteredUserData {
        uint8_t itu_t_t35_country_code = 0;
        uint8_t itu_t_t35_country_code_extension_byte = 0; // 0 when not present
    } user_data_registered;
    struct RecoveryPoint {
        uint32_t recovery_frame_cnt = 0;
        uint8_t exact_match_flag = 0;
        uint8_t broken_link_flag = 0;
        uint8_t changing_slice_group_idc = 0;
    } recovery_point;
    struct BufferingPeriod {
        uint32_t seq_parameter_set_id = 0;
    } buffering_period;
    void Reset() { *this = H264SEIPayLoad(); }
};

} // namespace UMC

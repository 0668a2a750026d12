// Header parsing above the macroblock layer: VOS, VO, VOL, GOV, VOP, video packets and
// the short-header picture and group-of-blocks headers.
#include <cstring>

#include "platform/ipp/VideoCodingTables.h"
#include "umc/mpeg4/Mpeg4State.h"

namespace UMC {

namespace {

// Turns header bits into fields of Mpeg4DecoderState, which later headers and the frame decoder
// read back. The layer header must come before group, VOP and packet headers, because it sets
// field widths, the clock resolution and the flags that decide which bits they contain; a
// short-header stream gets the same fields filled with fixed values. Fields are read strictly in
// stream order, since one wrong width shifts everything after it. A missing marker bit or an
// unsupported feature ends parsing with MPEG4_REFUSED, and fields stored before that point keep
// their new values.
bool Marker(Mpeg4DecoderState& s) { return Mpeg4ReadBit(s) == 1; }

// Version ids other than 1, 2, 4 and 5 are replaced by the fallback, because the id decides later
// which layer fields are present.
int VerId(int v, int fallback) { return (v == 1 || v == 2 || v == 4 || v == 5) ? v : fallback; }

} // namespace

int Mpeg4ParseVosHeader(Mpeg4DecoderState& s)
{
    s.profile_and_level_indication = static_cast<int>(Mpeg4ReadBits(s, 8));
    return MPEG4_OK;
}

int Mpeg4ParseVoHeader(Mpeg4DecoderState& s)
{
    s.is_visual_object_identifier = Mpeg4ReadBit(s);
    if (s.is_visual_object_identifier) {
        s.visual_object_verid = VerId(static_cast<int>(Mpeg4ReadBits(s, 4)), 1);
        s.visual_object_priority = static_cast<int>(Mpeg4ReadBits(s, 3));
    } else {
        // Without an identifier the object counts as version 1, which a layer header without its
        // own id then inherits.
        s.visual_object_verid = 1;
    }
    s.visual_object_type = static_cast<int>(Mpeg4ReadBits(s, 4));
    if (s.visual_object_type != 1)
        return MPEG4_NOT_VIDEO;
    // Defaults are set before the optional description, so values from an earlier header do not
    // survive when this one has none.
    s.video_range = 0;
    s.colour_description = 0;
    s.matrix_coefficients = 1;
    s.video_signal_type = Mpeg4ReadBit(s);
    if (s.video_signal_type) {
        s.video_format = static_cast<int>(Mpeg4ReadBits(s, 3));
        s.video_range = Mpeg4ReadBit(s);
        s.colour_description = Mpeg4ReadBit(s);
        if (s.colour_description) {
            s.colour_primaries = static_cast<int>(Mpeg4ReadBits(s, 8));
            s.transfer_characteristics = static_cast<int>(Mpeg4ReadBits(s, 8));
            s.matrix_coefficients = static_cast<int>(Mpeg4ReadBits(s, 8));
        }
    }
    return MPEG4_OK;
}

int Mpeg4ReadQuantMatrix(Mpeg4DecoderState& s, uint8_t* matrix)
{
    int last = 0, i = 0;
    for (; i < 64; ++i) {
        const int v = static_cast<int>(Mpeg4ReadBits(s, 8));
        // A zero ends the list early and is consumed; a full list of 64 values has no terminator.
        // The last value read fills the rest: 8, 17, 0 puts 8 in the first zigzag position and 17
        // in the other 63.
        if (v == 0)
            break;
        last = v;
        matrix[ippZigzagScan[i]] = static_cast<uint8_t>(v);
    }
    if (last == 0)
        last = 16; // a list that starts with 0 is not allowed; keep the matrix usable
    for (; i < 64; ++i)
        matrix[ippZigzagScan[i]] = static_cast<uint8_t>(last);
    return MPEG4_OK;
}

namespace {

// Indexed by the source format code, with entry 0 as a placeholder for a code the parsers refuse.
// Groups times macroblocks per group cover the picture: 176x144 has 9 * 11 = 99 macroblocks, and
// 704x576 has 18 * 88 = 1584 in groups of two rows.
const struct {
    int width, height, gobs, mbsInGob, rowsInGob;
} kSourceFormats[6] = {
    {0, 0, 0, 0, 0}, {128, 96, 6, 8, 1}, {176, 144, 9, 11, 1}, {352, 288, 18, 22, 1}, {704, 576, 18, 88, 2},
    {1408, 1152, 18, 352, 4},
};

int ParseShortHeaderVol(Mpeg4DecoderState& s)
{
    // Works on a copy of the reader, so no bits are consumed and the same picture header can be
    // parsed again as a VOP.
    IppBitReader r = s.bits;
    ippSkipBits(r, 32);
    // The 32 skipped bits are the 22-bit start code, the 8-bit temporal reference and two fixed
    // bits. Three flags come next, then the three format bits, which the shift and mask pick out
    // of the byte.
    const int format = static_cast<int>(ippPeekBits(r, 8) >> 2) & 7;
    if (format == 0 || format > 5)
        return MPEG4_REFUSED;
    // A short header carries none of these settings, so they are fixed here to let the shared
    // decoding code run without special cases.
    s.short_video_header = 1;
    s.quant_precision = 5;
    s.video_object_layer_shape = 0;
    s.obmc_disable = 1;
    s.quant_type = 0;
    s.resync_marker_disable = 1;
    s.data_partitioned = 0;
    s.reversible_vlc = 0;
    s.vop_rounding_type = 0;
    s.vop_fcode_forward = 1;
    s.vop_coded = 1;
    s.interlaced = 0;
    s.complexity_estimation_disable = 1;
    s.scalability = 0;
    s.not_8_bit = 0;
    s.bits_per_pixel = 8;
    s.colour_primaries = 1;
    s.transfer_characteristics = 1;
    s.matrix_coefficients = 6;
    // In ticks of 1/30000 second, one temporal reference step is the 1001 ticks that
    // Mpeg4DecodePlane multiplies by.
    s.vop_time_increment_resolution = 30000;
    s.sprite_enable = 0;
    s.quarter_sample = 0;
    s.video_object_layer_width = kSourceFormats[format].width;
    s.video_object_layer_height = kSourceFormats[format].height;
    s.num_gobs_in_vop = kSourceFormats[format].gobs;
    s.num_macroblocks_in_gob = kSourceFormats[format].mbsInGob;
    s.num_rows_in_gob = kSourceFormats[format].rowsInGob;
    s.source_format = format;
    return MPEG4_OK;
}

// Reads one group of the definition: its disable bit and, when clear, its flags.
void ReadEstimationGroup(Mpeg4DecoderState& s, int first, int count)
{
    // When the disable bit is set the flags are absent from the stream, so they are zeroed without
    // reading.
    const bool disabled = Mpeg4ReadFlag(s);
    for (int i = first; i < first + count; ++i)
        s.estimation.enabled[i] = disabled ? 0 : static_cast<uint8_t>(Mpeg4ReadBit(s));
}

int ParseComplexityEstimation(Mpeg4DecoderState& s)
{
    s.estimation = {};
    s.estimation_method = static_cast<int>(Mpeg4ReadBits(s, 2));
    // Other methods have no group flags to read; the cleared table leaves their estimates
    // disabled.
    if (s.estimation_method > 1)
        return MPEG4_OK;
    // Each call covers a run of consecutive indices from the named constant, so the EST_ constants
    // must stay in stream order within a group.
    ReadEstimationGroup(s, EST_OPAQUE, 6);
    ReadEstimationGroup(s, EST_INTRA_BLOCKS, 4);
    if (!Marker(s))
        return MPEG4_REFUSED;
    ReadEstimationGroup(s, EST_DCT_COEFS, 4);
    ReadEstimationGroup(s, EST_APM, 6);
    if (!Marker(s))
        return MPEG4_REFUSED;
    if (s.estimation_method == 1)
        ReadEstimationGroup(s, EST_SADCT, 2);
    return MPEG4_OK;
}

// The estimates a VOP of method 0 carries, in their order in the header, by coding type.
void ReadVopEstimation(Mpeg4DecoderState& s)
{
    static const uint8_t kCommon[] = {EST_OPAQUE,     EST_TRANSPARENT, EST_INTRA_CAE,  EST_INTER_CAE,
                                      EST_NO_UPDATE,  EST_UPSAMPLING,  EST_INTRA_BLOCKS, EST_NOT_CODED_BLOCKS,
                                      EST_DCT_COEFS,  EST_DCT_LINES,   EST_VLC_SYMBOLS, EST_VLC_BITS};
    static const uint8_t kMotion[] = {EST_INTER_BLOCKS, EST_INTER4V_BLOCKS, EST_APM,      EST_NPM,
                                      EST_FORW_BACK_MC_Q, EST_HALFPEL2,     EST_HALFPEL4};
    static const uint8_t kSprite[] = {EST_INTRA_BLOCKS, EST_NOT_CODED_BLOCKS, EST_DCT_COEFS, EST_DCT_LINES,
                                      EST_VLC_SYMBOLS,  EST_VLC_BITS};
    auto readOne = [&](uint8_t e) {
        // A disabled estimate takes no bits in the VOP header. The enabled ones are 8 bits wide
        // apart from EST_VLC_BITS, and a wrong width would misplace the fields that follow.
        if (s.estimation.enabled[e])
            s.estimation.value[e] = static_cast<uint8_t>(Mpeg4ReadBits(s, e == EST_VLC_BITS ? 4 : 8));
    };
    auto read = [&](const auto& list) {
        for (uint8_t e : list)
            readOne(e);
    };
    switch (s.vop_coding_type) {
    case MPEG4_I_VOP:
        read(kCommon);
        readOne(EST_SADCT);
        break;
    case MPEG4_P_VOP:
    case MPEG4_B_VOP:
        read(kCommon);
        read(kMotion);
        // B-VOPs have this one estimate more than P-VOPs, and it lies between the motion list and
        // the last two.
        if (s.vop_coding_type == MPEG4_B_VOP)
            readOne(EST_INTERPOLATE_MC_Q);
        readOne(EST_SADCT);
        readOne(EST_QUARTERPEL);
        break;
    default: // S-VOPs carry estimates only with static sprites
        if (s.sprite_enable == 1) {
            read(kSprite);
            read(kMotion);
            readOne(EST_INTERPOLATE_MC_Q);
        }
        break;
    }
}

} // namespace

int Mpeg4ParseVolHeader(Mpeg4DecoderState& s)
{
    // Only a peek: the 22-bit short-header start code and the 32-bit layer start code have to be
    // told apart before anything is consumed.
    const uint32_t word = Mpeg4PeekBits(s, 32);
    if ((word >> 10) == 0x20) // 0000 0000 0000 0000 1000 00
        return ParseShortHeaderVol(s);
    // The low four bits are the layer id, so start codes 0x120 to 0x12F are accepted.
    if ((word & 0xFFFFFFF0u) != 0x00000120u)
        return MPEG4_REFUSED;
    Mpeg4SkipBits(s, 32);
    s.video_object_layer_id = static_cast<int>(word & 15);
    s.short_video_header = 0;
    s.random_accessible_vol = Mpeg4ReadBit(s);
    s.video_object_type_indication = static_cast<int>(Mpeg4ReadBits(s, 8));
    s.is_object_layer_identifier = Mpeg4ReadBit(s);
    if (s.is_object_layer_identifier) {
        s.video_object_layer_verid = VerId(static_cast<int>(Mpeg4ReadBits(s, 4)), s.visual_object_verid);
        s.video_object_layer_priority = static_cast<int>(Mpeg4ReadBits(s, 3));
    } else {
        s.video_object_layer_verid = s.visual_object_verid;
    }
    s.aspect_ratio_info = static_cast<int>(Mpeg4ReadBits(s, 4));
    if (s.aspect_ratio_info == 15) {
        s.par_width = static_cast<int>(Mpeg4ReadBits(s, 8));
        s.par_height = static_cast<int>(Mpeg4ReadBits(s, 8));
    }
    s.vol_control_parameters = Mpeg4ReadBit(s);
    if (s.vol_control_parameters) {
        s.chroma_format = static_cast<int>(Mpeg4ReadBits(s, 2));
        // Only 4:2:0 is accepted; the frame code relies on chroma planes of half width and half
        // height.
        if (s.chroma_format != 1)
            return MPEG4_REFUSED;
        s.low_delay = Mpeg4ReadBit(s);
        s.vbv_parameters = Mpeg4ReadBit(s);
        // The buffer values are split into pieces with marker bits between them. Rate and size are
        // joined just for the zero check, the occupancy is read to move past it, and none of them
        // is kept.
        if (s.vbv_parameters) {
            const uint32_t rateHigh = Mpeg4ReadBits(s, 15);
            if (!Marker(s))
                return MPEG4_REFUSED;
            const uint32_t rateLow = Mpeg4ReadBits(s, 15);
            if (!Marker(s))
                return MPEG4_REFUSED;
            const uint32_t bufHigh = Mpeg4ReadBits(s, 15);
            if (!Marker(s))
                return MPEG4_REFUSED;
            const uint32_t bufLow = Mpeg4ReadBits(s, 3);
            Mpeg4ReadBits(s, 11);
            if (!Marker(s))
                return MPEG4_REFUSED;
            Mpeg4ReadBits(s, 15);
            if (!Marker(s))
                return MPEG4_REFUSED;
            if (((rateHigh << 15) | rateLow) == 0 || ((bufHigh << 3) | bufLow) == 0)
                return MPEG4_REFUSED;
        }
    }
    s.video_object_layer_shape = static_cast<int>(Mpeg4ReadBits(s, 2));
    if (s.video_object_layer_shape != 0)
        return MPEG4_REFUSED;
    if (!Marker(s))
        return MPEG4_REFUSED;
    s.vop_time_increment_resolution = static_cast<int>(Mpeg4ReadBits(s, 16));
    // Zero has to be refused here, since the resolution is the length of a second in ticks and is
    // later used as a divisor.
    if (s.vop_time_increment_resolution == 0)
        return MPEG4_REFUSED;
    if (!Marker(s))
        return MPEG4_REFUSED;
    // The increment runs from 0 to resolution - 1, so resolution 30 needs 5 bits and 30000 needs
    // 15. VOP and packet headers read the increment with this width.
    s.timeIncrementBits = Mpeg4Log2(s.vop_time_increment_resolution);
    s.fixed_vop_rate = Mpeg4ReadBit(s);
    if (s.fixed_vop_rate)
        s.fixed_vop_time_increment = static_cast<int>(Mpeg4ReadBits(s, s.timeIncrementBits));
    if (!Marker(s))
        return MPEG4_REFUSED;
    s.video_object_layer_width = static_cast<int>(Mpeg4ReadBits(s, 13));
    if (!Marker(s))
        return MPEG4_REFUSED;
    s.video_object_layer_height = static_cast<int>(Mpeg4ReadBits(s, 13));
    if (!Marker(s))
        return MPEG4_REFUSED;
    if (s.video_object_layer_width <= 0 || s.video_object_layer_height <= 0 ||
        s.video_object_layer_width > kMpeg4MaxDimension || s.video_object_layer_height > kMpeg4MaxDimension)
        return MPEG4_REFUSED;
    s.interlaced = Mpeg4ReadBit(s);
    s.obmc_disable = Mpeg4ReadBit(s);
    // Version 1 has a one-bit field, so it can signal a static sprite (1) but not global motion
    // (2).
    s.sprite_enable = static_cast<int>(Mpeg4ReadBits(s, s.video_object_layer_verid == 1 ? 1 : 2));
    if (s.sprite_enable == 3)
        return MPEG4_REFUSED;
    if (s.sprite_enable == 1) {
        s.sprite_width = static_cast<int>(Mpeg4ReadBits(s, 13));
        if (!Marker(s))
            return MPEG4_REFUSED;
        s.sprite_height = static_cast<int>(Mpeg4ReadBits(s, 13));
        if (!Marker(s))
            return MPEG4_REFUSED;
        int left = static_cast<int>(Mpeg4ReadBits(s, 13));
        // Sign-extends a 13-bit two's complement value: 8190 has bit 12 set and becomes 8190 -
        // 8192 = -2.
        if (left & 0x1000)
            left -= 0x2000;
        if (!Marker(s))
            return MPEG4_REFUSED;
        int top = static_cast<int>(Mpeg4ReadBits(s, 13));
        if (top & 0x1000)
            top -= 0x2000;
        if (!Marker(s))
            return MPEG4_REFUSED;
        // Odd offsets are refused because halving them for the chroma planes would not give a
        // whole sample.
        if ((left & 1) || (top & 1))
            return MPEG4_REFUSED;
        if (s.sprite_width <= 0 || s.sprite_height <= 0 || s.sprite_width > kMpeg4MaxDimension ||
            s.sprite_height > kMpeg4MaxDimension)
            return MPEG4_REFUSED;
        s.sprite_left_coordinate = left;
        s.sprite_top_coordinate = top;
    }
    if (s.sprite_enable) {
        s.no_of_sprite_warping_points = static_cast<int>(Mpeg4ReadBits(s, 6));
        // Static sprites may have up to four warping points, global motion up to three.
        if (s.no_of_sprite_warping_points > 4 || (s.no_of_sprite_warping_points == 4 && s.sprite_enable == 2))
            return MPEG4_REFUSED;
        s.sprite_warping_accuracy = static_cast<int>(Mpeg4ReadBits(s, 2));
        s.sprite_brightness_change = Mpeg4ReadBit(s);
        if (s.sprite_brightness_change && s.sprite_enable == 2)
            return MPEG4_REFUSED;
        if (s.sprite_enable == 1) {
            s.low_latency_sprite_enable = Mpeg4ReadBit(s);
            if (s.low_latency_sprite_enable)
                return MPEG4_REFUSED;
        }
    }
    s.not_8_bit = Mpeg4ReadBit(s);
    // With this refused, the sample depth and quantiser precision are not in the stream and take
    // the fixed values below.
    if (s.not_8_bit)
        return MPEG4_REFUSED;
    s.quant_precision = 5;
    s.bits_per_pixel = 8;
    s.quant_type = Mpeg4ReadBit(s);
    // Without a loaded matrix the default is copied in, which also replaces one left by an earlier
    // layer. Mpeg4SetupQuant passes these on, so it has to run after this.
    if (s.quant_type) {
        s.load_intra_quant_mat = Mpeg4ReadBit(s);
        if (s.load_intra_quant_mat)
            Mpeg4ReadQuantMatrix(s, s.intraMatrix);
        else
            std::memcpy(s.intraMatrix, ippDefaultIntraMatrix, 64);
        s.load_nonintra_quant_mat = Mpeg4ReadBit(s);
        if (s.load_nonintra_quant_mat)
            Mpeg4ReadQuantMatrix(s, s.nonIntraMatrix);
        else
            std::memcpy(s.nonIntraMatrix, ippDefaultInterMatrix, 64);
    }
    // The bit exists only from version 2 on; reading it for version 1 would shift the rest of the
    // header.
    s.quarter_sample = s.video_object_layer_verid != 1 ? Mpeg4ReadBit(s) : 0;
    s.complexity_estimation_disable = Mpeg4ReadBit(s);
    if (!s.complexity_estimation_disable && ParseComplexityEstimation(s) != MPEG4_OK)
        return MPEG4_REFUSED;
    s.resync_marker_disable = Mpeg4ReadBit(s);
    s.data_partitioned = Mpeg4ReadBit(s);
    // The bit is present only after a set data_partitioned, otherwise the flag is cleared.
    s.reversible_vlc = s.data_partitioned ? Mpeg4ReadBit(s) : 0;
    if (s.video_object_layer_verid != 1) {
        s.newpred_enable = Mpeg4ReadBit(s);
        if (s.newpred_enable)
            return MPEG4_REFUSED;
        s.reduced_resolution_vop_enable = Mpeg4ReadBit(s);
        if (s.reduced_resolution_vop_enable)
            return MPEG4_REFUSED;
    }
    s.scalability = Mpeg4ReadBit(s);
    if (s.scalability)
        return MPEG4_REFUSED;

    // "DivX" user data after the layer: pad from the macroblock-aligned size.
    const IppBitReader saved = s.bits;
    if (Mpeg4FindStartCode(s, 0xB2)) {
        const uint8_t* p = s.bits.readPos;
        // The length test comes first, so the comparison stays inside the data when the user data
        // is shorter than four bytes.
        if (Mpeg4DataEnd(s) - p >= 4 && std::memcmp(p, "DivX", 4) == 0) {
            s.streamKind = 2;
            s.kindFlag = 1;
        }
    }
    s.bits = saved;
    return MPEG4_OK;
}

int Mpeg4ParseGovHeader(Mpeg4DecoderState& s)
{
    const int hours = static_cast<int>(Mpeg4ReadBits(s, 5));
    const int minutes = static_cast<int>(Mpeg4ReadBits(s, 6));
    if (!Marker(s))
        return MPEG4_REFUSED;
    const int seconds = static_cast<int>(Mpeg4ReadBits(s, 6));
    // The time is converted to ticks, so the layer header must have set the resolution: 0:01:02 at
    // resolution 30 gives 62 * 30 = 1860. Mpeg4DecodePlane uses it as a lower bound for timeBase.
    s.govTime = (static_cast<int64_t>(hours) * 3600 + minutes * 60 + seconds) * s.vop_time_increment_resolution;
    s.closed_gov = Mpeg4ReadBit(s);
    s.broken_link = Mpeg4ReadBit(s);
    return MPEG4_OK;
}

int Mpeg4ParseSpriteTrajectory(Mpeg4DecoderState& s)
{
    for (int i = 0; i < s.no_of_sprite_warping_points && i < 4; ++i) {
        for (int c = 0; c < 2; ++c) {
            // dmv_length: 00 -> 0, 010..110 -> 1..5, 1110 -> 6, 11110 -> 7, ... up to 14.
            int length;
            // The longest length code has 12 bits, so one peek is enough to decide, and the
            // branches consume just the bits of the code found.
            const uint32_t w = Mpeg4PeekBits(s, 12);
            if ((w >> 10) == 0) {
                length = 0;
                Mpeg4SkipBits(s, 2);
            } else if ((w >> 9) < 7) {
                // Codes starting with 00 are already handled, so the three bits are 2 to 6 here:
                // 010 gives 1 and 110 gives 5.
                length = static_cast<int>(w >> 9) - 1;
                Mpeg4SkipBits(s, 3);
            } else {
                // Three leading ones are known at this point. 1110 stops at ones = 3, giving
                // length 6 with 4 bits consumed; eleven ones and a zero give 14. Twelve ones are
                // no code.
                int ones = 3;
                while (ones < 12 && ((w >> (11 - ones)) & 1))
                    ++ones;
                if (ones >= 12)
                    return MPEG4_REFUSED;
                length = ones + 3;
                Mpeg4SkipBits(s, ones + 1);
                if (length > 14)
                    return MPEG4_REFUSED;
            }
            int v = 0;
            if (length) {
                v = static_cast<int>(Mpeg4ReadBits(s, length));
                // A leading 0 marks a negative value. With length 3, 100 is 4, while 011 is 3 - 7
                // = -4 and 000 is -7.
                if ((v >> (length - 1)) == 0)
                    v -= (1 << length) - 1;
            }
            if (!Marker(s))
                return MPEG4_REFUSED;
            (c == 0 ? s.spriteTrajectoryX : s.spriteTrajectoryY)[i] = v;
        }
    }
    return MPEG4_OK;
}

namespace {

int ParseShortPictureHeader(Mpeg4DecoderState& s)
{
    // Skips the last 6 bits of the 22-bit start code, so the reader must stand 16 bits into it.
    Mpeg4SkipBits(s, 6);
    s.temporal_reference = static_cast<int>(Mpeg4ReadBits(s, 8));
    if (!Marker(s))
        return MPEG4_REFUSED;
    Mpeg4SkipBits(s, 1);
    s.split_screen_indicator = Mpeg4ReadBit(s);
    s.document_camera_indicator = Mpeg4ReadBit(s);
    s.full_picture_freeze_release = Mpeg4ReadBit(s);
    const int format = static_cast<int>(Mpeg4ReadBits(s, 3));
    if (format == 0 || format > 5)
        return MPEG4_REFUSED;
    s.picture_coding_type = Mpeg4ReadBit(s);
    // The single type bit is used directly as the coding type: 0 for an I-VOP, 1 for a P-VOP.
    s.vop_coding_type = s.picture_coding_type;
    Mpeg4SkipBits(s, 4);
    s.pquant = static_cast<int>(Mpeg4ReadBits(s, 5));
    if (s.pquant == 0)
        s.pquant = 1;
    s.vop_quant = s.pquant;
    Mpeg4SkipBits(s, 1);
    // Each 1 bit announces a spare byte, and a 0 ends the list. The exhaustion test stops the loop
    // at the end of the data.
    while (Mpeg4ReadBit(s) && !ippBitsExhausted(s.bits))
        Mpeg4SkipBits(s, 8);
    // Short pictures do not carry these fields, so they get the values the common VOP path
    // expects.
    s.vop_coded = 1;
    s.vop_fcode_forward = 1;
    s.vop_rounding_type = 0;
    s.modulo_time_base = 0;
    return MPEG4_OK;
}

} // namespace

int Mpeg4ParseVopHeader(Mpeg4DecoderState& s)
{
    if (s.short_video_header)
        return ParseShortPictureHeader(s);
    s.vop_coding_type = static_cast<int>(Mpeg4ReadBits(s, 2));
    // A static-sprite layer holds its sprite and S-VOPs: it keeps no past picture to predict from.
    if (s.sprite_enable == 1 && (s.vop_coding_type == MPEG4_P_VOP || s.vop_coding_type == MPEG4_B_VOP))
        return MPEG4_REFUSED;
    // Its first VOP is the sprite: before it there is nothing to warp.
    if (s.sprite_enable == 1 && s.vop_coding_type == MPEG4_S_VOP && s.vopCount == 0)
        return MPEG4_REFUSED;
    int mtb = 0;
    // The seconds are coded in unary: 110 means 2. The cap and the exhaustion test keep damaged
    // data from holding the loop.
    while (Mpeg4ReadBit(s)) {
        if (++mtb > 1000 || ippBitsExhausted(s.bits))
            return MPEG4_REFUSED;
    }
    s.modulo_time_base = mtb;
    if (!Marker(s))
        return MPEG4_REFUSED;
    s.vop_time_increment = static_cast<int>(Mpeg4ReadBits(s, s.timeIncrementBits));
    if (!Marker(s))
        return MPEG4_REFUSED;
    s.vop_coded = Mpeg4ReadBit(s);
    // A static-sprite layer's I-VOP is its sprite; one without data brings none, and after
    // the sprite it would stand in for the past picture such a layer does not keep.
    if (s.sprite_enable == 1 && s.vop_coding_type == MPEG4_I_VOP && !s.vop_coded)
        return MPEG4_REFUSED;
    // The header of a VOP without data ends here. Its type and time are set for Mpeg4DecodePlane,
    // while the quantiser and f_codes keep their earlier values.
    if (!s.vop_coded)
        return MPEG4_OK;
    // Just P-VOPs and global-motion S-VOPs carry the rounding bit; for the other types the field
    // stays unchanged.
    if (s.vop_coding_type == MPEG4_P_VOP || (s.vop_coding_type == MPEG4_S_VOP && s.sprite_enable == 2))
        s.vop_rounding_type = Mpeg4ReadBit(s);
    // Only method 0 puts estimates into VOP headers.
    if (!s.complexity_estimation_disable && s.estimation_method == 0)
        ReadVopEstimation(s);
    s.intra_dc_vlc_thr = static_cast<int>(Mpeg4ReadBits(s, 3));
    if (s.interlaced) {
        s.top_field_first = Mpeg4ReadBit(s);
        s.alternate_vertical_scan_flag = Mpeg4ReadBit(s);
    } else {
        s.top_field_first = 0;
        s.alternate_vertical_scan_flag = 0;
    }
    if (s.vop_coding_type == MPEG4_S_VOP) {
        if (s.sprite_enable == 0)
            return MPEG4_REFUSED; // an S-VOP needs sprites or global motion
        if (s.no_of_sprite_warping_points > 0 && Mpeg4ParseSpriteTrajectory(s) != MPEG4_OK)
            return MPEG4_REFUSED;
        // Each prefix continues the range of the one before: -16..16, then out to 48, 112, 624 and
        // 1648. In the five-bit form 0 gives -16, 15 gives -1 and 16 gives 1. The codes do not
        // produce zero, which stands for no change and is set here.
        s.brightness_change_factor = 0;
        if (s.sprite_brightness_change) {
            // brightness_change_factor VLC: 0 + 5 bits, 10 + 6 bits, 110 + 7 bits, 1110 + 9, 1111 + 10.
            if (!Mpeg4ReadBit(s)) {
                const int v = static_cast<int>(Mpeg4ReadBits(s, 5));
                s.brightness_change_factor = v < 16 ? v - 16 : v - 15;
            } else if (!Mpeg4ReadBit(s)) {
                const int v = static_cast<int>(Mpeg4ReadBits(s, 6));
                s.brightness_change_factor = v < 32 ? v - 48 : v - 15;
            } else if (!Mpeg4ReadBit(s)) {
                const int v = static_cast<int>(Mpeg4ReadBits(s, 7));
                s.brightness_change_factor = v < 64 ? v - 112 : v - 15;
            } else if (!Mpeg4ReadBit(s)) {
                s.brightness_change_factor = static_cast<int>(Mpeg4ReadBits(s, 9)) + 113;
            } else {
                s.brightness_change_factor = static_cast<int>(Mpeg4ReadBits(s, 10)) + 625;
            }
        }
        // A static-sprite S-VOP has no quantiser or f_code in its header, so reading on would take
        // bits that are not part of it.
        if (s.sprite_enable == 1)
            return MPEG4_OK;
    } else if (s.sprite_enable == 1 && s.vopCount > 0) {
        return MPEG4_REFUSED; // after the sprite only S-VOPs belong to a static-sprite layer
    }
    s.vop_quant = static_cast<int>(Mpeg4ReadBits(s, s.quant_precision));
    // Zero is not a legal quantiser, so it is raised to 1, as in the packet and group headers.
    if (s.vop_quant == 0)
        s.vop_quant = 1;
    // I-VOPs have no vectors and so no f_code. B-VOPs carry a second one for the backward
    // direction, and zero is refused for both.
    if (s.vop_coding_type != MPEG4_I_VOP) {
        s.vop_fcode_forward = static_cast<int>(Mpeg4ReadBits(s, 3));
        if (s.vop_fcode_forward == 0)
            return MPEG4_REFUSED;
    }
    if (s.vop_coding_type == MPEG4_B_VOP) {
        s.vop_fcode_backward = static_cast<int>(Mpeg4ReadBits(s, 3));
        if (s.vop_fcode_backward == 0)
            return MPEG4_REFUSED;
    }
    return MPEG4_OK;
}

int Mpeg4ParseVideoPacketHeader(Mpeg4DecoderState& s, int& found)
{
    // MPEG4_OK with found still 0 means no packet starts here; those returns leave the reader
    // where it was, so the caller can go on with macroblocks.
    found = 0;
    // Stuffing: a 0 and then 1s up to the byte boundary (a whole byte when aligned).
    const int left = 8 - s.bits.bitOffset;
    if (!s.resyncStuffingFF) {
        // With 3 bits left the stuffing is 011, which is (1 << 2) - 1 = 3. At a byte boundary left
        // is 8 and the pattern is 0x7F.
        const uint32_t stuffing = Mpeg4PeekBits(s, left);
        if (stuffing != ((1u << (left - 1)) - 1))
            return MPEG4_OK;
    }
    int L = Mpeg4ResyncMarkerLength(s);
    // The marker is tested on a copy, so a failed match consumes nothing.
    IppBitReader marker = s.bits;
    ippSkipBits(marker, left);
    // Encoders write B-VOP markers at least 18 bits long even for f_codes of 1.
    if (s.vop_coding_type == MPEG4_B_VOP && L < 18 && ippPeekBits(marker, 18) == 1)
        L = 18;
    // A marker is L - 1 zeros followed by a 1, so its value is 1 at whichever length applies.
    if (ippPeekBits(marker, L) != 1)
        return MPEG4_OK;
    // The flag waives the stuffing check for one packet and is cleared once a marker has been
    // found.
    s.resyncStuffingFF = false;
    Mpeg4SkipBits(s, left + L);
    s.macroblock_number = static_cast<int>(Mpeg4ReadBits(s, s.mbNumberBits));
    // The field can hold more than the picture has: 99 macroblocks use 7 bits, which reach 127, so
    // 99 and above are refused.
    if (s.macroblock_number >= s.mbCount)
        return MPEG4_REFUSED;
    s.quant_scale = static_cast<int>(Mpeg4ReadBits(s, s.quant_precision));
    if (s.quant_scale == 0)
        s.quant_scale = 1;
    if (Mpeg4ReadBit(s)) { // header_extension_code
        // The extension repeats VOP header fields. The time, coding type and DC threshold are
        // skipped, and the type tests below use the type already in the state. The trajectory and
        // f_codes do replace the current values.
        while (Mpeg4ReadBit(s))
            if (ippBitsExhausted(s.bits))
                return MPEG4_REFUSED;
        Mpeg4SkipBits(s, 1);
        Mpeg4SkipBits(s, s.timeIncrementBits);
        Mpeg4SkipBits(s, 1);
        Mpeg4SkipBits(s, 2);
        Mpeg4SkipBits(s, 3);
        if (s.vop_coding_type == MPEG4_S_VOP && s.sprite_enable == 2 && s.no_of_sprite_warping_points > 0 &&
            Mpeg4ParseSpriteTrajectory(s) != MPEG4_OK)
            return MPEG4_REFUSED;
        if (s.vop_coding_type != MPEG4_I_VOP) {
            const int f = static_cast<int>(Mpeg4ReadBits(s, 3));
            // The f_code is checked in a local first, so a zero does not overwrite the value from
            // the VOP header.
            if (f == 0)
                return MPEG4_REFUSED;
            s.vop_fcode_forward = f;
        }
        if (s.vop_coding_type == MPEG4_B_VOP) {
            const int f = static_cast<int>(Mpeg4ReadBits(s, 3));
            if (f == 0)
                return MPEG4_REFUSED;
            s.vop_fcode_backward = f;
        }
    }
    found = 1;
    return MPEG4_OK;
}

int Mpeg4ParseGobHeader(Mpeg4DecoderState& s)
{
    // Assumes the next group in order and a missing header until one is found, so a group without
    // a header still gets the right number.
    ++s.gob_number;
    s.gobHeaderMissing = 1;
    // The start code is 16 zeros and a 1. It may follow directly or after stuffing up to the next
    // byte boundary, so both places are tried before the reader moves.
    if (Mpeg4PeekBits(s, 17) != 1) {
        if (Mpeg4PeekBitsAligned(s, 17) != 1)
            return MPEG4_OK;
        Mpeg4AlignByte(s);
    }
    Mpeg4SkipBits(s, 17);
    s.gobHeaderMissing = 0;
    const int number = static_cast<int>(Mpeg4ReadBits(s, 5));
    s.gob_frame_id = static_cast<int>(Mpeg4ReadBits(s, 2));
    s.gquant = static_cast<int>(Mpeg4ReadBits(s, 5));
    if (s.gquant == 0)
        s.gquant = 1;
    // The check comes before the number is stored, so on failure gob_number keeps the counted
    // value, although the header has already been consumed.
    if (number >= s.num_gobs_in_vop)
        return -5;
    // The transmitted number replaces the counted one, which puts decoding back in place after
    // lost groups.
    s.gob_number = number;
    return MPEG4_OK;
}

} // namespace UMC

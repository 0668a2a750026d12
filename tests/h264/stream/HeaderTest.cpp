// Parameter sets, slice headers and SEI messages: what is stored, what is refused.
#include <gtest/gtest.h>

#include <functional>

#include "tests/h264/stream/StreamHelpers.h"
#include "umc/h264/H264Exception.h"
#include "umc/h264/H264Headers.h"

namespace {

using h264_test::BitWriter;
using h264_test::PackedUnit;

struct SpsFields {
    int profile = 66, level = 30;
    // These reach the bitstream only for the profiles that ParseSps lists; with the default
    // profile 66 a change here has no effect.
    int chromaFormat = 1, lumaDepth = 8, chromaDepth = 8;
    // Height counts map units: one macroblock row each in frame-only streams, two when
    // frameMbsOnly is false.
    int widthMbs = 11, heightMapUnits = 9;
    bool frameMbsOnly = true, direct8x8 = false;
    bool separateColourPlanes = false;
    std::function<void(BitWriter&)> scalingLists; // null: no scaling matrix
    std::function<void(BitWriter&)> vui;          // null: no VUI
};

// Returns the reader's own status, so a refused set is a result to compare and not a test failure
// here.
UMC::Status ParseSps(const SpsFields& f, UMC::H264SeqParamSet& sps)
{
    BitWriter w;
    w.Bits(f.profile, 8);
    w.Bits(0, 8);
    w.Bits(f.level, 8);
    w.Ue(0);
    // Only these profiles carry chroma format, bit depths and scaling lists. Profile 99 is written
    // in the short form, and 144 in the form of today's high profiles.
    if (f.profile == 100 || f.profile == 110 || f.profile == 122 || f.profile == 144 || f.profile == 244) {
        w.Ue(f.chromaFormat);
        // This flag exists only for 4:4:4; writing it for another format would shift the bit
        // depths.
        if (f.chromaFormat == 3)
            w.Bit(f.separateColourPlanes ? 1 : 0);
        // Depths are sent minus 8, so they must not be below 8 here. A depth of 14 is sent as 6,
        // the largest value accepted; 15 is sent as 7.
        w.Ue(f.lumaDepth - 8);
        w.Ue(f.chromaDepth - 8);
        w.Bit(0); // qpprime_y_zero_transform_bypass_flag
        w.Bit(f.scalingLists ? 1 : 0);
        if (f.scalingLists)
            f.scalingLists(w);
    }
    w.Ue(0); // log2_max_frame_num_minus4
    // Type 2 needs no further fields here and puts no picture order count into the slice headers,
    // which is why ParseSlice writes none.
    w.Ue(2); // pic_order_cnt_type
    w.Ue(1); // num_ref_frames
    w.Bit(0);
    w.Ue(f.widthMbs - 1);
    w.Ue(f.heightMapUnits - 1);
    w.Bit(f.frameMbsOnly ? 1 : 0);
    // The macroblock-adaptive frame/field flag, present only when field coding is possible.
    if (!f.frameMbsOnly)
        w.Bit(0);
    w.Bit(f.direct8x8 ? 1 : 0);
    w.Bit(0); // no cropping
    w.Bit(f.vui ? 1 : 0);
    if (f.vui)
        f.vui(w);
    w.Trailing();
    PackedUnit u(w.Data());
    return u.reader.GetSequenceParamSet(sps);
}

TEST(H264Headers, SequenceParameterSetLimits)
{
    struct Case {
        const char* name;
        std::function<void(SpsFields&)> change;
        UMC::Status expected;
    };
    // The level is ten times its number, with 9 standing for 1b. Each entry changes the default
    // fields as little as it can. The size limits are separate: 1000 by 1000 keeps both sides
    // under 1024 and is still refused for its area, while 1024 by 100 passes.
    const Case cases[] = {
        {"baseline 3.0", [](SpsFields&) {}, UMC::UMC_OK},
        {"level 9 (1b)", [](SpsFields& f) { f.level = 9; }, UMC::UMC_OK},
        {"level 5.2", [](SpsFields& f) { f.level = 52; }, UMC::UMC_OK},
        {"level 5.3", [](SpsFields& f) { f.level = 53; }, UMC::UMC_ERR_INVALID_STREAM},
        {"level 6", [](SpsFields& f) { f.level = 60; }, UMC::UMC_OK},
        {"level 6.1", [](SpsFields& f) { f.level = 61; }, UMC::UMC_OK},
        {"level 6.2", [](SpsFields& f) { f.level = 62; }, UMC::UMC_OK},
        {"level 6.3", [](SpsFields& f) { f.level = 63; }, UMC::UMC_ERR_INVALID_STREAM},
        {"level 7", [](SpsFields& f) { f.level = 70; }, UMC::UMC_ERR_INVALID_STREAM},
        {"level 5.9", [](SpsFields& f) { f.level = 59; }, UMC::UMC_ERR_INVALID_STREAM},
        {"profile 244", [](SpsFields& f) { f.profile = 244; }, UMC::UMC_OK},
        {"profile 99", [](SpsFields& f) { f.profile = 99; }, UMC::UMC_ERR_INVALID_STREAM},
        // The withdrawn High 4:4:4 profile, whose syntax differs from today's 4:4:4.
        {"profile 144", [](SpsFields& f) { f.profile = 144; f.chromaFormat = 3; }, UMC::UMC_ERR_UNSUPPORTED},
        {"14-bit luma", [](SpsFields& f) { f.profile = 244; f.lumaDepth = 14; }, UMC::UMC_OK},
        {"15-bit luma", [](SpsFields& f) { f.profile = 244; f.lumaDepth = 15; }, UMC::UMC_ERR_INVALID_STREAM},
        {"16-bit chroma", [](SpsFields& f) { f.profile = 110; f.chromaDepth = 16; }, UMC::UMC_ERR_INVALID_STREAM},
        {"largest picture side", [](SpsFields& f) { f.widthMbs = 1024; f.heightMapUnits = 100; }, UMC::UMC_OK},
        {"too wide", [](SpsFields& f) { f.widthMbs = 1025; }, UMC::UMC_ERR_INVALID_STREAM},
        {"too many macroblocks", [](SpsFields& f) { f.widthMbs = 1000; f.heightMapUnits = 1000; },
         UMC::UMC_ERR_INVALID_STREAM},
    };
    for (const Case& c : cases) {
        SpsFields f;
        c.change(f);
        UMC::H264SeqParamSet sps;
        EXPECT_EQ(ParseSps(f, sps), c.expected) << c.name;
    }
}

TEST(H264Headers, SequenceParameterSetDerivedFields)
{
    SpsFields f;
    f.frameMbsOnly = false;
    f.direct8x8 = false;
    UMC::H264SeqParamSet sps;
    ASSERT_EQ(ParseSps(f, sps), UMC::UMC_OK);
    // The stream says 0, but streams that allow field coding need 8x8 inference, so the reader
    // stores 1.
    EXPECT_EQ(sps.direct_8x8_inference_flag, 1);
    // Nine map units of two macroblock rows each.
    EXPECT_EQ(sps.frame_height_in_mbs, 18u);
    EXPECT_EQ(sps.chroma_format_idc, 1);
    EXPECT_EQ(sps.bit_depth_luma, 8);
    // With no scaling matrix sent, the lists are flat, 16 at each position.
    EXPECT_EQ(sps.ScalingLists4x4[0][5], 16);
}

// 4:4:4 sequences carry twelve scaling lists: the 8x8 lists of Cb and Cr fall back to the list two
// before them, and everything after the lists is read from its right place.
TEST(H264Headers, FourFourFourScalingListsFallBack)
{
    SpsFields f;
    f.profile = 244;
    f.chromaFormat = 3;
    f.scalingLists = [](BitWriter& w) {
        // Lists 0 to 5 are 4x4 and 6 to 11 are 8x8. Only list 6 is present; 7 falls back to the
        // default inter list, 8 and 10 lead back to 6, and 9 and 11 to 7.
        for (int i = 0; i < 12; ++i) {
            w.Bit(i == 6 ? 1 : 0);
            // Scales start from 8, so a delta of -8 gives 0, which selects the default list
            // instead of sending one.
            if (i == 6)
                w.Se(-8); // the first delta making the next scale 0: the default intra 8x8 list
        }
    };
    UMC::H264SeqParamSet sps;
    ASSERT_EQ(ParseSps(f, sps), UMC::UMC_OK);
    // The size follows the lists in the bitstream, so it is right only if all twelve flags were
    // consumed.
    EXPECT_EQ(sps.frame_width_in_mbs, 11u);
    EXPECT_EQ(sps.frame_height_in_mbs, 9u);
    // The standard's default 8x8 lists begin with 6 (intra) and 9 (inter).
    const int expectedFirst[6] = {6, 9, 6, 9, 6, 9};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(sps.ScalingLists8x8[k][0], expectedFirst[k]) << "8x8 list " << k;
    EXPECT_EQ(sps.ScalingLists8x8[4][63], 42); // default intra 8x8, last position
    EXPECT_EQ(sps.ScalingLists8x8[5][63], 35); // default inter 8x8, last position
}

TEST(H264Headers, SeparateColourPlanesAreAccepted)
{
    SpsFields f;
    f.profile = 244;
    f.chromaFormat = 3;
    f.separateColourPlanes = true;
    UMC::H264SeqParamSet sps;
    ASSERT_EQ(ParseSps(f, sps), UMC::UMC_OK);
    EXPECT_EQ(sps.separate_colour_plane_flag, 1);
    // The plane flag adds one bit ahead of the depths; a reader that skipped it would get a wrong
    // width.
    EXPECT_EQ(sps.frame_width_in_mbs, 11u);
}

// Writes a VUI in which only the NAL HRD parameters are present. The count is sent minus one, so
// cpbCntMinus1 = 31 means 32 entries.
void HrdWithCount(BitWriter& w, uint32_t cpbCntMinus1)
{
    w.Bit(0); // aspect_ratio_info_present_flag
    w.Bit(0); // overscan
    w.Bit(0); // video signal
    w.Bit(0); // chroma loc
    w.Bit(0); // timing
    w.Bit(1); // nal_hrd_parameters_present_flag
    w.Ue(cpbCntMinus1);
    w.Bits(0, 8);
    // Each entry is a bit rate, a buffer size and a constant-rate flag. The cap of 40 only keeps
    // the unit short if a huge count is passed.
    for (uint32_t i = 0; i <= cpbCntMinus1 && i < 40; ++i) {
        w.Ue(1000);
        w.Ue(1000);
        w.Bit(0);
    }
    // Three lengths sent minus one, so 23 means 24 bits; the time offset length after them is sent
    // as it is.
    w.Bits(23, 5);
    w.Bits(23, 5);
    w.Bits(23, 5);
    w.Bits(24, 5);
    w.Bit(0); // vcl
    // Present only because one of the HRD flags above is set.
    w.Bit(0); // low_delay_hrd_flag
    w.Bit(0); // pic_struct_present_flag
    w.Bit(0); // bitstream_restriction_flag
}

TEST(H264Headers, HrdCountBeyondTheRecordIsRefused)
{
    for (uint32_t count : {31u, 32u}) {
        SpsFields f;
        f.vui = [count](BitWriter& w) { HrdWithCount(w, count); };
        UMC::H264SeqParamSet sps;
        EXPECT_EQ(ParseSps(f, sps), count == 31 ? UMC::UMC_OK : UMC::UMC_ERR_INVALID_STREAM) << count;
        if (count == 31) {
            EXPECT_EQ(sps.hrd.cpb_cnt, 32);
        }
    }
}

UMC::H264SeqParamSet BaselineSps()
{
    UMC::H264SeqParamSet sps;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_EQ(ParseSps(SpsFields(), sps), UMC::UMC_OK);
    return sps;
}

TEST(H264Headers, PictureParameterSetDefaultsAndLimits)
{
    const UMC::H264SeqParamSet sps = BaselineSps();
    // Part 1 is parsed without the sequence parameter set and part 2 with it. A failure in part 1
    // is returned at once, so part 2 never works on a half-read record.
    auto parse = [&](uint32_t refMinus1, int chromaOffset, UMC::H264PicParamSet& pps) {
        BitWriter w;
        w.Ue(3);
        w.Ue(0);
        w.Bit(0);
        w.Bit(0);
        w.Ue(0);
        w.Ue(refMinus1);
        w.Ue(0);
        w.Bit(0);
        w.Bits(0, 2);
        w.Se(0);
        w.Se(0);
        w.Se(chromaOffset);
        w.Bit(1);
        w.Bit(0);
        w.Bit(0);
        // The unit ends before the optional tail with the 8x8 transform flag, the scaling matrix
        // and the second chroma offset, so the reader has to infer them: 0, the sequence's lists
        // and a copy of the first offset.
        w.Trailing();
        PackedUnit u(w.Data());
        UMC::Status s = u.reader.GetPictureParamSetPart1(pps);
        return s != UMC::UMC_OK ? s : u.reader.GetPictureParamSetPart2(pps, sps);
    };
    UMC::H264PicParamSet pps;
    ASSERT_EQ(parse(0, -4, pps), UMC::UMC_OK);
    EXPECT_EQ(pps.pic_parameter_set_id, 3);
    EXPECT_EQ(pps.transform_8x8_mode_flag, 0);
    EXPECT_EQ(pps.chroma_qp_index_offset[0], -4);
    EXPECT_EQ(pps.chroma_qp_index_offset[1], -4);
    // Flat lists: qP 0 and 6 share the level scale of their row.
    EXPECT_EQ(pps.LevelScales4x4(0, 0)[0], 16 * 10);
    // Weight 16 times the factor of the position's class: for qP 0 these are 10, 13 and 16 at
    // positions 0, 1 and 5.
    EXPECT_EQ(pps.LevelScales4x4(0, 0)[1], 16 * 13);
    EXPECT_EQ(pps.LevelScales4x4(0, 0)[5], 16 * 16);
    EXPECT_EQ(pps.LevelScales4x4(0, 6)[5], 16 * 16);
    // Rows repeat every six steps of qP: 87 % 6 = 3. The value 87 is the highest qP there is, 51 +
    // 6 * 6 at 14 bits.
    EXPECT_EQ(pps.LevelScales4x4(2, 87)[0], pps.LevelScales4x4(2, 3)[0]);
    for (int pos = 0; pos < 64; ++pos)
        EXPECT_EQ(pps.LevelScales8x8(1, 52)[pos], pps.LevelScales8x8(1, 4)[pos]);
    // Sent minus one, so 31 asks for 32 references and 32 for one too many.
    EXPECT_EQ(parse(31, 0, pps), UMC::UMC_OK);
    EXPECT_EQ(parse(32, 0, pps), UMC::UMC_ERR_INVALID_STREAM);
}

struct SliceBits {
    // Types 5 to 9 repeat 0 to 4 and promise that the whole picture uses that type; 7 is I.
    uint32_t sliceType = 7;
    uint32_t disable = 0;
    // Half the offsets that the header stores in the end.
    int alpha = 0, beta = 0;
    int reorderCommands = 0; // P slice only
};

// Runs the three header parts in order and stops at the first failure, since each later part
// relies on fields read before it. P slices are written as non-IDR and the others as IDR, which
// changes the fields that are present.
UMC::Status ParseSlice(const SliceBits& b, UMC::H264SliceHeader& hdr)
{
    const UMC::H264SeqParamSet sps = BaselineSps();
    // Filled by hand instead of parsed. The deblocking flag must be set, or the reader would not
    // expect the filter fields written below.
    UMC::H264PicParamSet pps;
    pps.num_ref_idx_l0_active = 1;
    pps.deblocking_filter_control_present_flag = 1;
    pps.pic_init_qp = 26;
    BitWriter w;
    w.Ue(0);
    w.Ue(b.sliceType);
    w.Ue(0);
    // Four bits, because the sequence set sends log2_max_frame_num_minus4 as 0.
    w.Bits(0, 4); // frame_num
    // True for 0 and 5, and also for the invalid 10.
    const bool p = b.sliceType % 5 == 0;
    if (!p) {
        w.Ue(0); // idr_pic_id
    }
    if (p) {
        w.Bit(0); // num_ref_idx_active_override_flag
        w.Bit(b.reorderCommands ? 1 : 0);
        for (int i = 0; i < b.reorderCommands; ++i) {
            w.Ue(0);
            w.Ue(0);
        }
        // Command 3 closes the list. When the flag above is 0 there is no list and so no closing
        // command.
        if (b.reorderCommands)
            w.Ue(3);
        w.Bit(0); // adaptive_ref_pic_marking_mode_flag
    } else {
        // An IDR slice has two marking flags here, where the P slice has the single adaptive one.
        w.Bit(0);
        w.Bit(0);
    }
    w.Se(0); // slice_qp_delta
    w.Ue(b.disable);
    // A disabled filter has no offsets in the bitstream.
    if (b.disable != 1) {
        w.Se(b.alpha);
        w.Se(b.beta);
    }
    w.Trailing();
    PackedUnit u(w.Data());
    // Callers reuse the header, so values from an earlier parse must not survive into this one.
    hdr = UMC::H264SliceHeader();
    UMC::Status s = u.reader.GetSliceHeaderPart1(hdr);
    if (s != UMC::UMC_OK)
        return s;
    s = u.reader.GetSliceHeaderPart2(hdr, pps, 3, sps, !p);
    if (s != UMC::UMC_OK)
        return s;
    UMC::WeightTableEntry weights[2][32];
    UMC::RefListModificationCommands mods[2];
    UMC::MemoryManagementCommands marking;
    s = u.reader.GetSliceHeaderPart3(hdr, weights[0], weights[1], mods[0], mods[1], marking, sps, pps);
    if (s == UMC::UMC_OK && p) {
        // The closing command is not counted. The check waits for success, because a refused list
        // may be only partly read.
        EXPECT_EQ(mods[0].count, static_cast<uint32_t>(b.reorderCommands));
    }
    return s;
}

TEST(H264Headers, SliceHeaderTypesAndLimits)
{
    struct Case {
        const char* name;
        SliceBits bits;
        UMC::Status expected;
    };
    const Case cases[] = {
        {"I (7)", {7, 0, 0, 0, 0}, UMC::UMC_OK},
        {"SP (3)", {3, 0, 0, 0, 0}, UMC::UMC_ERR_INVALID_STREAM},
        {"SI (9)", {9, 0, 0, 0, 0}, UMC::UMC_ERR_INVALID_STREAM},
        {"10", {10, 0, 0, 0, 0}, UMC::UMC_ERR_INVALID_STREAM},
        {"no deblocking", {7, 1, 0, 0, 0}, UMC::UMC_OK},
        {"deblocking idc 3", {7, 3, 0, 0, 0}, UMC::UMC_ERR_INVALID_STREAM},
        {"alpha 6", {7, 0, 6, -6, 0}, UMC::UMC_OK},
        {"alpha 7", {7, 0, 7, 0, 0}, UMC::UMC_ERR_INVALID_STREAM},
        {"32 reorderings", {5, 0, 0, 0, 32}, UMC::UMC_OK},
        {"33 reorderings", {5, 0, 0, 0, 33}, UMC::UMC_ERR_INVALID_STREAM},
    };
    for (const Case& c : cases) {
        UMC::H264SliceHeader hdr;
        EXPECT_EQ(ParseSlice(c.bits, hdr), c.expected) << c.name;
    }
    UMC::H264SliceHeader hdr;
    ASSERT_EQ(ParseSlice({7, 1, 0, 0, 0}, hdr), UMC::UMC_OK);
    EXPECT_EQ(hdr.slice_type, UMC::INTRASLICE);
    // With the filter off the reader stores -51, which brings the threshold index to 0 for a QP up
    // to 51, where the deblocking thresholds are zero.
    EXPECT_EQ(hdr.slice_alpha_c0_offset, -51);
    EXPECT_EQ(hdr.slice_beta_offset, -51);
    ASSERT_EQ(ParseSlice({7, 0, 6, -6, 0}, hdr), UMC::UMC_OK);
    // The value sent is doubled: 6 becomes 12 and -6 becomes -12.
    EXPECT_EQ(hdr.slice_alpha_c0_offset, 12);
    EXPECT_EQ(hdr.slice_beta_offset, -12);
}

// One SEI message (type, size, payload bytes) followed by the trailing bits.
PackedUnit Sei(uint32_t type, uint32_t size, const std::vector<uint8_t>& payload)
{
    // Type and size take one byte each, so both must stay below 255, which would announce a
    // further byte. The size is separate from the payload so that a test can make the two
    // disagree.
    BitWriter w;
    w.Bits(type, 8);
    w.Bits(size, 8);
    for (uint8_t b : payload)
        w.Bits(b, 8);
    w.Trailing();
    return PackedUnit(w.Data());
}

TEST(H264Headers, SeiPayloadsAreBounded)
{
    UMC::H264SEIPayLoad payload;
    // A payload longer than the unit.
    PackedUnit longer = Sei(5, 40, {1, 2, 3});
    EXPECT_THROW(longer.reader.ParseSEI(nullptr, payload), UMC::h264_exception);

    // Registered user data: 0xB5 takes one header byte, 0xFF two.
    PackedUnit one = Sei(4, 4, {0xB5, 7, 8, 9});
    one.reader.ParseSEI(nullptr, payload);
    ASSERT_EQ(payload.payLoadType, UMC::SEI_USER_DATA_REGISTERED_TYPE);
    ASSERT_GE(payload.user_data.size(), 3u);
    EXPECT_EQ(payload.user_data[0], 7);
    EXPECT_EQ(payload.user_data[2], 9);
    PackedUnit two = Sei(4, 4, {0xFF, 0x01, 8, 9});
    two.reader.ParseSEI(nullptr, payload);
    EXPECT_EQ(payload.user_data[0], 8);
    // A payload too short for its own header carries no user data.
    PackedUnit shorter = Sei(4, 1, {0xFF, 0x80});
    shorter.reader.ParseSEI(nullptr, payload);
    // The size of 1 covers only 0xFF, whose extension byte then lies outside the payload. The
    // record is reused from the calls above, so this also shows that their user data are cleared.
    EXPECT_EQ(payload.payLoadType, UMC::SEI_NONE);
    EXPECT_TRUE(payload.user_data.empty());

    // Recovery point: 16 frames accepted, 17 refused; unknown types stored as 19.
    EXPECT_EQ(Sei(6, 1, {0x88}).reader.ParseSEI(nullptr, payload), 0);          // ue 0, flags
    // Bits 0000 1 0010: four leading zeros, then 15 + 2 = 17.
    PackedUnit seventeen = Sei(6, 2, {0x09, 0x00}); // ue 17
    EXPECT_EQ(seventeen.reader.ParseSEI(nullptr, payload), -1);
    Sei(25, 1, {0}).reader.ParseSEI(nullptr, payload);
    EXPECT_EQ(payload.payLoadType, UMC::SEI_NONE);
}

TEST(H264Headers, PicTimingWithAReservedStructureHasNoClockTimestamps)
{
    UMC::H264SeqParamSet sps;
    sps.vui.pic_struct_present_flag = 1;
    UMC::H264SEIPayLoad payload;
    for (uint8_t pictureStructure : {uint8_t(5), uint8_t(9), uint8_t(15)}) {
        // The structure is the first four bits, because without HRD parameters no delays come
        // before it. The zero bits after it say that each clock timestamp is absent.
        PackedUnit u = Sei(1, 2, {static_cast<uint8_t>(pictureStructure << 4), 0});
        u.reader.ParseSEI(&sps, payload);
        EXPECT_EQ(payload.pic_timing.pic_struct, pictureStructure);
        // Structure 5 has three fields and so three timestamp slots; 9 and 15 are reserved and get
        // none, even though their flags could be read.
        EXPECT_EQ(payload.pic_timing.numClockTS, pictureStructure == 5 ? 3 : 0);
    }
}

// Registered user data keeps its country code (and, after 0xFF, the extension byte); the user
// data are exactly the bytes that follow them.
TEST(H264Headers, RegisteredUserDataKeepsItsCountryCodes)
{
    struct Case {
        std::vector<uint8_t> payload;
        // The extension is expected to be 0 unless the country code is 0xFF.
        uint8_t country, extension;
        std::vector<uint8_t> data;
    };
    const Case cases[] = {
        {{0xB5, 7, 8, 9}, 0xB5, 0, {7, 8, 9}},
        {{0xFF, 0x01, 8, 9}, 0xFF, 0x01, {8, 9}},
        {{0xFF, 0xA7, 0, 1, 0, 2}, 0xFF, 0xA7, {0, 1, 0, 2}},
        {{0x26}, 0x26, 0, {}},
    };
    // A lone 0x26 is still registered user data, only with no bytes after the code.
    for (const Case& c : cases) {
        UMC::H264SEIPayLoad payload;
        PackedUnit u = Sei(4, static_cast<uint32_t>(c.payload.size()), c.payload);
        u.reader.ParseSEI(nullptr, payload);
        ASSERT_EQ(payload.payLoadType, UMC::SEI_USER_DATA_REGISTERED_TYPE);
        EXPECT_EQ(payload.user_data_registered.itu_t_t35_country_code, c.country);
        EXPECT_EQ(payload.user_data_registered.itu_t_t35_country_code_extension_byte, c.extension);
        EXPECT_EQ(payload.user_data, c.data);
    }
}

// pic_timing with three clock timestamps (pic_struct 5): a full one, an absent one, and one with
// seconds and minutes only. time_offset is signed, of the HRD's length, or of 24 bits when the
// SPS has no HRD parameters.
TEST(H264Headers, PicTimingKeepsItsClockTimestamps)
{
    struct Case {
        bool hrd;
        int timeOffsetLength;
    };
    // The last case has HRD parameters with an offset length of 0, so no offset bits are sent and
    // the stored offset must be 0.
    for (const Case c : {Case{false, 24}, Case{true, 10}, Case{true, 0}}) {
        SCOPED_TRACE(c.timeOffsetLength);
        UMC::H264SeqParamSet sps;
        sps.vui.pic_struct_present_flag = 1;
        sps.vui.nal_hrd_parameters_present_flag = c.hrd ? 1 : 0;
        // Unequal lengths, so that reading the delays with swapped or fixed widths would misplace
        // everything after them. Without the HRD flag they must be ignored and both delays stay 0.
        sps.hrd.cpb_removal_delay_length = 9;
        sps.hrd.dpb_output_delay_length = 5;
        sps.hrd.time_offset_length = static_cast<uint8_t>(c.timeOffsetLength);
        BitWriter w;
        if (c.hrd) {
            w.Bits(300, 9); // cpb_removal_delay
            w.Bits(17, 5);  // dpb_output_delay
        }
        w.Bits(5, 4); // pic_struct: top, bottom, top
        // Full timestamp.
        w.Bits(1, 1);
        w.Bits(2, 2);  // ct_type
        w.Bits(1, 1);  // nuit_field_based_flag
        w.Bits(4, 5);  // counting_type
        w.Bits(1, 1);  // full_timestamp_flag
        w.Bits(1, 1);  // discontinuity_flag
        w.Bits(0, 1);  // cnt_dropped_flag
        w.Bits(24, 8); // n_frames
        // A full timestamp sends seconds, minutes and hours directly, with no presence flags
        // between them.
        w.Bits(59, 6);
        w.Bits(30, 6);
        w.Bits(23, 5);
        if (c.timeOffsetLength)
            w.Bits(5, c.timeOffsetLength);
        w.Bits(0, 1); // no second timestamp
        // Seconds and minutes only.
        w.Bits(1, 1);
        w.Bits(1, 2);
        w.Bits(0, 1);
        w.Bits(0, 5);
        w.Bits(0, 1);
        w.Bits(0, 1);
        w.Bits(1, 1);
        w.Bits(3, 8);
        // Without the full flag the parts are nested: minutes can follow only if seconds are
        // present, and hours only if minutes are.
        w.Bits(1, 1); // seconds_flag
        w.Bits(7, 6);
        w.Bits(1, 1); // minutes_flag
        w.Bits(8, 6);
        w.Bits(0, 1); // hours_flag
        // Two's complement in the given width: for 10 bits 1024 - 3 = 1021, which must be read
        // back as -3.
        if (c.timeOffsetLength)
            w.Bits((1u << c.timeOffsetLength) - 3, c.timeOffsetLength); // -3
        w.AlignZero();
        UMC::H264SEIPayLoad payload;
        PackedUnit u = Sei(1, static_cast<uint32_t>(w.Data().size()), w.Data());
        u.reader.ParseSEI(&sps, payload);
        ASSERT_EQ(payload.payLoadType, UMC::SEI_PIC_TIMING_TYPE);
        const auto& t = payload.pic_timing;
        EXPECT_EQ(t.cpb_removal_delay, c.hrd ? 300u : 0u);
        EXPECT_EQ(t.dpb_output_delay, c.hrd ? 17u : 0u);
        EXPECT_EQ(t.pic_struct, 5);
        // Fatal, because the checks below look into the timestamp slots.
        ASSERT_EQ(t.numClockTS, 3);
        EXPECT_EQ(t.clock_timestamp_flag[0], 1);
        EXPECT_EQ(t.clock_timestamp_flag[1], 0);
        EXPECT_EQ(t.clock_timestamp_flag[2], 1);
        const auto& a = t.clock_timestamp[0];
        EXPECT_EQ(a.ct_type, 2);
        EXPECT_EQ(a.nuit_field_based_flag, 1);
        EXPECT_EQ(a.counting_type, 4);
        EXPECT_EQ(a.full_timestamp_flag, 1);
        EXPECT_EQ(a.discontinuity_flag, 1);
        EXPECT_EQ(a.cnt_dropped_flag, 0);
        EXPECT_EQ(a.n_frames, 24);
        EXPECT_EQ(a.seconds_value, 59);
        EXPECT_EQ(a.minutes_value, 30);
        EXPECT_EQ(a.hours_value, 23);
        EXPECT_EQ(a.time_offset, c.timeOffsetLength ? 5 : 0);
        // A timestamp keeps the slot of its field: the absent one leaves slot 1 unused, and the
        // third is not moved up.
        const auto& b = t.clock_timestamp[2];
        EXPECT_EQ(b.ct_type, 1);
        EXPECT_EQ(b.full_timestamp_flag, 0);
        EXPECT_EQ(b.cnt_dropped_flag, 1);
        EXPECT_EQ(b.n_frames, 3);
        EXPECT_EQ(b.seconds_value, 7);
        EXPECT_EQ(b.minutes_value, 8);
        EXPECT_EQ(b.hours_value, 0);
        EXPECT_EQ(b.time_offset, c.timeOffsetLength ? -3 : 0);
    }
}

} // namespace

// Deblocking of MBAFF frames (x264 --tff / --bff): pairs of field and frame macroblocks side by
// side and above each other, so every mixed left and top edge occurs, at low and high QP and
// with filter offsets, in intra, P and B pictures; decoded by lumo-h264dec against ffmpeg's pictures.
// x264 cannot leave slice edges unfiltered nor write slice groups, so two tests rewrite its
// headers: disable_deblocking_filter_idc 2 in every slice header, and a picture parameter set of
// two slice groups whose first holds every macroblock (the same slices, deblocked as one picture).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/h264/support/H264BitReader.h"
#include "tests/h264/support/H264BitWriter.h"
#include "tests/h264/support/H264Damage.h"
#include "tests/h264/support/H264ExactCase.h"
#include "tests/h264/support/H264HeaderRewrite.h"
#include "tests/h264/support/H264Material.h"
#include "tests/support/TestFiles.h"

namespace {

using h264_test::BitWriter;
using h264_test::ExactCase;
using h264_test::ParameterSets;
using h264_test::Reader;

constexpr const char* kTop = h264_test::kWeaveTopFirst;
constexpr const char* kBottom = h264_test::kWeaveBottomFirst;

class H264MbaffDeblock : public ::testing::TestWithParam<ExactCase> {};

TEST_P(H264MbaffDeblock, MatchesFfmpeg) { h264_test::ExpectMatchesFfmpeg(GetParam()); }

// Intra-only MBAFF pictures, CAVLC and CABAC, Main and High (8x8 transform), top and bottom field
// first, at QPs where the filter is weak, strong and at full strength, and with offsets; chroma
// of other formats and depths: 4:2:2 mixed left edges of field macroblocks take one bS per two
// chroma lines, 4:4:4 chroma is filtered as luma, deep samples scale the tables.
const ExactCase kIntraCases[] = {
    {"mbaff_dbk_intra_cavlc_tff_qp20", 352, 288, 3, "-profile:v main -x264-params keyint=1:tff=1:cabac=0:qp=20",
     "yuv420p", kTop},
    {"mbaff_dbk_intra_cavlc_tff_qp35", 352, 288, 3, "-profile:v main -x264-params keyint=1:tff=1:cabac=0:qp=35",
     "yuv420p", kTop},
    {"mbaff_dbk_intra_cavlc_bff_qp45", 352, 288, 3, "-profile:v main -x264-params keyint=1:bff=1:cabac=0:qp=45",
     "yuv420p", kBottom},
    {"mbaff_dbk_intra_cabac_tff_qp35", 352, 288, 3, "-profile:v main -x264-params keyint=1:tff=1:qp=35", "yuv420p",
     kTop},
    {"mbaff_dbk_intra_cabac_bff_qp20", 352, 288, 3, "-profile:v main -x264-params keyint=1:bff=1:qp=20", "yuv420p",
     kBottom},
    {"mbaff_dbk_intra_cabac_tff_qp45", 352, 288, 3, "-profile:v main -x264-params keyint=1:tff=1:qp=45", "yuv420p",
     kTop},
    {"mbaff_dbk_intra_high_cavlc_tff_qp35", 352, 288, 3,
     "-profile:v high -x264-params keyint=1:tff=1:cabac=0:qp=35", "yuv420p", kTop},
    {"mbaff_dbk_intra_high_cabac_bff_qp30", 352, 288, 3, "-profile:v high -x264-params keyint=1:bff=1:qp=30",
     "yuv420p", kBottom},
    {"mbaff_dbk_intra_cabac_tff_deblock_m2", 352, 288, 3,
     "-profile:v main -x264-params keyint=1:tff=1:qp=35:deblock=-2,-2", "yuv420p", kTop},
    {"mbaff_dbk_intra_cavlc_bff_deblock_3", 352, 288, 3,
     "-profile:v main -x264-params keyint=1:bff=1:cabac=0:qp=35:deblock=3,3", "yuv420p", kBottom},
    {"mbaff_dbk_intra_cabac_tff_slices4", 352, 288, 3, "-profile:v high -x264-params keyint=1:tff=1:qp=32:slices=4",
     "yuv420p", kTop},
    {"mbaff_dbk_intra_cabac_tff_chroma_offset", 352, 288, 2,
     "-profile:v high -x264-params keyint=1:tff=1:qp=36:chroma-qp-offset=-6", "yuv420p", kTop},
    {"mbaff_dbk_intra_cabac_tff_576i", 720, 576, 2, "-profile:v high -x264-params keyint=1:tff=1:qp=34",
     "yuv420p", kTop},
    {"mbaff_dbk_intra_422_cabac_tff", 352, 288, 2,
     "-pix_fmt yuv422p -profile:v high422 -x264-params keyint=1:tff=1:qp=32", "yuv422p", kTop},
    {"mbaff_dbk_intra_422_cavlc_bff", 352, 288, 2,
     "-pix_fmt yuv422p -profile:v high422 -x264-params keyint=1:bff=1:cabac=0:qp=38", "yuv422p", kBottom},
    {"mbaff_dbk_intra_444_tff", 352, 288, 2,
     "-pix_fmt yuv444p -profile:v high444 -x264-params keyint=1:tff=1:qp=32", "yuv444p", kTop},
    {"mbaff_dbk_intra_10bit_tff", 352, 288, 2,
     "-pix_fmt yuv420p10le -profile:v high10 -x264-params keyint=1:tff=1:qp=32", "yuv420p10le", kTop},
    {"mbaff_dbk_intra_422_10bit_bff", 352, 288, 2,
     "-pix_fmt yuv422p10le -profile:v high422 -x264-params keyint=1:bff=1:qp=40:chroma-qp-offset=-4", "yuv422p10le",
     kBottom},
};

// P and B pictures: strengths from motion of field and frame macroblocks (field vectors and
// fields as references in field macroblocks), skipped and direct pairs, implicit weights.
const ExactCase kInterCases[] = {
    {"mbaff_dbk_p_cavlc_tff", 352, 288, 8,
     "-profile:v main -bf 0 -x264-params keyint=30:tff=1:cabac=0:ref=3:qp=30", "yuv420p", kTop},
    {"mbaff_dbk_p_cabac_bff_ref2", 352, 288, 8, "-profile:v main -bf 0 -x264-params keyint=30:bff=1:ref=2:qp=34",
     "yuv420p", kBottom},
    {"mbaff_dbk_b_cabac_tff_spatial", 352, 288, 10,
     "-profile:v high -x264-params keyint=30:tff=1:bframes=3:b-pyramid=normal:direct=spatial:qp=30", "yuv420p", kTop},
    {"mbaff_dbk_b_cavlc_bff_temporal", 352, 288, 10,
     "-profile:v high -x264-params keyint=30:bff=1:cabac=0:bframes=3:b-pyramid=normal:direct=temporal:weightb=1:qp=36",
     "yuv420p", kBottom},
    {"mbaff_dbk_b_cabac_tff_slices4", 352, 288, 8,
     "-profile:v high -x264-params keyint=30:tff=1:bframes=2:slices=4:qp=28:deblock=1,-1", "yuv420p", kTop},
    {"mbaff_dbk_b_cabac_tff_576i", 720, 576, 6,
     "-profile:v high -x264-params keyint=30:tff=1:bframes=2:qp=32", "yuv420p", kTop},
};

INSTANTIATE_TEST_SUITE_P(Intra, H264MbaffDeblock, ::testing::ValuesIn(kIntraCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Inter, H264MbaffDeblock, ::testing::ValuesIn(kInterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The deblocking control of an intra slice replaced: disable_deblocking_filter_idc (0 or 2) and
// the offsets.
std::vector<uint8_t> RewriteIntraSlice(const std::vector<uint8_t>& unit, const ParameterSets& p, int idc, int alpha,
                                       int beta)
{
    const int nalType = unit[0] & 31;
    Reader r(h264_test::Unescape(unit));
    BitWriter w;
    w.Ue(r.Ue()); // first_mb_in_slice (read again by the caller)
    EXPECT_NE(p.pocType, 1) << "x264 counts pictures with order count type 0 or 2";
    const uint32_t sliceType = r.Ue();
    EXPECT_EQ(sliceType % 5, 2u) << "intra slices only";
    w.Ue(sliceType);
    w.Ue(r.Ue()); // pic_parameter_set_id
    r.CopyTo(w, static_cast<size_t>(p.log2MaxFrameNum));
    bool fieldPic = false;
    if (!p.frameMbsOnly) {
        fieldPic = r.Bit() != 0;
        w.Bit(fieldPic ? 1 : 0);
        if (fieldPic)
            r.CopyTo(w, 1);
    }
    if (nalType == 5)
        w.Ue(r.Ue()); // idr_pic_id
    if (p.pocType == 0) {
        r.CopyTo(w, static_cast<size_t>(p.log2MaxPocLsb));
        if (p.bottomFieldPocPresent && !fieldPic)
            w.Se(r.Se());
    }
    if (unit[0] & 0x60) { // dec_ref_pic_marking
        if (nalType == 5) {
            r.CopyTo(w, 2);
        } else {
            const bool adaptive = r.Bit() != 0;
            w.Bit(adaptive ? 1 : 0);
            EXPECT_FALSE(adaptive);
        }
    }
    w.Se(r.Se()); // slice_qp_delta
    if (r.Ue() != 1) {
        r.Se();
        r.Se();
    }
    w.Ue(static_cast<uint32_t>(idc));
    w.Se(alpha);
    w.Se(beta);
    if (p.cabac) {
        while (r.Position() % 8)
            r.Bit();
        while (!w.Aligned())
            w.Bit(1); // cabac_alignment_one_bit
    }
    r.CopyTo(w, r.BitsBeforeTrailing() - r.Position());
    w.Trailing();
    return h264_test::NalUnit(unit[0] >> 5, nalType, w.Data());
}

// An x264 stream with each slice's deblocking control of its own: odd slices of a picture leave
// their slice edges unfiltered, offsets differ from slice to slice.
std::vector<uint8_t> PerSliceDeblocking(const std::vector<uint8_t>& stream)
{
    int sliceOfPicture = 0;
    return h264_test::RewriteUnits(stream, [&](const std::vector<uint8_t>& unit, const ParameterSets& p) {
        const int type = unit[0] & 31;
        if (type != 1 && type != 5)
            return std::vector<uint8_t>{};
        sliceOfPicture = Reader(h264_test::Unescape(unit)).Ue() == 0 ? 0 : sliceOfPicture + 1;
        const int k = sliceOfPicture;
        return RewriteIntraSlice(unit, p, k % 2 ? 2 : 0, k % 3 - 1 + k, 1 - k % 3);
    });
}

struct SlicedSource {
    const char* tag;
    const char* options;
};
const SlicedSource kSlicedIntra[] = {
    {"cavlc", "-profile:v main -x264-params keyint=1:tff=1:cabac=0:qp=36:slices=4"},
    {"cabac", "-profile:v high -x264-params keyint=1:bff=1:qp=36:slices=4"},
};

// Sliced x264 intra pictures with per-slice deblocking control, as they are or (twoGroups) with
// two slice groups, against ffmpeg's decode of the one-group stream (ffmpeg reads no slice groups;
// every macroblock is in the first group, so the pictures are the same).
void ExpectRewrittenMatchFfmpeg(bool twoGroups)
{
    for (const SlicedSource& s : kSlicedIntra) {
        SCOPED_TRACE(s.options);
        const std::string tag = s.tag;
        const std::string source = h264_test::MakeX264Stream("mbaff_sliced_" + tag, 352, 288, 3, s.options, kTop);
        ASSERT_FALSE(source.empty());
        const std::vector<uint8_t> oneGroup = PerSliceDeblocking(lumo_test::ReadFile(source));
        // Each test writes files of its own: ctest runs the two side by side.
        const std::string oneGroupPath =
            h264_test::Dir() + (twoGroups ? "/mbaff_idc2_for_groups_" : "/mbaff_idc2_") + tag + ".264";
        ASSERT_TRUE(h264_test::WriteFile(oneGroupPath, oneGroup));
        std::remove((oneGroupPath + ".ref.yuv420p.yuv").c_str());
        const std::vector<uint8_t> reference = h264_test::FfmpegRaw(oneGroupPath);
        const size_t pictureBytes = 352 * 288 * 3 / 2;
        ASSERT_GE(reference.size(), pictureBytes * 3);
        std::string stream = oneGroupPath;
        if (twoGroups) {
            stream = h264_test::Dir() + "/mbaff_groups_" + tag + ".264";
            ASSERT_TRUE(h264_test::WriteFile(stream, h264_test::WithTwoSliceGroups(oneGroup)));
        }
        h264_test::ExpectDecodesAs(stream, reference, pictureBytes);
    }
}

// Slice edges left unfiltered: the left edge of a pair beside another slice's pair, the top
// edges of the upper frame macroblock and of field macroblocks under another slice's pair, but
// never the lower frame macroblock's top edge inside its own pair; each slice with its offsets.
TEST(H264MbaffDeblockRewritten, SliceEdgesUnfilteredWithIdc2MatchFfmpeg) { ExpectRewrittenMatchFfmpeg(false); }

// A picture of several slice groups is deblocked as a whole, each macroblock under its own
// slice's header; an MBAFF picture keeps the MBAFF rules there.
TEST(H264MbaffDeblockRewritten, SliceGroupPicturesKeepTheMbaffRules) { ExpectRewrittenMatchFfmpeg(true); }

// Damaged MBAFF pictures (cut, flipped, without parameter sets) are deblocked with whatever
// pairs, modes and records the damage leaves; the decoder must end by itself every time.
TEST(H264MbaffDeblockDamaged, VariantsNeverCrash)
{
    for (const ExactCase& c : {kInterCases[1], kInterCases[3]}) {
        const std::string stream = h264_test::MakeX264Stream(c.name, c.width, c.height, c.frames, c.options, c.filter);
        ASSERT_FALSE(stream.empty());
        for (const auto& [name, bytes] : h264_test::Variants(c.name, lumo_test::ReadFile(stream)))
            h264_test::ExpectNoCrash(name, bytes);
    }
}

} // namespace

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
#include "tests/h264/support/H264Material.h"
#include "tests/support/TestFiles.h"

namespace {

using h264_test::BitWriter;
using h264_test::ExactCase;
using h264_test::Reader;

// Each picture woven from two moments of the moving pattern: x264 then codes the moving parts
// as field pairs and the still ones as frame pairs.
constexpr const char* kTop = "tinterlace=mode=interleave_top";
constexpr const char* kBottom = "tinterlace=mode=interleave_bottom";

class H264MbaffDeblock : public ::testing::TestWithParam<ExactCase> {};

TEST_P(H264MbaffDeblock, MatchesFfmpeg) { h264_test::ExpectMatchesFfmpeg(GetParam()); }

// Intra-only MBAFF pictures, CAVLC and CABAC, Main and High (8x8 transform), top and bottom field
// first, at QPs where the filter is weak, strong and at full strength, and with offsets; chroma
// of other formats and depths: 4:2:2 mixed left edges of field macroblocks take one bS per two
// chroma lines, 4:4:4 chroma is filtered as luma, deep samples scale the tables.
const ExactCase kIntraCases[] = {
    {"mbaff_deblock_intra_cavlc_tff_qp20", 352, 288, 3, "-profile:v main -x264-params keyint=1:tff=1:cabac=0:qp=20",
     "yuv420p", kTop},
    {"mbaff_deblock_intra_cavlc_tff_qp35", 352, 288, 3, "-profile:v main -x264-params keyint=1:tff=1:cabac=0:qp=35",
     "yuv420p", kTop},
    {"mbaff_deblock_intra_cavlc_bff_qp45", 352, 288, 3, "-profile:v main -x264-params keyint=1:bff=1:cabac=0:qp=45",
     "yuv420p", kBottom},
    {"mbaff_deblock_intra_cabac_tff_qp35", 352, 288, 3, "-profile:v main -x264-params keyint=1:tff=1:qp=35", "yuv420p",
     kTop},
    {"mbaff_deblock_intra_cabac_bff_qp20", 352, 288, 3, "-profile:v main -x264-params keyint=1:bff=1:qp=20", "yuv420p",
     kBottom},
    {"mbaff_deblock_intra_cabac_tff_qp45", 352, 288, 3, "-profile:v main -x264-params keyint=1:tff=1:qp=45", "yuv420p",
     kTop},
    {"mbaff_deblock_intra_high_cavlc_tff_qp35", 352, 288, 3,
     "-profile:v high -x264-params keyint=1:tff=1:cabac=0:qp=35", "yuv420p", kTop},
    {"mbaff_deblock_intra_high_cabac_bff_qp30", 352, 288, 3, "-profile:v high -x264-params keyint=1:bff=1:qp=30",
     "yuv420p", kBottom},
    {"mbaff_deblock_intra_cabac_tff_deblock_m2", 352, 288, 3,
     "-profile:v main -x264-params keyint=1:tff=1:qp=35:deblock=-2,-2", "yuv420p", kTop},
    {"mbaff_deblock_intra_cavlc_bff_deblock_3", 352, 288, 3,
     "-profile:v main -x264-params keyint=1:bff=1:cabac=0:qp=35:deblock=3,3", "yuv420p", kBottom},
    {"mbaff_deblock_intra_cabac_tff_slices4", 352, 288, 3, "-profile:v high -x264-params keyint=1:tff=1:qp=32:slices=4",
     "yuv420p", kTop},
    {"mbaff_deblock_intra_cabac_tff_chroma_offset", 352, 288, 2,
     "-profile:v high -x264-params keyint=1:tff=1:qp=36:chroma-qp-offset=-6", "yuv420p", kTop},
    {"mbaff_deblock_intra_cabac_tff_576i", 720, 576, 2, "-profile:v high -x264-params keyint=1:tff=1:qp=34",
     "yuv420p", kTop},
    {"mbaff_deblock_intra_422_cabac_tff", 352, 288, 2,
     "-pix_fmt yuv422p -profile:v high422 -x264-params keyint=1:tff=1:qp=32", "yuv422p", kTop},
    {"mbaff_deblock_intra_422_cavlc_bff", 352, 288, 2,
     "-pix_fmt yuv422p -profile:v high422 -x264-params keyint=1:bff=1:cabac=0:qp=38", "yuv422p", kBottom},
    {"mbaff_deblock_intra_444_tff", 352, 288, 2,
     "-pix_fmt yuv444p -profile:v high444 -x264-params keyint=1:tff=1:qp=32", "yuv444p", kTop},
    {"mbaff_deblock_intra_10bit_tff", 352, 288, 2,
     "-pix_fmt yuv420p10le -profile:v high10 -x264-params keyint=1:tff=1:qp=32", "yuv420p10le", kTop},
    {"mbaff_deblock_intra_422_10bit_bff", 352, 288, 2,
     "-pix_fmt yuv422p10le -profile:v high422 -x264-params keyint=1:bff=1:qp=40:chroma-qp-offset=-4", "yuv422p10le",
     kBottom},
};

// P and B pictures: strengths from motion of field and frame macroblocks (field vectors and
// fields as references in field macroblocks), skipped and direct pairs, weighted prediction.
const ExactCase kInterCases[] = {
    {"mbaff_deblock_p_cavlc_tff", 352, 288, 8,
     "-profile:v main -bf 0 -x264-params keyint=30:tff=1:cabac=0:ref=3:qp=30", "yuv420p", kTop},
    {"mbaff_deblock_p_cabac_bff_weightp", 352, 288, 8,
     "-profile:v main -bf 0 -x264-params keyint=30:bff=1:ref=2:weightp=2:qp=34", "yuv420p", kBottom},
    {"mbaff_deblock_b_cabac_tff_spatial", 352, 288, 10,
     "-profile:v high -x264-params keyint=30:tff=1:bframes=3:b-pyramid=normal:direct=spatial:qp=30", "yuv420p", kTop},
    {"mbaff_deblock_b_cavlc_bff_temporal", 352, 288, 10,
     "-profile:v high -x264-params keyint=30:bff=1:cabac=0:bframes=3:b-pyramid=normal:direct=temporal:weightb=1:qp=36",
     "yuv420p", kBottom},
    {"mbaff_deblock_b_cabac_tff_slices4", 352, 288, 8,
     "-profile:v high -x264-params keyint=30:tff=1:bframes=2:slices=4:qp=28:deblock=1,-1", "yuv420p", kTop},
    {"mbaff_deblock_b_cabac_tff_576i", 720, 576, 6,
     "-profile:v high -x264-params keyint=30:tff=1:bframes=2:weightp=2:qp=32", "yuv420p", kTop},
};

INSTANTIATE_TEST_SUITE_P(Intra, H264MbaffDeblock, ::testing::ValuesIn(kIntraCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Inter, H264MbaffDeblock, ::testing::ValuesIn(kInterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the slice headers of an x264 stream need of its sequence and picture parameter sets.
struct ParameterSets {
    bool frameMbsOnly = true;
    int log2MaxFrameNum = 4;
    int pocType = 0;
    int log2MaxPocLsb = 4;
    int widthMbs = 0, heightMapUnits = 0;
    bool cabac = false;
    bool bottomFieldPocPresent = false;
};

void ReadSps(const std::vector<uint8_t>& unit, ParameterSets& p)
{
    Reader r(h264_test::Unescape(unit));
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
    ASSERT_NE(p.pocType, 1);
    if (p.pocType == 0)
        p.log2MaxPocLsb = static_cast<int>(r.Ue()) + 4;
    r.Ue(); // max_num_ref_frames
    r.Bit();
    p.widthMbs = static_cast<int>(r.Ue()) + 1;
    p.heightMapUnits = static_cast<int>(r.Ue()) + 1;
    p.frameMbsOnly = r.Bit() != 0;
}

// The picture parameter set with two slice groups (foreground box over every map unit).
std::vector<uint8_t> RewritePpsTwoGroups(const std::vector<uint8_t>& unit, ParameterSets& p)
{
    Reader r(h264_test::Unescape(unit));
    BitWriter w;
    w.Ue(r.Ue()); // pic_parameter_set_id
    w.Ue(r.Ue()); // seq_parameter_set_id
    p.cabac = r.Bit() != 0;
    w.Bit(p.cabac ? 1 : 0);
    p.bottomFieldPocPresent = r.Bit() != 0;
    w.Bit(p.bottomFieldPocPresent ? 1 : 0);
    EXPECT_EQ(r.Ue(), 0u);
    w.Ue(1); // two slice groups
    w.Ue(2); // foreground boxes with the left-over group
    w.Ue(0);
    w.Ue(static_cast<uint32_t>(p.widthMbs * p.heightMapUnits - 1));
    r.CopyTo(w, r.BitsBeforeTrailing() - r.Position());
    w.Trailing();
    return h264_test::NalUnit(3, 8, w.Data());
}

// An intra slice with disable_deblocking_filter_idc 2 and the given offsets.
std::vector<uint8_t> RewriteIntraSlice(const std::vector<uint8_t>& unit, const ParameterSets& p, int alpha, int beta)
{
    const int nalType = unit[0] & 31;
    Reader r(h264_test::Unescape(unit));
    BitWriter w;
    w.Ue(r.Ue()); // first_mb_in_slice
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
    w.Ue(2);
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

enum class Rewrite { SliceEdgeIdc2, TwoSliceGroups };

// The x264 stream `source` with its headers rewritten, written beside it.
std::string RewriteStream(const std::string& source, const std::string& name, Rewrite rewrite)
{
    ParameterSets p;
    std::vector<uint8_t> out;
    for (const auto& unit : h264_test::SplitUnits(lumo_test::ReadFile(source))) {
        const int type = unit[0] & 31;
        std::vector<uint8_t> nal;
        if (type == 7)
            ReadSps(unit, p);
        if (type == 8 && rewrite == Rewrite::TwoSliceGroups) {
            nal = RewritePpsTwoGroups(unit, p);
        } else if (type == 8) {
            Reader r(h264_test::Unescape(unit));
            r.Ue();
            r.Ue();
            p.cabac = r.Bit() != 0;
            p.bottomFieldPocPresent = r.Bit() != 0;
        }
        if ((type == 1 || type == 5) && rewrite == Rewrite::SliceEdgeIdc2)
            nal = RewriteIntraSlice(unit, p, 2, 1);
        if (nal.empty()) {
            nal = {0, 0, 0, 1};
            nal.insert(nal.end(), unit.begin(), unit.end());
        }
        out.insert(out.end(), nal.begin(), nal.end());
    }
    const std::string path = h264_test::Dir() + "/" + name + ".264";
    if (!h264_test::WriteFile(path, out))
        return {};
    std::remove((path + ".ref.yuv420p.yuv").c_str());
    return path;
}

void ExpectDecodes(const std::string& stream, const std::vector<uint8_t>& reference, size_t pictureBytes)
{
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        const h264_test::RunnerResult run = h264_test::RunDecoder(stream, std::string("--threads ") + threads);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0);
        ASSERT_EQ(run.output.size(), reference.size());
        EXPECT_EQ(h264_test::FirstDifferentPicture(run.output, reference, pictureBytes), -1);
    }
}

struct SlicedSource {
    const char* tag;
    const char* options;
};
const SlicedSource kSlicedIntra[] = {
    {"cavlc", "-profile:v main -x264-params keyint=1:tff=1:cabac=0:qp=36:slices=4"},
    {"cabac", "-profile:v high -x264-params keyint=1:bff=1:qp=36:slices=4"},
};

// Slice edges left unfiltered: the left edge of a pair beside another slice's pair, the top
// edges of the upper frame macroblock and of field macroblocks under another slice's pair, but
// never the lower frame macroblock's top edge inside its own pair.
TEST(H264MbaffDeblockRewritten, SliceEdgesUnfilteredWithIdc2MatchFfmpeg)
{
    for (const SlicedSource& s : kSlicedIntra) {
        SCOPED_TRACE(s.options);
        const std::string tag = s.tag;
        const std::string source = h264_test::MakeX264Stream("mbaff_sliced_" + tag, 352, 288, 3, s.options, kTop);
        ASSERT_FALSE(source.empty());
        const std::string stream = RewriteStream(source, "mbaff_idc2_" + tag, Rewrite::SliceEdgeIdc2);
        ASSERT_FALSE(stream.empty());
        const std::vector<uint8_t> reference = h264_test::FfmpegRaw(stream);
        const size_t pictureBytes = 352 * 288 * 3 / 2;
        ASSERT_GE(reference.size(), pictureBytes * 3);
        ExpectDecodes(stream, reference, pictureBytes);
    }
}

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

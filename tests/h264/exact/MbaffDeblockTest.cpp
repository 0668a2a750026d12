// Deblocking of MBAFF frames (x264 --tff / --bff): pairs of field and frame macroblocks side by
// side and above each other, so every mixed left and top edge occurs, at low and high QP and
// with filter offsets; decoded by lumo-h264dec at 1 and 4 threads against ffmpeg's pictures.
// x264 cannot leave slice edges unfiltered nor write slice groups, so two tests rewrite its
// headers: disable_deblocking_filter_idc 2 in every slice header, and a picture parameter set of
// two slice groups whose first holds every macroblock (the same slices, deblocked as one picture).
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/h264/support/H264BitReader.h"
#include "tests/h264/support/H264BitWriter.h"
#include "tests/h264/support/H264Material.h"
#include "tests/support/TestFiles.h"

namespace {

using h264_test::BitWriter;
using h264_test::Reader;

// Each picture woven from two moments of the moving pattern: x264 then codes the moving parts
// as field pairs and the still ones as frame pairs.
constexpr const char* kInterlace = "tinterlace=mode=merge";

struct MbaffDeblockCase {
    const char* name;
    int width, height, frames;
    const char* options;
};

void PrintTo(const MbaffDeblockCase& c, std::ostream* os) { *os << c.name; }

class H264MbaffDeblock : public ::testing::TestWithParam<MbaffDeblockCase> {};

TEST_P(H264MbaffDeblock, MatchesFfmpeg)
{
    const MbaffDeblockCase& c = GetParam();
    const std::string stream = h264_test::MakeX264Stream(std::string("mbaff_deblock_") + c.name, c.width, c.height,
                                                         c.frames, c.options, kInterlace);
    ASSERT_FALSE(stream.empty()) << "could not make " << c.name;
    const std::vector<uint8_t> reference = h264_test::FfmpegRaw(stream);
    const size_t pictureBytes = static_cast<size_t>(c.width) * c.height * 3 / 2;
    // (ffmpeg repeats the woven pictures to the pattern's rate; lumo-h264dec writes as ffmpeg does.)
    ASSERT_GE(reference.size(), pictureBytes * c.frames);
    ASSERT_EQ(reference.size() % pictureBytes, 0u);
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        const h264_test::RunnerResult run = h264_test::RunDecoder(stream, std::string("--threads ") + threads);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0);
        ASSERT_EQ(run.output.size(), reference.size());
        EXPECT_EQ(h264_test::FirstDifferentPicture(run.output, reference, pictureBytes), -1);
    }
}

// Intra-only MBAFF pictures, CAVLC and CABAC, Main and High (8x8 transform), top and bottom field
// first, at QPs where the filter is weak, strong and at full strength, and with offsets.
const MbaffDeblockCase kIntraCases[] = {
    {"intra_cavlc_tff_qp20", 352, 288, 3, "-profile:v main -x264-params keyint=1:tff=1:cabac=0:qp=20"},
    {"intra_cavlc_tff_qp35", 352, 288, 3, "-profile:v main -x264-params keyint=1:tff=1:cabac=0:qp=35"},
    {"intra_cavlc_bff_qp45", 352, 288, 3, "-profile:v main -x264-params keyint=1:bff=1:cabac=0:qp=45"},
    {"intra_cabac_tff_qp35", 352, 288, 3, "-profile:v main -x264-params keyint=1:tff=1:qp=35"},
    {"intra_cabac_bff_qp20", 352, 288, 3, "-profile:v main -x264-params keyint=1:bff=1:qp=20"},
    {"intra_cabac_tff_qp45", 352, 288, 3, "-profile:v main -x264-params keyint=1:tff=1:qp=45"},
    {"intra_high_cavlc_tff_qp35", 352, 288, 3, "-profile:v high -x264-params keyint=1:tff=1:cabac=0:qp=35"},
    {"intra_high_cabac_bff_qp30", 352, 288, 3, "-profile:v high -x264-params keyint=1:bff=1:qp=30"},
    {"intra_cabac_tff_deblock_m2", 352, 288, 3, "-profile:v main -x264-params keyint=1:tff=1:qp=35:deblock=-2,-2"},
    {"intra_cavlc_bff_deblock_3", 352, 288, 3, "-profile:v main -x264-params keyint=1:bff=1:cabac=0:qp=35:deblock=3,3"},
    {"intra_cabac_tff_slices4", 352, 288, 3, "-profile:v high -x264-params keyint=1:tff=1:qp=32:slices=4"},
    {"intra_cabac_tff_chroma_offset", 352, 288, 2,
     "-profile:v high -x264-params keyint=1:tff=1:qp=36:chroma-qp-offset=-6"},
    {"intra_cabac_tff_576i", 720, 576, 2, "-profile:v high -x264-params keyint=1:tff=1:qp=34"},
};

INSTANTIATE_TEST_SUITE_P(Intra, H264MbaffDeblock, ::testing::ValuesIn(kIntraCases),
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
        const std::string source = h264_test::MakeX264Stream("mbaff_sliced_" + tag, 352, 288, 3, s.options, kInterlace);
        ASSERT_FALSE(source.empty());
        const std::string stream = RewriteStream(source, "mbaff_idc2_" + tag, Rewrite::SliceEdgeIdc2);
        ASSERT_FALSE(stream.empty());
        const std::vector<uint8_t> reference = h264_test::FfmpegRaw(stream);
        const size_t pictureBytes = 352 * 288 * 3 / 2;
        ASSERT_GE(reference.size(), pictureBytes * 3);
        ExpectDecodes(stream, reference, pictureBytes);
    }
}

} // namespace

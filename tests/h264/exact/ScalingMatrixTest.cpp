// Scaling matrices at sequence and picture level with their fall-back rules. x264 writes its
// matrices in the picture parameter set only, so the test rewrites the parameter sets of an x264
// CABAC stream with the 8x8 transform: lists in the sequence parameter set, some of them left out
// (fall-back to the default matrices), picture lists that are partly present (fall-back to the
// sequence lists and to the previous list) or that ask for the default matrix. The slice data is
// x264's; ffmpeg's decode of the same bytes is the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/h264/support/H264BitReader.h"
#include "tests/h264/support/H264BitWriter.h"
#include "tests/h264/support/H264Material.h"
#include "tests/support/TestFiles.h"

namespace {

using h264_test::BitWriter;
using h264_test::Reader;
using h264_test::SplitUnits;
using h264_test::Unescape;

// Skips one coded scaling list.
void SkipList(Reader& r, int size)
{
    int last = 8, next = 8;
    for (int j = 0; j < size && next != 0; ++j) {
        next = (last + r.Se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

// A list in coded order as delta_scale values; an empty list asks for the default matrix.
void WriteList(BitWriter& w, const std::vector<int>& values)
{
    int last = 8;
    if (values.empty()) {
        w.Se(-8); // next scale 0 at the first entry: the default matrix
        return;
    }
    for (int v : values) {
        int delta = v - last;
        if (delta > 127)
            delta -= 256;
        if (delta < -128)
            delta += 256;
        w.Se(delta);
        last = v;
    }
}

// The default matrices in coded order (x264's cqm=jvt writes them for every list).
constexpr int kIntra4x4[16] = {6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42};
constexpr int kInter4x4[16] = {10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27, 30, 30, 34};
constexpr int kIntra8x8[64] = {6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23, 23, 23, 23, 23, 23, 25,
                               25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31,
                               31, 31, 31, 31, 31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42};
constexpr int kInter8x8[64] = {9,  13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21, 21, 21, 21, 21, 21, 22,
                               22, 22, 22, 22, 22, 22, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27,
                               27, 27, 27, 27, 27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35};

// A list of our own for list index i: the default of its kind lowered by up to 5 in a pattern
// of the seed. Weights at or below those x264 coded the levels for keep every scaled
// coefficient within what a conforming stream may carry.
std::vector<int> List(int i, int seed)
{
    const int* base = i < 6 ? (i % 6 < 3 ? kIntra4x4 : kInter4x4) : (i == 6 ? kIntra8x8 : kInter8x8);
    const int size = i < 6 ? 16 : 64;
    std::vector<int> v(static_cast<size_t>(size));
    for (int j = 0; j < size; ++j)
        v[static_cast<size_t>(j)] = std::max(4, base[j] - (j * (seed + 1) + seed) % 6);
    return v;
}

// Which of the eight lists are present; present lists carry their values (empty: the default).
using Lists = std::array<std::optional<std::vector<int>>, 8>;

void WriteLists(BitWriter& w, const Lists& lists)
{
    for (const auto& l : lists) {
        w.Bit(l ? 1 : 0);
        if (l)
            WriteList(w, *l);
    }
}

// The sequence parameter set with its lists (none: no matrix flag).
std::vector<uint8_t> RewriteSps(const std::vector<uint8_t>& unit, const std::optional<Lists>& lists)
{
    Reader r(Unescape(unit));
    BitWriter w;
    r.CopyTo(w, 24); // profile, constraints, level
    w.Ue(r.Ue());    // seq_parameter_set_id
    const uint32_t chromaFormat = r.Ue();
    w.Ue(chromaFormat);
    w.Ue(r.Ue()); // bit depths
    w.Ue(r.Ue());
    w.Bit(r.Bit()); // qpprime_y_zero_transform_bypass_flag
    EXPECT_EQ(r.Bit(), 0u) << "x264 writes no sequence matrices";
    w.Bit(lists ? 1 : 0);
    if (lists)
        WriteLists(w, *lists);
    r.CopyTo(w, r.BitsBeforeTrailing() - r.Position());
    w.Trailing();
    return h264_test::NalUnit(3, 7, w.Data());
}

// The picture parameter set with its own lists (none: no matrix flag).
std::vector<uint8_t> RewritePps(const std::vector<uint8_t>& unit, const std::optional<Lists>& lists)
{
    Reader r(Unescape(unit));
    BitWriter w;
    w.Ue(r.Ue()); // pic_parameter_set_id
    w.Ue(r.Ue()); // seq_parameter_set_id
    w.Bit(r.Bit()); // entropy_coding_mode_flag
    w.Bit(r.Bit()); // bottom_field_pic_order_in_frame_present_flag
    EXPECT_EQ(r.Ue(), 0u); // one slice group
    w.Ue(0);
    w.Ue(r.Ue()); // reference counts
    w.Ue(r.Ue());
    w.Bit(r.Bit());     // weighted_pred_flag
    w.Bits(r.Bits(2), 2); // weighted_bipred_idc
    w.Se(r.Se());       // pic_init_qp_minus26
    w.Se(r.Se());       // pic_init_qs_minus26
    w.Se(r.Se());       // chroma_qp_index_offset
    w.Bits(r.Bits(3), 3); // deblocking control, constrained intra, redundant_pic_cnt_present
    w.Bit(r.Bit());     // transform_8x8_mode_flag
    if (r.Bit())        // x264's own lists
        for (int i = 0; i < 8; ++i)
            if (r.Bit())
                SkipList(r, i < 6 ? 16 : 64);
    w.Bit(lists ? 1 : 0);
    if (lists)
        WriteLists(w, *lists);
    w.Se(r.Se()); // second_chroma_qp_index_offset
    w.Trailing();
    return h264_test::NalUnit(3, 8, w.Data());
}

struct MatrixCase {
    const char* name;
    std::optional<Lists> sequence;
    std::optional<Lists> picture;
};

Lists AllPresent(int seed)
{
    Lists l;
    for (int i = 0; i < 8; ++i)
        l[static_cast<size_t>(i)] = List(i, seed + i);
    return l;
}

TEST(H264ScalingMatrices, SequenceAndPictureListsWithFallBackMatchFfmpeg)
{
    const std::string source = h264_test::MakeX264Stream(
        "matrix_source_352x288", 352, 288, 10, "-profile:v high -x264-params cqm=jvt:bframes=2:ref=2:qp=24");
    ASSERT_FALSE(source.empty());
    const auto units = SplitUnits(lumo_test::ReadFile(source));

    Lists sequenceSome = AllPresent(1);
    sequenceSome[1].reset(); // falls back to list 0
    sequenceSome[3].reset(); // falls back to the default inter 4x4 matrix
    sequenceSome[7].reset(); // falls back to the default inter 8x8 matrix
    Lists pictureSome;       // lists 0, 4 and 6 present: 1, 2 follow 0; 3 and 7 the sequence's
    pictureSome[0] = List(0, 20);
    pictureSome[4] = List(4, 21);
    pictureSome[6] = List(6, 22);
    Lists pictureDefaults = AllPresent(30);
    pictureDefaults[0] = std::vector<int>{}; // the default intra 4x4 matrix
    pictureDefaults[7] = std::vector<int>{}; // the default inter 8x8 matrix

    const MatrixCase cases[] = {
        {"sequence_only", AllPresent(1), std::nullopt},
        {"sequence_with_fall_back", sequenceSome, std::nullopt},
        {"picture_over_sequence", AllPresent(1), pictureSome},
        {"picture_without_sequence", std::nullopt, pictureSome},
        {"picture_defaults", sequenceSome, pictureDefaults},
    };
    for (const MatrixCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> stream;
        for (const auto& unit : units) {
            const int type = unit[0] & 31;
            std::vector<uint8_t> nal;
            if (type == 7) {
                nal = RewriteSps(unit, c.sequence);
            } else if (type == 8) {
                nal = RewritePps(unit, c.picture);
            } else {
                nal = {0, 0, 0, 1};
                nal.insert(nal.end(), unit.begin(), unit.end());
            }
            stream.insert(stream.end(), nal.begin(), nal.end());
        }
        const std::string path = h264_test::Dir() + "/matrix_" + c.name + ".264";
        ASSERT_TRUE(h264_test::WriteFile(path, stream));
        std::remove((path + ".ref.yuv420p.yuv").c_str());
        const std::vector<uint8_t> reference = h264_test::FfmpegRaw(path);
        const size_t pictureBytes = 352 * 288 * 3 / 2;
        ASSERT_EQ(reference.size(), pictureBytes * 10);
        const h264_test::RunnerResult run = h264_test::RunDecoder(path);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0);
        ASSERT_EQ(run.output.size(), reference.size());
        EXPECT_EQ(h264_test::FirstDifferentPicture(run.output, reference, pictureBytes), -1);
    }
}

} // namespace

// 4:4:4 streams whose colour planes are coded separately (colour_plane_id in every slice header).
// No encoder here writes them and ffmpeg refuses them, but each colour plane is by definition
// decoded as a monochrome picture: the same slices without colour_plane_id under a monochrome
// sequence parameter set give, through ffmpeg, the expected Y, Cb and Cr planes one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tests/h264/support/H264BitWriter.h"
#include "tests/h264/support/H264Damage.h"
#include "tests/h264/support/H264FieldStreams.h"
#include "tests/h264/support/H264Material.h"

namespace {

using h264_test::BitWriter;

constexpr int kWidthMbs = 3;
constexpr int kHeightMbs = 2;
constexpr int kMbs = kWidthMbs * kHeightMbs;
constexpr size_t kPlaneBytes = 16 * kWidthMbs * 16 * kHeightMbs;

// Which macroblocks of a plane are I_PCM (the others Intra16x16 DC without residual), and where
// its slices start; every plane has its own.
struct PlaneLayout {
    std::array<bool, kMbs> pcm;
    std::vector<int> sliceStarts;
};

const PlaneLayout kPlanes[3] = {
    {{true, false, true, false, true, false}, {0, 4}},
    {{false, true, true, true, false, false}, {0}},
    {{true, true, false, false, false, true}, {0, 2, 5}},
};

// The slices of one colour plane of an intra picture (colourPlane < 0: without colour_plane_id),
// with the order-count fields of o.
std::vector<uint8_t> IntraPlane(int plane, int colourPlane, int seed, h264_test::SliceOptions o = {})
{
    const PlaneLayout& layout = kPlanes[plane];
    std::vector<uint8_t> out;
    for (size_t s = 0; s < layout.sliceStarts.size(); ++s) {
        const int first = layout.sliceStarts[s];
        const int end = s + 1 < layout.sliceStarts.size() ? layout.sliceStarts[s + 1] : kMbs;
        o.firstMb = first;
        o.colourPlane = colourPlane;
        BitWriter w;
        h264_test::IntraSliceHeader(w, o);
        for (int mb = first; mb < end; ++mb) {
            if (layout.pcm[mb]) {
                w.Ue(25); // I_PCM: luma samples only (no chroma in a colour plane)
                w.AlignZero();
                for (int i = 0; i < 256; ++i)
                    w.Bits(static_cast<uint32_t>((i % 16) * 7 + (i / 16) * 11 + mb * 29 + plane * 61 + seed * 17) & 0xFF, 8);
                continue;
            }
            const bool left = mb % kWidthMbs > 0 && mb - 1 >= first;
            const bool above = mb >= kWidthMbs && mb - kWidthMbs >= first;
            const int nA = left && layout.pcm[mb - 1] ? 16 : 0;
            const int nB = above && layout.pcm[mb - kWidthMbs] ? 16 : 0;
            w.Ue(3); // I_16x16 DC prediction, no coded blocks; no chroma prediction mode
            w.Se(0); // mb_qp_delta
            h264_test::WriteEmptyCoeffToken(w, left && above ? (nA + nB + 1) >> 1 : nA + nB);
        }
        w.Trailing();
        const auto nal = h264_test::SliceNal(o, w);
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

// The contents of a P slice of one colour plane.
enum class PContent { Skipped, Pcm, Damaged, Missing, ChromaPattern };

// A P picture (frame_num 1) of one colour plane: all macroblocks skipped (a copy of that plane of
// the reference picture), all I_PCM, a slice whose first mb_type is out of range, lost, or a
// slice whose first macroblock is an Intra16x16 type with a chroma pattern, which a picture
// without chroma may not have.
std::vector<uint8_t> PPlane(int plane, int colourPlane, PContent content)
{
    if (content == PContent::Missing)
        return {};
    h264_test::SliceOptions o;
    o.colourPlane = colourPlane;
    o.idr = false;
    o.frameNum = 1;
    o.nalRefIdc = 2;
    o.sliceType = 5;
    BitWriter w;
    h264_test::IntraSliceHeader(w, o);
    if (content == PContent::Skipped) {
        w.Ue(kMbs); // mb_skip_run
    } else if (content == PContent::Damaged) {
        w.Ue(0);
        w.Ue(200); // no such mb_type
    } else if (content == PContent::ChromaPattern) {
        w.Ue(0);
        w.Ue(5 + 7); // I_16x16_2_1_0: DC prediction, CodedBlockPatternChroma 1
        w.Se(0);     // mb_qp_delta
        h264_test::WriteEmptyCoeffToken(w, 0);
        w.Ue(kMbs - 1);
    } else {
        for (int mb = 0; mb < kMbs; ++mb) {
            w.Ue(0);  // mb_skip_run
            w.Ue(30); // I_PCM in a P slice
            w.AlignZero();
            for (int i = 0; i < 256; ++i)
                w.Bits(static_cast<uint32_t>((i * 13 + mb * 41 + plane * 90) & 0xFF), 8);
        }
    }
    w.Trailing();
    return h264_test::SliceNal(o, w);
}

// The sequence parameters of separately coded 4:4:4 planes, or of a monochrome stream.
h264_test::SpsOptions PlaneSps(bool separate)
{
    h264_test::SpsOptions sps;
    sps.profile = separate ? 244 : 100;
    sps.chromaFormat = separate ? 3 : 0;
    sps.separateColourPlanes = separate;
    sps.widthMbs = kWidthMbs;
    sps.heightMbs = kHeightMbs;
    return sps;
}

// The separate-plane stream (separate) or the monochrome stream of one plane; the P picture's
// planes hold what pContent says.
std::vector<uint8_t> Stream(bool separate, int plane,
                            const std::array<PContent, 3>& pContent = {PContent::Skipped, PContent::Skipped,
                                                                       PContent::Skipped})
{
    const h264_test::SpsOptions sps = PlaneSps(separate);
    h264_test::PpsOptions pps;
    pps.initQp = 40; // PCM beside predicted macroblocks: the edges between them are filtered
    std::vector<uint8_t> out = h264_test::Sps(sps);
    auto append = [&out](const std::vector<uint8_t>& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); };
    append(h264_test::Pps(pps));
    for (int p = 0; p < 3; ++p)
        if (separate || p == plane)
            append(IntraPlane(p, separate ? p : -1, 1));
    for (int p = 0; p < 3; ++p)
        if (separate || p == plane)
            append(PPlane(p, separate ? p : -1, pContent[p]));
    return out;
}

// The separate-plane stream stream(true, 0) against ffmpeg's decode of each plane's monochrome
// stream stream(false, plane), picture by picture, at every thread count.
template <typename MakeStream>
void ExpectPlanesAsMonochrome(const std::string& name, int pictures, MakeStream stream)
{
    std::array<std::vector<uint8_t>, 3> reference;
    for (int p = 0; p < 3; ++p) {
        const std::string path = h264_test::Dir() + "/" + name + "_mono" + std::to_string(p) + ".264";
        ASSERT_TRUE(h264_test::WriteFile(path, stream(false, p)));
        std::remove((path + ".ref.yuv420p.yuv").c_str());
        // ffmpeg writes a monochrome picture as 4:2:0 with grey chroma; its luma is the plane.
        reference[p] = h264_test::FfmpegRaw(path);
        ASSERT_EQ(reference[p].size(), kPlaneBytes * 3 / 2 * pictures) << "plane " << p;
    }
    const std::string path = h264_test::Dir() + "/" + name + ".264";
    ASSERT_TRUE(h264_test::WriteFile(path, stream(true, 0)));
    const h264_test::RunnerResult run = h264_test::RunDecoderAtEveryThreadCount(path);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.output.size(), 3 * kPlaneBytes * pictures);
    for (int f = 0; f < pictures; ++f)
        for (int p = 0; p < 3; ++p) {
            const auto expected = reference[p].begin() + f * kPlaneBytes * 3 / 2;
            const auto actual = run.output.begin() + (3 * f + p) * kPlaneBytes;
            EXPECT_TRUE(std::equal(expected, expected + kPlaneBytes, actual)) << "picture " << f << " plane " << p;
        }
}

TEST(H264SeparatePlanes, EachPlaneDecodesAsItsMonochromePicture)
{
    ExpectPlanesAsMonochrome("separate_planes", 2, [](bool separate, int plane) { return Stream(separate, plane); });
}

// A damaged or lost slice of one colour plane is concealed in that plane alone (from the same
// plane of the reference picture); the other planes keep what their slices decoded.
TEST(H264SeparatePlanes, DamagedPlaneIsConcealedAlone)
{
    std::array<std::vector<uint8_t>, 3> reference;
    for (int p = 0; p < 3; ++p) {
        const std::string path = h264_test::Dir() + "/separate_planes_conceal_mono" + std::to_string(p) + ".264";
        // The monochrome reference of the damaged plane is its intra picture twice (a copy).
        const std::array<PContent, 3> monochrome = {PContent::Pcm, PContent::Skipped, PContent::Pcm};
        ASSERT_TRUE(h264_test::WriteFile(path, Stream(false, p, monochrome)));
        std::remove((path + ".ref.yuv420p.yuv").c_str());
        reference[p] = h264_test::FfmpegRaw(path);
        ASSERT_EQ(reference[p].size(), kPlaneBytes * 3) << "plane " << p;
    }
    for (const PContent damage : {PContent::Damaged, PContent::Missing, PContent::ChromaPattern}) {
        const std::array<PContent, 3> content = {PContent::Pcm, damage, PContent::Pcm};
        const std::string path = h264_test::Dir() + "/separate_planes_conceal" +
                                 (damage == PContent::Missing         ? "_lost"
                                  : damage == PContent::ChromaPattern ? "_chroma_pattern"
                                                                      : "") +
                                 ".264";
        ASSERT_TRUE(h264_test::WriteFile(path, Stream(true, 0, content)));
        const h264_test::RunnerResult run = h264_test::RunDecoderAtEveryThreadCount(path);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0);
        ASSERT_EQ(run.output.size(), 3 * kPlaneBytes * 2);
        for (int p = 0; p < 3; ++p) {
            const auto expected = reference[p].begin() + kPlaneBytes * 3 / 2;
            const auto actual = run.output.begin() + (3 + p) * kPlaneBytes;
            EXPECT_TRUE(std::equal(expected, expected + kPlaneBytes, actual)) << "plane " << p << " " << path;
        }
    }
}

// In a monochrome picture too an Intra16x16 type with a chroma pattern is refused and its slice
// concealed from the reference picture, as if its macroblocks were skipped.
TEST(H264SeparatePlanes, MonochromeChromaPatternIsConcealed)
{
    const std::string modelPath = h264_test::Dir() + "/monochrome_chroma_pattern_model.264";
    ASSERT_TRUE(h264_test::WriteFile(modelPath, Stream(false, 1, {PContent::Pcm, PContent::Skipped, PContent::Pcm})));
    std::remove((modelPath + ".ref.yuv420p.yuv").c_str());
    const std::vector<uint8_t> reference = h264_test::FfmpegRaw(modelPath);
    ASSERT_EQ(reference.size(), kPlaneBytes * 3);
    const std::string path = h264_test::Dir() + "/monochrome_chroma_pattern.264";
    ASSERT_TRUE(h264_test::WriteFile(path, Stream(false, 1, {PContent::Pcm, PContent::ChromaPattern, PContent::Pcm})));
    const h264_test::RunnerResult run = h264_test::RunDecoderAtEveryThreadCount(path);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, reference);
}

// Damaged separate-plane streams (colour_plane_id flipped to 3, planes cut off, slices lost)
// end cleanly.
TEST(H264SeparatePlanes, DamagedStreamsEndCleanly)
{
    for (const auto& [name, bytes] : h264_test::Variants("separate_planes", Stream(true, 0)))
        h264_test::ExpectNoCrash(name, bytes);
}

// Inter pictures of separately coded planes: an intra picture, a P picture whose planes each move
// their own way, and B pictures whose direct macroblocks (spatial or temporal) take the
// co-located motion of their own plane. The planes' slices come in order, in reverse order or
// interleaved; colour_plane_id alone says where they belong. Alike at 1, 2, 4 and 8 threads.
enum class PlaneOrder { InOrder, Reversed, Interleaved };

struct InterPicture {
    int sliceType, frameNum, refIdc, poc;
    const char* patterns[3]; // per plane, kinds as in H264FieldStreams.h (no intra kinds)
};

const InterPicture kInterPictures[] = {
    {5, 1, 2, 12, {"0hv8S0", "v80hS", "8S0vh0"}},
    {6, 2, 0, 4, {"DS8D12hv", "2D1S8Dvh", "hD8S0D12"}},
    {6, 2, 2, 8, {"8DD1S2vh", "DhS8D0v2", "1DvD8S2h"}},
};
constexpr int kInterPictureCount = 1 + sizeof(kInterPictures) / sizeof(kInterPictures[0]);

// weighted: explicit weights in P and B slices, each plane's slices with their own (luma weights
// only: a colour plane has no chroma).
std::vector<uint8_t> InterStream(bool separate, int onlyPlane, bool directSpatial, PlaneOrder order,
                                 bool weighted = false)
{
    h264_test::SpsOptions sps = PlaneSps(separate);
    sps.pocType = 0;
    sps.log2MaxPocLsb = 8;
    sps.numRefFrames = 2;
    sps.maxNumReorderFrames = 2;
    sps.maxDecFrameBuffering = 2;
    h264_test::PpsOptions pps;
    pps.initQp = 40;
    pps.weightedPred = weighted;
    pps.weightedBipredIdc = weighted ? 1 : 0;
    std::vector<uint8_t> out = h264_test::Sps(sps);
    auto append = [&out](const std::vector<uint8_t>& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); };
    append(h264_test::Pps(pps));
    std::vector<int> planes;
    for (int p = 0; p < 3; ++p)
        if (separate || p == onlyPlane)
            planes.push_back(p);
    if (order == PlaneOrder::Reversed)
        std::reverse(planes.begin(), planes.end());
    h264_test::SliceOptions intra;
    intra.pocType = 0;
    intra.log2MaxPocLsb = 8;
    for (int p : planes)
        append(IntraPlane(p, separate ? p : -1, 3, intra));
    int number = 1;
    for (const InterPicture& picture : kInterPictures) {
        // Two slices per plane: [0, 3) and [3, 6).
        std::vector<std::vector<uint8_t>> slices[3];
        for (int p : planes) {
            for (int s = 0; s < 2; ++s) {
                h264_test::SliceOptions o;
                o.firstMb = 3 * s;
                o.colourPlane = separate ? p : -1;
                o.idr = false;
                o.frameNum = picture.frameNum;
                o.nalRefIdc = picture.refIdc;
                o.sliceType = picture.sliceType;
                o.pocType = 0;
                o.log2MaxPocLsb = 8;
                o.pocLsb = picture.poc;
                o.directSpatial = directSpatial;
                o.numRefL0 = 1;
                o.numRefL1 = 1;
                o.weightTable = weighted;
                o.chromaWeights = false;
                o.lumaLog2Denom = 4 + p;
                // Weights below and above unity, and one entry of each list without weights.
                o.weightsL0 = h264_test::fields::Weights(1, 2 * (p + number) + s);
                o.weightsL1 = h264_test::fields::Weights(1, 2 * (p + number) + 1 - s);
                BitWriter w;
                h264_test::IntraSliceHeader(w, o);
                h264_test::fields::Sequence seq{static_cast<uint32_t>(1000 * p + 10 * number + s + 1)};
                h264_test::fields::WriteMacroblocks(w, picture.sliceType, o.firstMb, 3, kWidthMbs, picture.patterns[p], 1, 1,
                                                    seq, 5 * p + s);
                w.Trailing();
                slices[p].push_back(h264_test::SliceNal(o, w));
            }
        }
        if (order == PlaneOrder::Interleaved) {
            for (int s = 0; s < 2; ++s)
                for (int p : planes)
                    append(slices[p][static_cast<size_t>(s)]);
        } else {
            for (int p : planes)
                for (const auto& slice : slices[p])
                    append(slice);
        }
        ++number;
    }
    return out;
}

struct InterCase {
    const char* name;
    bool directSpatial;
    PlaneOrder order;
    bool weighted = false;
};

class H264SeparatePlanesInter : public ::testing::TestWithParam<InterCase> {};

TEST_P(H264SeparatePlanesInter, EachPlaneDecodesAsItsMonochromePicture)
{
    const InterCase& c = GetParam();
    ExpectPlanesAsMonochrome(std::string("separate_planes_inter_") + c.name, kInterPictureCount,
                             [&c](bool separate, int plane) {
                                 return InterStream(separate, plane, c.directSpatial,
                                                    separate ? c.order : PlaneOrder::InOrder, c.weighted);
                             });
}

INSTANTIATE_TEST_SUITE_P(
    Direct, H264SeparatePlanesInter,
    ::testing::Values(InterCase{"spatial", true, PlaneOrder::InOrder}, InterCase{"temporal", false, PlaneOrder::InOrder},
                      InterCase{"spatial_reversed", true, PlaneOrder::Reversed},
                      InterCase{"temporal_interleaved", false, PlaneOrder::Interleaved},
                      InterCase{"spatial_interleaved", true, PlaneOrder::Interleaved},
                      InterCase{"weighted_spatial", true, PlaneOrder::InOrder, true},
                      InterCase{"weighted_temporal_interleaved", false, PlaneOrder::Interleaved, true}),
    [](const ::testing::TestParamInfo<InterCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Scaling lists of separately coded planes: each plane is dequantised with the lists of its
// colour_plane_id (the intra and inter 4x4 lists of Y, Cb or Cr, and their 8x8 lists), which its
// monochrome model carries as its luma lists. Macroblocks with one coefficient +-1 in each coded
// block (so that every coeff_token context stays below 2): 'a' Intra16x16 (DC and AC blocks),
// 'f' I_NxN with the 4x4 transform, 'n' I_NxN with the 8x8 transform, 'r' and 't' P 16x16 with
// one coded 8x8 quadrant, 4x4 or 8x8 transform; other kinds as WriteInterMacroblock reads them.
void WriteScaledMacroblocks(BitWriter& w, bool intraSlice, const std::string& pattern, int seed)
{
    static const char* const kTotalZeros[] = {"1", "011", "010", "0011", "0010"};
    auto oneCoefficient = [&w](int position, int sign) { // coeff_token, sign, total_zeros (< 5)
        w.Bits(1, 2);
        w.Bit(static_cast<uint32_t>(sign));
        for (const char* bit = kTotalZeros[position]; *bit; ++bit)
            w.Bit(*bit == '1' ? 1 : 0);
    };
    h264_test::fields::Sequence seq{static_cast<uint32_t>(seed + 7)};
    int skipRun = 0;
    for (int mb = 0; mb < kMbs; ++mb) {
        const char kind = pattern[static_cast<size_t>(mb + seed) % pattern.size()];
        if (kind == 'S') {
            ++skipRun;
            continue;
        }
        if (!intraSlice) {
            w.Ue(static_cast<uint32_t>(skipRun));
            skipRun = 0;
        }
        const uint32_t intraBase = intraSlice ? 0 : 5;
        int blocks = 16;
        if (kind == 'a') {
            w.Ue(intraBase + 15); // I_16x16, DC prediction, AC coded (no intra_chroma_pred_mode)
            w.Se(0);              // mb_qp_delta
            blocks = 17;          // the DC block, then the AC blocks
        } else if (kind == 'f' || kind == 'n') {
            w.Ue(intraBase); // I_NxN
            w.Bit(kind == 'n' ? 1 : 0); // transform_size_8x8_flag
            for (int i = 0; i < (kind == 'n' ? 4 : 16); ++i)
                w.Bit(1); // prev_intra_pred_mode_flag
            w.Ue(0);      // coded_block_pattern 15 (intra, no chroma)
            w.Se(0);
        } else if (kind == 'r' || kind == 't') {
            w.Ue(0); // P_L0_16x16, one reference
            w.Se(seq.Mvd());
            w.Se(seq.Mvd());
            const int quadrant = seq.Next(4);
            w.Ue(static_cast<uint32_t>(1 + quadrant)); // coded_block_pattern 1 << quadrant (inter, no chroma)
            w.Bit(kind == 't' ? 1 : 0);                // transform_size_8x8_flag
            w.Se(0);
            blocks = 4;
        } else {
            h264_test::fields::WriteInterMacroblock(w, kind, false, mb, seed, 1, 1, seq);
            continue;
        }
        for (int b = 0; b < blocks; ++b)
            oneCoefficient((b * 3 + mb + seed) % 5, (b + mb) % 2);
    }
    if (skipRun)
        w.Ue(static_cast<uint32_t>(skipRun));
}

// A list of n entries (coded order) for one seed, every entry of its own.
std::vector<int> ScalingList(int n, int seed)
{
    std::vector<int> list(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        list[static_cast<size_t>(i)] = 6 + (i * 5 + seed * 23) % 70 + i / 2;
    return list;
}

// The separate-plane stream (its twelve lists differ for every plane and kind) or the monochrome
// model of one plane (whose luma lists are that plane's): an intra picture and two P pictures.
std::vector<uint8_t> ScaledStream(bool separate, int onlyPlane)
{
    auto list4 = [](bool inter, int plane) { return ScalingList(16, 3 * inter + plane); };
    auto list8 = [](bool inter, int plane) { return ScalingList(64, 10 + 3 * inter + plane); };
    h264_test::SpsOptions sps = PlaneSps(separate);
    if (separate)
        sps.scalingLists = {list4(false, 0), list4(false, 1), list4(false, 2), list4(true, 0),
                            list4(true, 1),  list4(true, 2),  list8(false, 0), list8(true, 0),
                            list8(false, 1), list8(true, 1),  list8(false, 2), list8(true, 2)};
    else
        sps.scalingLists = {list4(false, onlyPlane), list4(false, onlyPlane), list4(false, onlyPlane),
                            list4(true, onlyPlane),  list4(true, onlyPlane),  list4(true, onlyPlane),
                            list8(false, onlyPlane), list8(true, onlyPlane)};
    h264_test::PpsOptions pps;
    pps.initQp = 30;
    pps.transform8x8 = true;
    std::vector<uint8_t> out = h264_test::Sps(sps);
    auto append = [&out](const std::vector<uint8_t>& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); };
    append(h264_test::Pps(pps));
    const char* patterns[3] = {"afnanf", "rt0aSnrtf", "tSrnaft0r"};
    for (int picture = 0; picture < 3; ++picture)
        for (int p = 0; p < 3; ++p) {
            if (!separate && p != onlyPlane)
                continue;
            h264_test::SliceOptions o;
            o.colourPlane = separate ? p : -1;
            o.idr = picture == 0;
            o.frameNum = picture;
            o.nalRefIdc = 2;
            o.sliceType = picture == 0 ? 7 : 5;
            BitWriter w;
            h264_test::IntraSliceHeader(w, o);
            WriteScaledMacroblocks(w, picture == 0, patterns[picture], 4 * p + picture);
            w.Trailing();
            append(h264_test::SliceNal(o, w));
        }
    return out;
}

TEST(H264SeparatePlanesScaling, EachPlaneTakesTheListsOfItsColourPlane)
{
    ExpectPlanesAsMonochrome("separate_planes_scaling", 3, ScaledStream);
}

} // namespace

// Damaged streams (truncated, bytes flipped, parameter sets missing, garbage) never crash or
// hang lumo-h264dec: it ends by itself with 0 or 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <tuple>

#include "tests/h264/support/H264BitWriter.h"
#include "tests/h264/support/H264DecoderRun.h"
#include "tests/h264/support/H264Damage.h"
#include "tests/h264/support/H264FieldStreams.h"
#include "tests/h264/support/H264HeaderRewrite.h"
#include "tests/h264/support/H264Material.h"
#include "tools/h264dec/AccessUnits.h"
#include "tools/h264dec/RawPlaneWriter.h"
#include "umc/core/VideoData.h"
#include "umc/h264/H264VideoDecoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Source(const std::string& name, const std::string& options)
{
    const std::string s = h264_test::MakeX264Stream(name, 176, 144, 6, options);
    return s.empty() ? Bytes{} : lumo_test::ReadFile(s);
}

// Pictures of slices of two macroblocks, which the threads decode side by side while the
// picture's later slices still arrive: progressive frames, and MBAFF frames of pairs.
constexpr const char* kTinySlicesMbaff =
    "-profile:v high -bf 2 -x264-params interlaced=1:tff=1:slice-max-mbs=2:keyint=6:qp=26";
const std::pair<const char*, const char*> kTinySliceStreams[] = {
    {"tiny_slices", "-profile:v high -bf 2 -x264-params slice-max-mbs=2:keyint=6:qp=26"},
    {"tiny_slices_mbaff", kTinySlicesMbaff},
};

using h264_test::ExpectNoCrash;
using h264_test::Variants;
using h264_test::UnitsWithSliceIndex;
using h264_test::WithoutNalType;

TEST(H264Damaged, IntraStreamVariantsNeverCrash)
{
    const Bytes good = Source("damage_intra", "-profile:v baseline -bf 0 -x264-params keyint=1:qp=28:slices=2");
    ASSERT_FALSE(good.empty());
    for (const auto& [name, bytes] : Variants("intra", good))
        ExpectNoCrash(name, bytes);
}

TEST(H264Damaged, InterAndHighStreamVariantsNeverCrash)
{
    const Bytes p = Source("damage_inter", "-profile:v baseline -bf 0 -x264-params keyint=4:qp=28");
    const Bytes h = Source("damage_high", "-profile:v high -bf 2 -x264-params keyint=5:qp=30");
    ASSERT_FALSE(p.empty());
    ASSERT_FALSE(h.empty());
    ExpectNoCrash("inter_whole", p);
    ExpectNoCrash("high_whole", h);
    for (const auto& [name, bytes] : Variants("inter", p))
        ExpectNoCrash(name, bytes);
    for (const auto& [name, bytes] : Variants("high", h))
        ExpectNoCrash(name, bytes);
}

// 4:4:4 and 4:2:2 streams, CAVLC, CABAC and lossless: their Cb and Cr residual readers meet damage too.
TEST(H264Damaged, ChromaFormatStreamVariantsNeverCrash)
{
    const std::pair<const char*, const char*> sources[] = {
        {"yuv444_cavlc", "-pix_fmt yuv444p -profile:v high444 -bf 2 -x264-params keyint=5:cabac=0:qp=28"},
        {"yuv444_cabac", "-pix_fmt yuv444p -profile:v high444 -bf 2 -x264-params keyint=5:qp=28"},
        {"yuv444_lossless", "-pix_fmt yuv444p -profile:v high444 -bf 0 -x264-params keyint=3:qp=0"},
        {"yuv422_cabac", "-pix_fmt yuv422p -profile:v high422 -bf 2 -x264-params keyint=5:qp=28"},
    };
    for (const auto& [tag, options] : sources) {
        const Bytes good = Source(std::string("damage_") + tag, options);
        ASSERT_FALSE(good.empty()) << tag;
        for (const auto& [name, bytes] : Variants(tag, good))
            ExpectNoCrash(name, bytes);
    }
}

// Field pairs and frames with B pictures over co-located fields and frames (temporal direct:
// damaged lists and co-located pictures are reached).
TEST(H264Damaged, InterlacedStreamVariantsNeverCrash)
{
    h264_test::fields::StreamOptions options;
    options.directSpatial = false;
    options.weightedBipredIdc = 2;
    const Bytes good = h264_test::fields::BuildStream(h264_test::fields::MixedPictures(), options);
    for (const auto& [name, bytes] : Variants("interlaced", good))
        ExpectNoCrash(name, bytes);
}

TEST(H264Damaged, GarbageAndEmptyInputsEndCleanly)
{
    Bytes garbage(4096);
    uint32_t s = 7;
    for (auto& b : garbage) {
        s = s * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(s >> 24);
    }
    ExpectNoCrash("garbage", garbage);
    ExpectNoCrash("zeros", Bytes(4096, 0));
    ExpectNoCrash("startcodes", Bytes{0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0x65, 0, 0, 1});
    ExpectNoCrash("empty", Bytes{});
}

// Start codes of the units of one type (e.g. 1: non-IDR slices).
std::vector<size_t> UnitStarts(const Bytes& b, int type)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < b.size(); ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && (b[i + 3] & 0x1F) == type)
            starts.push_back(i);
    return starts;
}

// Pictures whose references are missing: a stream that starts on a P picture, and one that lost
// a reference picture, decode to their end (concealed where they must be) without a crash.
TEST(H264Damaged, MissingReferencePicturesAreConcealed)
{
    const Bytes p = Source("damage_refs", "-profile:v baseline -bf 0 -x264-params keyint=30:ref=3:qp=28");
    const Bytes b = Source("damage_refs_b", "-profile:v main -bf 2 -x264-params keyint=30:cabac=0:ref=3:qp=28");
    ASSERT_FALSE(p.empty());
    ASSERT_FALSE(b.empty());
    for (const auto& [tag, good] : {std::pair{std::string("p"), p}, std::pair{std::string("b"), b}}) {
        const std::vector<size_t> slices = UnitStarts(good, 1);
        ASSERT_GE(slices.size(), 3u);
        const std::vector<size_t> sps = UnitStarts(good, 7);
        const std::vector<size_t> idr = UnitStarts(good, 5);
        ASSERT_FALSE(sps.empty());
        ASSERT_FALSE(idr.empty());
        // Parameter sets, then straight into the second picture.
        Bytes late(good.begin() + static_cast<long>(sps[0]), good.begin() + static_cast<long>(idr[0]));
        late.insert(late.end(), good.begin() + static_cast<long>(slices[0]), good.end());
        ExpectNoCrash(tag + "_starts_on_p", late);
        // The second non-IDR picture taken out.
        Bytes lost(good.begin(), good.begin() + static_cast<long>(slices[1]));
        lost.insert(lost.end(), good.begin() + static_cast<long>(slices[2]), good.end());
        ExpectNoCrash(tag + "_lost_picture", lost);
        const h264_test::RunnerResult run = h264_test::RunDecoder(h264_test::Dir() + "/damaged_" + tag + "_lost_picture.264");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_FALSE(run.output.empty());
    }
}

// A lost IDR picture: the pictures after it count their order on from the pictures before it,
// which would have been reset. Every picture before it goes out first, as decoded whole (the
// pictures of the group before are ffmpeg's, byte for byte), and none after it in among them.
TEST(H264Damaged, PicturesAfterALostIdrPictureComeAfterEveryPictureBeforeIt)
{
    const std::string source = h264_test::MakeX264Stream(
        "damage_lost_idr", 176, 144, 36, "-profile:v main -bf 3 -x264-params keyint=12:min-keyint=12:scenecut=0:b-adapt=0:qp=26");
    ASSERT_FALSE(source.empty());
    const Bytes good = lumo_test::ReadFile(source);
    const Bytes reference = h264_test::FfmpegRaw(source);
    constexpr size_t kFrame = 176 * 144 * 3 / 2;
    ASSERT_EQ(reference.size(), 36 * kFrame);
    const std::vector<size_t> idr = UnitStarts(good, 5);
    const std::vector<size_t> slices = UnitStarts(good, 1);
    ASSERT_GE(idr.size(), 2u);
    // The second IDR picture's slice, up to the next picture's.
    const auto next = std::upper_bound(slices.begin(), slices.end(), idr[1]);
    ASSERT_NE(next, slices.end());
    Bytes lost(good.begin(), good.begin() + static_cast<long>(idr[1]));
    lost.insert(lost.end(), good.begin() + static_cast<long>(*next), good.end());
    const std::string path = h264_test::Dir() + "/damage_lost_idr_taken_out.264";
    ASSERT_TRUE(h264_test::WriteFile(path, lost));
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        const h264_test::RunnerResult run = h264_test::RunDecoder(path, std::string("--threads ") + threads);
        EXPECT_EQ(run.exitCode, 0);
        ASSERT_GE(run.output.size(), 12 * kFrame);
        for (size_t k = 0; k < 12; ++k)
            EXPECT_TRUE(std::equal(run.output.begin() + static_cast<long>(k * kFrame),
                                   run.output.begin() + static_cast<long>((k + 1) * kFrame),
                                   reference.begin() + static_cast<long>(k * kFrame)))
                << "picture " << k << " is not the group's own";
    }
}

// How a slice of I_PCM macroblocks is damaged: the mb_type of macroblock badMb is one no slice
// type has, or the data ends after macroblock lastMb (whole, but with no trailing bits).
struct PcmDamage {
    int badMb = -1;
    int lastMb = -1;
};

// All macroblocks of a slice as I_PCM (in a P slice each after an mb_skip_run of 0), their
// samples varied by seed.
Bytes PcmSlice(const h264_test::SliceOptions& o, int count, int seed = 0, PcmDamage damage = {})
{
    h264_test::BitWriter w;
    h264_test::IntraSliceHeader(w, o);
    const bool p = o.sliceType % 5 == 0;
    for (int mb = o.firstMb; mb < o.firstMb + count; ++mb) {
        if (p)
            w.Ue(0);
        w.Ue(mb == damage.badMb ? 40 : p ? 30 : 25);
        w.AlignZero();
        for (int i = 0; i < 384; ++i)
            w.Bits(static_cast<uint32_t>(40 + (i * 7 + mb * 13 + seed) % 170), 8);
        if (mb == damage.lastMb)
            return h264_test::SliceNal(o, w);
    }
    w.Trailing();
    return h264_test::SliceNal(o, w);
}

Bytes PcmSlice(int firstMb, int count)
{
    h264_test::SliceOptions o;
    o.firstMb = firstMb;
    return PcmSlice(o, count);
}

// A sequence parameter set of another size arriving between two slices of one picture: the
// second slice must not be decoded into the frame made for the first.
TEST(H264Damaged, ParameterSetChangeInsideAPictureStartsANewPicture)
{
    Bytes stream;
    auto append = [&stream](const Bytes& b) { stream.insert(stream.end(), b.begin(), b.end()); };
    h264_test::SpsOptions small;
    small.widthMbs = 3;
    small.heightMbs = 2;
    append(h264_test::Sps(small));
    append(h264_test::Pps({}));
    append(PcmSlice(0, 6));
    h264_test::SpsOptions large;
    large.widthMbs = 4;
    large.heightMbs = 3;
    append(h264_test::Sps(large));
    append(h264_test::Pps({}));
    append(PcmSlice(6, 6));
    const std::string path = h264_test::Dir() + "/damaged_sps_change.264";
    ASSERT_TRUE(h264_test::WriteFile(path, stream));
    const h264_test::RunnerResult run = h264_test::RunDecoder(path);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    // The first picture comes out whole, at its own size: its first samples are the PCM samples.
    ASSERT_GE(run.output.size(), 48u * 32 * 3 / 2);
    EXPECT_EQ(run.output[0], 40);
    EXPECT_EQ(run.output[1], 47);
}

// A slice repeated inside its picture (the same bytes once more, as a damaged recording may hold):
// the repeat decodes nothing, so two threads never write the same macroblocks side by side, and
// the pictures are ffmpeg's decode of the stream without the repeats at every thread count. With
// slices of two macroblocks the repeats come once the threads decode the picture while its later
// slices still arrive, where a slice that does not follow the one before is refused.
TEST(H264Damaged, ARepeatedSliceDecodesNothingTwice)
{
    struct Case {
        const char* name;
        const char* options;
        int frames;
        int firstRepeated; // index of a slice in its picture
        int every;
        int atLeast;
    };
    const Case cases[] = {
        {"repeated_slices", "-profile:v main -bf 2 -x264-params slices=3:keyint=6:qp=26", 12, 1, 1, 12},
        {"repeated_tiny_slices", "-profile:v high -bf 2 -x264-params slice-max-mbs=2:keyint=6:qp=26", 8, 20, 3, 80},
        // Slices of one macroblock pair of MBAFF frames, decoded side by side in rows of pairs.
        {"repeated_tiny_slices_mbaff", kTinySlicesMbaff, 8, 20, 3, 80},
    };
    for (const Case& c : cases) {
        const std::string stream = h264_test::MakeX264Stream(c.name, 176, 144, c.frames, c.options);
        ASSERT_FALSE(stream.empty()) << c.name;
        Bytes repeated;
        int repeats = 0;
        for (const auto& [unit, index] : UnitsWithSliceIndex(lumo_test::ReadFile(stream))) {
            repeated.insert(repeated.end(), unit.begin(), unit.end());
            if (index >= c.firstRepeated && (index - c.firstRepeated) % c.every == 0) {
                repeated.insert(repeated.end(), unit.begin(), unit.end());
                ++repeats;
            }
        }
        ASSERT_GE(repeats, c.atLeast) << c.name;
        const std::string path = h264_test::Dir() + "/damaged_" + c.name + ".264";
        ASSERT_TRUE(h264_test::WriteFile(path, repeated));
        const h264_test::RunnerResult run = h264_test::RunDecoderAtEveryThreadCount(path);
        ASSERT_TRUE(run.exited) << c.name;
        EXPECT_EQ(run.exitCode, 0) << c.name;
        EXPECT_TRUE(run.output == h264_test::FfmpegRaw(stream)) << c.name;
    }
}

// Whether macroblock mb of 176x144 4:2:0 picture p of got (its luma and both chroma blocks)
// equals the same macroblock of picture from of expected.
bool SameMacroblock(const Bytes& expected, int from, const Bytes& got, int p, int mb)
{
    constexpr size_t kPictureBytes = 176 * 144 * 3 / 2;
    const int x = 16 * (mb % 11), y = 16 * (mb / 11);
    size_t plane = 0;
    for (const auto& [width, height, size] : {std::tuple{176, 144, 16}, {88, 72, 8}, {88, 72, 8}}) {
        for (int row = 0; row < size; ++row) {
            const size_t at = plane + static_cast<size_t>(y * size / 16 + row) * width + x * size / 16;
            const auto source = expected.begin() + static_cast<long>(from * kPictureBytes + at);
            if (!std::equal(source, source + size, got.begin() + static_cast<long>(p * kPictureBytes + at)))
                return false;
        }
        plane += static_cast<size_t>(width) * height;
    }
    return true;
}

// first_mb_in_slice of a slice unit as UnitsWithSliceIndex gives it (after its start code).
int FirstMbOf(const Bytes& unit)
{
    size_t at = 0;
    while (at + 3 < unit.size() && !(unit[at] == 0 && unit[at + 1] == 0 && unit[at + 2] == 1))
        ++at;
    h264_test::Reader r(h264_test::Unescape(Bytes(unit.begin() + static_cast<long>(at) + 3, unit.end())));
    return static_cast<int>(r.Ue());
}

// Lost slices cost their own macroblocks only. Intra pictures, slices of ten macroblocks, of
// which the third, the sixth and the last two of every picture are lost. Without deblocking a
// received macroblock reads nothing of another slice, so each one is ffmpeg's decode of the whole
// stream, at every thread count. That includes the last macroblock of a slice before a lost one,
// where the slice's data ends cleanly short of the next slice that came. With deblocking, one
// thread filters such a slice after the picture's decoding (a slice before it was cut short too)
// as the threads filter it behind theirs: every thread count gives the same pictures.
TEST(H264Damaged, LostSlicesCostOnlyTheirOwnMacroblocks)
{
    struct Case {
        const char* name;
        const char* options;
        bool deblocked;
    };
    const Case cases[] = {
        {"lost_slices_cavlc", "-profile:v main -bf 0 -x264-params keyint=1:cabac=0:no-deblock=1:slice-max-mbs=10:qp=26",
         false},
        {"lost_slices_cabac", "-profile:v main -bf 0 -x264-params keyint=1:no-deblock=1:slice-max-mbs=10:qp=26", false},
        {"lost_slices_deblocked", "-profile:v main -bf 0 -x264-params keyint=1:slice-max-mbs=10:qp=26", true},
    };
    constexpr int kMbs = 99, kPictures = 6;
    constexpr size_t kPictureBytes = 176 * 144 * 3 / 2;
    for (const auto& [name, options, deblocked] : cases) {
        SCOPED_TRACE(name);
        const std::string stream = h264_test::MakeX264Stream(name, 176, 144, kPictures, options);
        ASSERT_FALSE(stream.empty());
        const Bytes clean = h264_test::FfmpegRaw(stream);
        ASSERT_EQ(clean.size(), kPictures * kPictureBytes);
        // Each picture's slices as (first macroblock, lost).
        std::vector<std::vector<std::pair<int, bool>>> slices;
        Bytes lossy;
        for (const auto& [unit, index] : UnitsWithSliceIndex(lumo_test::ReadFile(stream))) {
            if (index < 0) {
                lossy.insert(lossy.end(), unit.begin(), unit.end());
                continue;
            }
            if (index == 0)
                slices.emplace_back();
            ASSERT_FALSE(slices.empty());
            const bool lost = index == 2 || index == 5 || index >= 8;
            slices.back().emplace_back(FirstMbOf(unit), lost);
            if (!lost)
                lossy.insert(lossy.end(), unit.begin(), unit.end());
        }
        ASSERT_EQ(slices.size(), static_cast<size_t>(kPictures));
        std::vector<std::vector<bool>> lostMbs(kPictures, std::vector<bool>(kMbs, false));
        for (int p = 0; p < kPictures; ++p) {
            ASSERT_EQ(slices[p].size(), 10u);
            for (size_t k = 0; k < slices[p].size(); ++k) {
                const int end = k + 1 < slices[p].size() ? slices[p][k + 1].first : kMbs;
                for (int mb = slices[p][k].first; mb < end && slices[p][k].second; ++mb)
                    lostMbs[p][mb] = true;
            }
        }
        const std::string path = h264_test::Dir() + "/damaged_" + std::string(name) + ".264";
        ASSERT_TRUE(h264_test::WriteFile(path, lossy));
        if (deblocked) {
            const h264_test::RunnerResult run = h264_test::RunDecoderAtEveryThreadCount(path);
            ASSERT_TRUE(run.exited);
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.output.size(), clean.size());
            continue;
        }
        for (const char* threads : {"1", "2", "4", "8"}) {
            const h264_test::RunnerResult run = h264_test::RunDecoder(path, std::string("--threads ") + threads);
            ASSERT_TRUE(run.exited) << threads;
            EXPECT_EQ(run.exitCode, 0) << threads;
            ASSERT_EQ(run.output.size(), clean.size()) << threads;
            // Macroblocks of received slices that differ from the clean decode, luma or chroma.
            std::vector<std::string> wrong;
            for (int p = 0; p < kPictures; ++p) {
                for (int mb = 0; mb < kMbs; ++mb)
                    if (!lostMbs[p][mb] && !SameMacroblock(clean, p, run.output, p, mb))
                        wrong.push_back(std::to_string(p) + ":" + std::to_string(mb));
            }
            EXPECT_TRUE(wrong.empty()) << threads << " threads, picture:macroblock " << ::testing::PrintToString(wrong);
        }
    }
}

// The first slices of a P picture lost: their macroblocks are copied from the picture's reference
// (the picture before, ref=1), which must be decoded by then, also with one thread, which decodes
// the pictures queued before it later than it takes this one in. Without deblocking, every other
// macroblock of the picture, and every picture before it, is ffmpeg's decode of the whole stream.
TEST(H264Damaged, LostFirstSlicesAreCopiedFromTheReference)
{
    constexpr int kLostPicture = 3, kLostMbs = 20;
    constexpr size_t kPictureBytes = 176 * 144 * 3 / 2;
    const std::string stream = h264_test::MakeX264Stream(
        "lost_first_slices", 176, 144, 5,
        "-profile:v main -bf 0 -x264-params keyint=30:cabac=0:ref=1:no-deblock=1:slice-max-mbs=10:qp=26");
    ASSERT_FALSE(stream.empty());
    const Bytes clean = h264_test::FfmpegRaw(stream);
    ASSERT_EQ(clean.size(), 5 * kPictureBytes);
    Bytes lossy;
    int picture = -1, lost = 0;
    for (const auto& [unit, index] : UnitsWithSliceIndex(lumo_test::ReadFile(stream))) {
        picture += index == 0 ? 1 : 0;
        if (picture == kLostPicture && index >= 0 && FirstMbOf(unit) < kLostMbs) {
            ++lost;
            continue;
        }
        lossy.insert(lossy.end(), unit.begin(), unit.end());
    }
    ASSERT_EQ(lost, 2);
    const std::string path = h264_test::Dir() + "/damaged_lost_first_slices.264";
    ASSERT_TRUE(h264_test::WriteFile(path, lossy));
    for (const char* threads : {"1", "2", "4", "8"}) {
        const h264_test::RunnerResult run = h264_test::RunDecoder(path, std::string("--threads ") + threads);
        ASSERT_TRUE(run.exited) << threads;
        EXPECT_EQ(run.exitCode, 0) << threads;
        ASSERT_EQ(run.output.size(), clean.size()) << threads;
        EXPECT_TRUE(std::equal(clean.begin(), clean.begin() + kLostPicture * kPictureBytes, run.output.begin()))
            << threads;
        // Picture 3: a lost macroblock is picture 2's.
        std::vector<int> wrong;
        for (int mb = 0; mb < 99; ++mb)
            if (!SameMacroblock(clean, mb < kLostMbs ? kLostPicture - 1 : kLostPicture, run.output, kLostPicture, mb))
                wrong.push_back(mb);
        EXPECT_TRUE(wrong.empty()) << threads << " threads, macroblocks " << ::testing::PrintToString(wrong);
    }
}

// The macroblock row ffmpeg names in its "error while decoding MB x y" for a stream; -1 if none.
int FfmpegErrorRow(const std::string& stream)
{
    const std::string log = stream + ".ffmpeg-errors.txt";
    const std::string cmd = "ffmpeg -nostdin -v error -threads 1 -i " + stream + " -f null - 2> " + log;
    if (std::system(cmd.c_str()) == -1)
        return -1;
    const Bytes bytes = lumo_test::ReadFile(log);
    const std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find("error while decoding MB ");
    int x = -1, y = -1;
    if (at == std::string::npos || std::sscanf(text.c_str() + at, "error while decoding MB %d %d", &x, &y) != 2)
        return -1;
    return y;
}

// A slice cut short: what it decoded before the damage is deblocked, also with one thread, which
// left the rows it had decoded last unfiltered. Intra pictures of one slice each, the second cut
// at four fifths of its bytes. ffmpeg names the macroblock where the data fails; every row above
// the row over it (whose bottom the filter of the failing row reaches) is ffmpeg's decode of the
// whole stream, as are the pictures before and after, at every thread count.
TEST(H264Damaged, ASliceCutShortIsDeblockedAsFarAsItDecoded)
{
    constexpr int kWidth = 176, kHeight = 144;
    constexpr size_t kPictureBytes = kWidth * kHeight * 3 / 2;
    const std::string stream =
        h264_test::MakeX264Stream("cut_short", kWidth, kHeight, 3, "-profile:v baseline -x264-params keyint=1:qp=26");
    ASSERT_FALSE(stream.empty());
    const Bytes clean = h264_test::FfmpegRaw(stream);
    ASSERT_EQ(clean.size(), 3 * kPictureBytes);
    Bytes cut;
    int picture = -1;
    for (const auto& [unit, index] : UnitsWithSliceIndex(lumo_test::ReadFile(stream))) {
        picture += index == 0 ? 1 : 0;
        const size_t keep = index >= 0 && picture == 1 ? unit.size() * 4 / 5 : unit.size();
        cut.insert(cut.end(), unit.begin(), unit.begin() + static_cast<long>(keep));
    }
    const std::string path = h264_test::Dir() + "/damaged_cut_short.264";
    ASSERT_TRUE(h264_test::WriteFile(path, cut));
    const int errorRow = FfmpegErrorRow(path);
    ASSERT_GE(errorRow, 3);
    const int rows = errorRow - 1; // macroblock rows that must be whole
    for (const char* threads : {"1", "2", "4", "8"}) {
        const h264_test::RunnerResult run = h264_test::RunDecoder(path, std::string("--threads ") + threads);
        ASSERT_TRUE(run.exited) << threads;
        EXPECT_EQ(run.exitCode, 0) << threads;
        ASSERT_EQ(run.output.size(), clean.size()) << threads;
        const auto same = [&](size_t from, size_t count) {
            return std::equal(clean.begin() + static_cast<long>(from), clean.begin() + static_cast<long>(from + count),
                              run.output.begin() + static_cast<long>(from));
        };
        EXPECT_TRUE(same(0, kPictureBytes)) << threads;
        EXPECT_TRUE(same(2 * kPictureBytes, kPictureBytes)) << threads;
        const size_t at = kPictureBytes;
        EXPECT_TRUE(same(at, static_cast<size_t>(16 * rows) * kWidth)) << threads << " threads, luma";
        for (size_t plane : {size_t(kWidth * kHeight), size_t(kWidth * kHeight * 5 / 4)})
            EXPECT_TRUE(same(at + plane, static_cast<size_t>(8 * rows) * (kWidth / 2))) << threads << " threads, chroma";
    }
}

// Slice data that fails in a macroblock takes the macroblock before it too (the damage may
// have begun in its data), not one of the slice before, at every thread count. An IDR picture
// and a P picture of I_PCM macroblocks without deblocking, the P picture's slice data damaged:
// an mb_type no slice type has, or data that ends after a whole macroblock (the next one fails).
// Its macroblocks from the one before the fault to the slice's end are copied from the IDR
// picture, every other one is ffmpeg's decode of the undamaged stream. One slice (the threads
// decode it in pieces of rows; the macroblock before the fault may end the piece before) and
// slices of four macroblocks (side by side).
TEST(H264Damaged, AFaultInSliceDataConcealsTheMacroblockBeforeIt)
{
    struct Case {
        const char* name;
        int sliceMbs;
        PcmDamage damage;
        int concealFirst, concealEnd;
    };
    const Case cases[] = {
        {"bad_mb_type", 99, {40, -1}, 39, 99},
        {"bad_mb_type_row_start", 99, {44, -1}, 43, 99},
        {"cut_after_mb", 99, {-1, 40}, 40, 99},
        {"tiny_bad_mb_type", 4, {42, -1}, 41, 44},
        {"tiny_bad_first_mb", 4, {44, -1}, 44, 48},
        {"tiny_cut_after_mb", 4, {-1, 41}, 41, 44},
    };
    constexpr int kMbs = 99;
    constexpr size_t kPictureBytes = 176 * 144 * 3 / 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stream = [&](PcmDamage damage) {
            h264_test::SpsOptions sps;
            sps.widthMbs = 11;
            sps.heightMbs = 9;
            Bytes b = h264_test::Sps(sps);
            const Bytes pps = h264_test::Pps({});
            b.insert(b.end(), pps.begin(), pps.end());
            h264_test::SliceOptions o;
            o.disableDeblocking = 1;
            const Bytes idr = PcmSlice(o, kMbs);
            b.insert(b.end(), idr.begin(), idr.end());
            o.idr = false;
            o.frameNum = 1;
            o.sliceType = 5;
            for (o.firstMb = 0; o.firstMb < kMbs; o.firstMb += c.sliceMbs) {
                const Bytes slice = PcmSlice(o, std::min(c.sliceMbs, kMbs - o.firstMb), 50, damage);
                b.insert(b.end(), slice.begin(), slice.end());
            }
            return b;
        };
        const std::string cleanPath = h264_test::Dir() + "/pcm_fault_clean_" + std::to_string(c.sliceMbs) + ".264";
        const std::string path = h264_test::Dir() + "/damaged_pcm_fault_" + c.name + ".264";
        ASSERT_TRUE(h264_test::WriteFile(cleanPath, stream({})));
        ASSERT_TRUE(h264_test::WriteFile(path, stream(c.damage)));
        const Bytes clean = h264_test::FfmpegRaw(cleanPath);
        ASSERT_EQ(clean.size(), 2 * kPictureBytes);
        for (const char* threads : {"1", "2", "4", "8"}) {
            const h264_test::RunnerResult run = h264_test::RunDecoder(path, std::string("--threads ") + threads);
            ASSERT_TRUE(run.exited) << threads;
            EXPECT_EQ(run.exitCode, 0) << threads;
            ASSERT_EQ(run.output.size(), clean.size()) << threads;
            EXPECT_TRUE(std::equal(clean.begin(), clean.begin() + kPictureBytes, run.output.begin())) << threads;
            std::vector<int> wrong;
            for (int mb = 0; mb < kMbs; ++mb) {
                const bool concealed = mb >= c.concealFirst && mb < c.concealEnd;
                if (!SameMacroblock(clean, concealed ? 0 : 1, run.output, 1, mb))
                    wrong.push_back(mb);
            }
            EXPECT_TRUE(wrong.empty()) << threads << " threads, macroblocks " << ::testing::PrintToString(wrong);
        }
    }
}

// Every run of the 176x144 stream at path ends by itself with every one of its pictures, and every
// thread count gives the same pictures.
void ExpectEveryPictureAtEveryThreadCount(const std::string& path, size_t pictures)
{
    const size_t pictureBytes = 176 * 144 * 3 / 2;
    const h264_test::RunnerResult two = h264_test::RunDecoder(path, "--threads 2");
    for (const char* threads : {"1", "2", "4", "8"}) {
        const h264_test::RunnerResult run = h264_test::RunDecoder(path, std::string("--threads ") + threads);
        ASSERT_TRUE(run.exited) << threads;
        EXPECT_EQ(run.exitCode, 0) << threads;
        EXPECT_EQ(run.output.size(), pictures * pictureBytes) << threads;
        EXPECT_TRUE(run.output == two.output) << threads;
    }
}

// Slices out of macroblock order in pictures of tiny slices of a High profile stream (which
// keeps the order: this is damage), late in the picture, where the threads already decode the
// picture's first rows: every run ends by itself with all pictures, and the pictures do not
// depend on how many threads there are (one takes each picture whole, in macroblock order).
// Neighbours swapped, and a slice sent twenty slices (rows) later, after the threads were given
// the slices past it. Every slice is there: the pictures are ffmpeg's decode of the stream in
// order.
TEST(H264Damaged, TinySlicesOutOfOrderEndCleanlyAtEveryThreadCount)
{
    for (const auto& [name, options] : kTinySliceStreams) {
        SCOPED_TRACE(name);
        const std::string stream = h264_test::MakeX264Stream(std::string("swapped_") + name, 176, 144, 8, options);
        ASSERT_FALSE(stream.empty());
        const Bytes reference = h264_test::FfmpegRaw(stream);
        const auto original = UnitsWithSliceIndex(lumo_test::ReadFile(stream));
        for (const bool far : {false, true}) {
            auto units = original;
            int moves = 0;
            for (size_t i = 0; i + 1 < units.size(); ++i) {
                if (!far && units[i].second >= 20 && units[i].second % 9 == 2 &&
                    units[i + 1].second == units[i].second + 1) {
                    std::swap(units[i], units[i + 1]);
                    ++moves;
                    ++i;
                } else if (far && units[i].second == 20 && i + 21 < units.size() && units[i + 20].second == 40) {
                    std::rotate(units.begin() + static_cast<long>(i), units.begin() + static_cast<long>(i + 1),
                                units.begin() + static_cast<long>(i + 21));
                    ++moves;
                    i += 20;
                }
            }
            ASSERT_GE(moves, 8);
            Bytes reordered;
            for (const auto& unit : units)
                reordered.insert(reordered.end(), unit.first.begin(), unit.first.end());
            const std::string path =
                h264_test::Dir() + "/damaged_" + (far ? "moved_" : "swapped_") + name + ".264";
            ASSERT_TRUE(h264_test::WriteFile(path, reordered));
            ExpectEveryPictureAtEveryThreadCount(path, 8);
            EXPECT_TRUE(h264_test::RunDecoder(path, "--threads 4").output == reference) << "not ffmpeg's pictures";
        }
    }
}

// The slice unit with its frame_num changed (the same number of bits, so the rest is copied).
Bytes WithOtherFrameNum(const Bytes& unit, const h264_test::ParameterSets& p)
{
    h264_test::Reader r(h264_test::Unescape(unit));
    h264_test::BitWriter w;
    for (int field = 0; field < 3; ++field) // first_mb_in_slice, slice_type, pic_parameter_set_id
        w.Ue(r.Ue());
    const uint32_t frameNum = r.Bits(p.log2MaxFrameNum);
    w.Bits((frameNum + 5) & ((1u << p.log2MaxFrameNum) - 1), p.log2MaxFrameNum);
    r.CopyTo(w, r.BitsBeforeTrailing() - r.Position());
    w.Trailing();
    return h264_test::NalUnit((unit[0] >> 5) & 3, unit[0] & 31, w.Data());
}

// A slice in the middle of a picture of tiny slices whose header names another picture (its
// frame_num damaged) is dropped: its macroblocks are concealed as a lost slice's would be, and
// it begins no picture. Neither do the lost slices of the other kind: when a picture's last
// slices and the next one's first are lost, the next picture still begins at its first slice
// that came. Every thread count gives the pictures of the stream without the damaged slices, and
// all of the lossy stream's pictures.
TEST(H264Damaged, ASliceNamingAnotherPictureMidwayIsDropped)
{
    for (const auto& [name, options] : kTinySliceStreams) {
        SCOPED_TRACE(name);
        const std::string stream = h264_test::MakeX264Stream(std::string("renumbered_") + name, 176, 144, 8, options);
        ASSERT_FALSE(stream.empty());
        const Bytes clean = lumo_test::ReadFile(stream);
        // Slice indexes in their pictures, by unit.
        std::vector<int> index;
        for (const auto& unit : UnitsWithSliceIndex(clean))
            index.push_back(unit.second);
        const auto damaged = [&](size_t u) { return index[u] >= 10 && index[u] % 7 == 3; };
        size_t unit = 0;
        int renumbered = 0;
        Bytes renumberedStream = h264_test::RewriteUnits(clean, [&](const Bytes& nal, h264_test::ParameterSets& p) {
            const bool hit = damaged(unit++);
            renumbered += hit ? 1 : 0;
            return hit ? WithOtherFrameNum(nal, p) : Bytes{};
        });
        ASSERT_GE(renumbered, 30);
        Bytes without;
        unit = 0;
        for (const auto& [bytes, at] : UnitsWithSliceIndex(clean))
            if (!damaged(unit++))
                without.insert(without.end(), bytes.begin(), bytes.end());
        const std::string damagedPath = h264_test::Dir() + "/damaged_renumbered_" + name + ".264";
        const std::string withoutPath = h264_test::Dir() + "/damaged_renumbered_dropped_" + name + ".264";
        ASSERT_TRUE(h264_test::WriteFile(damagedPath, renumberedStream));
        ASSERT_TRUE(h264_test::WriteFile(withoutPath, without));
        const size_t pictureBytes = 176 * 144 * 3 / 2;
        for (const char* threads : {"1", "2", "4", "8"}) {
            const h264_test::RunnerResult run = h264_test::RunDecoder(damagedPath, std::string("--threads ") + threads);
            const h264_test::RunnerResult reference = h264_test::RunDecoder(withoutPath, std::string("--threads ") + threads);
            ASSERT_TRUE(run.exited && reference.exited) << threads;
            EXPECT_EQ(run.exitCode, 0) << threads;
            EXPECT_EQ(run.output.size(), 8 * pictureBytes) << threads;
            EXPECT_TRUE(run.output == reference.output) << threads;
        }

        // The last three slices of every picture but the last and the first three of every
        // picture but the first are lost: the pictures start midway, after an unfinished one.
        const auto units = UnitsWithSliceIndex(clean);
        std::vector<int> lastIndex(units.size(), -1);
        for (size_t u = units.size(); u-- > 0;)
            lastIndex[u] = units[u].second < 0 ? -1
                           : (u + 1 < units.size() && units[u + 1].second > 0) ? lastIndex[u + 1]
                                                                                 : units[u].second;
        Bytes lossy;
        int pictures = 0;
        for (size_t u = 0; u < units.size(); ++u) {
            const int at = units[u].second;
            pictures += at == 0 ? 1 : 0;
            const bool lost = at >= 0 && ((pictures > 1 && at < 3) || (pictures < 8 && at > lastIndex[u] - 3));
            if (!lost)
                lossy.insert(lossy.end(), units[u].first.begin(), units[u].first.end());
        }
        ASSERT_EQ(pictures, 8);
        const std::string lossyPath = h264_test::Dir() + "/damaged_lost_ends_" + name + ".264";
        ASSERT_TRUE(h264_test::WriteFile(lossyPath, lossy));
        ExpectEveryPictureAtEveryThreadCount(lossyPath, 8);
    }
}

// An access unit delimiter inside each picture of tiny slices (late enough that the threads have
// the picture while it is received, in one case; early, before that, in the other): it ends the
// picture, which goes to the threads, and the picture's later slices are refused rather than
// added to a list the threads read. Every run ends by itself with every picture, and the threads'
// pictures do not depend on how many there are.
TEST(H264Damaged, ADelimiterInsideAPictureOfTinySlicesEndsIt)
{
    for (const auto& [name, options] : kTinySliceStreams) {
        SCOPED_TRACE(name);
        const std::string stream = h264_test::MakeX264Stream(std::string("delimited_") + name, 176, 144, 8, options);
        ASSERT_FALSE(stream.empty());
        const auto units = UnitsWithSliceIndex(lumo_test::ReadFile(stream));
        for (const int at : {10, 30}) {
            SCOPED_TRACE(at);
            Bytes delimited;
            int delimiters = 0;
            for (const auto& [unit, index] : units) {
                if (index == at) {
                    delimited.insert(delimited.end(), {0, 0, 0, 1, 0x09, 0x10});
                    ++delimiters;
                }
                delimited.insert(delimited.end(), unit.begin(), unit.end());
            }
            ASSERT_GE(delimiters, 8);
            const std::string path =
                h264_test::Dir() + "/damaged_delimited_" + name + "_" + std::to_string(at) + ".264";
            ASSERT_TRUE(h264_test::WriteFile(path, delimited));
            ExpectEveryPictureAtEveryThreadCount(path, 8);
        }
    }
}

// Damage of one kind in the first groups of pictures of a stream whose parameter sets come again
// before every IDR picture: lumo-h264dec ends by itself at 1 and 4 threads, and once the damage
// is behind it (from the last IDR picture on) its pictures are ffmpeg's decode of the clean
// stream byte for byte.
enum class Damage { LostFirstIdr, LostSecondIdr, LostPPictures, TruncatedSlice, FlippedBytes, MissingSps, MissingPps,
                    SecondSpsOtherSize };

struct RecoveryCase {
    const char* name;
    const char* options;
    Damage damage;
};

void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

constexpr int kRecoveryGop = 8, kRecoveryFrames = 24;

struct Unit {
    size_t start; // the start code's first zero
    size_t end;
    int type;
};

std::vector<Unit> UnitsOf(const Bytes& b)
{
    std::vector<Unit> units;
    for (size_t i = 0; i + 3 < b.size(); ++i) {
        if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1)
            continue;
        const size_t start = (i > 0 && b[i - 1] == 0) ? i - 1 : i;
        if (!units.empty())
            units.back().end = start;
        units.push_back({start, b.size(), b[i + 3] & 0x1F});
        i += 2;
    }
    return units;
}

// The stream without the units for which drop(index among units of its type, unit) is true.
template <class Drop>
Bytes Without(const Bytes& b, Drop drop)
{
    Bytes out;
    int seen[32] = {};
    for (const Unit& u : UnitsOf(b))
        if (!drop(seen[u.type]++, u))
            out.insert(out.end(), b.begin() + static_cast<long>(u.start), b.begin() + static_cast<long>(u.end));
    return out;
}

Bytes Damaged(const Bytes& good, const Bytes& other, Damage damage)
{
    switch (damage) {
    case Damage::LostFirstIdr: // every unit before the second group of pictures
        return Without(good, [](int i, const Unit& u) { return u.type == 5 && i < 2; });
    case Damage::LostSecondIdr:
        return Without(good, [](int i, const Unit& u) { return u.type == 5 && (i == 2 || i == 3); });
    case Damage::LostPPictures: // two slices each of pictures 2 and 3 (two slices per picture)
        return Without(good, [](int i, const Unit& u) { return u.type == 1 && i >= 2 && i < 6; });
    case Damage::TruncatedSlice: {
        Bytes b;
        int p = 0;
        for (const Unit& u : UnitsOf(good)) {
            size_t end = u.end;
            if (u.type == 1 && p++ == 3)
                end = u.start + (u.end - u.start) / 2;
            b.insert(b.end(), good.begin() + static_cast<long>(u.start), good.begin() + static_cast<long>(end));
        }
        return b;
    }
    case Damage::FlippedBytes: {
        Bytes b = good;
        int p = 0;
        for (const Unit& u : UnitsOf(good))
            if (u.type == 1 && p++ < 6 && u.end - u.start > 40)
                for (size_t k = u.start + 12; k < u.end; k += 23)
                    b[k] ^= 0x24;
        return b;
    }
    case Damage::MissingSps:
        return Without(good, [](int i, const Unit& u) { return u.type == 7 && i == 0; });
    case Damage::MissingPps:
        return Without(good, [](int i, const Unit& u) { return u.type == 8 && i == 0; });
    case Damage::SecondSpsOtherSize: {
        Bytes b = other;
        b.insert(b.end(), good.begin(), good.end());
        return b;
    }
    }
    return good;
}

class H264Recovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(H264Recovery, PicturesKeepComingAfterTheDamage)
{
    const RecoveryCase& c = GetParam();
    const std::string common = std::string(c.options) + ":keyint=" + std::to_string(kRecoveryGop) +
                               ":min-keyint=" + std::to_string(kRecoveryGop) + ":scenecut=0:repeat-headers=1:slices=2";
    const std::string stream = h264_test::MakeX264Stream(std::string("recovery_") + c.name, 176, 144,
                                                         kRecoveryFrames, common);
    ASSERT_FALSE(stream.empty());
    const Bytes reference = h264_test::FfmpegRaw(stream);
    const size_t picture = 176 * 144 * 3 / 2;
    ASSERT_EQ(reference.size(), picture * kRecoveryFrames);
    Bytes other;
    if (c.damage == Damage::SecondSpsOtherSize) {
        const std::string first = h264_test::MakeX264Stream(std::string("recovery_other_") + c.name, 96, 80, 5, common);
        ASSERT_FALSE(first.empty());
        other = lumo_test::ReadFile(first);
    }
    const Bytes damaged = Damaged(lumo_test::ReadFile(stream), other, c.damage);
    ASSERT_NE(damaged, lumo_test::ReadFile(stream));
    const std::string path = h264_test::Dir() + "/recovery_" + c.name + "_damaged.264";
    ASSERT_TRUE(h264_test::WriteFile(path, damaged));
    // The last group of pictures follows a clean IDR picture with its parameter sets.
    const size_t tail = picture * kRecoveryGop;
    Bytes fourThreads;
    for (const char* threads : {"4", "1", "2", "8"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        const h264_test::RunnerResult run = h264_test::RunDecoder(path, std::string("--threads ") + threads);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0);
        // The damaged pictures too come out the same at every number of threads, and do not
        // depend on how far each thread has got, also where data is damaged inside a slice.
        if (std::string(threads) == "4")
            fourThreads = run.output;
        else
            EXPECT_TRUE(run.output == fourThreads) << "differs from the decode on four threads";
        ASSERT_GE(run.output.size(), tail);
        EXPECT_TRUE(std::equal(run.output.end() - static_cast<long>(tail), run.output.end(),
                               reference.end() - static_cast<long>(tail)));
        if (c.damage == Damage::SecondSpsOtherSize) {
            // Both sizes come out whole: the small pictures first, then every large one.
            EXPECT_EQ(run.output.size(), 5 * 96 * 80 * 3 / 2 + reference.size());
            EXPECT_TRUE(std::equal(reference.begin(), reference.end(), run.output.end() - static_cast<long>(reference.size())));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    DamageKinds, H264Recovery,
    ::testing::Values(RecoveryCase{"LostFirstIdr", "-profile:v baseline -x264-params qp=28", Damage::LostFirstIdr},
                      RecoveryCase{"LostSecondIdr", "-profile:v baseline -x264-params qp=28", Damage::LostSecondIdr},
                      RecoveryCase{"LostPPictures", "-profile:v baseline -x264-params qp=28:ref=3", Damage::LostPPictures},
                      RecoveryCase{"LostBPictures", "-profile:v main -bf 2 -x264-params cabac=0:qp=28:ref=3",
                                   Damage::LostPPictures},
                      RecoveryCase{"TruncatedSlice", "-profile:v baseline -x264-params qp=24", Damage::TruncatedSlice},
                      RecoveryCase{"FlippedBytes", "-profile:v main -bf 2 -x264-params cabac=0:qp=24", Damage::FlippedBytes},
                      RecoveryCase{"FlippedBytesCabac", "-profile:v main -bf 2 -x264-params qp=24", Damage::FlippedBytes},
                      RecoveryCase{"FlippedBytesTinySlices", "-profile:v high -bf 2 -x264-params slice-max-mbs=4:qp=24",
                                   Damage::FlippedBytes},
                      RecoveryCase{"TruncatedTinySlice", "-profile:v high -bf 2 -x264-params cabac=0:slice-max-mbs=4:qp=24",
                                   Damage::TruncatedSlice},
                      RecoveryCase{"LostPPicturesCabac", "-profile:v high -bf 0 -x264-params qp=26:ref=2",
                                   Damage::LostPPictures},
                      RecoveryCase{"MissingSps", "-profile:v baseline -x264-params qp=28", Damage::MissingSps},
                      RecoveryCase{"MissingPps", "-profile:v baseline -x264-params qp=28", Damage::MissingPps},
                      RecoveryCase{"SecondSpsOtherSize", "-profile:v baseline -x264-params qp=28",
                                   Damage::SecondSpsOtherSize}),
    [](const auto& info) { return std::string(info.param.name); });

using h264_test::DecoderRun;

// Reset, or Close and Init, in the middle of a stream (pictures queued and half a group of
// pictures in): no hang, and the whole stream fed again afterwards decodes to ffmpeg's pictures.
// Also with slices of two macroblocks: the picture last fed is still being received by the
// threads (its last slices not yet handed to them) when the decoder is reset or closed.
TEST(H264Lifecycle, ResetOrReinitialisedMidStreamDecodesAgain)
{
    const std::pair<const char*, const char*> streams[] = {
        {"lifecycle", "-profile:v main -bf 2 -x264-params cabac=0:keyint=8:min-keyint=8:scenecut=0:qp=28"},
        {"lifecycle_tiny_slices", "-profile:v high -bf 2 -x264-params slice-max-mbs=2:keyint=8:min-keyint=8:scenecut=0:qp=28"},
    };
    for (const auto& [name, options] : streams) {
        const std::string stream = h264_test::MakeX264Stream(name, 176, 144, 24, options);
        ASSERT_FALSE(stream.empty());
        const Bytes bytes = lumo_test::ReadFile(stream);
        const Bytes reference = h264_test::FfmpegRaw(stream);
        ASSERT_EQ(reference.size(), 176u * 144 * 3 / 2 * 24);
        const size_t units = lumo::h264dec::SplitAccessUnits(bytes.data(), bytes.size()).size();
        for (const int threads : {1, 4}) {
            for (const bool reinitialise : {false, true}) {
                SCOPED_TRACE(testing::Message() << name << " threads " << threads << (reinitialise ? " close+init" : " reset"));
                DecoderRun run(threads);
                run.Feed(bytes, 0, units / 2 + 1);
                if (reinitialise) {
                    run.decoder.Close();
                    ASSERT_TRUE(run.Init());
                } else {
                    ASSERT_EQ(run.decoder.Reset(), UMC::UMC_OK);
                }
                run.Feed(bytes, 0, units);
                run.Drain();
                const Bytes out = run.Output();
                ASSERT_GE(out.size(), reference.size());
                EXPECT_TRUE(std::equal(reference.begin(), reference.end(), out.end() - static_cast<long>(reference.size())));
            }
        }
    }
}

TEST(H264Damaged, MissingInputFileIsAFatalError)
{
    const h264_test::RunnerResult run = h264_test::RunDecoder(h264_test::Dir() + "/no_such_stream.264");
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 1);
}

} // namespace

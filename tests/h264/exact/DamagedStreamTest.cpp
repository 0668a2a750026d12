// Damaged streams (truncated, bytes flipped, parameter sets missing, garbage) never crash or
// hang lumo-h264dec: it ends by itself with 0 or 1.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/h264/support/H264BitWriter.h"
#include "tests/h264/support/H264Damage.h"
#include "tests/h264/support/H264FieldStreams.h"
#include "tests/h264/support/H264Material.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Source(const std::string& name, const std::string& options)
{
    const std::string s = h264_test::MakeX264Stream(name, 176, 144, 6, options);
    return s.empty() ? Bytes{} : lumo_test::ReadFile(s);
}

using h264_test::ExpectNoCrash;
using h264_test::Variants;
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

// All macroblocks of a slice as I_PCM.
Bytes PcmSlice(int firstMb, int count)
{
    h264_test::BitWriter w;
    h264_test::SliceOptions o;
    o.firstMb = firstMb;
    h264_test::IntraSliceHeader(w, o);
    for (int mb = 0; mb < count; ++mb) {
        w.Ue(25);
        w.AlignZero();
        for (int i = 0; i < 384; ++i)
            w.Bits(static_cast<uint32_t>(40 + (i * 7 + mb * 13) % 170), 8);
    }
    w.Trailing();
    return h264_test::SliceNal(o, w);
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

TEST(H264Damaged, MissingInputFileIsAFatalError)
{
    const h264_test::RunnerResult run = h264_test::RunDecoder(h264_test::Dir() + "/no_such_stream.264");
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 1);
}

} // namespace

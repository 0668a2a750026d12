// The vector forms of the 8-bit prediction primitives give the plain forms' samples: random
// planes (with runs of 0 and 255 to reach the clipping), every block size, every fractional
// position, blocks inside, across and outside the plane edges, every weighting rule.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "platform/ipp/VideoCodingH264Deblock.h"
#include "platform/ipp/VideoCodingH264Inter.h"
#include "platform/ipp/VideoCodingH264Kernels.h"
#include "platform/ipp/VideoCodingH264Recon.h"
#include "platform/ipp/VideoCodingH264Residual.h"

using namespace UMC;

namespace {

// Samples of the bit depth, with runs of 0 and of the top value.
template <class T = Ipp8u>
std::vector<T> randomSamples(std::mt19937& rng, size_t n, int bitDepth = 8)
{
    // The top sample value follows from the depth: 255 at 8 bits, 1023 at 10, 16383 at 14. It
    // serves below as the upper extreme and as the mask for ordinary values.
    const int maxValue = (1 << bitDepth) - 1;
    std::vector<T> v(n);
    for (size_t i = 0; i < n; ++i) {
        const unsigned r = rng();
        // The low three bits of r choose the kind: 0 gives 0, 1 gives the top value, so on average
        // one sample in eight sits at each extreme. The value of the other six kinds comes from
        // bit 8 upwards, so it does not depend on the choice.
        v[i] = static_cast<T>((r & 7) == 0 ? 0 : (r & 7) == 1 ? maxValue : static_cast<int>(r >> 8) & maxValue);
    }
    return v;
}

// The output of run (on a destination filled alike) by the plain form and by the vector form.
template <class T>
std::pair<std::vector<T>, std::vector<T>> bothForms(std::vector<T> start, const std::function<void(T*)>& run)
{
    // Two separate copies, so that run can read its destination (averaging, in-place weighting,
    // filtering) and still meet the same input in both passes. Since run is called twice, it must
    // do the same work each time and draw nothing from a generator that carries over between the
    // calls.
    std::vector<T> plain = start, vector = start;
    H264SetVectorForm(false);
    run(plain.data());
    // The order matters to the caller as well: the switch is left on the vector form, which is the
    // state the next check starts from.
    H264SetVectorForm(true);
    run(vector.data());
    return {plain, vector};
}

// Each comparison in this fixture needs both forms. Without a vector form the two passes would run
// the same code and agree without proving anything, so such a machine skips the tests instead of
// passing them.
class H264VectorForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The UMC:: qualifier is required: inside this class the bare name H264VectorForm means
        // the class itself, not the query function.
        if (!UMC::H264VectorForm())
            GTEST_SKIP() << "no vector forms on this machine";
    }
    // The form switch outlives a test, so it is put back here even when an assertion ends the test
    // early; otherwise a test that stopped in the plain form would pass that state on to the next
    // SetUp.
    void TearDown() override { H264SetVectorForm(true); }
};

// The destination pitch of 24 exceeds the widest block, 16, by 8 samples. Those spare columns take
// part in the comparison of the whole buffer, so a vector store that runs past the block's width
// shows up as a difference.
constexpr int kPlaneW = 48, kPlaneH = 40, kDstPitch = 24;
const int kSizes[] = {2, 4, 8, 16};

// These overloads let the checks, which are templates over the sample type, reach the 8-bit or
// 16-bit entry through the type of the parameter block alone.
IppStatus interpolateLuma(const InterpolationBlockParams_8u* p) { return InterpolateLumaBlock_8u(p); }
IppStatus interpolateLuma(const InterpolationBlockParams_16u* p) { return InterpolateLumaBlock_16u(p); }
IppStatus interpolateChroma(const InterpolationBlockParams_8u* p) { return InterpolateChromaBlock_8u(p); }
IppStatus interpolateChroma(const InterpolationBlockParams_16u* p) { return InterpolateChromaBlock_16u(p); }

// A w x h block at (x, y) of the kPlaneW x kPlaneH planes (the second one for chroma only)
// with the vector (mvx, mvy); the destination is set by the caller.
template <class T>
InterpolationBlockParams<T> blockParams(const T* plane0, const T* plane1, int w, int h, int x, int y, int mvx, int mvy,
                                        int bitDepth)
{
    // Value-initialised, so the fields not set below start from a defined state. dstPlane and
    // average are left to the caller, because the destination changes between the two passes.
    InterpolationBlockParams<T> p{};
    p.srcPlane[0] = plane0;
    p.srcPlane[1] = plane1;
    // The rows of the source planes follow each other without padding, so the pitch equals the
    // frame width. A position beyond the frame therefore has no spare samples of its own to read
    // and depends on the edge handling of the primitive.
    p.srcPitch = kPlaneW;
    p.dstPitch = kDstPitch;
    p.frameWidth = kPlaneW;
    p.frameHeight = kPlaneH;
    p.blockWidth = w;
    p.blockHeight = h;
    p.blockX = x;
    p.blockY = y;
    // Vectors are in fractional units: quarter samples for luma, eighths for chroma, matching how
    // the two checks below build them.
    p.vectorX = mvx;
    p.vectorY = mvy;
    p.bitDepth = bitDepth;
    return p;
}

template <class T>
void checkLuma(int bitDepth)
{
    // A fixed seed for each depth makes a failure repeatable. The 8-bit depth gets the same seed,
    // 19, whether the samples are stored in Ipp8u or in Ipp16u.
    std::mt19937 rng(11 + bitDepth);
    const std::vector<T> plane = randomSamples<T>(rng, kPlaneW * kPlaneH, bitDepth);
    for (int w : {4, 8, 16})
        for (int h : {4, 8, 16})
            for (int frac = 0; frac < 16; ++frac)
                for (int trial = 0; trial < 6; ++trial) {
                    // Inside the plane, then across or beyond its edges.
                    const bool inside = trial < 2;
                    // For w = 16 the inside case gives x from 4 to 27. The whole-sample part of
                    // the vector is at most 4 either way, so the displaced block covers columns
                    // between 0 and 46 of 48, though the taps of the luma filter may still reach
                    // over the edge. The other case gives -24 to 47: at -24 a block of 16 lies
                    // wholly left of the plane before the vector is added.
                    const int x = inside ? 4 + int(rng() % (kPlaneW - w - 8)) : -24 + int(rng() % (kPlaneW + 24));
                    const int y = inside ? 4 + int(rng() % (kPlaneH - h - 8)) : -24 + int(rng() % (kPlaneH + 24));
                    // The first part is a multiple of 4 from -16 to 16, that is -4 to 4 whole
                    // samples, and frac fills the two low bits. With frac = 6 the horizontal
                    // fraction is 2 and the vertical one 1, so 0 to 15 visits the sixteen quarter
                    // positions. Negative vectors keep the fraction too: -16 + 3 = -13, whose two
                    // low bits are 3.
                    const int mvx = 4 * int(rng() % 9) - 16 + (frac & 3);
                    const int mvy = 4 * int(rng() % 9) - 16 + (frac >> 2);
                    InterpolationBlockParams<T> p =
                        blockParams(plane.data(), plane.data(), w, h, x, y, mvx, mvy, bitDepth);
                    // Trials 0 and 1 are the inside ones and 2 to 5 the others, so the lowest bit
                    // gives both groups a plain store and an averaging one.
                    p.average = trial & 1; // into a destination of random samples
                    const auto [plain, vector] = bothForms<T>(randomSamples<T>(rng, kDstPitch * 16, bitDepth), [&](T* d) {
                        // The destination is set inside the lambda because each pass hands over a
                        // different buffer; the rest of p stays the same for both.
                        p.dstPlane[0] = d;
                        ASSERT_EQ(interpolateLuma(&p), ippStsNoErr);
                    });
                    // The whole buffer is compared, not just the w x h block, so a write outside
                    // the block fails the test as well.
                    ASSERT_EQ(plain, vector) << bitDepth << " bits, " << w << "x" << h << " at (" << p.blockX
                                             << ", " << p.blockY << ") vector (" << p.vectorX << ", " << p.vectorY
                                             << ") average " << p.average;
                }
}

template <class T>
void checkChroma(int bitDepth)
{
    std::mt19937 rng(12 + bitDepth);
    const std::vector<T> cb = randomSamples<T>(rng, kPlaneW * kPlaneH, bitDepth);
    const std::vector<T> cr = randomSamples<T>(rng, kPlaneW * kPlaneH, bitDepth);
    for (int w : kSizes)
        for (int h : kSizes)
            for (int frac = 0; frac < 64; ++frac)
                for (int trial = 0; trial < 3; ++trial) {
                    const bool inside = trial == 0;
                    // For w = 16 the inside case gives x from 2 to 29. The vector moves it by at
                    // most one whole sample and the bilinear filter reads one column further, so
                    // the last column read is 46 of 48. The other case runs from -20 to 47.
                    const int x = inside ? 2 + int(rng() % (kPlaneW - w - 4)) : -20 + int(rng() % (kPlaneW + 20));
                    const int y = inside ? 2 + int(rng() % (kPlaneH - h - 4)) : -20 + int(rng() % (kPlaneH + 20));
                    // One step of 8 is a whole sample, so the vector moves the block by -1, 0 or 1
                    // sample plus a fraction. With frac = 13 the horizontal fraction is 5 and the
                    // vertical one 1; 0 to 63 visits the 8 x 8 positions.
                    const int mvx = 8 * (int(rng() % 3) - 1) + (frac & 7);
                    const int mvy = 8 * (int(rng() % 3) - 1) + (frac >> 3);
                    InterpolationBlockParams<T> p = blockParams(cb.data(), cr.data(), w, h, x, y, mvx, mvy, bitDepth);
                    // Mixing in frac keeps averaging from being tied to the trial number: the
                    // single inside trial averages at odd fractions and stores at even ones, while
                    // trial 1 does the opposite.
                    p.average = (frac + trial) & 1;
                    const auto [plain, vector] =
                        bothForms<T>(randomSamples<T>(rng, 2 * kDstPitch * 16, bitDepth), [&](T* d) {
                        p.dstPlane[0] = d;
                        // The second plane starts right after the 24 x 16 samples of the first,
                        // inside the same buffer of 768 samples, so one comparison covers both.
                        p.dstPlane[1] = d + kDstPitch * 16;
                        ASSERT_EQ(interpolateChroma(&p), ippStsNoErr);
                    });
                    ASSERT_EQ(plain, vector) << bitDepth << " bits, " << w << "x" << h << " at (" << p.blockX
                                             << ", " << p.blockY << ") vector (" << p.vectorX << ", " << p.vectorY
                                             << ") average " << p.average;
                }
}

TEST_F(H264VectorForm, LumaInterpolationEqualsPlain)
{
    checkLuma<Ipp8u>(8);
    // Depth 8 is repeated with 16-bit samples, because the Ipp16u entries are separate functions
    // that take the depth as a parameter.
    for (int bitDepth : {8, 9, 10, 12, 14})
        checkLuma<Ipp16u>(bitDepth);
}

TEST_F(H264VectorForm, ChromaInterpolationEqualsPlain)
{
    checkChroma<Ipp8u>(8);
    for (int bitDepth : {8, 9, 10})
        checkChroma<Ipp16u>(bitDepth);
}

// One weighting call over two source blocks into the destination (which may be a source).
struct WeightCase {
    const char* name;
    // a and b have the pitch kDstPitch, like d. The generator is passed in so that a case can draw
    // its own weights; the test seeds it afresh for each pass.
    std::function<IppStatus(const Ipp8u* a, const Ipp8u* b, Ipp8u* d, IppiSize size, std::mt19937& rng)> run;
};

TEST_F(H264VectorForm, WeightingAndAveragingEqualPlain)
{
    const WeightCase cases[] = {
        {"average",
         [](const Ipp8u* a, const Ipp8u* b, Ipp8u* d, IppiSize s, std::mt19937&) {
             return AverageBlock_8u(a, b, d, s.width, s.height, kDstPitch, kDstPitch, kDstPitch, 8);
         }},
        {"implicit",
         [](const Ipp8u* a, const Ipp8u* b, Ipp8u* d, IppiSize s, std::mt19937& rng) {
             const int w1 = -64 + int(rng() % 193); // -64 .. 128
             // The two weights always add up to 64, as implicit weighting has it: w1 = -64 goes
             // with 128, and w1 = 128 with -64. Both extremes are drawn, so the result can leave
             // the sample range at either end.
             return WeightBlockBiImplicit_8u(a, b, d, kDstPitch, kDstPitch, kDstPitch, 64 - w1, w1, s, 8);
         }},
        {"explicit",
         [](const Ipp8u* a, const Ipp8u* b, Ipp8u* d, IppiSize s, std::mt19937& rng) {
             const int logWD = int(rng() % 8);
             // Under the standard's formula two samples of 255 with weights of 127 sum to 64770,
             // more than a signed 16-bit lane holds, so wide weights test the width of the
             // intermediate values as well as the final clipping.
             const int w0 = -128 + int(rng() % 256), w1 = -128 + int(rng() % 256);
             const int o0 = -128 + int(rng() % 256), o1 = -128 + int(rng() % 256);
             return WeightBlockBiExplicit_8u(a, b, d, kDstPitch, kDstPitch, kDstPitch, logWD, w0, o0, w1, o1, s, 8);
         }},
        {"explicit default weights",
         [](const Ipp8u* a, const Ipp8u* b, Ipp8u* d, IppiSize s, std::mt19937& rng) {
             const int logWD = int(rng() % 8);
             // With both weights at 1 << logWD and no offsets the formula reduces to the rounded
             // average. For logWD = 7, a = 10 and b = 13: (1280 + 1664 + 128) >> 8 = 12, the same
             // as (10 + 13 + 1) >> 1. The weight 128 occurs here, which the explicit case above
             // never draws.
             return WeightBlockBiExplicit_8u(a, b, d, kDstPitch, kDstPitch, kDstPitch, logWD, 1 << logWD, 0,
                                             1 << logWD, 0, s, 8);
         }},
        {"one list, in place",
         [](const Ipp8u* a, const Ipp8u*, Ipp8u* d, IppiSize s, std::mt19937& rng) {
             const int logWD = int(rng() % 8);
             // The weight runs to 128 inclusive, hence 257 values: 128 is the default weight 1 <<
             // 7 at the largest logWD.
             const int w = -128 + int(rng() % 257), o = -128 + int(rng() % 256);
             // The one-list entry takes no source pointer and weights d itself, so the block of a
             // is copied in first. The samples around the block keep their random start and reveal
             // stray writes.
             for (int y = 0; y < s.height; ++y)
                 std::copy(a + y * kDstPitch, a + y * kDstPitch + s.width, d + y * kDstPitch);
             return WeightBlockUni_8u(d, kDstPitch, logWD, w, o, s, 8);
         }},
    };
    std::mt19937 rng(13);
    for (const WeightCase& c : cases)
        for (int w : kSizes)
            for (int h : kSizes)
                for (int trial = 0; trial < 8; ++trial) {
                    const std::vector<Ipp8u> a = randomSamples(rng, kDstPitch * 16);
                    const std::vector<Ipp8u> b = randomSamples(rng, kDstPitch * 16);
                    // Drawn once, outside the lambda. Taking weights straight from rng inside it
                    // would give the second pass other weights than the first.
                    const unsigned seed = rng();
                    const auto [plain, vector] = bothForms<Ipp8u>(randomSamples(rng, kDstPitch * 16), [&](Ipp8u* d) {
                        std::mt19937 same(seed); // the same weights for both forms
                        ASSERT_EQ(c.run(a.data(), b.data(), d, IppiSize{w, h}, same), ippStsNoErr);
                    });
                    ASSERT_EQ(plain, vector) << c.name << " " << w << "x" << h;
                }
}

// The 16-bit weighting entries at every bit depth up to 14: the weights and offsets at their
// extremes reach both ends of the clipping.
struct WeightCase16 {
    const char* name;
    std::function<IppStatus(const Ipp16u* a, const Ipp16u* b, Ipp16u* d, IppiSize size, int bitDepth,
                            std::mt19937& rng)>
        run;
};

TEST_F(H264VectorForm, WeightingAndAveraging16BitEqualPlain)
{
    const WeightCase16 cases[] = {
        {"average",
         [](const Ipp16u* a, const Ipp16u* b, Ipp16u* d, IppiSize s, int depth, std::mt19937&) {
             return AverageBlock_16u(a, b, d, s.width, s.height, kDstPitch, kDstPitch, kDstPitch, depth);
         }},
        {"implicit",
         [](const Ipp16u* a, const Ipp16u* b, Ipp16u* d, IppiSize s, int depth, std::mt19937& rng) {
             const int w1 = -64 + int(rng() % 193); // -64 .. 128
             return WeightBlockBiImplicit_16u(a, b, d, kDstPitch, kDstPitch, kDstPitch, 64 - w1, w1, s, depth);
         }},
        {"explicit",
         [](const Ipp16u* a, const Ipp16u* b, Ipp16u* d, IppiSize s, int depth, std::mt19937& rng) {
             const int logWD = int(rng() % 8);
             // At 14 bits a sample of 16383 with a weight of 127 already gives 2080641, so the
             // products need 32-bit arithmetic here, unlike what narrow samples might allow.
             const int w0 = -128 + int(rng() % 256), w1 = -128 + int(rng() % 256);
             const int o0 = -128 + int(rng() % 256), o1 = -128 + int(rng() % 256);
             return WeightBlockBiExplicit_16u(a, b, d, kDstPitch, kDstPitch, kDstPitch, logWD, w0, o0, w1, o1, s,
                                              depth);
         }},
        {"one list, in place",
         [](const Ipp16u* a, const Ipp16u*, Ipp16u* d, IppiSize s, int depth, std::mt19937& rng) {
             const int logWD = int(rng() % 8);
             const int w = -128 + int(rng() % 257), o = -128 + int(rng() % 256);
             for (int y = 0; y < s.height; ++y)
                 std::copy(a + y * kDstPitch, a + y * kDstPitch + s.width, d + y * kDstPitch);
             return WeightBlockUni_16u(d, kDstPitch, logWD, w, o, s, depth);
         }},
    };
    std::mt19937 rng(16);
    // The depth is the outer loop because samples, clipping and the call itself depend on it; each
    // case then meets the sixteen block sizes at that depth.
    for (int depth : {9, 10, 12, 14})
        for (const WeightCase16& c : cases)
            for (int w : kSizes)
                for (int h : kSizes)
                    for (int trial = 0; trial < 6; ++trial) {
                        const auto a = randomSamples<Ipp16u>(rng, kDstPitch * 16, depth);
                        const auto b = randomSamples<Ipp16u>(rng, kDstPitch * 16, depth);
                        const unsigned seed = rng();
                        const auto [plain, vector] =
                            bothForms<Ipp16u>(randomSamples<Ipp16u>(rng, kDstPitch * 16, depth), [&](Ipp16u* d) {
                                std::mt19937 same(seed); // the same weights for both forms
                                ASSERT_EQ(c.run(a.data(), b.data(), d, IppiSize{w, h}, depth, same), ippStsNoErr);
                            });
                        ASSERT_EQ(plain, vector) << c.name << " " << depth << " bits " << w << "x" << h;
                    }
}

// Random edges for every entry of a deblocking table: smooth planes (so that the filters act)
// and rough ones, every bS on every segment, thresholds from 0 to their top, the entry's own
// direction and layout.
template <class T, class F>
void checkDeblocking(const F (&table)[10], int bitDepth)
{
    std::mt19937 rng(14 + bitDepth);
    const int maxValue = (1 << bitDepth) - 1;
    constexpr int kPitch = 40, kRows = 40; // the block at (8, 8): 8 samples around it
    for (int entry = 0; entry < 10; ++entry) {
        int changed = 0;
        for (int trial = 0; trial < 1000; ++trial) {
            // Every fourth trial spreads the samples over the full range; the others stay within 2
            // to 25 levels, scaled with the depth (8 to 100 at 10 bits). The edge filters act only
            // where neighbouring samples differ by less than the thresholds, so purely random
            // planes would seldom reach them.
            const int spread = trial % 4 == 0 ? maxValue + 1 : (2 + int(rng() % 24)) << (bitDepth - 8);
            const int level = int(rng() % (maxValue + 1));
            std::vector<T> plane(kPitch * kRows);
            for (T& v : plane)
                v = static_cast<T>(std::clamp(level + int(rng() % spread) - spread / 2, 0, maxValue));
            Ipp8u alpha[2], beta[2], tc0[16], bs[16];
            // Thresholds of the tables, now and then larger ones (tC0 below 126); every other
            // call without bS 4, as on the internal edges.
            for (int i = 0; i < 2; ++i) {
                // An alpha of 0 turns the filtering off, as no difference is below it, so every
                // seventh trial checks that both forms leave the plane alone.
                alpha[i] = static_cast<Ipp8u>(trial % 7 == 0 ? 0 : rng() % 256);
                beta[i] = static_cast<Ipp8u>(rng() % (trial % 5 == 1 ? 256 : 19));
            }
            for (int i = 0; i < 16; ++i) {
                // Even trials draw 0 to 3, odd ones 0 to 4. A bS of 0 leaves its segment
                // unfiltered and 4 selects the strong filter, so odd trials can mix the filters
                // along one edge, where a vector form has to choose by lane.
                bs[i] = static_cast<Ipp8u>(rng() % (trial % 2 == 0 ? 4 : 5));
                tc0[i] = static_cast<Ipp8u>(rng() % (trial % 3 == 1 ? 126 : 26));
            }
            const auto [plain, vector] = bothForms<T>(plane, [&](T* d) {
                // The start is 8 rows down and 8 samples in, because the filters read and change
                // samples on both sides of an edge, including those before the block.
                ASSERT_EQ(table[entry](d + 8 * kPitch + 8, kPitch, alpha, beta, tc0, bs, bitDepth), ippStsNoErr);
            });
            ASSERT_EQ(plain, vector) << bitDepth << " bits, entry " << entry << ", trial " << trial;
            // bothForms works on copies, so plane still holds the unfiltered samples and tells
            // whether this trial changed anything.
            changed += plain != plane;
        }
        // Equality alone would also hold if neither form ever filtered. Demanding more than 300
        // changed planes of 1000 for each entry rules out such an empty pass.
        EXPECT_GT(changed, 300) << "entry " << entry << ": the filters were reached";
    }
}

TEST_F(H264VectorForm, DeblockingEqualsPlain)
{
    checkDeblocking<Ipp8u>(DeblockingPrimitiveTable_8u, 8);
    for (int bitDepth : {8, 9, 10, 12, 14})
        checkDeblocking<Ipp16u>(DeblockingPrimitiveTable_16u, bitDepth);
}

// Both 4:2:0 chroma planes in one call, each with its own thresholds (the chroma QP offsets
// differ), against the plain entries plane by plane.
TEST_F(H264VectorForm, ChromaPairDeblockingEqualsPlain)
{
    std::mt19937 rng(29);
    // Each plane is 24 x 24 = 576 samples: the 8 x 8 chroma block with 8 samples on each side. The
    // two planes lie one after the other in a single vector, so bothForms can handle them as one
    // buffer.
    constexpr int kPitch = 24, kRows = 24, kPlane = kPitch * kRows; // each block at (8, 8)
    int changed = 0;
    for (int trial = 0; trial < 1000; ++trial) {
        const int spread = trial % 4 == 0 ? 256 : 2 + int(rng() % 24);
        const int level = int(rng() % 256);
        std::vector<Ipp8u> planes(2 * kPlane);
        for (Ipp8u& v : planes)
            v = static_cast<Ipp8u>(std::clamp(level + int(rng() % spread) - spread / 2, 0, 255));
        // The four alpha and beta values are drawn independently, so a vector form that applied
        // the thresholds of one plane to the other would give different samples.
        Ipp8u alpha[4], beta[4], tc0[16], bs[16];
        for (int i = 0; i < 4; ++i) {
            alpha[i] = static_cast<Ipp8u>(trial % 7 == 0 ? 0 : rng() % 256);
            beta[i] = static_cast<Ipp8u>(rng() % (trial % 5 == 1 ? 256 : 19));
        }
        for (int i = 0; i < 16; ++i) {
            bs[i] = static_cast<Ipp8u>(rng() % (trial % 2 == 0 ? 4 : 5));
            tc0[i] = static_cast<Ipp8u>(rng() % (trial % 3 == 1 ? 127 : 26));
        }
        const bool vertical = trial % 2 == 1;
        const auto [plain, vector] = bothForms<Ipp8u>(planes, [&](Ipp8u* d) {
            // Both passes call this same entry and differ only in the form switch. The second
            // pointer is the same block position, one plane further on.
            ASSERT_EQ(DeblockChromaPair420_8u(d + 8 * kPitch + 8, d + kPlane + 8 * kPitch + 8, kPitch, alpha, beta, tc0,
                                              bs, vertical),
                      ippStsNoErr);
        });
        ASSERT_EQ(plain, vector) << "trial " << trial;
        changed += plain != planes;
    }
    EXPECT_GT(changed, 300);
}

// The inverse transforms over scaled coefficients from small to the largest a block may hold.
TEST_F(H264VectorForm, InverseTransformsEqualPlain)
{
    std::mt19937 rng(15);
    for (int trial = 0; trial < 2000; ++trial) {
        // Three magnitudes in turn: up to 64, up to 4096 and up to h264::kScaledLimit, the last
        // one testing the intermediate sums at the largest inputs.
        const int range = trial % 3 == 0 ? 64 : trial % 3 == 1 ? 1 << 12 : int(h264::kScaledLimit);
        auto values = [&](int n) {
            std::vector<int> v(n);
            for (int& x : v)
                x = rng() % 4 == 0 ? 0 : int(rng() % (2u * range + 1)) - range;
            return v;
        };
        const std::vector<int> block4 = values(16), block8 = values(64);
        // The transforms overwrite their argument, so each form gets its own copy. The switch is
        // set by hand here, not through bothForms, because one pass covers two buffers of
        // different sizes.
        std::vector<int> plain4 = block4, vector4 = block4, plain8 = block8, vector8 = block8;
        H264SetVectorForm(false);
        h264::inverse4x4(plain4.data());
        h264::inverse8x8(plain8.data());
        H264SetVectorForm(true);
        h264::inverse4x4(vector4.data());
        h264::inverse8x8(vector8.data());
        ASSERT_EQ(plain4, vector4) << "4x4, trial " << trial;
        ASSERT_EQ(plain8, vector8) << "8x8, trial " << trial;
    }
}

} // namespace

namespace {

// Coefficients as blocks hold them: mostly empty, often the DC term alone, small levels, and now
// and then levels of any size of the type (damaged data; beyond 16 bits for 32-bit ones).
template <class C>
std::vector<C> randomCoefficients(std::mt19937& rng, size_t n)
{
    std::vector<C> v(n, 0);
    // Coefficients are made in blocks of 16, and one kind holds for a whole block. A remainder
    // shorter than 16 would stay zero.
    for (size_t block = 0; block + 16 <= n; block += 16) {
        const unsigned kind = rng() % 5;
        for (size_t i = 0; i < 16; ++i) {
            // Kind 0 leaves the block empty and kind 1 leaves at most position 0; in the other
            // kinds about a third of the positions are skipped as well.
            if (kind == 0 || (kind == 1 && i > 0) || rng() % 3 == 0)
                continue;
            int level = int(rng() % 61) - 30;
            if (kind == 3 && rng() % 4 == 0)
                level = int(rng() % 65536) - 32768;
            // Only for coefficient types wider than 16 bits: about one level in eight becomes a
            // value from -8388608 to 8388607. For Ipp16s the size test fails and kind 4 yields
            // small levels, so the cast below never cuts a value.
            if (kind == 4 && sizeof(C) > 2 && rng() % 8 == 0)
                level = int(rng() % (1u << 24)) - (1 << 23);
            v[block + i] = static_cast<C>(level);
        }
    }
    return v;
}

// Level-scale rows: flat ones, those of scaling matrices, and any 16-bit values.
std::vector<Ipp16s> randomLevelScale(std::mt19937& rng, int qp)
{
    std::vector<Ipp16s> v(16);
    const unsigned kind = rng() % 3;
    for (int i = 0; i < 16; ++i)
        v[i] = static_cast<Ipp16s>(kind == 0   ? 16 * H264NormAdjust4x4[qp % 6][i]
                                   : kind == 1 ? int(1 + rng() % 255) * H264NormAdjust4x4[qp % 6][i]
                                               : int(rng() % 65536) - 32768);
    return v;
}

} // namespace

// The 4x4 residual of luma (with and without the Intra16x16 DC block) and chroma, over every QP
// and level scale, added to predictions that reach both ends of the clipping: 8-bit samples, and
// deeper ones with 32-bit coefficients.
template <class C, class T, class Entries>
void checkResidualAddition(int bitDepth, const Entries& e)
{
    constexpr int kPitch = 40;
    std::mt19937 rng(16 + bitDepth);
    for (int trial = 0; trial < 3000; ++trial) {
        // 0 to 87 is the QP range at 14 bits: 51 + 6 * (14 - 8) = 87. The lower depths are run
        // over the same range.
        const int qp = int(rng() % 88);
        const std::vector<C> coeffs = randomCoefficients<C>(rng, 16 * 27);
        const std::vector<Ipp16s> ls = randomLevelScale(rng, qp), lsCr = randomLevelScale(rng, qp);
        // Luma has 17 bits, bit 0 for the separate DC block and 16 for the 4x4 blocks; a chroma
        // plane has 5, its DC and four blocks.
        const Ipp32u mask = rng() & 0x1FFFF, crMask = rng() & 0x1F;
        const int kind = trial % 4;
        const int mode = int(rng() % 4);
        const auto [plain, vector] = bothForms<T>(randomSamples<T>(rng, kPitch * 24, bitDepth), [&](T* plane) {
            // The entries take a pointer to a non-const coefficient pointer, so they may change
            // both the data and the cursor. A new copy and a new cursor for each pass keep the
            // first from affecting the second.
            std::vector<C> copy = coeffs;
            C* cursor = copy.data();
            T* at = plane + 2 * kPitch + 4; // room for the intra neighbours
            IppStatus st;
            // Bit 0 is cleared because inter luma has no separate DC block. Kind 1 repeats the
            // call with a null level scale to cover that argument as well.
            if (kind == 0)
                st = e.inter(&cursor, at, kPitch, mask & ~1u, qp, ls.data(), 0, bitDepth);
            else if (kind == 1)
                st = e.inter(&cursor, at, kPitch, mask & ~1u, qp, nullptr, 0, bitDepth);
            else if (kind == 2)
                st = e.intra16x16(&cursor, at, kPitch, mode, mask, qp, 0, ls.data(), 0, bitDepth);
            else
                st = e.chroma(&cursor, at, at + 8, kPitch, mask & 0x1F, crMask, qp, 87 - qp, ls.data(), lsCr.data(), 0,
                              bitDepth);
            ASSERT_EQ(st, ippStsNoErr);
        });
        ASSERT_EQ(plain, vector) << bitDepth << " bits, trial " << trial << " kind " << kind << " qp " << qp;
    }
}

// The table of function pointers lets one check drive the 8-bit and the 16-bit entries. It may be
// defined after checkResidualAddition because that template takes the table's type as a parameter.
template <class C, class T>
struct ResidualEntries {
    IppStatus (*inter)(C**, T*, Ipp32s, Ipp32u, Ipp32s, const Ipp16s*, Ipp8u, Ipp32s);
    IppStatus (*intra16x16)(C**, T*, Ipp32s, Ipp32s, Ipp32u, Ipp32s, Ipp8u, const Ipp16s*, Ipp8u, Ipp32s);
    IppStatus (*chroma)(C**, T*, T*, Ipp32s, Ipp32u, Ipp32u, Ipp32s, Ipp32s, const Ipp16s*, const Ipp16s*, Ipp8u,
                        Ipp32s);
};

TEST_F(H264VectorForm, ResidualAdditionEqualsPlain)
{
    // 8-bit samples go with 16-bit coefficients, deeper ones with 32-bit coefficients; the pointer
    // types in the table enforce this pairing at compile time.
    checkResidualAddition<Ipp16s, Ipp8u>(8, ResidualEntries<Ipp16s, Ipp8u>{&ReconstructLumaInter4x4High_8u,
                                                                          &ReconstructLumaIntra16x16High_8u,
                                                                          &ReconstructChromaInterHigh_8u});
    for (int bitDepth : {9, 10, 12, 14})
        checkResidualAddition<Ipp32s, Ipp16u>(bitDepth, ResidualEntries<Ipp32s, Ipp16u>{
                                                            &ReconstructLumaInter4x4High_16u,
                                                            &ReconstructLumaIntra16x16High_16u,
                                                            &ReconstructChromaInterHigh_16u});
}

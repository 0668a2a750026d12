// The video-coding primitives against plain definitions of what they compute.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/ipp/VideoCodingInterpolate.h"
#include "platform/ipp/VideoCodingTables.h"
#include "platform/ipp/VideoCodingTransform.h"
#include "platform/ipp/VideoCodingTransformKernels.h"
#include "platform/ipp/VideoCodingVlc.h"

namespace {

// Inverse DCT by its definition, in double precision.
void ReferenceIdct(const Ipp16s* in, double* out)
{
    const double pi = 3.14159265358979323846;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // A lone in[0] = 80 gives 80 x 0.5 / 4 = 10 at each sample: both cosines are 1 and the
            // two sqrt(0.5) factors multiply to 0.5.
            double s = 0;
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) {
                    const double cu = u ? 1.0 : std::sqrt(0.5), cv = v ? 1.0 : std::sqrt(0.5);
                    s += cu * cv * in[v * 8 + u] * std::cos((2 * x + 1) * u * pi / 16) * std::cos((2 * y + 1) * v * pi / 16);
                }
            out[y * 8 + x] = s / 4;
        }
}

// Runs the in-place transform on sparse random blocks and keeps the largest distance from the
// rounded definition over all trials, so one sample that is off by two fails the whole test. The
// fixed seed repeats the same blocks from run to run.
TEST(VideoCodingTransform, IdctStaysWithinOneOfTheDefinition)
{
    std::srand(7);
    int worst = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        Ipp16s block[64] = {};
        // From 1 to 12 coefficients of -256 to 255. A position drawn twice is overwritten, so n is
        // an upper bound on the nonzero ones.
        const int n = 1 + trial % 12;
        for (int k = 0; k < n; ++k)
            block[std::rand() % 64] = static_cast<Ipp16s>(std::rand() % 512 - 256);
        double ref[64];
        ReferenceIdct(block, ref);
        Ipp16s ours[64];
        std::copy(block, block + 64, ours);
        ippiIDCT8x8_16s_C1I(ours);
        for (int i = 0; i < 64; ++i) {
            // The definition is rounded half up and limited to -256..255 before comparing, so the
            // transform is expected to saturate there too: a true value of 300 is compared as 255.
            const double r = std::min(255.0, std::max(-256.0, std::floor(ref[i] + 0.5)));
            worst = std::max(worst, static_cast<int>(std::abs(ours[i] - r)));
        }
    }
    EXPECT_LE(worst, 1);
}

// Unlike the comparison with the definition, this one allows no tolerance: both forms must agree
// bit for bit. The form is a setting made apart from the transform call, so it has to be set
// before each call, and the test ends with the vector form on.
TEST(VideoCodingTransform, VectorFormEqualsThePlainForm)
{
    std::srand(11);
    for (int trial = 0; trial < 5000; ++trial) {
        Ipp16s block[64] = {};
        const int n = 1 + trial % 20;
        // Every third trial spans -2048..2047, the others only -150..149.
        const int range = trial % 3 == 0 ? 4096 : 300;
        for (int k = 0; k < n; ++k)
            block[std::rand() % 64] = static_cast<Ipp16s>(std::rand() % range - range / 2);
        Ipp16s a[64], b[64];
        std::copy(block, block + 64, a);
        std::copy(block, block + 64, b);
        ippiIDCT8x8_SetVectorForm(false);
        ippiIDCT8x8_16s_C1I(a);
        ippiIDCT8x8_SetVectorForm(true);
        ippiIDCT8x8_16s_C1I(b);
        ASSERT_TRUE(std::equal(a, a + 64, b)) << trial;
    }
}

bool CpuHas(const char* set)
{
    // The builtin wants a string literal, so the name is turned into one of two fixed queries; a
    // name other than "avx2" is answered for SSE4.1.
    __builtin_cpu_init();
    return std::string(set) == "avx2" ? __builtin_cpu_supports("avx2") : __builtin_cpu_supports("sse4.1");
}

// Every entry point, on blocks from quiet to damaged (any 16-bit value), in both forms.
TEST(VideoCodingTransform, VectorFormEqualsThePlainFormAtEveryEntry)
{
    std::srand(13);
    const int ranges[] = {64, 600, 2048, 2300, 4096, 65536};
    for (int trial = 0; trial < 12000; ++trial) {
        Ipp16s block[64] = {};
        const int n = 1 + trial % 40;
        const int range = ranges[trial % 6];
        // With range 65536 this covers -32768..32767, the whole 16-bit type.
        for (int k = 0; k < n; ++k)
            block[std::rand() % 64] = static_cast<Ipp16s>(std::rand() % range - range / 2);
        // Slot 0 holds the full transform, slot 1 the 4x4 form, and slot 2 is the input handed to
        // the adding form. The copies keep block intact for the second form and for the kernels
        // below.
        Ipp16s a[3][64], b[3][64];
        // Rows are 11 bytes apart but 8 wide. Whole buffers are compared, the three bytes between
        // rows included, so they must start out equal on both sides.
        Ipp8u pa[8 * 11] = {}, pb[8 * 11] = {};
        // Samples to add to, from dark to bright: the sums reach past both ends.
        Ipp8u base[8 * 11], sa[8 * 11], sb[8 * 11];
        for (int i = 0; i < 8 * 11; ++i)
            base[i] = static_cast<Ipp8u>(std::rand() % 256);
        for (int form = 0; form < 2; ++form) {
            auto& o = form ? b : a;
            ippiIDCT8x8_SetVectorForm(form == 1);
            std::copy(block, block + 64, o[0]);
            std::copy(block, block + 64, o[1]);
            std::copy(block, block + 64, o[2]);
            ippiIDCT8x8_16s_C1I(o[0]);
            ippiIDCT8x8_4x4_16s_C1I(o[1]);
            ippiIDCT8x8_16s8u_C1R(block, form ? pb : pa, 11);
            Ipp8u* s = form ? sb : sa;
            std::copy(base, base + sizeof base, s);
            ippiIDCT8x8Add_16s8u_C1IR(o[2], s, 11);
        }
        ippiIDCT8x8_SetVectorForm(true);
        ASSERT_TRUE(std::equal(a[0], a[0] + 64, b[0])) << trial;
        // The block may have coefficients outside the 4x4 corner, so the reduced form is compared
        // only between its plain and vector versions here, not with the full transform.
        ASSERT_TRUE(std::equal(a[1], a[1] + 64, b[1])) << trial;
        ASSERT_TRUE(std::equal(pa, pa + sizeof pa, pb)) << trial;
        // The added form is the transform and then the residual added, saturated.
        Ipp8u added[8 * 11];
        std::copy(base, base + sizeof base, added);
        // The expected sum is built from the plain full transform: 250 + 10 is stored as 255, and
        // 5 - 10 as 0. The bytes between rows keep their base values, so a write past the eighth
        // column shows up in sa or sb.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                added[y * 11 + x] = static_cast<Ipp8u>(std::clamp(base[y * 11 + x] + a[0][8 * y + x], 0, 255));
        ASSERT_TRUE(std::equal(added, added + sizeof added, sa)) << trial;
        ASSERT_TRUE(std::equal(added, added + sizeof added, sb)) << trial;
        if (CpuHas("avx2")) {
            Ipp8u sc[8 * 11];
            std::copy(base, base + sizeof base, sc);
            // A false return means the kernel did not take the block, so sc is compared only after
            // true.
            if (ippiIdct8x8Add_Avx2(block, sc, 11)) {
                ASSERT_TRUE(std::equal(added, added + sizeof added, sc)) << trial;
            }
        }
        // Each instruction-set kernel the processor has, where it takes the block.
        using Kernel = bool (*)(const short*, bool, short*, unsigned char*, int);
        const std::pair<const char*, Kernel> kernels[] = {{"sse4.1", ippiIdct8x8_Sse41}, {"avx2", ippiIdct8x8_Avx2}};
        for (const auto& [name, kernel] : kernels) {
            // Running a kernel without its instruction set would stop the test with an illegal
            // instruction.
            if (!CpuHas(name))
                continue;
            Ipp16s c[64];
            Ipp8u pc[8 * 11] = {};
            // The flag chooses between the full and the 4x4 transform, and the same number picks
            // the plain result to compare with: a[0] or a[1].
            for (int small = 0; small < 2; ++small) {
                if (kernel(block, small == 1, c, nullptr, 0)) {
                    ASSERT_TRUE(std::equal(c, c + 64, a[small])) << name << " " << trial;
                }
            }
            // With the coefficient output null and a sample buffer given, the kernel must match
            // the plain 8-bit output, untouched zeros between rows included.
            if (kernel(block, false, nullptr, pc, 11)) {
                ASSERT_TRUE(std::equal(pc, pc + sizeof pc, pa)) << name << " " << trial;
            }
        }
    }
}

TEST(VideoCodingTransform, ReducedFormsEqualTheFullTransform)
{
    Ipp16s block[64] = {};
    // All six positions lie in the top left 4x4 corner (24 is row 3, column 0), so the reduced
    // form leaves out only zeros and must be exactly equal. The second block below stays within
    // 2x2 for the same reason.
    block[0] = 100, block[1] = -40, block[8] = 17, block[9] = 5, block[2] = 3, block[24] = -9;
    Ipp16s full[64], four[64], two[64];
    std::copy(block, block + 64, full);
    std::copy(block, block + 64, four);
    ippiIDCT8x8_16s_C1I(full);
    ippiIDCT8x8_4x4_16s_C1I(four);
    EXPECT_TRUE(std::equal(full, full + 64, four));
    Ipp16s corner[64] = {};
    corner[0] = 80, corner[1] = 12, corner[8] = -6;
    std::copy(corner, corner + 64, full);
    std::copy(corner, corner + 64, two);
    ippiIDCT8x8_16s_C1I(full);
    ippiIDCT8x8_2x2_16s_C1I(two);
    EXPECT_TRUE(std::equal(full, full + 64, two));
}

// A padded 24x24 reference with a pattern.
std::vector<Ipp8u> Pattern()
{
    std::vector<Ipp8u> p(24 * 24);
    // The x * y term makes the steps between samples vary with position, so a wrong row or column
    // is unlikely to go unnoticed.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            p[y * 24 + x] = static_cast<Ipp8u>((x * 29 + y * 53 + x * y) & 0xFF);
    return p;
}

TEST(VideoCodingInterpolate, HalfAndQuarterSamplePositions)
{
    const std::vector<Ipp8u> ref = Pattern();
    // The block starts at (4, 4), which leaves reference samples on every side for filters that
    // read beyond the 8x8 area.
    const Ipp8u* src = ref.data() + 4 * 24 + 4;
    Ipp8u a[64], b[64];
    // Integer positions are copies in both forms.
    ippiCopyHalfpel_8u(src, 24, a, 8, 8, 8, 0, 0);
    ippiCopyQpel_8u(src, 24, b, 8, 8, 8, 0, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(a[y * 8 + x], src[y * 24 + x]);
            EXPECT_EQ(b[y * 8 + x], src[y * 24 + x]);
        }
    // The half-sample average with and without rounding control.
    ippiCopyHalfpel_8u(src, 24, a, 8, 8, 8, 1, 0);
    ippiCopyHalfpel_8u(src, 24, b, 8, 8, 8, 1, 1);
    // Here src[0] is 88 and src[1] is 121, an odd sum, so the two roundings differ: 210 >> 1 = 105
    // against 209 >> 1 = 104.
    EXPECT_EQ(a[0], (src[0] + src[1] + 1) >> 1);
    EXPECT_EQ(b[0], (src[0] + src[1]) >> 1);
    // Quarter position 1 averages the sample with the horizontal half-sample value (position 2).
    Ipp8u half[64], quarter[64];
    ippiCopyQpel_8u(src, 24, half, 8, 8, 8, 2, 0);
    ippiCopyQpel_8u(src, 24, quarter, 8, 8, 8, 1, 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(quarter[i], (src[i] + half[i] + 1) >> 1);
    // The 8-tap half-sample filter on a flat area gives the flat value.
    std::vector<Ipp8u> flat(24 * 24, 77);
    ippiCopyQpel_8u(flat.data() + 4 * 24 + 4, 24, a, 8, 8, 8, 10, 1);
    for (Ipp8u v : a)
        EXPECT_EQ(v, 77);
}

// Every half- and quarter-sample position, both roundings, the block sizes in use and
// residuals up to the 16-bit limits: the vector forms give the plain forms' samples.
TEST(VideoCodingInterpolate, VectorFormsEqualThePlainForms)
{
    std::srand(17);
    const int stride = 40;
    std::vector<Ipp8u> ref(stride * 40);
    // About a quarter of the samples are forced to 0 or 255, giving steep edges where a filter
    // with negative taps overshoots and has to saturate.
    for (auto& v : ref)
        v = static_cast<Ipp8u>(std::rand() % 4 == 0 ? (std::rand() % 2) * 255 : std::rand() & 0xFF);
    const Ipp8u* src = ref.data() + 8 * stride + 8;
    struct Size {
        int w, h;
    };
    for (const Size size : {Size{8, 8}, Size{16, 16}, Size{16, 8}, Size{8, 4}})
        for (int rounding = 0; rounding < 2; ++rounding)
            for (int mode = 0; mode < 16; ++mode) {
                // Indexed by form, then by primitive: 0 quarter-sample copy, 1 half-sample copy, 2
                // residual addition.
                Ipp8u out[2][4][16 * 16];
                for (int form = 0; form < 2; ++form) {
                    ippiInterpolate_SetVectorForm(form == 1);
                    ippiCopyQpel_8u(src, stride, out[form][0], 16, size.w, size.h, mode, rounding);
                    // There are only four half-sample positions, so mode & 3 goes through them
                    // again for each group of four modes.
                    ippiCopyHalfpel_8u(src, stride, out[form][1], 16, size.w, size.h, mode & 3, rounding);
                    Ipp16s residual[16 * 16];
                    // Every seventh residual is a 16-bit limit (index 0 gives -32768, index 7
                    // gives 32767); the rest lie in -300..299.
                    for (int i = 0; i < 16 * 16; ++i)
                        residual[i] = static_cast<Ipp16s>(i % 7 == 0 ? (i % 2 ? 32767 : -32768) : (i * 37 + mode) % 600 - 300);
                    // The residual is added in place, so both forms must start from the same
                    // prediction.
                    for (int y = 0; y < 16; ++y)
                        std::copy(src + y * stride, src + y * stride + 16, out[form][2] + 16 * y);
                    ippiAddResidual_8u(residual, 16, out[form][2], 16, size.w, size.h);
                }
                ippiInterpolate_SetVectorForm(true);
                // Only size.w by size.h samples are compared, because the copies leave the rest of
                // their buffers uninitialised.
                for (int k = 0; k < 3; ++k)
                    for (int y = 0; y < size.h; ++y)
                        ASSERT_TRUE(std::equal(out[0][k] + 16 * y, out[0][k] + 16 * y + size.w, out[1][k] + 16 * y))
                            << "primitive " << k << " mode " << mode << " rounding " << rounding << " " << size.w << "x"
                            << size.h;
            }
}

TEST(VideoCodingInterpolate, ObmcWithEqualVectorsIsThePlainPrediction)
{
    const std::vector<Ipp8u> ref = Pattern();
    const Ipp8u* src = ref.data() + 8 * 24 + 8;
    const IppMotionVector v{3, -2};
    Ipp8u plain[64], overlapped[64];
    // The vector is in half samples: 3 splits into 1 whole plus a half, and -2 into -1 whole with
    // no half, so this is mode 1 one row up and one column right. The overlap weights sum to 8 at
    // each sample, so five equal vectors give (8p + 4) >> 3 = p, the plain prediction.
    ippiCopyHalfpel_8u(src + (v.dy >> 1) * 24 + (v.dx >> 1), 24, plain, 8, 8, 8, ((v.dy & 1) << 1) | (v.dx & 1), 0);
    ippiOBMC8x8_8u(src, 24, overlapped, 8, v, v, v, v, v, 0, false);
    EXPECT_TRUE(std::equal(plain, plain + 64, overlapped));
}

// Both methods, quantisers across their range and beyond, levels up to the 16-bit limits:
// the vector form gives the plain form's coefficients, mismatch control included.
TEST(VideoCodingQuant, VectorFormEqualsThePlainForm)
{
    std::srand(19);
    Ipp8u weights[64];
    // Apart from the first, the weights run from 1 to 255 and are never zero; index 1 gives 54.
    for (int i = 0; i < 64; ++i)
        weights[i] = static_cast<Ipp8u>(i == 0 ? 8 : 1 + (i * 53) % 255);
    IppQuantSpec h263, matrix;
    ippiQuantSpecInit(h263, nullptr);
    ippiQuantSpecInit(matrix, weights);
    const int ranges[] = {4, 40, 2049, 65536};
    for (int trial = 0; trial < 8000; ++trial) {
        Ipp16s block[64] = {};
        const int range = ranges[trial % 4];
        for (int k = 0; k < 1 + trial % 30; ++k)
            block[std::rand() % 64] = static_cast<Ipp16s>(std::rand() % range - range / 2);
        // The out-of-range quantiser 200 is used only where levels are moderate: trial 97 (range
        // 40) gets it, while trial 291 (range 65536) falls back to 1 + 291 % 31 = 13.
        const int quant = trial % 97 == 0 && range <= 2049 ? 200 : 1 + trial % 31;
        const IppQuantSpec& spec = trial % 2 ? matrix : h263;
        Ipp16s a[64], b[64];
        std::copy(block, block + 64, a);
        std::copy(block, block + 64, b);
        ippiQuantInv_SetVectorForm(false);
        // The last argument runs from 8 to 47 and must be the same in both calls for the results
        // to be comparable.
        ippiQuantInvIntra_MPEG4(a, spec, quant, 8 + trial % 40);
        ippiQuantInv_SetVectorForm(true);
        ippiQuantInvIntra_MPEG4(b, spec, quant, 8 + trial % 40);
        ASSERT_TRUE(std::equal(a, a + 64, b)) << trial;
    }
}

TEST(VideoCodingTables, ScansArePermutations)
{
    for (int scan = 0; scan < 3; ++scan) {
        bool seen[64] = {};
        for (int i = 0; i < 64; ++i)
            seen[ippScanOrder(scan)[i]] = true;
        // Sixty-four steps can mark all 64 positions only if none repeats; a duplicate would leave
        // another position unmarked and the count short.
        EXPECT_EQ(std::count(seen, seen + 64, true), 64) << scan;
    }
    // Spot checks of the largest level and run that have a code of their own. MPEG-4 escape codes
    // add these limits to what they read, so a wrong entry would give wrong coefficients.
    EXPECT_EQ(ippCoefMaxLevel(ippCoefIntra, 0, 0), 27);
    EXPECT_EQ(ippCoefMaxLevel(ippCoefInter, 0, 0), 12);
    EXPECT_EQ(ippCoefMaxRun(ippCoefIntra, 1, 1), 20);
    EXPECT_EQ(ippCoefMaxRun(ippCoefInter, 1, 1), 40);
}

} // namespace

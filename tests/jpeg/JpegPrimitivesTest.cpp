// Our JPEG primitives: tables, the two forms of each vectorised primitive kept equal, the
// upsampling filters, the lossless predictors, and the decoder's table classes.
#include "codecs/jpeg/JpegHuffmanTable.h"
#include "codecs/jpeg/JpegQuantTable.h"
#include "codecs/jpeg/MemoryBuffer.h"
#include "platform/ipp/ColorJpeg.h"
#include "platform/ipp/JpegHuffman.h"
#include "platform/ipp/JpegIdct.h"
#include "platform/ipp/JpegLossless.h"
#include "platform/ipp/JpegSampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

TEST(JpegHuffmanSpec, DefaultLuminanceDcTableDecodesItsCodes)
{
    // The second argument of LoadDefault chooses the class: 0 for a DC table, 1 for an AC table.
    CJPEGDecoderHuffmanTable t;
    ASSERT_EQ(t.LoadDefault(0, 0), 0);
    // Entry i counts the codes of i + 1 bits. They add up to 12, one for each category from 0 to
    // 11.
    const uint8_t expected[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(t.Bits(), expected, 16));
    // Codes of table K.3: category 0 = 00, 1 = 010, 5 = 110, 6 = 1110, 11 = 111111110.
    // Category 5 is followed by 5 extra bits 10000 (= +16), then padding ones.
    const uint8_t data[] = {0b11010000, 0b11111111, 0x00};
    int pos = 0, marker = 0;
    IppiDecodeHuffmanState st;
    ippiDecodeHuffmanStateInit_JPEG_8u(&st);
    int16_t block[64] = {};
    // Starting at 100 rather than 0 shows that the decoded value is added to the previous DC: 100
    // + 16 = 116, stored both in the block and in lastDc for the next one.
    int16_t lastDc = 100;
    CJPEGDecoderHuffmanTable ac;
    ASSERT_EQ(ac.LoadDefault(0, 1), 0);
    // After the DC difference the AC table reads 1010 = end of block.
    const uint8_t blockData[] = {0b11010000, 0b10101111};
    ASSERT_EQ(ippiDecodeHuffman8x8_JPEG_1u16s_C1(blockData, 2, &pos, block, &lastDc, &marker, t.Spec(), ac.Spec(), &st),
              ippStsNoErr);
    EXPECT_EQ(lastDc, 116);
    EXPECT_EQ(block[0], 116);
    (void)data;
}

TEST(JpegHuffmanSpec, OversubscribedTablesAreRefused)
{
    IppiDecodeHuffmanSpec spec;
    // One bit offers only the codes 0 and 1, so a third cannot exist. The symbol values do not
    // matter, as the counts alone must lead to the refusal.
    uint8_t bits[16] = {3}; // three codes of one bit
    uint8_t values[256] = {};
    EXPECT_NE(ippiDecodeHuffmanSpecInit_JPEG_8u(bits, values, &spec), ippStsNoErr);
    uint8_t allOnes[16] = {2}; // 0 and 1: the all-ones code is not allowed
    EXPECT_NE(ippiDecodeHuffmanSpecInit_JPEG_8u(allOnes, values, &spec), ippStsNoErr);
}

TEST(JpegHuffmanDecode, MarkerInsideDataIsReportedAndZerosFollow)
{
    CJPEGDecoderHuffmanTable dc, ac;
    ASSERT_EQ(dc.LoadDefault(0, 0), 0);
    ASSERT_EQ(ac.LoadDefault(0, 1), 0);
    // DC category 0 (00), EOB (1010), then ones, then RST3.
    const uint8_t data[] = {0b00101011, 0xFF, 0xD3, 0x12};
    int pos = 0, marker = 0;
    IppiDecodeHuffmanState st;
    ippiDecodeHuffmanStateInit_JPEG_8u(&st);
    int16_t block[64] = {};
    int16_t lastDc = 5;
    // The block needs only the first six bits, and the call still reports the marker that follows.
    // The position ends at 3, behind 0xFF 0xD3, with 0x12 unread.
    ASSERT_EQ(ippiDecodeHuffman8x8_JPEG_1u16s_C1(data, 4, &pos, block, &lastDc, &marker, dc.Spec(), ac.Spec(), &st), 0);
    EXPECT_EQ(marker, 0xD3);
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(lastDc, 5);
    // With a marker pending, further blocks read zero bits: category 0 and AC code 00 (0/1),...
    // and never pass the marker.
    ippiDecodeHuffman8x8_JPEG_1u16s_C1(data, 4, &pos, block, &lastDc, &marker, dc.Spec(), ac.Spec(), &st);
    EXPECT_EQ(pos, 3);
}

TEST(JpegHuffmanDecode, DataCutShortIsAnError)
{
    CJPEGDecoderHuffmanTable dc, ac;
    ASSERT_EQ(dc.LoadDefault(0, 0), 0);
    ASSERT_EQ(ac.LoadDefault(0, 1), 0);
    // Category 11 needs 11 more bits than the source holds.
    const uint8_t data[] = {0b11111111, 0x00, 0b01000000};
    int pos = 0, marker = 0;
    IppiDecodeHuffmanState st;
    ippiDecodeHuffmanStateInit_JPEG_8u(&st);
    int16_t block[64] = {};
    int16_t lastDc = 0;
    EXPECT_LT(ippiDecodeHuffman8x8_JPEG_1u16s_C1(data, 3, &pos, block, &lastDc, &marker, dc.Spec(), ac.Spec(), &st), 0);
}

// Floating-point inverse DCT of the dequantised block, for the accuracy bound.
void FloatIdct(const int16_t* c, const uint16_t* q, double out[64])
{
    // The formula is summed directly, 64 products for each sample, with no intermediate rounding.
    // It is slow but independent of the integer code it judges.
    const double pi = 3.14159265358979323846;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) {
                    // The zero frequency has weight 1/sqrt(2) in each direction. A lone
                    // dequantised DC of 8 gives 0.5 * 8 / 4 = 1, so every sample becomes 129.
                    double cu = u ? 1 : std::sqrt(0.5), cv = v ? 1 : std::sqrt(0.5);
                    s += cu * cv * c[8 * v + u] * q[8 * v + u] * std::cos((2 * x + 1) * u * pi / 16) *
                         std::cos((2 * y + 1) * v * pi / 16);
                }
            // The result is neither rounded nor clamped; the tests do both before comparing.
            out[8 * y + x] = s / 4 + 128;
        }
}

TEST(JpegIdct, VectorFormEqualsPlainFormAndIsAccurate)
{
    // The fixed seed makes a failing trial number reproducible.
    std::mt19937 rng(1);
    uint16_t q[64];
    for (int trial = 0; trial < 20000; ++trial) {
        // Every fifth trial draws steps from 1 to 255, the others from 1 to 16, so both coarse and
        // fine tables occur.
        for (auto& v : q)
            v = static_cast<uint16_t>(1 + rng() % (trial % 5 == 0 ? 255 : 16));
        // Dequantised coefficients in the range an 8-bit picture gives (|F| <= 2047), from a
        // few to all 64 of them, sometimes only the DC.
        int16_t c[64] = {};
        // A count of 0 leaves only the DC. Positions may repeat or hit 0, so the count is an upper
        // bound on the coefficients written.
        int count = trial % 7 == 0 ? 0 : 1 + static_cast<int>(rng() % 64);
        int limit = trial % 3 == 0 ? 2047 : 200;
        // Dividing the limit by the step keeps the product in range: limit 200 and step 16 give
        // -12..12, at most 192 after dequantisation. The cast to int comes before the subtraction
        // because the generator is unsigned and would wrap.
        c[0] = static_cast<int16_t>(static_cast<int>(rng() % (2 * (limit / q[0]) + 1)) - limit / q[0]);
        for (int i = 0; i < count; ++i) {
            int k = static_cast<int>(rng() % 64);
            // AC values get a quarter of the limit. When the step is too large, m is 0, the
            // remainder by 1 is 0 and the coefficient stays zero.
            int m = limit / q[k] / 4;
            c[k] = static_cast<int16_t>(static_cast<int>(rng() % (2 * m + 1)) - m);
        }
        uint8_t a[64], b[64];
        // The plain form is the yardstick. The vector forms must match it byte for byte, while the
        // plain form itself may differ from the exact transform by one level.
        ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R_Ref(c, a, 8, q);
        ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R_Sse2(c, b, 8, q);
        ASSERT_EQ(0, std::memcmp(a, b, 64)) << "SSE2, trial " << trial;
        // The check skips the AVX2 form on processors that cannot run it.
        if (ippJpegIdctHasAvx2()) {
            ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R_Avx2(c, b, 8, q);
            ASSERT_EQ(0, std::memcmp(a, b, 64)) << "AVX2, trial " << trial;
        }
        double f[64];
        FloatIdct(c, q, f);
        for (int i = 0; i < 64; ++i) {
            // The exact value is rounded and clamped first because the output is 8-bit; otherwise
            // saturated samples would count as large errors.
            double e = std::clamp(std::round(f[i]), 0.0, 255.0);
            ASSERT_LE(std::abs(a[i] - e), 1.0) << "trial " << trial << " sample " << i;
        }
    }
}

TEST(JpegIdct, SixteenBitTablesOnRealBlocksAgreeAndStayAccurate)
{
    // Coarse 16-bit tables (cjpeg -quality 5 and below use entries up to about 1200) on
    // the coefficients of real 8-bit blocks, noise included: the dequantised values and the
    // first pass stay inside 16 bits, so both forms agree and stay within 1 of the exact
    // transform.
    std::mt19937 rng(5);
    const double pi = 3.14159265358979323846;
    for (int trial = 0; trial < 4000; ++trial) {
        uint16_t q[64];
        // The smaller tables go with the pattern of 4x4 squares, the larger ones with noise and
        // the one-pixel chequerboard.
        const int qmax = trial % 4 == 0 ? 255 : 1210;
        for (auto& v : q)
            v = static_cast<uint16_t>(1 + rng() % qmax);
        double px[64];
        // Odd trials are noise. Even ones alternate between 4x4 squares and single-pixel squares
        // at 127 and -128, which push much energy into few coefficients.
        for (int i = 0; i < 64; ++i)
            px[i] = trial % 2           ? static_cast<double>(rng() % 256) - 128
                    : trial % 4 == 0 ? ((i % 8 < 4) == (i / 8 < 4) ? 127 : -128)
                                     : ((i % 8 + i / 8) % 2 ? 127 : -128);
        // A forward transform of actual samples limits the coefficients to what a real block can
        // produce. Independent random values could combine into sums that no picture reaches.
        int16_t c[64];
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u) {
                double s = 0;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        s += px[8 * y + x] * std::cos((2 * x + 1) * u * pi / 16) * std::cos((2 * y + 1) * v * pi / 16);
                s *= (u ? 1 : std::sqrt(0.5)) * (v ? 1 : std::sqrt(0.5)) / 4;
                // Rounding to the nearest step can enlarge a value: 700 with step 1200 becomes 1,
                // which dequantises to 1200. The test covers this overshoot too.
                c[8 * v + u] = static_cast<int16_t>(std::lround(s / q[8 * v + u]));
            }
        uint8_t a[64], b[64];
        ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R_Ref(c, a, 8, q);
        ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R_Sse2(c, b, 8, q);
        ASSERT_EQ(0, std::memcmp(a, b, 64)) << "SSE2, trial " << trial;
        if (ippJpegIdctHasAvx2()) {
            ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R_Avx2(c, b, 8, q);
            ASSERT_EQ(0, std::memcmp(a, b, 64)) << "AVX2, trial " << trial;
        }
        double f[64];
        FloatIdct(c, q, f);
        for (int i = 0; i < 64; ++i) {
            double e = std::clamp(std::round(f[i]), 0.0, 255.0);
            ASSERT_LE(std::abs(a[i] - e), 1.0) << "trial " << trial << " sample " << i;
        }
    }
}

TEST(JpegQuantTable, SixteenBitValuesAreKeptWhole)
{
    CJPEGDecoderQuantTable t;
    uint16_t v[64];
    for (int i = 0; i < 64; ++i)
        v[i] = static_cast<uint16_t>(1000 + i);
    // In 0x13 the high half announces 16-bit entries and the low half is the table number 3.
    // Keeping only the low byte would turn 1000 into 232.
    ASSERT_EQ(t.Init(0x13, v), 0);
    EXPECT_EQ(t.Id(), 3);
    EXPECT_EQ(t.Table()[0], 1000);
    EXPECT_EQ(t.Table()[8], 1002); // zig-zag 2 is (1, 0)
    EXPECT_EQ(t.Table()[63], 1063);
}

TEST(JpegIdct, DcOnlyBlockIsFlat)
{
    int16_t c[64] = {};
    c[0] = 10;
    uint16_t q[64];
    std::fill(q, q + 64, 16);
    uint8_t out[64];
    ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R(c, out, 8, q);
    // The DC dequantises to 10 * 16 = 160, and an eighth of that is 20 levels above the middle.
    for (uint8_t v : out)
        EXPECT_EQ(v, 128 + 20);
    uint8_t ref[64];
    ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R_Ref(c, ref, 8, q);
    EXPECT_EQ(0, std::memcmp(out, ref, 64));
    // Negative levels round the same way in the shortcut for flat blocks and the full transform.
    for (int dc = -70; dc <= 70; ++dc) {
        c[0] = static_cast<int16_t>(dc);
        ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R(c, out, 8, q);
        ippiDCTQuantInv8x8LS_JPEG_16s8u_C1R_Ref(c, ref, 8, q);
        ASSERT_EQ(0, std::memcmp(out, ref, 64)) << dc;
    }
}

TEST(JpegIdct, HalfSizeReconstructionOfDcIsItsLevel)
{
    int16_t b[64] = {};
    b[0] = 80; // dequantised DC: level 10
    // The transform works in place and leaves its 4x4 result in the top left corner, still with 8
    // values per row. No 128 is added at this stage, so the level is 10 and not 138.
    ippiDCT8x8To4x4Inv_16s_C1I(b);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(b[8 * y + x], 10);
}

TEST(JpegQuantTable, ZigzagBecomesRowMajorAndBothTablesAreAligned)
{
    CJPEGDecoderQuantTable t;
    uint8_t v[64];
    for (int i = 0; i < 64; ++i)
        v[i] = static_cast<uint8_t>(i + 1);
    // The high half of 0x02 is 0, so the entries are bytes here, yet they end up in the same
    // row-major table as 16-bit ones.
    ASSERT_EQ(t.Init(0x02, v), 0);
    EXPECT_EQ(t.Id(), 2);
    EXPECT_EQ(t.Table()[0], 1);
    EXPECT_EQ(t.Table()[1], 2);  // zig-zag 1 is (0, 1)
    EXPECT_EQ(t.Table()[8], 3);  // zig-zag 2 is (1, 0)
    EXPECT_EQ(t.Table()[63], 64);
    auto addr = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
    // Both tables live in one 256-byte store. The raw one takes 64 bytes and the 16-bit one 128,
    // which leaves 64 bytes for moving the start up to a multiple of 32; these checks hold the two
    // apart and inside the store.
    EXPECT_EQ(addr(t.Raw()) % 32, 0u);
    EXPECT_EQ(addr(t.Table()) % 32, 0u);
    EXPECT_GE(addr(t.Raw()), addr(t.Storage()));
    EXPECT_LE(addr(t.Table()) + 128, addr(t.Storage()) + 256);
    EXPECT_GE(addr(t.Table()), addr(t.Raw()) + 64);
}

TEST(JpegMemoryBuffer, KeepsItsBlockForTheSameSizeAndEmptiesOnFailure)
{
    CMemoryBuffer b;
    ASSERT_EQ(b.Allocate(100), 0);
    unsigned char* first = b.Data();
    // An equal size keeps the block, so a pointer obtained before stays usable.
    EXPECT_EQ(b.Allocate(100), 0);
    EXPECT_EQ(b.Data(), first);
    EXPECT_EQ(b.Allocate(200), 0);
    EXPECT_EQ(b.Size(), 200);
    // A failed request also drops the earlier 200 bytes, so size and pointer must be read again
    // after an error.
    EXPECT_EQ(b.Allocate(0), -4);
    EXPECT_EQ(b.Size(), 0);
    EXPECT_EQ(b.Data(), nullptr);
}

TEST(JpegHuffmanTable, RebuiltAfterMarkEmptyWithoutNewBuffer)
{
    CJPEGDecoderHuffmanTable t;
    ASSERT_EQ(t.LoadDefault(1, 1), 0);
    const IppiDecodeHuffmanSpec* spec = t.Spec();
    t.MarkEmpty();
    EXPECT_FALSE(t.IsValid());
    ASSERT_EQ(t.LoadDefault(0, 1), 0);
    // MarkEmpty withdraws validity but keeps the memory, and the rebuilt table lands at the same
    // address even though a different default was loaded.
    EXPECT_EQ(t.Spec(), spec);
    EXPECT_TRUE(t.IsValid());
}

TEST(JpegSampling, FlatRowsStayFlatAndEdgesCopy)
{
    std::vector<uint8_t> flat(9, 77), out(18), near(9, 77);
    ASSERT_EQ(ippiSampleUpRowH2V1_Triangle_JPEG_8u_C1(flat.data(), 9, out.data()), 0);
    for (uint8_t v : out)
        EXPECT_EQ(v, 77);
    ASSERT_EQ(ippiSampleUpRowH2V2_Triangle_JPEG_8u_C1(flat.data(), near.data(), 9, out.data()), 0);
    for (uint8_t v : out)
        EXPECT_EQ(v, 77);
    // A step: 0 0 100 100 -> nearer sample weighs 3/4.
    const uint8_t step[4] = {0, 0, 100, 100};
    uint8_t w[8];
    ippiSampleUpRowH2V1_Triangle_JPEG_8u_C1(step, 4, w);
    // Each input gives two outputs, (3 * own + neighbour) / 4 for the left and right side. The
    // second 0 gives 0 and 25, the first 100 gives 75 and 100, and the outermost samples are
    // copied.
    const uint8_t expected[8] = {0, 0, 0, 25, 75, 100, 100, 100};
    EXPECT_EQ(0, std::memcmp(w, expected, 8));
    // Vertical: row 100 with 0 as its neighbour gives 75 (3/4 of it).
    const uint8_t row[2] = {100, 100}, zero[2] = {0, 0};
    uint8_t v2[4];
    ippiSampleUpRowH2V2_Triangle_JPEG_8u_C1(row, zero, 2, v2);
    // At both ends there is no horizontal neighbour, so only the vertical weights act: (3 * 100 +
    // 0) / 4 = 75.
    EXPECT_EQ(v2[0], 75);
    EXPECT_EQ(v2[3], 75);
}

TEST(JpegSampling, VectorFormsEqualPlainForm)
{
    std::mt19937 rng(5);
    // The widths lie on and just past multiples of 8, 16 and 32, with very short and long rows
    // added, so that full vectors, leftovers and rows shorter than a vector are all run.
    for (int w : {1, 2, 3, 8, 9, 10, 16, 17, 18, 19, 33, 34, 100, 961, 1032, 1041, 3001}) {
        std::vector<uint8_t> src(static_cast<size_t>(w) + 16), near(src.size()), a(2 * src.size()), b(a.size());
        for (int t = 0; t < 20; ++t) {
            for (size_t i = 0; i < src.size(); ++i) {
                src[i] = static_cast<uint8_t>(rng());
                // Even rounds hold the neighbour row at 255, which drives the weighted sums to the
                // top of their range; odd rounds use noise.
                near[i] = static_cast<uint8_t>(t % 2 ? rng() : 255);
            }
            ippiSampleUpRowH2V2_Triangle_JPEG_8u_C1_Ref(src.data(), near.data(), w, a.data());
            ippiSampleUpRowH2V2_Triangle_JPEG_8u_C1_Sse2(src.data(), near.data(), w, b.data());
            // Only the 2 * w samples that belong to the row are compared, so what a form leaves
            // behind them does not matter.
            ASSERT_EQ(0, std::memcmp(a.data(), b.data(), 2 * static_cast<size_t>(w))) << "SSE2, width " << w;
            if (ippJpegSamplingHasAvx2()) {
                ippiSampleUpRowH2V2_Triangle_JPEG_8u_C1_Avx2(src.data(), near.data(), w, b.data());
                ASSERT_EQ(0, std::memcmp(a.data(), b.data(), 2 * static_cast<size_t>(w))) << "AVX2, width " << w;
            }
        }
    }
}

TEST(JpegColour, VectorFormsEqualPlainForm)
{
    using Form = IppStatus (*)(const Ipp8u* const[3], int, Ipp8u*, int, IppiSize);
    struct Vector {
        const char* name;
        bool present;
        Form fn;
    };
    const Vector forms[] = {{"SSSE3", ippColorJpegHasSsse3(), ippiYCbCrToBGR_JPEG_8u_P3C3R_Ssse3},
                            {"AVX2", ippColorJpegHasAvx2(), ippiYCbCrToBGR_JPEG_8u_P3C3R_Avx2}};
    std::mt19937 rng(3);
    // A width of 53 is no multiple of 16 or 32, so each vector form has a remainder to finish
    // after its full steps.
    const int w = 53, h = 7;
    std::vector<uint8_t> p[3];
    for (auto& plane : p) {
        plane.resize(static_cast<size_t>(w) * h);
        for (auto& v : plane)
            v = static_cast<uint8_t>(rng());
    }
    // Every (Cb, Cr) pair at least once, with extreme Y values.
    std::vector<uint8_t> all[3];
    for (auto& a : all)
        a.resize(256 * 256);
    for (int i = 0; i < 65536; ++i) {
        // The low byte of i is Cb and the high byte Cr, so 65536 entries cover each pair once. Odd
        // i takes Y = 0, even i runs from 255 down to 1.
        all[0][i] = static_cast<uint8_t>((i * 7) & 1 ? 0 : 255 - (i % 256));
        all[1][i] = static_cast<uint8_t>(i & 255);
        all[2][i] = static_cast<uint8_t>(i >> 8);
    }
    for (const Vector& form : forms) {
        // A form the processor lacks is skipped, not failed.
        if (!form.present)
            continue;
        SCOPED_TRACE(form.name);
        // Round 0 uses the random planes, round 1 the full table laid out as a picture of 256 x
        // 256.
        for (int t = 0; t < 2; ++t) {
            const uint8_t* src[3] = {t ? all[0].data() : p[0].data(), t ? all[1].data() : p[1].data(),
                                     t ? all[2].data() : p[2].data()};
            const int W = t ? 256 : w, H = t ? 256 : h;
            std::vector<uint8_t> a(static_cast<size_t>(W) * H * 3), b(a.size());
            ASSERT_EQ(ippiYCbCrToBGR_JPEG_8u_P3C3R_Ref(src, W, a.data(), W * 3, {W, H}), 0);
            ASSERT_EQ(form.fn(src, W, b.data(), W * 3, {W, H}), 0);
            ASSERT_EQ(a, b);
        }
    }
}

TEST(JpegColour, KnownValues)
{
    // Cb at 128 is neutral, so blue equals Y, while Cr lies 100 above neutral and moves red and
    // green only.
    const uint8_t y = 100, cb = 128, cr = 228;
    const uint8_t* src[3] = {&y, &cb, &cr};
    uint8_t bgr[3];
    ippiYCbCrToBGR_JPEG_8u_P3C3R(src, 1, bgr, 3, {1, 1});
    EXPECT_EQ(bgr[2], 240); // 100 + 1.402 * 100
    EXPECT_EQ(bgr[1], 29);  // 100 - 0.71414 * 100
    EXPECT_EQ(bgr[0], 100);
    // Entry i names the source channel for place i, so {2, 1, 0} turns BGR into RGB in place and
    // 240 moves to the front.
    const int order[3] = {2, 1, 0};
    ippiSwapChannels_8u_C3IR(bgr, 3, {1, 1}, order);
    EXPECT_EQ(bgr[0], 240);
}

TEST(JpegLosslessPredictor, PredictorsFollowTheirDefinitions)
{
    const int16_t prev[4] = {10, 20, 30, 40};
    const int16_t diff[4] = {1, 2, 3, 4};
    int16_t out[4];
    // Row 0 is a placeholder so that the predictor number indexes directly. The first column is 11
    // everywhere, as it has no left neighbour and takes the sample above, 10, plus 1. For
    // predictor 4 at x = 1: 11 + 20 - 10 = 21, plus 2 gives 23.
    const int expected[8][4] = {{},
                                {11, 13, 16, 20},         // Ra
                                {11, 22, 33, 44},         // Rb
                                {11, 12, 23, 34},         // Rc
                                {11, 23, 36, 50},         // Ra + Rb - Rc
                                {11, 18, 26, 35},         // Ra + (Rb - Rc) / 2
                                {11, 22, 34, 46},         // Rb + (Ra - Rc) / 2
                                {11, 17, 26, 37}};        // (Ra + Rb) / 2
    for (int p = 1; p <= 7; ++p) {
        ASSERT_EQ(ippiReconstructPredRow_JPEG_16s_C1(diff, prev, out, 4, p), 0);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(out[x], expected[p][x]) << "predictor " << p << " x " << x;
    }
    // A first row has nothing above it, so it starts from half the range, 2^(8 - 1 - 1) = 64 for
    // precision 8 and point transform 1. Every later sample adds its difference to the one on its
    // left.
    ASSERT_EQ(ippiReconstructPredFirstRow_JPEG_16s_C1(diff, out, 4, 8, 1), 0);
    EXPECT_EQ(out[0], 65);
    EXPECT_EQ(out[3], 65 + 2 + 3 + 4);
    // Predictor 0 means no prediction and is refused here.
    EXPECT_NE(ippiReconstructPredRow_JPEG_16s_C1(diff, prev, out, 4, 0), 0);
}

} // namespace

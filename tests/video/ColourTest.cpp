// The 4:2:0 colour conversion by the matrix and range a stream declares: its vector forms against
// the reference form, and the reference form against the standards' own encoding equations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "platform/ipp/ColorYuv420.h"

namespace {

// A random 4:2:0 picture whose steps are wider than its rows, so code that takes the width for the
// step reads the wrong samples. Chroma sizes round up: 17x5 luma has 9x3 chroma samples, held in
// steps of 20 and 10 bytes.
struct Planes {
    int width, height;
    int steps[3];
    std::vector<uint8_t> y, u, v;
    Planes(int w, int h, std::mt19937& rng) : width(w), height(h)
    {
        steps[0] = w + 3;
        steps[1] = steps[2] = (w + 1) / 2 + 1;
        y.resize(static_cast<size_t>(steps[0]) * h);
        u.resize(static_cast<size_t>(steps[1]) * ((h + 1) / 2));
        v.resize(u.size());
        for (auto* p : {&y, &u, &v})
            for (auto& b : *p)
                b = static_cast<uint8_t>(rng());
    }
    const uint8_t* planes[3] = {};
    // The pointers are set again on each call, so they follow the vectors even if the object was
    // copied. The returned array is a member and lasts only as long as the object.
    const uint8_t* const* Get()
    {
        planes[0] = y.data();
        planes[1] = u.data();
        planes[2] = v.data();
        return planes;
    }
};

// Every code a stream may declare that picks a table of its own, and some that fall back.
constexpr int kMatrixCodes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 255};

TEST(ColorYuv420, VectorFormsEqualReferenceForEveryMatrixAndRange)
{
    // The fixed seed gives the same pictures on every run, so a failure can be repeated.
    std::mt19937 rng(3);
    // The widths lie on and beside multiples of 16, 32 and 64, to reach both whole vector blocks
    // and the leftover pixels after them. Odd heights end in a luma row that shares its chroma row
    // with no other.
    for (auto [w, h] : {std::pair {1, 1}, std::pair {15, 3}, std::pair {16, 2}, std::pair {17, 5}, std::pair {33, 9},
                        std::pair {1920, 4}, std::pair {350, 7}, std::pair {63, 3}, std::pair {64, 2}, std::pair {97, 5}}) {
        Planes p(w, h, rng);
        // Rows are rounded up to a multiple of four bytes: 17 pixels take 51 bytes and get a step
        // of 52.
        const int dstStep = (3 * w + 3) / 4 * 4;
        std::vector<uint8_t> a(static_cast<size_t>(dstStep) * h, 0x5A), b = a;
        for (int matrix : kMatrixCodes)
            for (bool fullRange : {false, true}) {
                const IppYCbCrToBgrTable& table = ippYCbCrToBgrTable({matrix, fullRange});
                std::fill(a.begin(), a.end(), 0x5A);
                ASSERT_EQ(ippiYCbCr420ToBGR_8u_P3C3R_Ref(p.Get(), p.steps, a.data(), dstStep, {w, h}, table),
                          ippStsNoErr);
                for (YuvToBgrPath path : {YuvToBgrPath::Sse2, YuvToBgrPath::Ssse3, YuvToBgrPath::Avx2}) {
                    // Both buffers start from the same filler and are compared whole, so a vector
                    // form that writes into the row padding where the reference does not is caught
                    // as well.
                    std::fill(b.begin(), b.end(), 0x5A);
                    ASSERT_EQ(ippiYCbCr420ToBGR_8u_P3C3R_Using(path, p.Get(), p.steps, b.data(), dstStep, {w, h}, table),
                              ippStsNoErr);
                    ASSERT_EQ(a, b) << w << "x" << h << " path " << static_cast<int>(path) << " matrix " << matrix
                                    << (fullRange ? " full" : " limited");
                }
            }
    }
}

TEST(ColorYuv420, WithoutTableIsBt601LimitedRange)
{
    struct Case {
        uint8_t y, u, v;
        uint8_t b, g, r;
    } cases[] = {
        {16, 128, 128, 0, 0, 0},       // black
        {235, 128, 128, 255, 255, 255},   // white
        {126, 128, 128, 128, 128, 128},   // mid grey: (298 x 110 + 128) >> 8
        {81, 90, 240, 0, 0, 255},      // red
        {145, 54, 34, 0, 255, 0},      // green
        {41, 240, 110, 255, 0, 0},     // blue
        {0, 0, 0, 0, 135, 0},          // below range clips
    };
    // In the last case luma 16 below black takes about 18.6 off each channel, while U and V at 128
    // below their centre add about 50 and 104 to green, which leaves 135. Blue and red go far
    // below 0 and clip.
    for (const Case& c : cases) {
        // Each case is a picture of one pixel, so the bytes of the case itself serve as the three
        // planes.
        const uint8_t* planes[3] = {&c.y, &c.u, &c.v};
        const int steps[3] = {1, 1, 1};
        uint8_t out[3] {};
        for (auto f : {ippiYCbCr420ToBGR_8u_P3C3R_Ref, ippiYCbCr420ToBGR_8u_P3C3R}) {
            ASSERT_EQ(f(planes, steps, out, 3, {1, 1}, ippYCbCrToBgrTable({})), ippStsNoErr);
            EXPECT_NEAR(out[0], c.b, 1) << int(c.y) << "," << int(c.u) << "," << int(c.v);
            EXPECT_NEAR(out[1], c.g, 1) << int(c.y) << "," << int(c.u) << "," << int(c.v);
            EXPECT_NEAR(out[2], c.r, 1) << int(c.y) << "," << int(c.u) << "," << int(c.v);
        }
    }
}

// Kr and Kb of ITU-T H.273 Table 4 (H.264 Table E-5).
struct Declared {
    int code;
    // The green weight is not stored: it is 1 - kr - kb, as the three weights add up to one.
    double kr, kb;
};
constexpr Declared kDeclared[] = {
    {1, 0.2126, 0.0722},   // BT.709
    {4, 0.30, 0.11},       // FCC
    {5, 0.299, 0.114},     // BT.470 B/G (BT.601 625)
    {6, 0.299, 0.114},     // SMPTE 170M (BT.601 525)
    {7, 0.212, 0.087},     // SMPTE 240M
    {9, 0.2627, 0.0593},   // BT.2020 non-constant luminance
    {10, 0.2627, 0.0593},  // BT.2020 constant luminance: as ffmpeg, by the non-constant matrix
};

// Colours encoded by the standard's equations, 8-bit and rounded, come back within two levels.
TEST(ColorYuv420, DeclaredMatrixInvertsTheStandardEncoding)
{
    const int colours[][3] = {{0, 0, 0},     {255, 255, 255}, {128, 128, 128}, {255, 0, 0},  {0, 255, 0},
                              {0, 0, 255},   {255, 255, 0},   {0, 255, 255},   {255, 0, 255}, {200, 90, 30},
                              {40, 160, 220}};
    for (const Declared& m : kDeclared)
        for (bool full : {false, true}) {
            const IppYCbCrToBgrTable& table = ippYCbCrToBgrTable({m.code, full});
            for (const auto& rgb : colours) {
                const double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
                const double ey = m.kr * r + (1 - m.kr - m.kb) * g + m.kb * b;
                // The divisors scale both differences to -0.5..0.5. Pure blue under BT.709 has ey
                // = 0.0722, so ecb = 0.9278 / 1.8556 = 0.5, which is sample 240 in limited range.
                const double ecb = (b - ey) / (2 * (1 - m.kb));
                const double ecr = (r - ey) / (2 * (1 - m.kr));
                // The clamp is needed in full range: ecb = 0.5 gives 128 + 127.5 = 255.5, which
                // rounds to 256 and would become 0 in the cast.
                const auto q = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
                const uint8_t y = full ? q(255 * ey) : q(16 + 219 * ey);
                const uint8_t cb = full ? q(128 + 255 * ecb) : q(128 + 224 * ecb);
                const uint8_t cr = full ? q(128 + 255 * ecr) : q(128 + 224 * ecr);
                const uint8_t* planes[3] = {&y, &cb, &cr};
                const int steps[3] = {1, 1, 1};
                uint8_t out[3] {};
                ASSERT_EQ(ippiYCbCr420ToBGR_8u_P3C3R_Ref(planes, steps, out, 3, {1, 1}, table), ippStsNoErr);
                const std::string what = "matrix " + std::to_string(m.code) + (full ? " full " : " limited ") +
                                         std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," +
                                         std::to_string(rgb[2]);
                // The output order is B, G, R against R, G, B in the list. The bound is 2 because
                // the samples were rounded too: under limited BT.2020, half a step of Cb moves
                // blue by about 1.07 levels and half a step of luma by 0.58.
                EXPECT_NEAR(out[2], rgb[0], 2) << what;
                EXPECT_NEAR(out[1], rgb[1], 2) << what;
                EXPECT_NEAR(out[0], rgb[2], 2) << what;
            }
        }
}

// The standard's inverse in full precision from the 8-bit samples, rounded and clipped.
void ExactBgr(const Declared& m, bool full, int y, int cb, int cr, int out[3])
{
    const double ey = full ? y / 255.0 : (y - 16) / 219.0;
    const double ecb = full ? (cb - 128) / 255.0 : (cb - 128) / 224.0;
    const double ecr = full ? (cr - 128) / 255.0 : (cr - 128) / 224.0;
    const double r = ey + 2 * (1 - m.kr) * ecr;
    const double b = ey + 2 * (1 - m.kb) * ecb;
    // Green comes from solving the luma equation, so red and blue must be known first, and
    // unclipped. For limited BT.601 with y 16, cb 128, cr 255, red is 0.795 (level 203) and green
    // -0.405, which clips to 0 only at the end.
    const double g = (ey - m.kr * r - m.kb * b) / (1 - m.kr - m.kb);
    const double bgr[3] = {b, g, r};
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<int>(std::clamp(std::lround(255 * bgr[i]), 0L, 255L));
}

// Over a grid of samples out to the extremes, each matrix's table is within one level of the
// standard's exact inverse, and the BT.601 table is not (it is more than a level off somewhere),
// even for FCC, the matrix nearest to BT.601.
TEST(ColorYuv420, DeclaredMatrixIsWithinOneLevelOfTheExactInverse)
{
    const int lumas[] = {0, 16, 60, 128, 200, 235, 255};
    // The ends 0 and 255 matter for FCC: its blue weight 2 * (1 - kb) is 1.78 against 1.772 for
    // BT.601, a gap that grows to only about one level even 128 steps from the centre.
    const int chromas[] = {0, 16, 64, 100, 128, 160, 200, 240, 255};
    for (const Declared& m : kDeclared)
        for (bool full : {false, true}) {
            int bt601Miss = 0;
            for (int y : lumas)
                for (int cb : chromas)
                    for (int cr : chromas) {
                        int exact[3];
                        ExactBgr(m, full, y, cb, cr, exact);
                        const uint8_t sy = static_cast<uint8_t>(y), scb = static_cast<uint8_t>(cb),
                                      scr = static_cast<uint8_t>(cr);
                        const uint8_t* planes[3] = {&sy, &scb, &scr};
                        const int steps[3] = {1, 1, 1};
                        uint8_t out[3] {}, bt601[3] {};
                        ASSERT_EQ(ippiYCbCr420ToBGR_8u_P3C3R_Ref(planes, steps, out, 3, {1, 1},
                                                                 ippYCbCrToBgrTable({m.code, full})),
                                  ippStsNoErr);
                        // Code 5 with the same range, so that only the matrix differs from the
                        // declared one.
                        ASSERT_EQ(ippiYCbCr420ToBGR_8u_P3C3R_Ref(planes, steps, bt601, 3, {1, 1},
                                                                 ippYCbCrToBgrTable({5, full})),
                                  ippStsNoErr);
                        for (int i = 0; i < 3; ++i) {
                            EXPECT_NEAR(out[i], exact[i], 1) << "matrix " << m.code << (full ? " full " : " limited ")
                                                             << y << "," << cb << "," << cr << " channel " << i;
                            // Keeps the largest miss over the whole grid and all channels; one
                            // sample beyond a level is enough to tell the tables apart.
                            bt601Miss = std::max(bt601Miss, std::abs(bt601[i] - exact[i]));
                        }
                    }
            // Codes 5 and 6 are BT.601 themselves and are left out. The exact comparison works
            // because the table holds the same literal.
            if (m.kr != 0.299) {
                EXPECT_GT(bt601Miss, 1) << "matrix " << m.code << (full ? " full" : " limited");
            }
        }
}

TEST(ColorYuv420, UndeclaredReservedAndUnknownMatricesAreBt601)
{
    for (bool full : {false, true}) {
        // Addresses are compared, not contents: codes that mean the same matrix and range must
        // return one shared table.
        const IppYCbCrToBgrTable* bt601 = &ippYCbCrToBgrTable({5, full});
        EXPECT_EQ(&ippYCbCrToBgrTable({6, full}), bt601);
        for (int code : {0, 2, 3, 8, 11, 14, 255, -1})
            EXPECT_EQ(&ippYCbCrToBgrTable({code, full}), bt601) << code;
        for (int code : {1, 4, 7, 9, 10})
            EXPECT_NE(&ippYCbCrToBgrTable({code, full}), bt601) << code;
        EXPECT_EQ(&ippYCbCrToBgrTable({10, full}), &ippYCbCrToBgrTable({9, full}));
    }
    // The default argument has to select the same table as BT.601 in limited range.
    EXPECT_EQ(&ippYCbCrToBgrTable({}), &ippYCbCrToBgrTable({5, false}));
}

}  // namespace

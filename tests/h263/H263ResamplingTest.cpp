// Reference picture resampling in general: a P picture of not-coded macroblocks whose
// header warps the previous picture, against a reference warp written here from the
// definition (corners moved by the warping vectors, sample centres mapped bilinearly
// between them, positions on the accuracy's grid, bilinear sampling less the rounding
// type, the fill mode outside the previous picture).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/h263/H263Writer.h"
#include "umc/core/VideoData.h"
#include "umc/h263/H263Picture.h"
#include "umc/h263/H263VideoDecoder.h"

using namespace h263test;
using namespace UMC;

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> planes[3];
    int At(int plane, int x, int y) const { return planes[plane][y * (plane ? width / 2 : width) + x]; }
};

Picture Capture(const VideoData& v)
{
    Picture p;
    p.width = v.GetWidth();
    p.height = v.GetHeight();
    for (int k = 0; k < 3; ++k) {
        const int w = k ? p.width / 2 : p.width, h = k ? p.height / 2 : p.height;
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = v.GetPlanePointer(k) + y * v.GetPlanePitch(k);
            p.planes[k].insert(p.planes[k].end(), row, row + w);
        }
    }
    return p;
}

// QCIF intra picture of flat macroblocks, each its own value (and chroma values).
std::vector<uint8_t> PatternPicture()
{
    BitWriter w;
    PictureHeader(w, 0, 2, 0, 8);
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 11; ++c) {
            w.Code("1");    // MCBPC: INTRA, CBPC 0
            w.Code("0011"); // CBPY: 0
            const int values[6] = {20 + 14 * c + 9 * r, 30 + 14 * c + 9 * r, 25 + 14 * c + 9 * r,
                                   35 + 14 * c + 9 * r, 60 + 10 * r, 200 - 12 * c};
            for (int v : values)
                w.Put(static_cast<uint32_t>(v == 128 ? 255 : v), 8);
        }
    return w.Bytes();
}

// The samples a position (in samples) may give on a grid of 1/step: both neighbours when
// it lies on a half.
std::vector<double> GridPositions(double v, double step)
{
    const double g = v * step;
    const double f = g - std::floor(g);
    if (std::fabs(f - 0.5) < 1e-7)
        return {std::floor(g) / step, std::ceil(g) / step};
    return {std::floor(g + 0.5) / step};
}

// The value of plane k at new sample (i, j) by the definition; every value a half-way
// position may give.
std::vector<int> Expected(const Picture& ref, int k, int i, int j, int newW, int newH, const Resampling& r,
                          int rounding)
{
    const double scale = k ? 0.5 : 1.0;
    const double W = ref.width * scale, H = ref.height * scale;
    const double nw = newW * scale, nh = newH * scale;
    const double baseX[4] = {0, ref.width * 1.0, 0, ref.width * 1.0}, baseY[4] = {0, 0, ref.height * 1.0,
                                                                                    ref.height * 1.0};
    double cx[4], cy[4];
    for (int n = 0; n < 4; ++n) {
        cx[n] = (baseX[n] + r.vectors[n][0] / 2.0) * scale; // vectors in half samples
        cy[n] = (baseY[n] + r.vectors[n][1] / 2.0) * scale;
    }
    const double a = (i + 0.5) / nw, b = (j + 0.5) / nh;
    auto at = [&](const double c[4]) {
        return c[0] + (c[1] - c[0]) * a + (c[2] - c[0]) * b + (c[0] - c[1] - c[2] + c[3]) * a * b - 0.5;
    };
    const int fill = r.fillMode == 0 ? r.fill[k] : (r.fillMode == 1 ? (k ? 128 : 16) : 128);
    const int w = static_cast<int>(W), h = static_cast<int>(H);
    std::vector<int> out;
    for (double u : GridPositions(at(cx), r.accuracy ? 16 : 2))
        for (double v : GridPositions(at(cy), r.accuracy ? 16 : 2)) {
            if ((u < 0 || v < 0 || u > w - 1 || v > h - 1) && r.fillMode != 3) {
                out.push_back(fill);
                continue;
            }
            u = std::clamp(u, 0.0, w - 1.0);
            v = std::clamp(v, 0.0, h - 1.0);
            const int x = static_cast<int>(std::floor(u)), y = static_cast<int>(std::floor(v));
            const int fx = static_cast<int>(std::lround((u - x) * 16)), fy = static_cast<int>(std::lround((v - y) * 16));
            const int x1 = std::min(x + 1, w - 1), y1 = std::min(y + 1, h - 1);
            const int value = (16 - fy) * ((16 - fx) * ref.At(k, x, y) + fx * ref.At(k, x1, y)) +
                              fy * ((16 - fx) * ref.At(k, x, y1) + fx * ref.At(k, x1, y1));
            out.push_back((value + 128 - rounding) >> 8);
        }
    return out;
}

struct Case {
    const char* what;
    int format; // 2 QCIF (the previous picture's size), 1 SQCIF, 3 CIF
    Resampling r;
    int rounding;
};

Resampling Translation(int dx, int dy, int fillMode, int accuracy = 0)
{
    Resampling r;
    r.accuracy = accuracy;
    for (auto& v : r.vectors)
        v[0] = dx, v[1] = dy;
    r.fillMode = fillMode;
    r.fill[0] = 201, r.fill[1] = 57, r.fill[2] = 222;
    return r;
}

Resampling General(int fillMode, int accuracy)
{
    Resampling r = Translation(0, 0, fillMode, accuracy);
    const int v[4][2] = {{7, -5}, {-12, 9}, {3, 14}, {-20, -11}};
    std::memcpy(r.vectors, v, sizeof(v));
    return r;
}

TEST(H263Resampling, WarpsWithEveryFillMode)
{
    const Case cases[] = {
        {"translation, colour fill", 2, Translation(9, -6, 0), 0},
        {"translation, black fill", 2, Translation(-13, 5, 1), 0},
        {"translation, grey fill", 2, Translation(4, 11, 2), 1},
        {"translation, clip", 2, Translation(-7, -9, 3), 0},
        {"translation, sixteenth accuracy", 2, Translation(5, 3, 0, 1), 1},
        {"general warp, colour fill", 2, General(0, 1), 0},
        {"general warp, clip, half accuracy", 2, General(3, 0), 1},
        {"general warp to SQCIF, black fill", 1, General(1, 1), 0},
        {"zero vectors to CIF, grey fill", 3, Translation(0, 0, 2), 0},
        {"zero vectors to SQCIF, colour fill", 1, Translation(0, 0, 0), 1},
    };
    const int sizes[6][2] = {{0, 0}, {128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
    for (const Case& c : cases) {
        H263VideoDecoder decoder;
        auto first = PatternPicture();
        MediaData in;
        in.SetBuffer(first.data(), static_cast<uint32_t>(first.size()));
        in.SetDataSize(static_cast<uint32_t>(first.size()));
        VideoDecoderParams params;
        params.initialData = &in;
        params.flags = 0;
        ASSERT_EQ(decoder.Init(&params), UMC_OK);
        VideoData out;
        out.Init(176, 144, YUV420, 0);
        out.Alloc();
        ASSERT_EQ(decoder.GetFrame(&in, &out), UMC_OK);
        const Picture ref = Capture(out);

        const int newW = sizes[c.format][0], newH = sizes[c.format][1];
        BitWriter w;
        ResampledPPictureHeader(w, 1, c.format, 8, c.r, c.rounding);
        for (int k = 0; k < (newW / 16) * (newH / 16); ++k)
            SkippedMb(w);
        auto p = w.Bytes();
        in.SetBuffer(p.data(), static_cast<uint32_t>(p.size()));
        in.SetDataSize(static_cast<uint32_t>(p.size()));
        out.Close();
        out.Init(newW, newH, YUV420, 0);
        out.Alloc();
        ASSERT_EQ(decoder.GetFrame(&in, &out), UMC_OK) << c.what;
        const Picture got = Capture(out);
        ASSERT_EQ(got.width, newW) << c.what;
        int bad = 0;
        for (int k = 0; k < 3; ++k) {
            const int pw = k ? newW / 2 : newW, ph = k ? newH / 2 : newH;
            for (int j = 0; j < ph; ++j)
                for (int i = 0; i < pw; ++i) {
                    const auto expected = Expected(ref, k, i, j, newW, newH, c.r, c.rounding);
                    const int v = got.At(k, i, j);
                    if (std::find(expected.begin(), expected.end(), v) == expected.end() && ++bad <= 3)
                        ADD_FAILURE() << c.what << ": plane " << k << " (" << i << "," << j << ") " << v
                                      << " expected " << expected[0];
                }
        }
        EXPECT_EQ(bad, 0) << c.what;
    }
}

// Columns and rows from the picture's size up to the macroblock boundary, by fill mode.
TEST(H263Resampling, FillOutsideByMode)
{
    const int W = 172, H = 140; // 11 x 9 macroblocks
    struct Case {
        uint32_t mode;
        int y, cb, cr; // expected outside values; -1: the nearest inside sample
    } cases[] = {{0, 201, 57, 222}, {1, 16, 128, 128}, {2, 128, 128, 128}, {3, -1, -1, -1}};
    for (const Case& c : cases) {
        std::vector<uint8_t> y(static_cast<size_t>(13 * 16) * 11 * 16, 0), cb(static_cast<size_t>(13 * 8) * 11 * 8, 0),
            cr(static_cast<size_t>(13 * 8) * 11 * 8, 0);
        H263Frame f;
        f.mbWidth = 11, f.mbHeight = 9;
        f.yPitch = 13 * 16, f.cbPitch = f.crPitch = 13 * 8;
        f.y = y.data() + 16 * f.yPitch + 16;
        f.cb = cb.data() + 8 * f.cbPitch + 8;
        f.cr = cr.data() + 8 * f.crPitch + 8;
        for (int r = 0; r < H; ++r)
            for (int x = 0; x < W; ++x)
                f.y[r * f.yPitch + x] = static_cast<uint8_t>(x + r);
        for (int r = 0; r < H / 2; ++r)
            for (int x = 0; x < W / 2; ++x)
                f.cb[r * f.cbPitch + x] = static_cast<uint8_t>(2 * x + r), f.cr[r * f.crPitch + x] = static_cast<uint8_t>(x + 3 * r);
        const uint8_t fill[3] = {201, 57, 222};
        H263FillOutside(f, W, H, c.mode, fill);
        auto expect = [&](const uint8_t* origin, int pitch, int w, int h, int w16, int h16, int value, const char* what) {
            for (int r = 0; r < h16; ++r)
                for (int x = 0; x < w16; ++x) {
                    if (x < w && r < h)
                        continue;
                    const int nearest = origin[std::min(r, h - 1) * pitch + std::min(x, w - 1)];
                    ASSERT_EQ(origin[r * pitch + x], value < 0 ? nearest : value) << what << " " << c.mode << " " << x << "," << r;
                }
        };
        expect(f.y, f.yPitch, W, H, 176, 144, c.y, "luma");
        expect(f.cb, f.cbPitch, W / 2, H / 2, 88, 72, c.cb, "cb");
        expect(f.cr, f.crPitch, W / 2, H / 2, 88, 72, c.cr, "cr");
    }
}

} // namespace

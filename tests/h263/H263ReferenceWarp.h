#pragma once
// Test support: a reference warp of reference picture resampling written from the
// definition: the previous picture's corners moved by the warping vectors (half samples),
// each new sample centre mapped bilinearly between them, the position put on the
// accuracy's grid, bilinear sampling less the rounding type, and the fill mode outside the
// previous picture. Compared with the decoder's planes captured from its output.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/h263/H263Writer.h"
#include "umc/core/VideoData.h"

namespace h263test {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> planes[3];
    int At(int plane, int x, int y) const { return planes[plane][y * (plane ? width / 2 : width) + x]; }
};

inline Picture Capture(const UMC::VideoData& v)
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

// The samples a position (in samples) may give on a grid of 1/step: both neighbours when
// it lies on a half.
inline std::vector<double> GridPositions(double v, double step)
{
    const double g = v * step;
    const double f = g - std::floor(g);
    if (std::fabs(f - 0.5) < 1e-7)
        return {std::floor(g) / step, std::ceil(g) / step};
    return {std::floor(g + 0.5) / step};
}

// The value of plane k at new sample (i, j) by the definition; every value a half-way
// position may give.
inline std::vector<int> ExpectedWarp(const Picture& ref, int k, int i, int j, int newW, int newH, const Resampling& r,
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


// QCIF intra picture of flat macroblocks, each its own value (and chroma values).
inline std::vector<uint8_t> PatternPicture()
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

// The planes of a decoder frame (its pointers valid while the frame is locked).
template <class Frame>
Picture CaptureFrame(const Frame& f, int width, int height)
{
    Picture p;
    p.width = width;
    p.height = height;
    const uint8_t* planes[3] = {f.y, f.cb, f.cr};
    const int pitches[3] = {f.yPitch, f.cbPitch, f.crPitch};
    for (int k = 0; k < 3; ++k) {
        const int w = k ? width / 2 : width, h = k ? height / 2 : height;
        for (int y = 0; y < h; ++y)
            p.planes[k].insert(p.planes[k].end(), planes[k] + y * pitches[k], planes[k] + y * pitches[k] + w);
    }
    return p;
}

// Planes that differ from the reference warp of `ref` (at most a few reported).
inline int WarpMismatches(const Picture& got, const Picture& ref, const Resampling& r, int rounding,
                          std::vector<std::string>* report)
{
    int bad = 0;
    for (int k = 0; k < 3; ++k) {
        const int pw = k ? got.width / 2 : got.width, ph = k ? got.height / 2 : got.height;
        for (int j = 0; j < ph; ++j)
            for (int i = 0; i < pw; ++i) {
                const auto expected = ExpectedWarp(ref, k, i, j, got.width, got.height, r, rounding);
                const int v = got.At(k, i, j);
                if (std::find(expected.begin(), expected.end(), v) == expected.end() && ++bad <= 3 && report)
                    report->push_back("plane " + std::to_string(k) + " (" + std::to_string(i) + "," +
                                      std::to_string(j) + ") " + std::to_string(v) + " expected " +
                                      std::to_string(expected[0]));
            }
    }
    return bad;
}

} // namespace h263test

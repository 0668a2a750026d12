#pragma once
// Test support: a reference for static sprite warping. The map from the VOP to the sprite
// is found in floating point from the warped corners that the warping points give (one
// point a translation, two a rotation and zoom, three an affine map, four a perspective
// map), and the sprite is sampled by the standard's bilinear rule at 1/s sample.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace mpeg4test {

// The perspective map through four point pairs: (x, y) -> ((h0 x + h1 y + h2) / w,
// (h3 x + h4 y + h5) / w) with w = h6 x + h7 y + 1, by Gaussian elimination.
inline std::array<double, 8> SolveHomography(const double from[4][2], const double to[4][2])
{
    double m[8][9] = {};
    for (int k = 0; k < 4; ++k) {
        const double x = from[k][0], y = from[k][1], u = to[k][0], v = to[k][1];
        const double r0[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, u};
        const double r1[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, v};
        for (int i = 0; i < 9; ++i)
            m[2 * k][i] = r0[i], m[2 * k + 1][i] = r1[i];
    }
    for (int c = 0; c < 8; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 8; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c]))
                pivot = r;
        for (int i = 0; i < 9; ++i)
            std::swap(m[c][i], m[pivot][i]);
        for (int r = 0; r < 8; ++r) {
            if (r == c)
                continue;
            const double f = m[r][c] / m[c][c];
            for (int i = c; i < 9; ++i)
                m[r][i] -= f * m[c][i];
        }
    }
    std::array<double, 8> h{};
    for (int c = 0; c < 8; ++c)
        h[c] = m[c][8] / m[c][c];
    return h;
}

// The map from VOP samples (W x H) to sprite samples, relative to the sprite's own
// coordinates, for `points` warping points with trajectories du, dv in half samples.
struct SpriteMap {
    std::array<double, 8> h{};
    SpriteMap(int W, int H, int points, const int du[4], const int dv[4])
    {
        double c[4][2] = {{du[0] / 2.0, dv[0] / 2.0},
                          {W + (du[0] + du[1]) / 2.0, (dv[0] + dv[1]) / 2.0},
                          {(du[0] + du[2]) / 2.0, H + (dv[0] + dv[2]) / 2.0},
                          {W + (du[0] + du[1] + du[2] + du[3]) / 2.0, H + (dv[0] + dv[1] + dv[2] + dv[3]) / 2.0}};
        if (points < 2) // translation
            c[1][0] = c[0][0] + W, c[1][1] = c[0][1];
        if (points == 2) // the second axis turns and scales with the first
            c[2][0] = c[0][0] - (c[1][1] - c[0][1]) * H / W, c[2][1] = c[0][1] + (c[1][0] - c[0][0]) * H / W;
        if (points < 2)
            c[2][0] = c[0][0], c[2][1] = c[0][1] + H;
        if (points < 4) // affine: a parallelogram
            c[3][0] = c[1][0] + c[2][0] - c[0][0], c[3][1] = c[1][1] + c[2][1] - c[0][1];
        const double from[4][2] = {{0, 0}, {double(W), 0}, {0, double(H)}, {double(W), double(H)}};
        h = SolveHomography(from, c);
    }
    void Map(double x, double y, double& u, double& v) const
    {
        const double w = h[6] * x + h[7] * y + 1;
        u = (h[0] * x + h[1] * y + h[2]) / w;
        v = (h[3] * x + h[4] * y + h[5]) / w;
    }
    // Luma sample (x, y) or chroma sample (x, y) (at luma (2x + 1/2, 2y + 1/2), halved).
    void MapSample(bool chroma, int x, int y, double& u, double& v) const
    {
        if (!chroma)
            return Map(x, y, u, v);
        Map(2 * x + 0.5, 2 * y + 0.5, u, v);
        u = (u - 0.5) / 2, v = (v - 0.5) / 2;
    }
};

// The samples a position in 1/s sample may give: both roundings when it lies on a half.
inline std::vector<int64_t> Positions(double v)
{
    const double r = std::round(v);
    if (std::fabs(std::fabs(v - std::trunc(v)) - 0.5) < 1e-6)
        return {static_cast<int64_t>(std::floor(v)), static_cast<int64_t>(std::ceil(v))};
    return {static_cast<int64_t>(r)};
}

// Bilinear sample of a plane (At(x, y) valid from -border) at (px, py) in 1/s sample,
// positions held inside the padded plane up to (limitX, limitY).
template <class Plane>
int Sample(const Plane& p, int64_t px, int64_t py, int s, int limitX, int limitY)
{
    const int64_t lo = -int64_t(p.border) * s;
    px = std::clamp<int64_t>(px, lo, int64_t(limitX) * s);
    py = std::clamp<int64_t>(py, lo, int64_t(limitY) * s);
    const int64_t ix = px >= 0 ? px / s : -((-px + s - 1) / s), iy = py >= 0 ? py / s : -((-py + s - 1) / s);
    const int rx = static_cast<int>(px - ix * s), ry = static_cast<int>(py - iy * s);
    const int x = static_cast<int>(ix), y = static_cast<int>(iy);
    const int right = rx ? 1 : 0, below = ry ? 1 : 0; // weight zero: not read
    const int v = (s - ry) * ((s - rx) * p.At(x, y) + rx * p.At(x + right, y)) +
                  ry * ((s - rx) * p.At(x, y + below) + rx * p.At(x + right, y + below));
    const int shift = 2 * static_cast<int>(std::log2(s));
    return (v + (1 << (shift - 1))) >> shift;
}

// Every value the reference allows at VOP sample (x, y): the sprite origin (left, top) in
// luma samples, s the warping accuracy's 1/s.
template <class Plane>
std::vector<int> ExpectedSprite(const SpriteMap& map, const Plane& sprite, bool chroma, int x, int y, int left,
                                int top, int s, int limitX, int limitY)
{
    double u, v;
    map.MapSample(chroma, x, y, u, v);
    const double ox = chroma ? left / 2.0 : left, oy = chroma ? top / 2.0 : top;
    std::vector<int> out;
    for (int64_t px : Positions((u - ox) * s))
        for (int64_t py : Positions((v - oy) * s))
            out.push_back(Sample(sprite, px, py, s, limitX, limitY));
    return out;
}

} // namespace mpeg4test

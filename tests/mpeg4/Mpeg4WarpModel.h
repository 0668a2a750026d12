#pragma once
// Test support: the standard's sprite and global-motion warp for two and three warping
// points, written from its equations. The warped reference points (i0', j0') .. in 1/s
// sample, the virtual points (i1'', j1''), (i2'', j2'') in 1/16 sample at the power-of-two
// distances W' = 2^alpha and H' = 2^beta, the maps F, G (luma) and Fc, Gc (chroma) with their
// sign-dependent rounding (halves up), and the bilinear sample reconstruction at 1/s sample.
// The VOP's reference point (i0, j0) is (0, 0): rectangular VOPs.
#include <algorithm>
#include <cstdint>

namespace mpeg4test {

// a / b rounded to the nearest, halves away from zero.
inline int64_t DivHalfAway(int64_t a, int64_t b)
{
    if (b < 0)
        a = -a, b = -b;
    return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

// a / b rounded to the nearest, halves up (b > 0).
inline int64_t DivHalfUp(int64_t a, int64_t b)
{
    const int64_t n = a + b / 2;
    return n >= 0 ? n / b : -((-n + b - 1) / b);
}

inline int64_t FloorDivide(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

struct StandardWarp {
    int points = 2;                  // 2 or 3
    int s = 2;                       // 1/s sample: 2 << sprite_warping_accuracy
    int64_t r = 8;                   // 16 / s
    int64_t Wv = 1, Hv = 1;          // W', H'
    int64_t i0p = 0, j0p = 0;        // (i0', j0')
    int64_t i1v = 0, j1v = 0;        // (i1'', j1'')
    int64_t i2v = 0, j2v = 0;        // (i2'', j2''), three points

    // The warp of a W x H VOP by the trajectories du, dv (half samples).
    StandardWarp(int W, int H, int n, int accuracy, const int du[4], const int dv[4]) : points(n)
    {
        s = 2 << accuracy;
        r = 16 / s;
        while (Wv < W)
            Wv *= 2;
        while (Hv < H)
            Hv *= 2;
        const int64_t half = s / 2;
        i0p = half * du[0], j0p = half * dv[0];
        const int64_t i1p = half * (2 * W + du[1] + du[0]), j1p = half * (dv[1] + dv[0]);
        const int64_t i2p = half * (du[2] + du[0]), j2p = half * (2 * H + dv[2] + dv[0]);
        i1v = 16 * Wv + DivHalfAway((W - Wv) * r * i0p + Wv * (r * i1p - 16 * W), W);
        j1v = DivHalfAway((W - Wv) * r * j0p + Wv * r * j1p, W);
        i2v = DivHalfAway((H - Hv) * r * i0p + Hv * r * i2p, H);
        j2v = 16 * Hv + DivHalfAway((H - Hv) * r * j0p + Hv * (r * j2p - 16 * H), H);
    }

    // F(i, j), G(i, j): luma sample (i, j) in the reference, 1/s sample.
    void Luma(int64_t i, int64_t j, int64_t& F, int64_t& G) const
    {
        if (points == 2) {
            const int64_t d = Wv * r; // 2^(alpha + rho)
            F = DivHalfUp(i0p * d + (-r * i0p + i1v) * i + (r * j0p - j1v) * j, d);
            G = DivHalfUp(j0p * d + (-r * j0p + j1v) * i + (-r * i0p + i1v) * j, d);
            return;
        }
        const int64_t d = Wv * Hv * r; // 2^(alpha + beta + rho)
        F = DivHalfUp(i0p * d + (-r * i0p + i1v) * Hv * i + (-r * i0p + i2v) * Wv * j, d);
        G = DivHalfUp(j0p * d + (-r * j0p + j1v) * Hv * i + (-r * j0p + j2v) * Wv * j, d);
    }

    // Fc(ic, jc), Gc(ic, jc): chroma sample (ic, jc) in the reference's chroma, 1/s sample.
    void Chroma(int64_t ic, int64_t jc, int64_t& F, int64_t& G) const
    {
        const int64_t x = 4 * ic + 1, y = 4 * jc + 1;
        if (points == 2) {
            const int64_t d = Wv * r;
            F = DivHalfUp((-r * i0p + i1v) * x + (r * j0p - j1v) * y + 2 * d * i0p - d * s, 4 * d);
            G = DivHalfUp((-r * j0p + j1v) * x + (-r * i0p + i1v) * y + 2 * d * j0p - d * s, 4 * d);
            return;
        }
        const int64_t d = Wv * Hv * r;
        F = DivHalfUp((-r * i0p + i1v) * Hv * x + (-r * i0p + i2v) * Wv * y + 2 * d * i0p - d * s, 4 * d);
        G = DivHalfUp((-r * j0p + j1v) * Hv * x + (-r * j0p + j2v) * Wv * y + 2 * d * j0p - d * s, 4 * d);
    }
};

// The averaged global-motion vector of the macroblock at (mx, my) in half samples: the mean
// displacement F(i, j) - s i, G(i, j) - s j of its 256 luma samples, rounded to the nearest
// (halves away from zero) and limited to the range of vop_fcode_forward,
// -16 * 2^fcode .. 16 * 2^fcode - 1.
inline void GmcVector(const StandardWarp& warp, int mx, int my, int fcode, int& vx, int& vy)
{
    int64_t sx = 0, sy = 0;
    for (int j = 16 * my; j < 16 * my + 16; ++j)
        for (int i = 16 * mx; i < 16 * mx + 16; ++i) {
            int64_t F, G;
            warp.Luma(i, j, F, G);
            sx += F - int64_t(warp.s) * i;
            sy += G - int64_t(warp.s) * j;
        }
    const int64_t high = (int64_t(16) << fcode) - 1, low = -(int64_t(16) << fcode);
    vx = static_cast<int>(std::clamp<int64_t>(DivHalfAway(sx, 128 * warp.s), low, high));
    vy = static_cast<int>(std::clamp<int64_t>(DivHalfAway(sy, 128 * warp.s), low, high));
}

// The sample at (F, G) in 1/s sample of a plane whose samples beyond its edges repeat the
// edge (at(x, y) for 0 <= x < width, 0 <= y < height), with the rounding control rc.
template <class At>
int Reconstruct(const At& at, int width, int height, int64_t F, int64_t G, int s, int rc)
{
    const int64_t x = FloorDivide(F, s), y = FloorDivide(G, s);
    const int ri = static_cast<int>(F - x * s), rj = static_cast<int>(G - y * s);
    auto p = [&](int64_t px, int64_t py) {
        return at(static_cast<int>(std::clamp<int64_t>(px, 0, width - 1)),
                  static_cast<int>(std::clamp<int64_t>(py, 0, height - 1)));
    };
    const int v = (s - rj) * ((s - ri) * p(x, y) + ri * p(x + 1, y)) + rj * ((s - ri) * p(x, y + 1) + ri * p(x + 1, y + 1));
    return (v + s * s / 2 - rc) / (s * s);
}

// The expected sample (x, y) of a warped plane (luma, or chroma when `chroma`) from the
// reference plane at(i, j) (width x height), whose sample (0, 0) lies at (left, top) of the
// warp's luma coordinates.
template <class At>
int WarpedSample(const StandardWarp& warp, bool chroma, const At& at, int width, int height, int x, int y, int left,
                 int top, int rc)
{
    int64_t F, G;
    if (chroma)
        warp.Chroma(x, y, F, G);
    else
        warp.Luma(x, y, F, G);
    const int shift = chroma ? 1 : 0;
    F -= int64_t(warp.s) * (left >> shift);
    G -= int64_t(warp.s) * (top >> shift);
    return Reconstruct(at, width, height, F, G, warp.s, rc);
}

} // namespace mpeg4test

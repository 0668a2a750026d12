// Static sprites with four warping points: the VOP is the sprite seen through the
// perspective map that takes the VOP's corners to the warped corners. The reference warp
// here finds that map by solving for it in floating point and samples the sprite by the
// standard's bilinear rule at 1/s sample.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "umc/mpeg4/Mpeg4State.h"

using namespace UMC;

namespace {

// A plane with a border, filled with noise (border included).
struct Plane {
    int width, height, border, pitch;
    std::vector<uint8_t> data;
    Plane(int w, int h, int b, std::mt19937& rng) : width(w), height(h), border(b), pitch(w + 2 * b)
    {
        data.resize(static_cast<size_t>(pitch) * (h + 2 * b));
        for (auto& v : data)
            v = static_cast<uint8_t>(rng() & 255);
    }
    uint8_t* Origin() { return data.data() + border * pitch + border; }
    int At(int x, int y) const { return data[static_cast<size_t>(y + border) * pitch + x + border]; }
};

// The perspective map through four point pairs: (x, y) -> ((h0 x + h1 y + h2) / w,
// (h3 x + h4 y + h5) / w) with w = h6 x + h7 y + 1, by Gaussian elimination.
std::array<double, 8> SolveHomography(const double from[4][2], const double to[4][2])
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

struct Case {
    const char* what;
    int accuracy;
    int du[4], dv[4];
    int left, top;
};

// The samples a position in 1/s sample may give: both roundings when it lies on a half.
std::vector<int64_t> Positions(double v)
{
    const double r = std::round(v);
    if (std::fabs(std::fabs(v - std::trunc(v)) - 0.5) < 1e-6)
        return {static_cast<int64_t>(std::floor(v)), static_cast<int64_t>(std::ceil(v))};
    return {static_cast<int64_t>(r)};
}

int Sample(const Plane& p, int64_t px, int64_t py, int s, int limitX, int limitY)
{
    const int64_t lo = -int64_t(p.border) * s;
    px = std::clamp<int64_t>(px, lo, int64_t(limitX) * s);
    py = std::clamp<int64_t>(py, lo, int64_t(limitY) * s);
    const int64_t ix = px >= 0 ? px / s : -((-px + s - 1) / s), iy = py >= 0 ? py / s : -((-py + s - 1) / s);
    const int rx = static_cast<int>(px - ix * s), ry = static_cast<int>(py - iy * s);
    const int x = static_cast<int>(ix), y = static_cast<int>(iy);
    const int v = (s - ry) * ((s - rx) * p.At(x, y) + rx * p.At(x + 1, y)) +
                  ry * ((s - rx) * p.At(x, y + 1) + rx * p.At(x + 1, y + 1));
    const int shift = 2 * static_cast<int>(std::log2(s));
    return (v + (1 << (shift - 1))) >> shift;
}

TEST(Mpeg4SpriteWarp, FourPointsGiveThePerspectiveView)
{
    const int W = 48, H = 32;          // the VOP
    const int SW = 96, SH = 64;        // the sprite
    const Case cases[] = {
        {"translation, half samples", 0, {6, 0, 0, 0}, {-4, 0, 0, 0}, 0, 0},
        {"translation, sixteenth samples", 3, {7, 0, 0, 0}, {3, 0, 0, 0}, -16, -8},
        {"zoom", 1, {4, 20, 0, 0}, {2, 0, 14, 0}, 0, 0},
        {"perspective", 2, {10, 12, -6, 9}, {4, -5, 18, -11}, -8, -4},
        {"perspective, strong", 3, {30, -20, 16, 25}, {8, 22, -12, -30}, -20, -10},
        {"perspective, half samples", 0, {5, 9, -3, 7}, {-2, 4, 11, -5}, 0, 0},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        Plane sy(SW, SH, 16, rng), su(SW / 2, SH / 2, 8, rng), sv(SW / 2, SH / 2, 8, rng);
        Plane cy(W, H, 16, rng), cu(W / 2, H / 2, 8, rng), cv(W / 2, H / 2, 8, rng);
        Mpeg4DecoderState s;
        s.sprite_enable = 1;
        s.no_of_sprite_warping_points = 4;
        s.sprite_warping_accuracy = c.accuracy;
        s.video_object_layer_width = W;
        s.video_object_layer_height = H;
        s.sprite_width = SW;
        s.sprite_height = SH;
        s.sprite_left_coordinate = c.left;
        s.sprite_top_coordinate = c.top;
        for (int k = 0; k < 4; ++k)
            s.spriteTrajectoryX[k] = c.du[k], s.spriteTrajectoryY[k] = c.dv[k];
        s.vop_coding_type = MPEG4_S_VOP;
        s.spriteFrame.y = sy.Origin(), s.spriteFrame.u = su.Origin(), s.spriteFrame.v = sv.Origin();
        s.spriteFrame.yPitch = sy.pitch, s.spriteFrame.uPitch = su.pitch, s.spriteFrame.vPitch = sv.pitch;
        s.currentFrame.y = cy.Origin(), s.currentFrame.u = cu.Origin(), s.currentFrame.v = cv.Origin();
        s.currentFrame.yPitch = cy.pitch, s.currentFrame.uPitch = cu.pitch, s.currentFrame.vPitch = cv.pitch;
        ASSERT_EQ(Mpeg4DecodeSVop(s), MPEG4_OK) << c.what;

        // The warped corners in samples of the sprite's own coordinates (vectors: half samples).
        const double from[4][2] = {{0, 0}, {double(W), 0}, {0, double(H)}, {double(W), double(H)}};
        const double to[4][2] = {
            {c.du[0] / 2.0, c.dv[0] / 2.0},
            {W + (c.du[0] + c.du[1]) / 2.0, (c.dv[0] + c.dv[1]) / 2.0},
            {(c.du[0] + c.du[2]) / 2.0, H + (c.dv[0] + c.dv[2]) / 2.0},
            {W + (c.du[0] + c.du[1] + c.du[2] + c.du[3]) / 2.0, H + (c.dv[0] + c.dv[1] + c.dv[2] + c.dv[3]) / 2.0}};
        const auto h = SolveHomography(from, to);
        const int sacc = 2 << c.accuracy;
        auto map = [&](double x, double y, double& u, double& v) {
            const double w = h[6] * x + h[7] * y + 1;
            u = (h[0] * x + h[1] * y + h[2]) / w;
            v = (h[3] * x + h[4] * y + h[5]) / w;
        };
        auto check = [&](const Plane& sprite, const Plane& out, bool chroma, int limitX, int limitY) {
            int bad = 0;
            for (int y = 0; y < out.height; ++y)
                for (int x = 0; x < out.width; ++x) {
                    double u, v;
                    if (!chroma) {
                        map(x, y, u, v);
                    } else {
                        map(2 * x + 0.5, 2 * y + 0.5, u, v); // the chroma sample's luma position
                        u = (u - 0.5) / 2, v = (v - 0.5) / 2;
                    }
                    const double ox = chroma ? c.left / 2.0 : c.left, oy = chroma ? c.top / 2.0 : c.top;
                    bool any = false;
                    for (int64_t px : Positions((u - ox) * sacc))
                        for (int64_t py : Positions((v - oy) * sacc))
                            any = any || Sample(sprite, px, py, sacc, limitX, limitY) == out.At(x, y);
                    if (!any && ++bad < 4)
                        ADD_FAILURE() << c.what << (chroma ? " chroma " : " luma ") << x << "," << y;
                }
            return bad;
        };
        EXPECT_EQ(check(sy, cy, false, SW + 15, SH + 15), 0) << c.what;
        EXPECT_EQ(check(su, cu, true, SW / 2 + 7, SH / 2 + 7), 0) << c.what;
        EXPECT_EQ(check(sv, cv, true, SW / 2 + 7, SH / 2 + 7), 0) << c.what;
    }
}

} // namespace

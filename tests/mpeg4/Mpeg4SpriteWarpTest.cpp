// Static sprites with four warping points: the VOP is the sprite seen through the
// perspective map that takes the VOP's corners to the warped corners, against the
// reference warp of the test support.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tests/mpeg4/Mpeg4SpriteReference.h"
#include "umc/mpeg4/Mpeg4State.h"

using namespace UMC;
using namespace mpeg4test;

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

struct Case {
    const char* what;
    int accuracy;
    int du[4], dv[4];
    int left, top;
};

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

        const SpriteMap map(W, H, 4, c.du, c.dv);
        const int sacc = 2 << c.accuracy;
        auto check = [&](const Plane& sprite, const Plane& out, bool chroma, int limitX, int limitY) {
            int bad = 0;
            for (int y = 0; y < out.height; ++y)
                for (int x = 0; x < out.width; ++x) {
                    const auto any = ExpectedSprite(map, sprite, chroma, x, y, c.left, c.top, sacc, limitX, limitY);
                    if (std::find(any.begin(), any.end(), out.At(x, y)) == any.end() && ++bad < 4)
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

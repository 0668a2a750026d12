// Static sprites and global motion through the warp alone: four warping points give the
// perspective view of the sprite (against the reference warp of the test support), two
// and three points the standard's affine warp (against its equations, exactly).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/mpeg4/Mpeg4SpriteReference.h"
#include "tests/mpeg4/Mpeg4WarpModel.h"
#include "umc/mpeg4/Mpeg4Gmc.h"
#include "umc/mpeg4/Mpeg4State.h"

using namespace UMC;
using namespace mpeg4test;

namespace {

// A plane whose border repeats its edge samples, as the decoder pads references.
struct PaddedPlane {
    int width, height, border, pitch;
    std::vector<uint8_t> data;
    PaddedPlane(int w, int h, int b, std::mt19937& rng) : width(w), height(h), border(b), pitch(w + 2 * b)
    {
        data.resize(static_cast<size_t>(pitch) * (h + 2 * b));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                data[Index(x, y)] = static_cast<uint8_t>(rng() & 255);
        for (int y = -b; y < h + b; ++y)
            for (int x = -b; x < w + b; ++x)
                data[Index(x, y)] = static_cast<uint8_t>(At(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)));
    }
    size_t Index(int x, int y) const { return static_cast<size_t>(y + border) * pitch + x + border; }
    uint8_t* Origin() { return data.data() + border * pitch + border; }
    int At(int x, int y) const { return data[Index(x, y)]; }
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
        PaddedPlane sy(SW, SH, 16, rng), su(SW / 2, SH / 2, 8, rng), sv(SW / 2, SH / 2, 8, rng);
        PaddedPlane cy(W, H, 16, rng), cu(W / 2, H / 2, 8, rng), cv(W / 2, H / 2, 8, rng);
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
        auto check = [&](const PaddedPlane& sprite, const PaddedPlane& out, bool chroma, int limitX, int limitY) {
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

struct Planes {
    PaddedPlane y, u, v;
    Planes(int w, int h, std::mt19937& rng) : y(w, h, 16, rng), u(w / 2, h / 2, 8, rng), v(w / 2, h / 2, 8, rng) {}
    Mpeg4Frame Frame()
    {
        Mpeg4Frame f;
        f.y = y.Origin(), f.u = u.Origin(), f.v = v.Origin();
        f.yPitch = y.pitch, f.uPitch = u.pitch, f.vPitch = v.pitch;
        return f;
    }
    const PaddedPlane& Plane(int k) const { return k == 0 ? y : (k == 1 ? u : v); }
};

// Every sample of the picture against the standard's warp of the reference, whose sample
// (x, y) is at (x + left, y + top) of the standard's coordinates.
int CountMismatches(const StandardWarp& warp, const Planes& ref, const Planes& out, int left, int top, int rc,
                    const std::string& what)
{
    int bad = 0;
    for (int k = 0; k < 3; ++k) {
        const PaddedPlane& src = ref.Plane(k);
        const PaddedPlane& dst = out.Plane(k);
        for (int y = 0; y < dst.height; ++y)
            for (int x = 0; x < dst.width; ++x) {
                const int expected = WarpedSample(
                    warp, k != 0, [&](int i, int j) { return src.At(i, j); }, src.width, src.height, x, y, left, top, rc);
                if (dst.At(x, y) != expected && ++bad <= 3)
                    ADD_FAILURE() << what << " plane " << k << " at " << x << "," << y << ": " << dst.At(x, y)
                                  << " expected " << expected;
            }
    }
    return bad;
}

// Two and three warping points at sizes whose virtual width W' and height H' (powers of two)
// differ or agree, at every warping accuracy, for static sprites and global motion.
TEST(Mpeg4SpriteWarp, TwoAndThreePointsFollowTheStandardsWarp)
{
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{320, 240}, {640, 480}, {1280, 720}, {176, 144}, {352, 288}, {48, 96}};
    struct Motion {
        const char* what;
        int points;
        int du[4], dv[4];
    };
    const Motion motions[] = {
        {"2 points, zoom and turn", 2, {10, 9, 0, 0}, {6, -7, 0, 0}},
        {"2 points, up and left", 2, {-13, 21, 0, 0}, {-9, 5, 0, 0}},
        {"3 points", 3, {-7, 12, 5, 0}, {4, -3, 17, 0}},
    };
    std::mt19937 rng(5);
    for (const Size& z : sizes)
        for (const Motion& m : motions)
            for (int accuracy = 0; accuracy < 4; ++accuracy)
                for (int sprite = 0; sprite < 2; ++sprite) {
                    const int W = z.width, H = z.height;
                    const int rc = sprite ? 0 : accuracy & 1;
                    const int left = sprite ? -16 : 0, top = sprite ? -8 : 0;
                    const int SW = sprite ? W + 64 : W, SH = sprite ? H + 32 : H;
                    Planes ref(SW, SH, rng), out(W, H, rng);
                    Mpeg4DecoderState s;
                    s.sprite_enable = sprite ? 1 : 2;
                    s.no_of_sprite_warping_points = m.points;
                    s.sprite_warping_accuracy = accuracy;
                    s.video_object_layer_width = W;
                    s.video_object_layer_height = H;
                    s.sprite_width = SW;
                    s.sprite_height = SH;
                    s.sprite_left_coordinate = left;
                    s.sprite_top_coordinate = top;
                    s.vop_rounding_type = rc;
                    s.vop_coding_type = MPEG4_S_VOP;
                    for (int k = 0; k < 4; ++k)
                        s.spriteTrajectoryX[k] = m.du[k], s.spriteTrajectoryY[k] = m.dv[k];
                    s.currentFrame = out.Frame();
                    if (sprite) {
                        s.spriteFrame = ref.Frame();
                        ASSERT_EQ(Mpeg4DecodeSVop(s), MPEG4_OK);
                    } else {
                        s.pastFrame = ref.Frame();
                        for (int row = 0; row < H / 16; ++row)
                            for (int column = 0; column < W / 16; ++column)
                                Mpeg4GmcPredictMb(s, Mpeg4PlanesAt(s.currentFrame, row, column), row, column);
                    }
                    const StandardWarp warp(W, H, m.points, accuracy, m.du, m.dv);
                    const std::string what = std::to_string(W) + "x" + std::to_string(H) + " " + m.what +
                                             ", accuracy " + std::to_string(accuracy) +
                                             (sprite ? ", sprite" : ", global motion");
                    EXPECT_EQ(CountMismatches(warp, ref, out, left, top, rc, what), 0) << what;
                }
}

} // namespace

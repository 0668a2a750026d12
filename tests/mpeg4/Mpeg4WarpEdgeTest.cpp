// Sprite and global-motion warps whose motion points far below and right of the reference:
// every sample is then held at the padded plane's last row and column, and the warp must
// not read beyond them. Each reference plane ends at an unreadable page; the result must be
// that of the same planes with room after them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/support/GuardedMemory.h"
#include "umc/mpeg4/Mpeg4Gmc.h"
#include "umc/mpeg4/Mpeg4State.h"

using namespace UMC;

namespace {

// A padded plane whose last byte is the last readable one; `roomy` keeps a copy with spare
// rows after it.
struct GuardedPlane {
    int width, height, border, pitch;
    lumo_test::GuardedBytes guarded;
    std::vector<uint8_t> roomy;
    GuardedPlane(int w, int h, int b, std::mt19937& rng)
        : width(w), height(h), border(b), pitch(w + 2 * b), guarded(static_cast<size_t>(pitch) * (h + 2 * b))
    {
        for (size_t i = 0; i < guarded.size(); ++i)
            guarded.bytes()[i] = static_cast<uint8_t>(rng() & 255);
        roomy.assign(guarded.size() + 4 * pitch, 0);
        std::memcpy(roomy.data(), guarded.bytes(), guarded.size());
    }
    uint8_t* Origin(bool room) { return (room ? roomy.data() : guarded.bytes()) + border * pitch + border; }
};

struct Output {
    int width, height;
    std::vector<uint8_t> y, u, v;
    Output(int w, int h) : width(w), height(h), y(w * h), u(w * h / 4), v(w * h / 4) {}
};

struct Case {
    const char* what;
    int spriteEnable; // 1 static sprite, 2 global motion
    int points;
    int du[4], dv[4];
};

// The planes of the reference (the sprite, or the past picture for global motion).
struct Reference {
    GuardedPlane y, u, v;
    Reference(int w, int h, std::mt19937& rng) : y(w, h, 16, rng), u(w / 2, h / 2, 8, rng), v(w / 2, h / 2, 8, rng) {}
    Mpeg4Frame Frame(bool room)
    {
        Mpeg4Frame f;
        f.y = y.Origin(room), f.u = u.Origin(room), f.v = v.Origin(room);
        f.yPitch = y.pitch, f.uPitch = u.pitch, f.vPitch = v.pitch;
        return f;
    }
};

void Warp(const Case& c, Reference& ref, bool room, Output& out)
{
    const int W = out.width, H = out.height;
    Mpeg4DecoderState s;
    s.sprite_enable = c.spriteEnable;
    s.no_of_sprite_warping_points = c.points;
    s.sprite_warping_accuracy = 1;
    s.video_object_layer_width = W;
    s.video_object_layer_height = H;
    s.sprite_width = ref.y.width;
    s.sprite_height = ref.y.height;
    s.vop_coding_type = MPEG4_S_VOP;
    for (int k = 0; k < 4; ++k)
        s.spriteTrajectoryX[k] = c.du[k], s.spriteTrajectoryY[k] = c.dv[k];
    if (c.spriteEnable == 1) {
        s.spriteFrame = ref.Frame(room);
        s.currentFrame.y = out.y.data(), s.currentFrame.u = out.u.data(), s.currentFrame.v = out.v.data();
        s.currentFrame.yPitch = W, s.currentFrame.uPitch = s.currentFrame.vPitch = W / 2;
        ASSERT_EQ(Mpeg4DecodeSVop(s), MPEG4_OK);
        return;
    }
    s.pastFrame = ref.Frame(room);
    for (int row = 0; row < H / 16; ++row)
        for (int column = 0; column < W / 16; ++column) {
            const Mpeg4MbPlanes dst{out.y.data() + 16 * row * W + 16 * column,
                                    out.u.data() + 8 * row * W / 2 + 8 * column,
                                    out.v.data() + 8 * row * W / 2 + 8 * column, W, W / 2, W / 2};
            Mpeg4GmcPredictMb(s, dst, row, column);
        }
}

TEST(Mpeg4WarpEdge, MotionBeyondTheBottomRightReadsNothingPastThePlanes)
{
    const int W = 64, H = 48;
    // Vectors in half samples (accuracy 1 is quarter samples: twice as far).
    const Case cases[] = {
        {"sprite, 1 point", 1, 1, {900, 0, 0, 0}, {700, 0, 0, 0}},
        {"sprite, 2 points", 1, 2, {900, 40, 0, 0}, {700, 12, 0, 0}},
        {"sprite, 3 points", 1, 3, {900, 40, -8, 0}, {700, 12, 30, 0}},
        {"sprite, 4 points", 1, 4, {900, 40, -8, 16}, {700, 12, 30, -6}},
        {"global motion, 1 point", 2, 1, {600, 0, 0, 0}, {500, 0, 0, 0}},
        {"global motion, 2 points", 2, 2, {600, 40, 0, 0}, {500, 12, 0, 0}},
        {"global motion, 3 points", 2, 3, {600, 40, -8, 0}, {500, 12, 30, 0}},
        {"global motion, sub-sample shift down only", 2, 1, {3, 0, 0, 0}, {1000, 0, 0, 0}},
    };
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        Reference ref(W, H, rng);
        Output guarded(W, H), roomy(W, H);
        Warp(c, ref, false, guarded);
        Warp(c, ref, true, roomy);
        EXPECT_EQ(guarded.y, roomy.y) << c.what;
        EXPECT_EQ(guarded.u, roomy.u) << c.what;
        EXPECT_EQ(guarded.v, roomy.v) << c.what;
    }
}

} // namespace

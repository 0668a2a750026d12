// Static sprites through the decoder's own entry: a hand-built layer whose I-VOP is a sprite
// of known flat blocks, then an S-VOP with 0 to 4 warping points and, where the layer asks
// for it, a brightness change. The picture delivered by GetFrame is compared with the
// reference warp of the test support over the sprite (its border the edge samples), and
// the brightness change with the standard's factor (1 + f / 100) on luma only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/mpeg4/Mpeg4IntraPattern.h"
#include "tests/mpeg4/Mpeg4Session.h"
#include "tests/mpeg4/Mpeg4SpriteReference.h"
#include "tests/mpeg4/Mpeg4Writer.h"

using namespace UMC;
using namespace mpeg4test;

namespace {

// The sprite as the decoder pads it: beyond its size the nearest edge sample.
struct PaddedSprite {
    const LumaPattern& p;
    int border = 16;
    int At(int x, int y) const { return p.At(std::clamp(x, 0, p.width - 1), std::clamp(y, 0, p.height - 1)); }
};

struct Case {
    const char* what;
    int points, accuracy;
    int du[4], dv[4];
    int left, top;
    bool brightness;
    int factor;
};

// Both roundings of v (1 + f / 100), clipped to the sample range.
std::vector<int> Brightened(int v, int factor)
{
    const double exact = v * (100.0 + factor) / 100.0;
    std::vector<int> out;
    for (double r : {std::floor(exact), std::floor(exact + 0.5)})
        out.push_back(static_cast<int>(std::clamp(r, 0.0, 255.0)));
    return out;
}

TEST(Mpeg4SpriteDecoder, StaticSpriteVopsThroughGetFrame)
{
    const int W = 32, H = 32, SW = 64, SH = 48;
    const Case cases[] = {
        {"no points", 0, 0, {}, {}, -16, -8, false, 0},
        {"1 point, half samples", 1, 0, {7, 0, 0, 0}, {-5, 0, 0, 0}, -16, -8, false, 0},
        {"1 point, sixteenth samples", 1, 3, {13, 0, 0, 0}, {9, 0, 0, 0}, 0, 0, false, 0},
        {"2 points, sixteenth samples", 2, 3, {10, 9, 0, 0}, {6, -7, 0, 0}, -16, 0, false, 0},
        {"2 points, quarter samples", 2, 1, {-4, 12, 0, 0}, {3, 6, 0, 0}, -16, -8, false, 0},
        {"3 points, eighth samples", 3, 2, {10, 8, -6, 0}, {6, 4, 10, 0}, -16, -8, false, 0},
        {"3 points, half samples", 3, 0, {5, -6, 4, 0}, {-3, 9, 8, 0}, -8, 0, false, 0},
        {"4 points, sixteenth samples", 4, 3, {10, 12, -6, 9}, {4, -5, 18, -11}, -16, -8, false, 0},
        {"4 points, half samples", 4, 0, {5, 9, -3, 7}, {-2, 4, 11, -5}, 0, 0, false, 0},
        {"brightness -8", 0, 0, {}, {}, -16, -8, true, -8},
        {"brightness +25", 0, 0, {}, {}, -16, -8, true, 25},
        {"brightness -50", 0, 0, {}, {}, -16, -8, true, -50},
        {"brightness +200, clipped", 0, 0, {}, {}, -16, -8, true, 200},
        {"brightness +900, clipped", 0, 0, {}, {}, -16, -8, true, 900},
        {"brightness -112, to black", 0, 0, {}, {}, -16, -8, true, -112},
        {"3 points and brightness +30", 3, 2, {10, 8, -6, 0}, {6, 4, 10, 0}, -16, -8, true, 30},
    };
    for (const Case& c : cases) {
        BitWriter w;
        VolSpec spec;
        spec.width = W, spec.height = H;
        spec.spriteEnable = 1;
        spec.spriteWidth = SW, spec.spriteHeight = SH, spec.spriteLeft = c.left, spec.spriteTop = c.top;
        spec.warpPoints = c.points, spec.warpAccuracy = c.accuracy;
        spec.brightnessChange = c.brightness ? 1 : 0;
        WriteVol(w, spec);
        WriteVopStart(w, 0, 0, 5); // the sprite
        w.Put(0, 3);               // intra_dc_vlc_thr
        w.Put(8, 5);               // vop_quant
        const LumaPattern sprite =
            WriteIntraPattern(w, SW, SH, [](int bx, int by) { return 40 + ((bx * 7 + by * 13) % 11) * 6; });
        w.Align();
        const size_t split = w.bytes.size();
        WriteVopStart(w, 3, 1, 5);
        w.Put(0, 3); // intra_dc_vlc_thr
        WriteSpriteTrajectory(w, c.points, c.du, c.dv);
        if (c.brightness)
            WriteBrightnessChange(w, c.factor);
        w.Align();

        Session t;
        ASSERT_EQ(t.Start(Before(w.bytes, split), W, H), UMC_OK) << c.what;
        t.DecodeInitial();
        ASSERT_EQ(t.Decode(From(w.bytes, split)), UMC_OK) << c.what;
        EXPECT_EQ(t.out.frameType, 1) << c.what;

        const SpriteMap map(W, H, c.points, c.du, c.dv);
        const PaddedSprite padded{sprite};
        const int s = 2 << c.accuracy;
        int bad = 0;
        for (int y = 0; y < H && bad < 3; ++y)
            for (int x = 0; x < W && bad < 3; ++x) {
                std::vector<int> expected;
                for (int v : ExpectedSprite(map, padded, false, x, y, c.left, c.top, s, SW + 15, SH + 15))
                    for (int b : c.brightness ? Brightened(v, c.factor) : std::vector<int>{v})
                        expected.push_back(b);
                const int got = t.At(0, x, y);
                if (std::find(expected.begin(), expected.end(), got) == expected.end()) {
                    ++bad;
                    ADD_FAILURE() << c.what << ": luma " << x << "," << y << " " << got << " expected "
                                  << expected[0];
                }
            }
        // The sprite's chroma is flat grey; a brightness change leaves it alone.
        for (int k = 1; k < 3; ++k)
            for (int y = 0; y < H / 2; ++y)
                for (int x = 0; x < W / 2; ++x)
                    ASSERT_EQ(t.At(k, x, y), 128) << c.what << " plane " << k;
    }
}

// A static-sprite layer keeps no past picture: a P- or B-VOP in it, before or after the
// sprite, is refused rather than predicted from a frame that does not exist.
TEST(Mpeg4SpriteDecoder, PredictedVopsAreRefusedInAStaticSpriteLayer)
{
    for (int type : {1, 2}) {
        BitWriter w;
        VolSpec spec;
        spec.width = 32, spec.height = 32, spec.spriteEnable = 1, spec.spriteWidth = 32, spec.spriteHeight = 32;
        WriteVol(w, spec);
        const size_t split = w.bytes.size();
        WriteVopStart(w, type, 1, 5);
        w.Put(0, 1); // vop_rounding_type
        w.Put(0, 3); // intra_dc_vlc_thr
        w.Put(8, 5); // vop_quant
        w.Put(1, 3); // vop_fcode_forward
        if (type == 2)
            w.Put(1, 3); // vop_fcode_backward
        for (int mb = 0; mb < 4; ++mb)
            w.Put(1, 1); // not coded: a copy of the past picture
        w.Align();
        Session t;
        ASSERT_EQ(t.Start(Before(w.bytes, split), 32, 32), UMC_OK);
        EXPECT_NE(t.Decode(From(w.bytes, split)), UMC_OK) << "type " << type;
    }
}

// A VOP of the layer of ANotCodedSpriteVopLeavesTheSpriteAlone: not coded, a coded S-VOP
// without warping points, or the sprite (a coded I-VOP).
std::vector<uint8_t> SpriteLayerVop(int type, int increment, bool coded, const std::function<int(int, int)>& sprite,
                                    int width, int height)
{
    BitWriter w;
    WriteVopStart(w, type, increment, 5, coded);
    if (coded) {
        w.Put(0, 3); // intra_dc_vlc_thr
        if (type == 0) {
            w.Put(8, 5); // vop_quant
            WriteIntraPattern(w, width, height, sprite);
        }
    }
    w.Align();
    return w.bytes;
}

// The sprite I-VOP carries the sprite; one that is not coded carries none. Before the
// sprite there is nothing to warp: such VOPs are refused and give no picture, and a coded
// sprite after them is taken. After the sprite, a not-coded I-VOP leaves it alone and the
// S-VOPs go on delivering it (no warping points: the VOP is the sprite's top left corner).
TEST(Mpeg4SpriteDecoder, ANotCodedSpriteVopLeavesTheSpriteAlone)
{
    const int W = 32, H = 32, SW = 64, SH = 48;
    BitWriter vol;
    VolSpec spec;
    spec.width = W, spec.height = H, spec.spriteEnable = 1, spec.spriteWidth = SW, spec.spriteHeight = SH;
    WriteVol(vol, spec);
    const auto level = [](int bx, int by) { return 40 + ((bx * 7 + by * 13) % 11) * 6; };
    BitWriter pattern;
    const LumaPattern sprite = WriteIntraPattern(pattern, SW, SH, level);

    enum Outcome { Refused, Sprite, Any };
    struct Step {
        int type, increment;
        bool coded;
        Outcome outcome;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"not coded after the sprite",
         {{0, 0, true, Any}, {3, 1, true, Sprite}, {0, 2, false, Any}, {3, 3, true, Sprite}, {3, 4, true, Sprite}}},
        {"not coded before the sprite",
         {{0, 1, false, Refused}, {3, 2, true, Refused}, {0, 3, true, Any}, {3, 4, true, Sprite}}},
        {"not coded at time 0, then the sprite", {{0, 0, false, Refused}, {0, 1, true, Any}, {3, 2, true, Sprite}}},
    };
    for (const Case& c : cases) {
        Session t;
        ASSERT_EQ(t.Start(vol.bytes, W, H), UMC_OK) << c.what;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& st = c.steps[i];
            t.out.frameType = 0;
            const Status status = t.Decode(SpriteLayerVop(st.type, st.increment, st.coded, level, SW, SH));
            const std::string where = std::string(c.what) + ", VOP " + std::to_string(i);
            if (st.outcome == Refused) {
                EXPECT_NE(status, UMC_OK) << where;
                EXPECT_EQ(t.out.frameType, 0) << where << ": a picture was delivered";
            }
            if (st.outcome != Sprite)
                continue;
            if (status != UMC_OK || t.out.frameType != 1) {
                ADD_FAILURE() << where << ": no picture, status " << status;
                continue;
            }
            int bad = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    bad += t.At(0, x, y) != sprite.At(x, y);
            EXPECT_EQ(bad, 0) << where;
        }
    }
}

} // namespace

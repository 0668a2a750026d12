// S-VOP decoding: static sprites warped into the picture, and GMC VOPs whose mcsel and
// not-coded macroblocks follow the global motion of the past reference.
#include "platform/ipp/VideoCodingInterpolate.h"
#include "umc/mpeg4/Mpeg4Gmc.h"

namespace UMC {

namespace {

// Translation of the warp in 1/16 luma samples (one warping point).
struct Warp {
    int dx16 = 0, dy16 = 0;
};

Warp CurrentWarp(const Mpeg4DecoderState& s)
{
    Warp w;
    if (s.no_of_sprite_warping_points > 0) {
        // Trajectory values count in 1/(2 << accuracy) samples.
        const int shift = 3 - s.sprite_warping_accuracy;
        w.dx16 = s.spriteTrajectoryX[0] * (1 << shift);
        w.dy16 = s.spriteTrajectoryY[0] * (1 << shift);
    }
    return w;
}

inline int FloorDiv16(int v) { return v >= 0 ? v >> 4 : -((-v + 15) >> 4); }

// Bilinear fetch at 1/16-sample precision with the VOP's rounding.
void Fetch16(const uint8_t* ref, int pitch, uint8_t* dst, int dstPitch, int w, int h, int ox16, int oy16, int rounding,
             int clipX0, int clipY0, int clipX1, int clipY1, int bx, int by)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int px = (bx + x) * 16 + ox16, py = (by + y) * 16 + oy16;
            const int lo = clipX0 * 16, hi = clipX1 * 16, lo2 = clipY0 * 16, hi2 = clipY1 * 16;
            px = px < lo ? lo : (px > hi ? hi : px);
            py = py < lo2 ? lo2 : (py > hi2 ? hi2 : py);
            const int ix = FloorDiv16(px), iy = FloorDiv16(py);
            const int fx = px - ix * 16, fy = py - iy * 16;
            const uint8_t* p = ref + iy * pitch + ix;
            const int v = (16 - fy) * ((16 - fx) * p[0] + fx * p[1]) + fy * ((16 - fx) * p[pitch] + fx * p[pitch + 1]);
            dst[y * dstPitch + x] = static_cast<uint8_t>((v + 128 - rounding) >> 8);
        }
}

} // namespace

void Mpeg4GmcSetup(Mpeg4DecoderState&) {}

Mpeg4Vector Mpeg4GmcVector(const Mpeg4DecoderState& s, int, int)
{
    const Warp w = CurrentWarp(s);
    const int unit = s.quarter_sample ? 4 : 2;
    return {static_cast<int16_t>(w.dx16 * unit / 16), static_cast<int16_t>(w.dy16 * unit / 16)};
}

void Mpeg4GmcPredictMb(const Mpeg4DecoderState& s, const Mpeg4MbPlanes& dst, int row, int column)
{
    const Warp w = CurrentWarp(s);
    const Mpeg4Frame& ref = s.pastFrame;
    const int W = s.video_object_layer_width, H = s.video_object_layer_height;
    Fetch16(ref.y, ref.yPitch, dst.y, dst.yPitch, 16, 16, w.dx16, w.dy16, s.vop_rounding_type, -16, -16, W + 15,
            H + 15, 16 * column, 16 * row);
    const int cx = w.dx16 / 2, cy = w.dy16 / 2;
    Fetch16(ref.u, ref.uPitch, dst.u, dst.uPitch, 8, 8, cx, cy, s.vop_rounding_type, -8, -8, W / 2 + 7, H / 2 + 7,
            8 * column, 8 * row);
    Fetch16(ref.v, ref.vPitch, dst.v, dst.vPitch, 8, 8, cx, cy, s.vop_rounding_type, -8, -8, W / 2 + 7, H / 2 + 7,
            8 * column, 8 * row);
}

int Mpeg4DecodeSVop(Mpeg4DecoderState& s)
{
    if (s.sprite_enable == 2) {
        Mpeg4GmcSetup(s);
        return Mpeg4DecodeGmcVop(s);
    }
    // Static sprite: the VOP is the sprite seen through the warp.
    const Warp w = CurrentWarp(s);
    const Mpeg4Frame& sp = s.spriteFrame;
    Mpeg4Frame& cur = s.currentFrame;
    if (!sp.y || !cur.y)
        return MPEG4_OK;
    const int W = s.video_object_layer_width, H = s.video_object_layer_height;
    const int ox = w.dx16 - s.sprite_left_coordinate * 16, oy = w.dy16 - s.sprite_top_coordinate * 16;
    Fetch16(sp.y, sp.yPitch, cur.y, cur.yPitch, W, H, ox, oy, 0, -16, -16, s.sprite_width + 15, s.sprite_height + 15,
            0, 0);
    if (s.sprite_brightness_change) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint8_t& v = cur.y[y * cur.yPitch + x];
                const int r = v * (100 + s.brightness_change_factor) / 100;
                v = static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
            }
    }
    Fetch16(sp.u, sp.uPitch, cur.u, cur.uPitch, W / 2, H / 2, ox / 2, oy / 2, 0, -8, -8, s.sprite_width / 2 + 7,
            s.sprite_height / 2 + 7, 0, 0);
    Fetch16(sp.v, sp.vPitch, cur.v, cur.vPitch, W / 2, H / 2, ox / 2, oy / 2, 0, -8, -8, s.sprite_width / 2 + 7,
            s.sprite_height / 2 + 7, 0, 0);
    return MPEG4_OK;
}

} // namespace UMC

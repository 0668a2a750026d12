// S-VOP decoding: static sprites warped into the picture, and GMC VOPs whose mcsel and
// not-coded macroblocks follow the global motion of the past reference.
#include "platform/ipp/VideoCodingInterpolate.h"
#include "umc/mpeg4/Mpeg4Gmc.h"

namespace UMC {

namespace {

// Integer division rounding to the nearest, halves away from zero.
inline int64_t RoundDiv(int64_t a, int64_t b)
{
    if (b < 0)
        a = -a, b = -b;
    return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

inline int64_t FloorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Bilinear sum at fraction (fx, fy) of s, unscaled. A neighbour of weight zero is not read:
// positions held at the padded plane's last row or column have nothing after them.
inline int Bilinear(const uint8_t* p, int pitch, int fx, int fy, int s)
{
    const int right = fx ? 1 : 0, below = fy ? pitch : 0;
    return (s - fy) * ((s - fx) * p[0] + fx * p[right]) + fy * ((s - fx) * p[below] + fx * p[below + right]);
}

// The warp of the current S-VOP as an affine map from picture samples to reference
// positions in 1/16 sample: x' = (a0 + a1 x + a2 y) / den, y' = (b0 + b1 x + b2 y) / den.
// Positions are rounded to, and interpolated at, 1/s sample of the warping accuracy.
struct Warp {
    int64_t a0 = 0, a1 = 16, a2 = 0, b0 = 0, b1 = 0, b2 = 16, den = 1;
    int s = 16;
};

int Pow2Above(int v)
{
    int p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

Warp CurrentWarp(const Mpeg4DecoderState& s, int width, int height)
{
    Warp w;
    const int n = s.no_of_sprite_warping_points;
    const int sAcc = 2 << s.sprite_warping_accuracy; // 1 / sAcc sample
    w.s = sAcc;
    if (n <= 0)
        return w;
    const int r = 16 / sAcc;
    const int* du = s.spriteTrajectoryX;
    const int* dv = s.spriteTrajectoryY;
    // Reference points in the picture and their warped positions in 1/16 sample.
    const int64_t i0 = 0, j0 = 0, i1 = width, j1 = 0, i2 = 0, j2 = height;
    const int64_t i0p = int64_t(sAcc / 2) * (2 * i0 + du[0]) * r, j0p = int64_t(sAcc / 2) * (2 * j0 + dv[0]) * r;
    if (n == 1) {
        w.a0 = i0p - 16 * i0, w.b0 = j0p - 16 * j0;
        return w;
    }
    const int64_t i1p = int64_t(sAcc / 2) * (2 * i1 + du[1] + du[0]) * r;
    const int64_t j1p = int64_t(sAcc / 2) * (2 * j1 + dv[1] + dv[0]) * r;
    const int64_t Wv = Pow2Above(width), Hv = Pow2Above(height);
    // Virtual points at power-of-two distances.
    const int64_t i1v = 16 * (i0 + Wv) + RoundDiv((width - Wv) * (i0p - 16 * i0) + Wv * (i1p - 16 * i1), width);
    const int64_t j1v = 16 * j0 + RoundDiv((width - Wv) * (j0p - 16 * j0) + Wv * (j1p - 16 * j1), width);
    int64_t i2v, j2v;
    if (n == 2) {
        i2v = i0p - (j1v - j0p) * Hv / Wv; // rotation and zoom: the second axis follows the first
        j2v = j0p + (i1v - i0p) * Hv / Wv;
    } else {
        const int64_t i2p = int64_t(sAcc / 2) * (2 * i2 + du[2] + du[0]) * r;
        const int64_t j2p = int64_t(sAcc / 2) * (2 * j2 + dv[2] + dv[0]) * r;
        i2v = 16 * i0 + RoundDiv((height - Hv) * (i0p - 16 * i0) + Hv * (i2p - 16 * i2), height);
        j2v = 16 * (j0 + Hv) + RoundDiv((height - Hv) * (j0p - 16 * j0) + Hv * (j2p - 16 * j2), height);
    }
    // x' = i0p + (i1v - i0p)(x - i0)/Wv + (i2v - i0p)(y - j0)/Hv
    w.den = Wv * Hv;
    w.a1 = (i1v - i0p) * Hv;
    w.a2 = (i2v - i0p) * Wv;
    w.a0 = i0p * w.den;
    w.b1 = (j1v - j0p) * Hv;
    w.b2 = (j2v - j0p) * Wv;
    w.b0 = j0p * w.den;
    return w;
}

// Bilinear fetch at 1/s-sample positions with the VOP's rounding; positions beyond the
// padded plane are held at its edge.
void WarpBlock(const Warp& w, bool chroma, const uint8_t* ref, int pitch, uint8_t* dst, int dstPitch, int bw, int bh,
               int bx, int by, int rounding, int limitX, int limitY)
{
    const int s = w.s, r = 16 / s;
    const int shift = 2 * __builtin_ctz(static_cast<unsigned>(s));
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
            int64_t px, py;
            if (!chroma) {
                const int64_t X = bx + x, Y = by + y;
                px = RoundDiv(w.a0 + w.a1 * X + w.a2 * Y, w.den * r);
                py = RoundDiv(w.b0 + w.b1 * X + w.b2 * Y, w.den * r);
            } else {
                // Chroma sample (X, Y) sits at luma (2X + 0.5, 2Y + 0.5); back in chroma 1/s.
                const int64_t X4 = 4 * (bx + x) + 1, Y4 = 4 * (by + y) + 1; // luma position times 2
                const int64_t fx = w.a0 * 2 + w.a1 * X4 + w.a2 * Y4; // luma 1/16 times 2 den
                const int64_t fy = w.b0 * 2 + w.b1 * X4 + w.b2 * Y4;
                px = RoundDiv(fx - 16 * w.den, 4 * w.den * r); // minus half a luma sample, halved
                py = RoundDiv(fy - 16 * w.den, 4 * w.den * r);
            }
            const int64_t lo = -int64_t(chroma ? 8 : 16) * s;
            px = px < lo ? lo : (px > int64_t(limitX) * s ? int64_t(limitX) * s : px);
            py = py < lo ? lo : (py > int64_t(limitY) * s ? int64_t(limitY) * s : py);
            const int64_t ix = FloorDiv(px, s), iy = FloorDiv(py, s);
            const int fx = static_cast<int>(px - ix * s), fy = static_cast<int>(py - iy * s);
            const uint8_t* p = ref + iy * pitch + ix;
            const int v = Bilinear(p, pitch, fx, fy, s) + (1 << (shift - 1)) - rounding;
            dst[y * dstPitch + x] = static_cast<uint8_t>(v >> shift);
        }
}

// The four-point (perspective) warp of a static sprite, in 1/s sample with s the warping
// accuracy's: x' = (a x + b y + c) / (g x + h y + D W H), y' = (d x + e y + f) / (...),
// built from the warped corners of the VOP (i0', j0') .. (i3', j3'). Wide integers: the
// products of four coordinates pass 64 bits.
struct Perspective {
    __int128 a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0, den = 1; // den = D W H
    int s = 2;
    int64_t originX = 0, originY = 0; // the sprite buffer's origin, in 1/s sample
};

Perspective PerspectiveWarp(const Mpeg4DecoderState& st)
{
    Perspective p;
    p.s = 2 << st.sprite_warping_accuracy;
    const int64_t W = st.video_object_layer_width, H = st.video_object_layer_height;
    const int* du = st.spriteTrajectoryX;
    const int* dv = st.spriteTrajectoryY;
    const int64_t half = p.s / 2;
    // Corners (0, 0), (W, 0), (0, H), (W, H) after the warp; the vectors are half samples.
    const int64_t i0 = half * du[0], j0 = half * dv[0];
    const int64_t i1 = half * (2 * W + du[0] + du[1]), j1 = half * (dv[0] + dv[1]);
    const int64_t i2 = half * (du[0] + du[2]), j2 = half * (2 * H + dv[0] + dv[2]);
    const int64_t i3 = half * (2 * W + du[0] + du[1] + du[2] + du[3]);
    const int64_t j3 = half * (2 * H + dv[0] + dv[1] + dv[2] + dv[3]);
    const __int128 g = (__int128(i0 - i1 - i2 + i3) * (j2 - j3) - __int128(i2 - i3) * (j0 - j1 - j2 + j3)) * H;
    const __int128 h = (__int128(i1 - i3) * (j0 - j1 - j2 + j3) - __int128(i0 - i1 - i2 + i3) * (j1 - j3)) * W;
    const __int128 D = __int128(i1 - i3) * (j2 - j3) - __int128(i2 - i3) * (j1 - j3);
    p.g = g, p.h = h, p.den = D * W * H;
    p.a = D * (i1 - i0) * H + g * i1;
    p.b = D * (i2 - i0) * W + h * i2;
    p.c = D * i0 * W * H;
    p.d = D * (j1 - j0) * H + g * j1;
    p.e = D * (j2 - j0) * W + h * j2;
    p.f = D * j0 * W * H;
    p.originX = int64_t(p.s) * st.sprite_left_coordinate;
    p.originY = int64_t(p.s) * st.sprite_top_coordinate;
    return p;
}

// Division rounding to the nearest, halves away from zero; 0 for a zero divisor (a
// degenerate warp maps everything to the sprite's origin rather than dividing by zero).
int64_t RoundDiv128(__int128 a, __int128 b)
{
    if (b == 0)
        return 0;
    if (b < 0)
        a = -a, b = -b;
    const __int128 q = a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
    const __int128 limit = __int128(1) << 40; // far outside any plane: clamped below
    return static_cast<int64_t>(q > limit ? limit : (q < -limit ? -limit : q));
}

// One plane of the VOP from the sprite plane: luma from the map at (x, y), chroma from the
// map at the luma position (2x + 1/2, 2y + 1/2), halved. Positions outside the padded
// sprite are held at its edge; bilinear interpolation at 1/s sample, rounding control 0.
void WarpPerspectivePlane(const Perspective& p, bool chroma, const uint8_t* ref, int pitch, int border, int limitX,
                          int limitY, uint8_t* dst, int dstPitch, int width, int height)
{
    const int s = p.s;
    const int shift = 2 * (__builtin_ctz(static_cast<unsigned>(s)));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int64_t px, py;
            if (!chroma) {
                const __int128 den = p.g * x + p.h * y + p.den;
                px = RoundDiv128(p.a * x + p.b * y + p.c, den);
                py = RoundDiv128(p.d * x + p.e * y + p.f, den);
            } else {
                const int64_t X = 4 * x + 1, Y = 4 * y + 1;
                const __int128 den = p.g * X + p.h * Y + 2 * p.den;
                px = RoundDiv128(2 * (p.a * X + p.b * Y + 2 * p.c) - s * den, 4 * den);
                py = RoundDiv128(2 * (p.d * X + p.e * Y + 2 * p.f) - s * den, 4 * den);
            }
            const int64_t origin = chroma ? 2 : 1;
            px -= p.originX / origin;
            py -= p.originY / origin;
            const int64_t lo = -int64_t(border) * s;
            px = px < lo ? lo : (px > int64_t(limitX) * s ? int64_t(limitX) * s : px);
            py = py < lo ? lo : (py > int64_t(limitY) * s ? int64_t(limitY) * s : py);
            const int64_t ix = FloorDiv(px, s), iy = FloorDiv(py, s);
            const int rx = static_cast<int>(px - ix * s), ry = static_cast<int>(py - iy * s);
            const uint8_t* q = ref + iy * pitch + ix;
            dst[y * dstPitch + x] = static_cast<uint8_t>((Bilinear(q, pitch, rx, ry, s) + (1 << (shift - 1))) >> shift);
        }
}

} // namespace

Mpeg4Vector Mpeg4GmcVector(const Mpeg4DecoderState& s, int row, int column)
{
    // The mean displacement of the macroblock's 256 samples, in the layer's vector units.
    const Warp w = CurrentWarp(s, s.video_object_layer_width, s.video_object_layer_height);
    int64_t sx = 0, sy = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int64_t X = 16 * column + x, Y = 16 * row + y;
            sx += RoundDiv(w.a0 + w.a1 * X + w.a2 * Y, w.den) - 16 * X;
            sy += RoundDiv(w.b0 + w.b1 * X + w.b2 * Y, w.den) - 16 * Y;
        }
    const int unit = s.quarter_sample ? 4 : 2; // 1/16 sample to the vector unit
    const int64_t div = 256 * (16 / unit);
    return {static_cast<int16_t>(RoundDiv(sx, div)), static_cast<int16_t>(RoundDiv(sy, div))};
}

void Mpeg4GmcPredictMb(const Mpeg4DecoderState& s, const Mpeg4MbPlanes& dst, int row, int column)
{
    const int W = s.video_object_layer_width, H = s.video_object_layer_height;
    const Warp w = CurrentWarp(s, W, H);
    const Mpeg4Frame& ref = s.pastFrame;
    WarpBlock(w, false, ref.y, ref.yPitch, dst.y, dst.yPitch, 16, 16, 16 * column, 16 * row, s.vop_rounding_type,
              W + 15, H + 15);
    WarpBlock(w, true, ref.u, ref.uPitch, dst.u, dst.uPitch, 8, 8, 8 * column, 8 * row, s.vop_rounding_type,
              W / 2 + 7, H / 2 + 7);
    WarpBlock(w, true, ref.v, ref.vPitch, dst.v, dst.vPitch, 8, 8, 8 * column, 8 * row, s.vop_rounding_type,
              W / 2 + 7, H / 2 + 7);
}

namespace {

// The brightness change of a static sprite VOP, on its luma.
void ApplyBrightnessChange(Mpeg4DecoderState& s)
{
    if (!s.sprite_brightness_change)
        return;
    Mpeg4Frame& cur = s.currentFrame;
    for (int y = 0; y < s.video_object_layer_height; ++y)
        for (int x = 0; x < s.video_object_layer_width; ++x) {
            uint8_t& v = cur.y[y * cur.yPitch + x];
            const int r = v * (100 + s.brightness_change_factor) / 100;
            v = static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
        }
}

} // namespace

int Mpeg4DecodeSVop(Mpeg4DecoderState& s)
{
    if (s.sprite_enable == 2) {
        return Mpeg4DecodeGmcVop(s);
    }
    // Static sprite: the VOP is the sprite seen through the warp (sprite coordinates).
    const Mpeg4Frame& sp = s.spriteFrame;
    Mpeg4Frame& cur = s.currentFrame;
    if (!sp.y || !cur.y)
        return MPEG4_OK;
    const int W = s.video_object_layer_width, H = s.video_object_layer_height;
    if (s.no_of_sprite_warping_points == 4) {
        const Perspective p = PerspectiveWarp(s);
        WarpPerspectivePlane(p, false, sp.y, sp.yPitch, 16, s.sprite_width + 15, s.sprite_height + 15, cur.y,
                             cur.yPitch, W, H);
        ApplyBrightnessChange(s);
        WarpPerspectivePlane(p, true, sp.u, sp.uPitch, 8, s.sprite_width / 2 + 7, s.sprite_height / 2 + 7, cur.u,
                             cur.uPitch, W / 2, H / 2);
        WarpPerspectivePlane(p, true, sp.v, sp.vPitch, 8, s.sprite_width / 2 + 7, s.sprite_height / 2 + 7, cur.v,
                             cur.vPitch, W / 2, H / 2);
        return MPEG4_OK;
    }
    Warp w = CurrentWarp(s, W, H);
    // Sprite positions relative to the sprite buffer's origin.
    w.a0 -= int64_t(16) * s.sprite_left_coordinate * w.den;
    w.b0 -= int64_t(16) * s.sprite_top_coordinate * w.den;
    WarpBlock(w, false, sp.y, sp.yPitch, cur.y, cur.yPitch, W, H, 0, 0, 0, s.sprite_width + 15, s.sprite_height + 15);
    ApplyBrightnessChange(s);
    WarpBlock(w, true, sp.u, sp.uPitch, cur.u, cur.uPitch, W / 2, H / 2, 0, 0, 0, s.sprite_width / 2 + 7,
              s.sprite_height / 2 + 7);
    WarpBlock(w, true, sp.v, sp.vPitch, cur.v, cur.vPitch, W / 2, H / 2, 0, 0, 0, s.sprite_width / 2 + 7,
              s.sprite_height / 2 + 7);
    return MPEG4_OK;
}

} // namespace UMC

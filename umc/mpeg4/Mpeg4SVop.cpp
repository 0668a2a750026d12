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

// a / 2^shift rounded to the nearest, halves up.
inline int64_t RoundShift(int64_t a, int shift)
{
    return shift ? (a + (int64_t(1) << (shift - 1))) >> shift : a;
}

// The warp of the current S-VOP as the standard's affine map from picture samples to
// reference positions in 1/s sample of the warping accuracy:
// luma F(i, j) = (f0 + fi i + fj j) / 2^shift, G(i, j) = (g0 + gi i + gj j) / 2^shift;
// chroma sample (ic, jc), at luma (2 ic + 1/2, 2 jc + 1/2), takes the same slopes at
// (4 ic + 1, 4 jc + 1) with the constants fc0, gc0 and 2^(shift + 2).
struct Warp {
    int64_t f0 = 0, fi = 2, fj = 0, g0 = 0, gi = 0, gj = 2;
    int64_t fc0 = -2, gc0 = -2;
    int shift = 0;
    int s = 2;
};

int Log2Above(int v)
{
    int n = 0;
    while ((1 << n) < v)
        ++n;
    return n;
}

Warp CurrentWarp(const Mpeg4DecoderState& s, int width, int height)
{
    Warp w;
    const int n = s.no_of_sprite_warping_points;
    const int sAcc = 2 << s.sprite_warping_accuracy; // 1 / sAcc sample
    const int64_t r = 16 / sAcc, rho = __builtin_ctz(static_cast<unsigned>(r));
    const int* du = s.spriteTrajectoryX;
    const int* dv = s.spriteTrajectoryY;
    w.s = sAcc;
    // Warped reference points of the corners (0, 0), (W, 0), (0, H) in 1/s sample.
    const int64_t half = sAcc / 2;
    const int64_t i0p = n > 0 ? half * du[0] : 0, j0p = n > 0 ? half * dv[0] : 0;
    if (n <= 1) {
        w.f0 = i0p, w.g0 = j0p;
        w.fi = w.gj = sAcc;
    } else {
        const int64_t W = width, H = height;
        const int alpha = Log2Above(width), beta = Log2Above(height);
        const int64_t Wv = int64_t(1) << alpha, Hv = int64_t(1) << beta;
        const int64_t i1p = half * (2 * W + du[1] + du[0]), j1p = half * (dv[1] + dv[0]);
        // Virtual points at power-of-two distances, in 1/16 sample.
        const int64_t i1v = 16 * Wv + RoundDiv((W - Wv) * r * i0p + Wv * (r * i1p - 16 * W), W);
        const int64_t j1v = RoundDiv((W - Wv) * r * j0p + Wv * r * j1p, W);
        if (n == 2) {
            // Rotation and zoom: the vertical axis turns and scales with the horizontal one.
            w.shift = alpha + static_cast<int>(rho);
            w.fi = i1v - r * i0p, w.fj = r * j0p - j1v;
            w.gi = j1v - r * j0p, w.gj = i1v - r * i0p;
        } else {
            const int64_t i2p = half * (du[2] + du[0]), j2p = half * (2 * H + dv[2] + dv[0]);
            const int64_t i2v = RoundDiv((H - Hv) * r * i0p + Hv * r * i2p, H);
            const int64_t j2v = 16 * Hv + RoundDiv((H - Hv) * r * j0p + Hv * (r * j2p - 16 * H), H);
            w.shift = alpha + beta + static_cast<int>(rho);
            w.fi = (i1v - r * i0p) * Hv, w.fj = (i2v - r * i0p) * Wv;
            w.gi = (j1v - r * j0p) * Hv, w.gj = (j2v - r * j0p) * Wv;
        }
        w.f0 = i0p << w.shift, w.g0 = j0p << w.shift;
    }
    // Chroma: the luma map at (2 ic + 1/2, 2 jc + 1/2) less half a luma sample, halved.
    w.fc0 = 2 * w.f0 - (int64_t(sAcc) << w.shift);
    w.gc0 = 2 * w.g0 - (int64_t(sAcc) << w.shift);
    return w;
}

// Bilinear fetch at 1/s-sample positions with the VOP's rounding; positions beyond the
// padded plane are held at its edge. (originX, originY): the reference's origin in 1/s
// sample of its plane.
void WarpBlock(const Warp& w, bool chroma, const uint8_t* ref, int pitch, uint8_t* dst, int dstPitch, int bw, int bh,
               int bx, int by, int rounding, int limitX, int limitY, int64_t originX = 0, int64_t originY = 0)
{
    const int s = w.s;
    const int shift = 2 * __builtin_ctz(static_cast<unsigned>(s));
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
            int64_t px, py;
            if (!chroma) {
                const int64_t X = bx + x, Y = by + y;
                px = RoundShift(w.f0 + w.fi * X + w.fj * Y, w.shift);
                py = RoundShift(w.g0 + w.gi * X + w.gj * Y, w.shift);
            } else {
                const int64_t X = 4 * (bx + x) + 1, Y = 4 * (by + y) + 1;
                px = RoundShift(w.fc0 + w.fi * X + w.fj * Y, w.shift + 2);
                py = RoundShift(w.gc0 + w.gi * X + w.gj * Y, w.shift + 2);
            }
            px -= originX, py -= originY;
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
            sx += RoundShift(w.f0 + w.fi * X + w.fj * Y, w.shift) - w.s * X;
            sy += RoundShift(w.g0 + w.gi * X + w.gj * Y, w.shift) - w.s * Y;
        }
    const int64_t div = 256 * w.s / (s.quarter_sample ? 4 : 2); // 1/s sample to the vector unit
    // Held to the range vop_fcode_forward gives coded vectors, which it predicts: a vector
    // beyond it would wrap its neighbours' vectors to the other end.
    const int fcode = s.vop_fcode_forward < 1 ? 1 : (s.vop_fcode_forward > 7 ? 7 : s.vop_fcode_forward);
    const int64_t high = (int64_t(16) << fcode) - 1, low = -(int64_t(16) << fcode);
    auto limit = [&](int64_t v) { return static_cast<int16_t>(v < low ? low : (v > high ? high : v)); };
    return {limit(RoundDiv(sx, div)), limit(RoundDiv(sy, div))};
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
    const Warp w = CurrentWarp(s, W, H);
    // Sprite positions relative to the sprite buffer's origin.
    const int64_t left = int64_t(w.s) * s.sprite_left_coordinate, top = int64_t(w.s) * s.sprite_top_coordinate;
    WarpBlock(w, false, sp.y, sp.yPitch, cur.y, cur.yPitch, W, H, 0, 0, 0, s.sprite_width + 15, s.sprite_height + 15,
              left, top);
    ApplyBrightnessChange(s);
    WarpBlock(w, true, sp.u, sp.uPitch, cur.u, cur.uPitch, W / 2, H / 2, 0, 0, 0, s.sprite_width / 2 + 7,
              s.sprite_height / 2 + 7, left / 2, top / 2);
    WarpBlock(w, true, sp.v, sp.vPitch, cur.v, cur.vPitch, W / 2, H / 2, 0, 0, 0, s.sprite_width / 2 + 7,
              s.sprite_height / 2 + 7, left / 2, top / 2);
    return MPEG4_OK;
}

} // namespace UMC

#pragma once
// Scaling and inverse transforms of H.264 residual blocks, written once over the coefficient
// and sample types: 4x4 and 8x8 blocks, the Intra16x16 luma DC and the chroma DC transforms,
// and the addition of a residual block to its prediction. Internal to the primitives.
#include <algorithm>
#include <cstdint>

#include "platform/ipp/VideoCodingH264Bits.h"
#include "platform/ipp/VideoCodingH264Kernels.h"

namespace UMC::h264 {

// Legal scaled coefficients stay within 2^(7 + bitDepth) <= 2^21; damaged ones are held to
// this bound so the transforms cannot overflow.
constexpr int64_t kScaledLimit = int64_t(1) << 22;

inline int clampScaled(int64_t v) { return static_cast<int>(std::clamp(v, -kScaledLimit, kScaledLimit)); }

// Flat level-scale rows (weightScale 16) by qP mod 6.
struct FlatLevelScale {
    Ipp16s row4[6][16];
    Ipp16s row8[6][64];
};
const FlatLevelScale& flatLevelScale();

// Scales the AC (and, when withDc, the DC) coefficients of a 4x4 block into d.
template <class Coeff>
inline void scale4x4(const Coeff* c, int* d, int qp, const Ipp16s* ls, bool withDc)
{
    const int shift = qp / 6;
    for (int i = withDc ? 0 : 1; i < 16; ++i) {
        const int64_t v = int64_t(c[i]) * ls[i];
        d[i] = clampScaled(shift >= 4 ? v << (shift - 4) : (v + (int64_t(1) << (3 - shift))) >> (4 - shift));
    }
}

template <class Coeff>
inline void scale8x8(const Coeff* c, int* d, int qp, const Ipp16s* ls)
{
    const int shift = qp / 6;
    for (int i = 0; i < 64; ++i) {
        const int64_t v = int64_t(c[i]) * ls[i];
        d[i] = clampScaled(shift >= 6 ? v << (shift - 6) : (v + (int64_t(1) << (5 - shift))) >> (6 - shift));
    }
}

// The Intra16x16 / 4:2:2 chroma DC scaling: (f x scale) << (qP / 6) >> 6, rounded.
inline int scaleDc6(int64_t f, int qp, int scale)
{
    const int shift = qp / 6;
    const int64_t v = f * scale;
    return clampScaled(shift >= 6 ? v << (shift - 6) : (v + (int64_t(1) << (5 - shift))) >> (6 - shift));
}

// Intra16x16 DC: c is the 4x4 matrix of DC levels (raster); dc receives the scaled DC of each
// 4x4 block (raster of the blocks).
template <class Coeff>
inline void lumaDcTransform(const Coeff* c, int* dc, int qp, int scale)
{
    int64_t t[16];
    for (int i = 0; i < 4; ++i) {
        const int64_t a = c[4 * i], b = c[4 * i + 1], e = c[4 * i + 2], f = c[4 * i + 3];
        t[4 * i] = a + b + e + f;
        t[4 * i + 1] = a + b - e - f;
        t[4 * i + 2] = a - b - e + f;
        t[4 * i + 3] = a - b + e - f;
    }
    for (int j = 0; j < 4; ++j) {
        const int64_t a = t[j], b = t[4 + j], e = t[8 + j], f = t[12 + j];
        dc[j] = scaleDc6(a + b + e + f, qp, scale);
        dc[4 + j] = scaleDc6(a + b - e - f, qp, scale);
        dc[8 + j] = scaleDc6(a - b - e + f, qp, scale);
        dc[12 + j] = scaleDc6(a - b + e - f, qp, scale);
    }
}

// 4:2:0 chroma DC (2x2): ((f x scale) << (qP / 6)) >> 5.
template <class Coeff>
inline void chromaDc420Transform(const Coeff* c, int* dc, int qp, int scale)
{
    const int64_t a = c[0], b = c[1], e = c[2], f = c[3];
    const int64_t r[4] = {a + b + e + f, a - b + e - f, a + b - e - f, a - b - e + f};
    for (int i = 0; i < 4; ++i)
        dc[i] = clampScaled(((r[i] * scale) << (qp / 6)) >> 5);
}

// 4:2:2 chroma DC (2 wide, 4 high, raster): scaled at qP = QP'C + 3 with the caller's scale.
template <class Coeff>
inline void chromaDc422Transform(const Coeff* c, int* dc, int qpDc, int scale)
{
    int64_t t[8];
    for (int j = 0; j < 2; ++j) { // 4-point transform down each column
        const int64_t a = c[j], b = c[2 + j], e = c[4 + j], f = c[6 + j];
        t[j] = a + b + e + f;
        t[2 + j] = a + b - e - f;
        t[4 + j] = a - b - e + f;
        t[6 + j] = a - b + e - f;
    }
    for (int i = 0; i < 4; ++i) {
        dc[2 * i] = scaleDc6(t[2 * i] + t[2 * i + 1], qpDc, scale);
        dc[2 * i + 1] = scaleDc6(t[2 * i] - t[2 * i + 1], qpDc, scale);
    }
}

inline void inverse4x4(int* d)
{
    if (H264VectorForm()) {
        Inverse4x4_Sse2(d);
        return;
    }
    for (int i = 0; i < 4; ++i) {
        int* r = d + 4 * i;
        const int e0 = r[0] + r[2], e1 = r[0] - r[2], e2 = (r[1] >> 1) - r[3], e3 = r[1] + (r[3] >> 1);
        r[0] = e0 + e3;
        r[1] = e1 + e2;
        r[2] = e1 - e2;
        r[3] = e0 - e3;
    }
    for (int j = 0; j < 4; ++j) {
        const int f0 = d[j], f1 = d[4 + j], f2 = d[8 + j], f3 = d[12 + j];
        const int g0 = f0 + f2, g1 = f0 - f2, g2 = (f1 >> 1) - f3, g3 = f1 + (f3 >> 1);
        d[j] = (g0 + g3 + 32) >> 6;
        d[4 + j] = (g1 + g2 + 32) >> 6;
        d[8 + j] = (g1 - g2 + 32) >> 6;
        d[12 + j] = (g0 - g3 + 32) >> 6;
    }
}

inline void inverse8Points(int* p, int step)
{
    const int d0 = p[0], d1 = p[step], d2 = p[2 * step], d3 = p[3 * step], d4 = p[4 * step], d5 = p[5 * step],
              d6 = p[6 * step], d7 = p[7 * step];
    const int e0 = d0 + d4, e1 = -d3 + d5 - d7 - (d7 >> 1), e2 = d0 - d4, e3 = d1 + d7 - d3 - (d3 >> 1);
    const int e4 = (d2 >> 1) - d6, e5 = -d1 + d7 + d5 + (d5 >> 1), e6 = d2 + (d6 >> 1), e7 = d3 + d5 + d1 + (d1 >> 1);
    const int f0 = e0 + e6, f1 = e1 + (e7 >> 2), f2 = e2 + e4, f3 = e3 + (e5 >> 2);
    const int f4 = e2 - e4, f5 = (e3 >> 2) - e5, f6 = e0 - e6, f7 = e7 - (e1 >> 2);
    p[0] = f0 + f7;
    p[step] = f2 + f5;
    p[2 * step] = f4 + f3;
    p[3 * step] = f6 + f1;
    p[4 * step] = f6 - f1;
    p[5 * step] = f4 - f3;
    p[6 * step] = f2 - f5;
    p[7 * step] = f0 - f7;
}

inline void inverse8x8(int* d)
{
    if (H264VectorForm()) {
        Inverse8x8_Sse2(d);
        return;
    }
    for (int i = 0; i < 8; ++i)
        inverse8Points(d + 8 * i, 1);
    for (int j = 0; j < 8; ++j)
        inverse8Points(d + j, 8);
    for (int i = 0; i < 64; ++i)
        d[i] = (d[i] + 32) >> 6;
}

template <class T>
inline void addResidual(T* dst, int pitch, const int* r, int size, int bitDepth)
{
    const int maxValue = (1 << bitDepth) - 1;
    for (int y = 0; y < size; ++y, dst += pitch)
        for (int x = 0; x < size; ++x)
            dst[x] = static_cast<T>(std::clamp(dst[x] + r[size * y + x], 0, maxValue));
}

} // namespace UMC::h264

#include "platform/ipp/VideoCodingH263Resample.h"

#include <cstdint>

namespace {

// The old sample nearest to new sample i, and the one on its far side (edges repeat).
inline void Taps(int i, int n, bool doubled, int& near, int& far)
{
    if (!doubled) {
        near = far = i;
        return;
    }
    near = i >> 1;
    far = (i & 1) ? near + 1 : near - 1;
    if (far < 0)
        far = 0;
    if (far >= n)
        far = n - 1;
}

} // namespace

IppStatus ippiSpatialInterpolate_H263_8u_C1R(const Ipp8u* src, int srcStep, IppiSize srcSize, Ipp8u* dst,
                                            int dstStep, int direction)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    if (srcSize.width <= 0 || srcSize.height <= 0 || direction < 1 || direction > 3)
        return ippStsSizeErr;
    const bool h = (direction & 1) != 0, v = (direction & 2) != 0;
    const int width = h ? 2 * srcSize.width : srcSize.width, height = v ? 2 * srcSize.height : srcSize.height;
    for (int y = 0; y < height; ++y) {
        int y0, y1;
        Taps(y, srcSize.height, v, y0, y1);
        const Ipp8u* r0 = src + y0 * srcStep;
        const Ipp8u* r1 = src + y1 * srcStep;
        Ipp8u* out = dst + y * dstStep;
        for (int x = 0; x < width; ++x) {
            int x0, x1;
            Taps(x, srcSize.width, h, x0, x1);
            int value;
            if (h && v)
                value = (9 * r0[x0] + 3 * r0[x1] + 3 * r1[x0] + r1[x1] + 8) >> 4;
            else if (h)
                value = (3 * r0[x0] + r0[x1] + 2) >> 2;
            else if (v)
                value = (3 * r0[x0] + r1[x0] + 2) >> 2;
            else
                value = r0[x0];
            out[x] = static_cast<Ipp8u>(value);
        }
    }
    return ippStsNoErr;
}

IppStatus ippiUpsampleFour_H263_8u_C1R(const Ipp8u* src, int srcStep, IppiSize srcSize, Ipp8u* dst, int dstStep,
                                       int rounding)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    if (srcSize.width <= 0 || srcSize.height <= 0)
        return ippStsSizeErr;
    for (int y = 0; y < 2 * srcSize.height; ++y) {
        int y0, y1;
        Taps(y, srcSize.height, true, y0, y1);
        const Ipp8u* r0 = src + y0 * srcStep;
        const Ipp8u* r1 = src + y1 * srcStep;
        Ipp8u* out = dst + y * dstStep;
        for (int x = 0; x < 2 * srcSize.width; ++x) {
            int x0, x1;
            Taps(x, srcSize.width, true, x0, x1);
            out[x] = static_cast<Ipp8u>((9 * r0[x0] + 3 * r0[x1] + 3 * r1[x0] + r1[x1] + 8 - rounding) >> 4);
        }
    }
    return ippStsNoErr;
}

IppStatus ippiDownsampleFour_H263_8u_C1R(const Ipp8u* src, int srcStep, IppiSize dstSize, Ipp8u* dst, int dstStep,
                                         int rounding)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    if (dstSize.width <= 0 || dstSize.height <= 0)
        return ippStsSizeErr;
    for (int y = 0; y < dstSize.height; ++y) {
        const Ipp8u* r0 = src + 2 * y * srcStep;
        const Ipp8u* r1 = r0 + srcStep;
        Ipp8u* out = dst + y * dstStep;
        for (int x = 0; x < dstSize.width; ++x)
            out[x] = static_cast<Ipp8u>((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1] + 2 - rounding) >> 2);
    }
    return ippStsNoErr;
}

int ippH263FillValue(const IppH263Warp& warp, int plane)
{
    switch (warp.fillMode) {
    case 0:
        return warp.fill[plane];
    case 1:
        return plane == 0 ? 16 : 128;
    case 2:
        return 128;
    default:
        return -1;
    }
}

namespace {

inline int64_t FloorDivide(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// One plane. Corner positions are in 1/16 sample of the luma plane; `half` selects the
// chroma plane, whose positions are those of the luma divided by two.
void WarpPlane(const Ipp8u* src, int srcStep, int srcW, int srcH, Ipp8u* dst, int dstStep, int dstW, int dstH,
               const int64_t cx[4], const int64_t cy[4], bool half, const IppH263Warp& warp, int fill)
{
    // The centre of new sample (i, j) at a = (2i + 1) / (2 dstW), b = (2j + 1) / (2 dstH)
    // of the new picture maps to C00 + (CH0 - C00) a + (C0V - C00) b + (C00 - CH0 - C0V + CHV) a b;
    // all over den = 4 dstW dstH (and twice that for chroma, whose samples are twice as big).
    const int64_t den = 4 * int64_t(dstW) * dstH * (half ? 2 : 1);
    const int64_t step = warp.accuracy ? 1 : 8; // position grid in 1/16 sample
    auto position = [&](const int64_t c[4], int64_t ai, int64_t bj) {
        const int64_t n = c[0] * 4 * dstW * dstH + (c[1] - c[0]) * ai * 2 * dstH + (c[2] - c[0]) * bj * 2 * dstW +
                          (c[0] - c[1] - c[2] + c[3]) * ai * bj;
        // n / den is the centre in 1/16 sample of this plane; less half a sample it addresses
        // the sample grid, rounded to the nearest grid position, halves upwards.
        const int64_t num = n - 8 * den;
        const int64_t grid = step * den;
        return FloorDivide(2 * num + grid, 2 * grid) * step;
    };
    const int64_t maxX = 16 * int64_t(srcW - 1), maxY = 16 * int64_t(srcH - 1);
    for (int j = 0; j < dstH; ++j) {
        Ipp8u* out = dst + j * dstStep;
        for (int i = 0; i < dstW; ++i) {
            int64_t u = position(cx, 2 * i + 1, 2 * j + 1);
            int64_t v = position(cy, 2 * i + 1, 2 * j + 1);
            if (u < 0 || v < 0 || u > maxX || v > maxY) {
                if (fill >= 0) {
                    out[i] = static_cast<Ipp8u>(fill);
                    continue;
                }
                u = u < 0 ? 0 : (u > maxX ? maxX : u);
                v = v < 0 ? 0 : (v > maxY ? maxY : v);
            }
            const int x = static_cast<int>(u >> 4), y = static_cast<int>(v >> 4);
            const int fx = static_cast<int>(u & 15), fy = static_cast<int>(v & 15);
            const Ipp8u* p = src + y * srcStep + x;
            // The far neighbours weigh 0 at the last column or row.
            const int right = x + 1 < srcW ? 1 : 0, down = y + 1 < srcH ? srcStep : 0;
            const int value = (16 - fy) * ((16 - fx) * p[0] + fx * p[right]) +
                              fy * ((16 - fx) * p[down] + fx * p[down + right]);
            out[i] = static_cast<Ipp8u>((value + 128 - warp.rounding) >> 8);
        }
    }
}

} // namespace

IppStatus ippiWarp_H263_8u_P3R(const Ipp8u* const src[3], const int srcStep[3], IppiSize srcSize, Ipp8u* const dst[3],
                               const int dstStep[3], IppiSize dstSize, const IppH263Warp& warp)
{
    for (int p = 0; p < 3; ++p)
        if (!src[p] || !dst[p])
            return ippStsNullPtrErr;
    if (srcSize.width < 2 || srcSize.height < 2 || dstSize.width < 2 || dstSize.height < 2)
        return ippStsSizeErr;
    // The previous picture's corners after the warp, in 1/16 luma sample.
    const int64_t W = srcSize.width, H = srcSize.height;
    const int64_t baseX[4] = {0, 16 * W, 0, 16 * W}, baseY[4] = {0, 0, 16 * H, 16 * H};
    int64_t cx[4], cy[4];
    for (int k = 0; k < 4; ++k) {
        cx[k] = baseX[k] + 8 * int64_t(warp.vector[k].x);
        cy[k] = baseY[k] + 8 * int64_t(warp.vector[k].y);
    }
    WarpPlane(src[0], srcStep[0], srcSize.width, srcSize.height, dst[0], dstStep[0], dstSize.width, dstSize.height, cx,
              cy, false, warp, ippH263FillValue(warp, 0));
    for (int p = 1; p < 3; ++p)
        WarpPlane(src[p], srcStep[p], srcSize.width / 2, srcSize.height / 2, dst[p], dstStep[p], dstSize.width / 2,
                  dstSize.height / 2, cx, cy, true, warp, ippH263FillValue(warp, p));
    return ippStsNoErr;
}

#include "platform/ipp/VideoCodingH263Resample.h"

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

#include "platform/ipp/ImageRotate.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

IppStatus CheckArguments(const Ipp8u* src, int srcStep, IppiSize srcSize, Ipp8u* dst, int dstStep,
                         IppiSize dstSize, int angle)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    if (srcSize.width <= 0 || srcSize.height <= 0)
        return ippStsSizeErr;
    if (angle != 0 && angle != 90 && angle != 180 && angle != 270)
        return ippStsBadArgErr;
    const bool swapped = angle == 90 || angle == 270;
    const IppiSize expected = swapped ? IppiSize {srcSize.height, srcSize.width} : srcSize;
    if (dstSize.width != expected.width || dstSize.height != expected.height)
        return ippStsSizeErr;
    if (srcStep < 3 * srcSize.width || dstStep < 3 * dstSize.width)
        return ippStsStepErr;
    return ippStsNoErr;
}

inline void CopyPixel(const Ipp8u* from, Ipp8u* to)
{
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

}  // namespace

IppStatus ippiRotateQuarter_8u_C3R_Ref(const Ipp8u* src, int srcStep, IppiSize srcSize,
                                       Ipp8u* dst, int dstStep, IppiSize dstSize, int angle)
{
    if (const IppStatus status = CheckArguments(src, srcStep, srcSize, dst, dstStep, dstSize, angle))
        return status;
    const int w = srcSize.width;
    const int h = srcSize.height;
    for (int dy = 0; dy < dstSize.height; ++dy) {
        for (int dx = 0; dx < dstSize.width; ++dx) {
            int sx = dx, sy = dy;
            switch (angle) {
            case 90: sx = w - 1 - dy; sy = dx; break;
            case 180: sx = w - 1 - dx; sy = h - 1 - dy; break;
            case 270: sx = dy; sy = h - 1 - dx; break;
            default: break;
            }
            CopyPixel(src + static_cast<std::ptrdiff_t>(sy) * srcStep + 3 * sx,
                      dst + static_cast<std::ptrdiff_t>(dy) * dstStep + 3 * dx);
        }
    }
    return ippStsNoErr;
}

IppStatus ippiRotateQuarter_8u_C3R(const Ipp8u* src, int srcStep, IppiSize srcSize,
                                   Ipp8u* dst, int dstStep, IppiSize dstSize, int angle)
{
    if (const IppStatus status = CheckArguments(src, srcStep, srcSize, dst, dstStep, dstSize, angle))
        return status;
    const int w = srcSize.width;
    const int h = srcSize.height;
    if (angle == 0) {
        for (int y = 0; y < h; ++y)
            std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * dstStep, src + static_cast<std::ptrdiff_t>(y) * srcStep,
                        static_cast<size_t>(3) * w);
        return ippStsNoErr;
    }
    if (angle == 180) {
        for (int dy = 0; dy < h; ++dy) {
            const Ipp8u* s = src + static_cast<std::ptrdiff_t>(h - 1 - dy) * srcStep + 3 * (w - 1);
            Ipp8u* d = dst + static_cast<std::ptrdiff_t>(dy) * dstStep;
            for (int dx = 0; dx < w; ++dx, s -= 3, d += 3)
                CopyPixel(s, d);
        }
        return ippStsNoErr;
    }
    // 90 and 270 transpose: walk the destination in tiles so that both the rows read and the
    // rows written stay in cache.
    constexpr int tile = 32;
    const int dw = dstSize.width;   // = h
    const int dh = dstSize.height;  // = w
    for (int ty = 0; ty < dh; ty += tile) {
        const int yEnd = std::min(ty + tile, dh);
        for (int tx = 0; tx < dw; tx += tile) {
            const int xEnd = std::min(tx + tile, dw);
            for (int dy = ty; dy < yEnd; ++dy) {
                Ipp8u* d = dst + static_cast<std::ptrdiff_t>(dy) * dstStep + 3 * tx;
                if (angle == 90) {
                    // dst(dx, dy) = src(w - 1 - dy, dx): walk down a source column.
                    const Ipp8u* s = src + static_cast<std::ptrdiff_t>(tx) * srcStep + 3 * (w - 1 - dy);
                    for (int dx = tx; dx < xEnd; ++dx, s += srcStep, d += 3)
                        CopyPixel(s, d);
                } else {
                    // dst(dx, dy) = src(dy, h - 1 - dx): walk up a source column.
                    const Ipp8u* s = src + static_cast<std::ptrdiff_t>(h - 1 - tx) * srcStep + 3 * dy;
                    for (int dx = tx; dx < xEnd; ++dx, s -= srcStep, d += 3)
                        CopyPixel(s, d);
                }
            }
        }
    }
    return ippStsNoErr;
}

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

// Moves a pixel as one 4-byte word; the fourth byte written belongs to the next destination pixel,
// which is written after it, and the fourth byte read must lie inside the source.
inline void CopyPixelWide(const Ipp8u* from, Ipp8u* to)
{
    uint32_t v;
    std::memcpy(&v, from, 4);
    std::memcpy(to, &v, 4);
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
    // rows written stay in cache. Pixels move as 4-byte words except the last of each destination
    // row (its fourth byte is past the row) and those read from the last source column.
    // A destination row reads one source column; 16 neighbouring rows share the source cache lines.
    constexpr int tileRows = 16;
    constexpr int tileColumns = 256;
    const int dw = dstSize.width;   // = h
    const int dh = dstSize.height;  // = w
    for (int ty = 0; ty < dh; ty += tileRows) {
        const int yEnd = std::min(ty + tileRows, dh);
        for (int tx = 0; tx < dw; tx += tileColumns) {
            const int xEnd = std::min(tx + tileColumns, dw);
            const int wideEnd = xEnd == dw ? xEnd - 1 : xEnd;
            for (int dy = ty; dy < yEnd; ++dy) {
                Ipp8u* d = dst + static_cast<std::ptrdiff_t>(dy) * dstStep + 3 * tx;
                // 90: dst(dx, dy) = src(w - 1 - dy, dx), down a source column;
                // 270: dst(dx, dy) = src(dy, h - 1 - dx), up a source column.
                const int column = angle == 90 ? w - 1 - dy : dy;
                const std::ptrdiff_t move = angle == 90 ? srcStep : -static_cast<std::ptrdiff_t>(srcStep);
                const Ipp8u* s = src + (angle == 90 ? static_cast<std::ptrdiff_t>(tx) : static_cast<std::ptrdiff_t>(h - 1 - tx)) * srcStep + 3 * column;
                int dx = tx;
                if (column < w - 1) {
                    for (; dx < wideEnd; ++dx, s += move, d += 3)
                        CopyPixelWide(s, d);
                }
                for (; dx < xEnd; ++dx, s += move, d += 3)
                    CopyPixel(s, d);
            }
        }
    }
    return ippStsNoErr;
}

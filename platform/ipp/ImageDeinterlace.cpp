/*
 * Blends each line with its vertical neighbours in fixed point, the weights adding up to 256. The
 * upper neighbour is read from src after that line's output was written, so dst must not share
 * memory with src.
 */
#include "platform/ipp/ImageDeinterlace.h"

#include <cstddef>

IppStatus ippiDeinterlaceFilterTriangle_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                                               int centerWeight, Ipp32u)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    if (roi.width <= 0 || roi.height <= 0)
        return ippStsSizeErr;
    if (centerWeight < 0 || centerWeight > 256)
        return ippStsBadArgErr;
    const int side = 256 - centerWeight;
    for (int y = 0; y < roi.height; ++y) {
        const Ipp8u* c = src + static_cast<ptrdiff_t>(y) * srcStep;
        // A missing neighbour is replaced by the one that exists; a single-line picture uses
        // itself for both.
        const Ipp8u* u = y > 0 ? c - srcStep : c + (roi.height > 1 ? srcStep : 0);
        const Ipp8u* d = y + 1 < roi.height ? c + srcStep : u;
        Ipp8u* o = dst + static_cast<ptrdiff_t>(y) * dstStep;
        for (int x = 0; x < roi.width; ++x)
            o[x] = static_cast<Ipp8u>((centerWeight * c[x] + (side * (u[x] + d[x]) >> 1) + 128) >> 8);
    }
    return ippStsNoErr;
}

/*
 * Averages a half-sample interpolated reference into the prediction already in dst, and adds one
 * constant to an 8x8 block with clamping. The checked entry point picks the width-16 or width-8
 * instance of one template, and bits 0 and 1 of the mode choose the neighbours that are blended.
 */
#include "platform/ipp/VideoCodingMpeg2.h"

namespace {

inline Ipp8u Sat8(int v) { return static_cast<Ipp8u>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

template <int W>
void Average(const Ipp8u* s, int ss, Ipp8u* d, int ds, int h, int mode)
{
    switch (mode & 3) {
    case 0:
        for (int y = 0; y < h; ++y, s += ss, d += ds)
            for (int x = 0; x < W; ++x)
                d[x] = static_cast<Ipp8u>((d[x] + s[x] + 1) >> 1);
        break;
    case 1:
        for (int y = 0; y < h; ++y, s += ss, d += ds)
            for (int x = 0; x < W; ++x)
                d[x] = static_cast<Ipp8u>((d[x] + ((s[x] + s[x + 1] + 1) >> 1) + 1) >> 1);
        break;
    // Vertical half: the last row also reads the reference row below the block, so height + 1 rows
    // must be readable.
    case 2:
        for (int y = 0; y < h; ++y, s += ss, d += ds)
            for (int x = 0; x < W; ++x)
                d[x] = static_cast<Ipp8u>((d[x] + ((s[x] + s[x + ss] + 1) >> 1) + 1) >> 1);
        break;
    default:
        // Rounding happens twice, not over one combined sum: d = 0 with samples 0, 0, 1, 1 gives
        // (2 + 2) >> 2 = 1, then (0 + 1 + 1) >> 1 = 1.
        for (int y = 0; y < h; ++y, s += ss, d += ds)
            for (int x = 0; x < W; ++x)
                d[x] = static_cast<Ipp8u>(
                    (d[x] + ((s[x] + s[x + 1] + s[x + ss] + s[x + ss + 1] + 2) >> 2) + 1) >> 1);
        break;
    }
}

} // namespace

IppStatus ippiAddC8x8_16s8u_C1IR(int value, Ipp8u* dst, int dstStep)
{
    if (!dst)
        return ippStsNullPtrErr;
    for (int y = 0; y < 8; ++y, dst += dstStep)
        for (int x = 0; x < 8; ++x)
            dst[x] = Sat8(dst[x] + value);
    return ippStsNoErr;
}

IppStatus ippiMCAverage_8u_C1(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, int width, int height,
                              int halfMode)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    if (width == 16)
        Average<16>(src, srcStep, dst, dstStep, height, halfMode);
    else if (width == 8)
        Average<8>(src, srcStep, dst, dstStep, height, halfMode);
    else
        return ippStsSizeErr;
    return ippStsNoErr;
}

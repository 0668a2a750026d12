// H.264 luma and chroma block interpolation with reads clamped to the reference plane, and the
// plain block copy; once over the sample type.
#include "platform/ipp/VideoCodingH264Inter.h"

#include "platform/ipp/VideoCodingH264InterBlock.h"
#include "platform/ipp/VideoCodingH264Kernels.h"

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <cstring>

namespace UMC {
namespace h264inter {
namespace {

// A predicted sample into the destination, or its rounded average with the sample there.
template <class T>
inline void put(bool average, T& out, int v)
{
    out = static_cast<T>(average ? (out + v + 1) >> 1 : v);
}

inline int sixTap(int a, int b, int c, int d, int e, int f) { return a - 5 * b + 20 * c + 20 * d - 5 * e + f; }

// The intermediate planes of one block, each computed once over the window: G integer samples,
// B1 / H1 the unrounded horizontal / vertical six-tap sums, and from them the rounded half
// samples b, h and the centre j.
struct LumaPlanes {
    static constexpr int kRows = kWindow; // window rows: block rows -2 .. +2
    int b1[kRows][kMaxBlock];         // horizontal sums at (x + 1/2, y), x 0..w-1, y -2..h+2
    int h1[kMaxBlock][kMaxBlock + 1]; // vertical sums at (x, y + 1/2), x 0..w, y 0..h-1
};

} // namespace

template <class T>
void lumaPlain(const T* g, ptrdiff_t gs, T* dst, ptrdiff_t dstPitch, int w, int h, int xFrac, int yFrac, int bitDepth,
               bool average)
{
    const int maxValue = (1 << bitDepth) - 1;
    const int kind = yFrac * 4 + xFrac;
    const int top = yFrac ? kMargin : 0, bottom = yFrac ? kMargin + 1 : 0;
    auto G = [g, gs](int x, int y) { return int(g[y * gs + x]); };
    auto clip = [maxValue](int v) { return std::clamp(v, 0, maxValue); };
    auto avg = [](int a, int c) { return (a + c + 1) >> 1; };
    LumaPlanes planes;
    if (xFrac) // horizontal sums of the block rows, and of the rows around them for the centre
        for (int y = -top; y < h + bottom; ++y)
            for (int x = 0; x < w; ++x)
                planes.b1[y + 2][x] = sixTap(G(x - 2, y), G(x - 1, y), G(x, y), G(x + 1, y), G(x + 2, y), G(x + 3, y));
    if (yFrac) // vertical sums of the block columns, and of the one after them for xFrac 3
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w + (xFrac == 3); ++x)
                planes.h1[y][x] = sixTap(G(x, y - 2), G(x, y - 1), G(x, y), G(x, y + 1), G(x, y + 2), G(x, y + 3));
    auto b = [&](int x, int y) { return clip((planes.b1[y + 2][x] + 16) >> 5); };
    auto hh = [&](int x, int y) { return clip((planes.h1[y][x] + 16) >> 5); };
    auto j = [&](int x, int y) {
        const auto& r = planes.b1;
        return clip((sixTap(r[y][x], r[y + 1][x], r[y + 2][x], r[y + 3][x], r[y + 4][x], r[y + 5][x]) + 512) >> 10);
    };

    for (int y = 0; y < h; ++y) {
        T* out = dst + y * dstPitch;
        switch (kind) {
        case 0: for (int x = 0; x < w; ++x) put(average, out[x], G(x, y)); break;
        case 1: for (int x = 0; x < w; ++x) put(average, out[x], avg(G(x, y), b(x, y))); break;
        case 2: for (int x = 0; x < w; ++x) put(average, out[x], b(x, y)); break;
        case 3: for (int x = 0; x < w; ++x) put(average, out[x], avg(G(x + 1, y), b(x, y))); break;
        case 4: for (int x = 0; x < w; ++x) put(average, out[x], avg(G(x, y), hh(x, y))); break;
        case 5: for (int x = 0; x < w; ++x) put(average, out[x], avg(b(x, y), hh(x, y))); break;
        case 6: for (int x = 0; x < w; ++x) put(average, out[x], avg(b(x, y), j(x, y))); break;
        case 7: for (int x = 0; x < w; ++x) put(average, out[x], avg(b(x, y), hh(x + 1, y))); break;
        case 8: for (int x = 0; x < w; ++x) put(average, out[x], hh(x, y)); break;
        case 9: for (int x = 0; x < w; ++x) put(average, out[x], avg(hh(x, y), j(x, y))); break;
        case 10: for (int x = 0; x < w; ++x) put(average, out[x], j(x, y)); break;
        case 11: for (int x = 0; x < w; ++x) put(average, out[x], avg(j(x, y), hh(x + 1, y))); break;
        case 12: for (int x = 0; x < w; ++x) put(average, out[x], avg(G(x, y + 1), hh(x, y))); break;
        case 13: for (int x = 0; x < w; ++x) put(average, out[x], avg(hh(x, y), b(x, y + 1))); break;
        case 14: for (int x = 0; x < w; ++x) put(average, out[x], avg(j(x, y), b(x, y + 1))); break;
        default: for (int x = 0; x < w; ++x) put(average, out[x], avg(hh(x + 1, y), b(x, y + 1))); break;
        }
    }
}

template <class T>
void chromaPlain(const T* const src[2], ptrdiff_t gs, T* const dst[2], ptrdiff_t dstPitch, int w, int h, int xFrac,
                 int yFrac, bool average)
{
    const int wA = (8 - xFrac) * (8 - yFrac), wB = xFrac * (8 - yFrac), wC = (8 - xFrac) * yFrac, wD = xFrac * yFrac;
    for (int plane = 0; plane < 2; ++plane) {
        // The samples right of and below the block are read only where their weights are not 0.
        const ptrdiff_t right = xFrac ? 1 : 0, below = yFrac ? gs : 0;
        for (int y = 0; y < h; ++y) {
            const T* s = src[plane] + y * gs;
            T* out = dst[plane] + static_cast<ptrdiff_t>(y) * dstPitch;
            for (int x = 0; x < w; ++x)
                put(average, out[x], (wA * s[x] + wB * s[x + right] + wC * s[below + x] + wD * s[below + x + right] + 32) >> 6);
        }
    }
}

template void lumaPlain(const Ipp8u*, ptrdiff_t, Ipp8u*, ptrdiff_t, int, int, int, int, int, bool);
template void lumaPlain(const Ipp16u*, ptrdiff_t, Ipp16u*, ptrdiff_t, int, int, int, int, int, bool);
template void chromaPlain(const Ipp8u* const[2], ptrdiff_t, Ipp8u* const[2], ptrdiff_t, int, int, int, int, bool);
template void chromaPlain(const Ipp16u* const[2], ptrdiff_t, Ipp16u* const[2], ptrdiff_t, int, int, int, int, bool);

} // namespace h264inter
namespace {

template <class T>
IppStatus copyBlock(const T* src, int srcPitch, T* dst, int dstPitch, int fracX, int fracY, int width, int height)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    if (width < 0 || height < 0)
        return ippStsSizeErr;
    if (fracX || fracY)
        return ippStsBadArgErr;
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + static_cast<ptrdiff_t>(y) * dstPitch, src + static_cast<ptrdiff_t>(y) * srcPitch,
                    sizeof(T) * width);
    return ippStsNoErr;
}

} // namespace

IppStatus InterpolateLumaBlock_8u(const InterpolationBlockParams_8u* params)
{
    return h264inter::interpolateLuma(params, 8);
}

IppStatus InterpolateLumaBlock_16u(const InterpolationBlockParams_16u* params)
{
    return h264inter::interpolateLuma(params, params ? std::clamp(params->bitDepth, 8, 16) : 8);
}

IppStatus InterpolateChromaBlock_8u(const InterpolationBlockParams_8u* params)
{
    return h264inter::interpolateChroma(params);
}

IppStatus InterpolateChromaBlock_16u(const InterpolationBlockParams_16u* params)
{
    return h264inter::interpolateChroma(params);
}

IppStatus CopyBlock_8u(const Ipp8u* src, Ipp32s srcPitch, Ipp8u* dst, Ipp32s dstPitch, Ipp32s fracX, Ipp32s fracY,
                       Ipp32s width, Ipp32s height)
{
    return copyBlock(src, srcPitch, dst, dstPitch, fracX, fracY, width, height);
}

IppStatus CopyBlock_16u(const Ipp16u* src, Ipp32s srcPitch, Ipp16u* dst, Ipp32s dstPitch, Ipp32s fracX,
                        Ipp32s fracY, Ipp32s width, Ipp32s height)
{
    return copyBlock(src, srcPitch, dst, dstPitch, fracX, fracY, width, height);
}

IppStatus CopyBlock_16u(const CopyBlockParams_16u* params)
{
    if (!params)
        return ippStsNullPtrErr;
    return copyBlock(params->src, params->srcPitch, params->dst, params->dstPitch, params->fracX, params->fracY,
                     params->width, params->height);
}

} // namespace UMC

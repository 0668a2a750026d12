// H.264 luma and chroma block interpolation with reads clamped to the reference plane, and the
// plain block copy; once over the sample type.
#include "platform/ipp/VideoCodingH264Inter.h"

#include "platform/ipp/VideoCodingH264Kernels.h"

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <cstring>

namespace UMC {
namespace {

constexpr int kMaxBlock = 16;
constexpr int kMargin = 2;                              // six-tap reach before the sample
constexpr int kWindow = kMaxBlock + 5;                  // samples read around a block

template <class T>
bool validParams(const InterpolationBlockParams<T>* p, int planes)
{
    if (!p)
        return false;
    for (int i = 0; i < planes; ++i)
        if (!p->srcPlane[i] || !p->dstPlane[i])
            return false;
    return true;
}

int clampCoordinate(int64_t v, int size) { return static_cast<int>(std::clamp<int64_t>(v, 0, size - 1)); }

// The reference samples a block reads: the w x h block at (x, y) and the samples its filters
// reach around it (left, top, right, bottom: those of its fractions only). Straight from the
// plane when they all lie inside it, otherwise a copy with every position clamped into the plane.
struct Reach {
    int left, top, right, bottom;
};

template <class T>
struct Window {
    T copy[kWindow * kWindow];
    const T* block; // sample (x, y)
    ptrdiff_t stride;

    Window(const T* plane, int pitch, int width, int height, int64_t x, int64_t y, int w, int h, Reach r)
    {
        if (x - r.left >= 0 && y - r.top >= 0 && x + w + r.right <= width && y + h + r.bottom <= height) {
            block = plane + y * pitch + x;
            stride = pitch;
            return;
        }
        copyClamped(plane, pitch, width, height, x - r.left, y - r.top, w + r.left + r.right, h + r.top + r.bottom);
        block = copy + r.top * kWindow + r.left;
        stride = kWindow;
    }

private:
    // Kept out of line: the usual block lies inside the plane and takes the lines above.
    [[gnu::noinline]] void copyClamped(const T* plane, int pitch, int width, int height, int64_t x0, int64_t y0, int w,
                                       int h)
    {
        // Columns [0, lo) take the first sample of the row, [lo, hi) lie inside, [hi, w) take the last.
        const int lo = static_cast<int>(std::clamp<int64_t>(-x0, 0, w));
        const int hi = std::max(lo, static_cast<int>(std::clamp<int64_t>(width - x0, 0, w)));
        for (int y = 0; y < h; ++y) {
            const T* row = plane + static_cast<ptrdiff_t>(clampCoordinate(y0 + y, height)) * pitch;
            T* out = copy + y * kWindow;
            std::fill(out, out + lo, row[0]);
            if (hi > lo)
                std::memcpy(out + lo, row + x0 + lo, sizeof(T) * (hi - lo));
            std::fill(out + hi, out + w, row[width - 1]);
        }
    }
};

// A predicted sample into the destination, or its rounded average with the sample there.
template <class T>
inline void put(const InterpolationBlockParams<T>* p, T& out, int v)
{
    out = static_cast<T>(p->average ? (out + v + 1) >> 1 : v);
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

template <class T>
IppStatus interpolateLuma(const InterpolationBlockParams<T>* p, int bitDepth)
{
    if (!validParams(p, 1))
        return ippStsNullPtrErr;
    const int w = p->blockWidth, h = p->blockHeight;
    if (w < 1 || h < 1 || w > kMaxBlock || h > kMaxBlock)
        return ippStsSizeErr;
    if (p->frameWidth < 1 || p->frameHeight < 1)
        return ippStsSizeErr;
    const int maxValue = (1 << bitDepth) - 1;
    const int xFrac = p->vectorX & 3, yFrac = p->vectorY & 3;
    const int64_t x0 = int64_t(p->blockX) + (p->vectorX >> 2);
    const int64_t y0 = int64_t(p->blockY) + (p->vectorY >> 2);
    // A fraction reaches two samples before and three after in its direction.
    const Reach reach{xFrac ? kMargin : 0, yFrac ? kMargin : 0, xFrac ? kMargin + 1 : 0, yFrac ? kMargin + 1 : 0};
    const Window<T> win(p->srcPlane[0], p->srcPitch, p->frameWidth, p->frameHeight, x0, y0, w, h, reach);
    // G(x, y) for x, y from -2 to size + 2 in the directions with a fraction
    const T* const g = win.block;
    const ptrdiff_t gs = win.stride;
    auto G = [g, gs](int x, int y) { return int(g[y * gs + x]); };
    auto clip = [maxValue](int v) { return std::clamp(v, 0, maxValue); };
    auto avg = [](int a, int c) { return (a + c + 1) >> 1; };
    T* dst = p->dstPlane[0];
    const ptrdiff_t dstPitch = p->dstPitch;
    const int kind = yFrac * 4 + xFrac;
    if ((w == 4 || w == 8 || w == 16) && H264VectorForm()) {
        if constexpr (sizeof(T) == 1) {
            InterpolateLuma8u_Sse2(g, gs, dst, dstPitch, w, h, kind, p->average != 0);
            return ippStsNoErr;
        } else if (bitDepth <= 14) {
            InterpolateLuma16u_Sse2(g, gs, dst, dstPitch, w, h, kind, bitDepth, p->average != 0);
            return ippStsNoErr;
        }
    }

    LumaPlanes planes;
    if (xFrac) // horizontal sums of the block rows, and of the rows around them for the centre
        for (int y = -reach.top; y < h + reach.bottom; ++y)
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
        case 0: for (int x = 0; x < w; ++x) put(p, out[x], G(x, y)); break;
        case 1: for (int x = 0; x < w; ++x) put(p, out[x], avg(G(x, y), b(x, y))); break;
        case 2: for (int x = 0; x < w; ++x) put(p, out[x], b(x, y)); break;
        case 3: for (int x = 0; x < w; ++x) put(p, out[x], avg(G(x + 1, y), b(x, y))); break;
        case 4: for (int x = 0; x < w; ++x) put(p, out[x], avg(G(x, y), hh(x, y))); break;
        case 5: for (int x = 0; x < w; ++x) put(p, out[x], avg(b(x, y), hh(x, y))); break;
        case 6: for (int x = 0; x < w; ++x) put(p, out[x], avg(b(x, y), j(x, y))); break;
        case 7: for (int x = 0; x < w; ++x) put(p, out[x], avg(b(x, y), hh(x + 1, y))); break;
        case 8: for (int x = 0; x < w; ++x) put(p, out[x], hh(x, y)); break;
        case 9: for (int x = 0; x < w; ++x) put(p, out[x], avg(hh(x, y), j(x, y))); break;
        case 10: for (int x = 0; x < w; ++x) put(p, out[x], j(x, y)); break;
        case 11: for (int x = 0; x < w; ++x) put(p, out[x], avg(j(x, y), hh(x + 1, y))); break;
        case 12: for (int x = 0; x < w; ++x) put(p, out[x], avg(G(x, y + 1), hh(x, y))); break;
        case 13: for (int x = 0; x < w; ++x) put(p, out[x], avg(hh(x, y), b(x, y + 1))); break;
        case 14: for (int x = 0; x < w; ++x) put(p, out[x], avg(j(x, y), b(x, y + 1))); break;
        default: for (int x = 0; x < w; ++x) put(p, out[x], avg(hh(x + 1, y), b(x, y + 1))); break;
        }
    }
    return ippStsNoErr;
}

template <class T>
IppStatus interpolateChroma(const InterpolationBlockParams<T>* p)
{
    if (!validParams(p, 2))
        return ippStsNullPtrErr;
    const int w = p->blockWidth, h = p->blockHeight;
    if (w < 1 || h < 1 || w > kMaxBlock || h > kMaxBlock)
        return ippStsSizeErr;
    if (p->frameWidth < 1 || p->frameHeight < 1)
        return ippStsSizeErr;
    const int xFrac = p->vectorX & 7, yFrac = p->vectorY & 7;
    const int64_t x0 = int64_t(p->blockX) + (p->vectorX >> 3);
    const int64_t y0 = int64_t(p->blockY) + (p->vectorY >> 3);
    const Reach reach{0, 0, xFrac ? 1 : 0, yFrac ? 1 : 0};
    // Both planes lie alike: both windows are in the planes or both are copies.
    const Window<T> cb(p->srcPlane[0], p->srcPitch, p->frameWidth, p->frameHeight, x0, y0, w, h, reach);
    const Window<T> cr(p->srcPlane[1], p->srcPitch, p->frameWidth, p->frameHeight, x0, y0, w, h, reach);
    const Window<T>* windows[2] = {&cb, &cr};
    if (w % 2 == 0 && H264VectorForm()) {
        const T* const src[2] = {cb.block, cr.block};
        T* const dst[2] = {p->dstPlane[0], p->dstPlane[1]};
        if constexpr (sizeof(T) == 1) {
            InterpolateChroma8u_Sse2(src, cb.stride, dst, p->dstPitch, w, h, xFrac, yFrac, p->average != 0);
            return ippStsNoErr;
        } else if (p->bitDepth >= 8 && p->bitDepth <= 10) {
            InterpolateChroma16u_Sse2(src, cb.stride, dst, p->dstPitch, w, h, xFrac, yFrac, p->average != 0);
            return ippStsNoErr;
        }
    }
    const int wA = (8 - xFrac) * (8 - yFrac), wB = xFrac * (8 - yFrac), wC = (8 - xFrac) * yFrac, wD = xFrac * yFrac;
    for (int plane = 0; plane < 2; ++plane) {
        const ptrdiff_t gs = windows[plane]->stride;
        T* dst = p->dstPlane[plane];
        // The samples right of and below the block are read only where their weights are not 0.
        const ptrdiff_t right = xFrac ? 1 : 0, below = yFrac ? gs : 0;
        for (int y = 0; y < h; ++y) {
            const T* s = windows[plane]->block + y * gs;
            T* out = dst + static_cast<ptrdiff_t>(y) * p->dstPitch;
            for (int x = 0; x < w; ++x)
                put(p, out[x], (wA * s[x] + wB * s[x + right] + wC * s[below + x] + wD * s[below + x + right] + 32) >> 6);
        }
    }
    return ippStsNoErr;
}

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

IppStatus InterpolateLumaBlock_8u(const InterpolationBlockParams_8u* params) { return interpolateLuma(params, 8); }

IppStatus InterpolateLumaBlock_16u(const InterpolationBlockParams_16u* params)
{
    return interpolateLuma(params, params ? std::clamp(params->bitDepth, 8, 16) : 8);
}

IppStatus InterpolateChromaBlock_8u(const InterpolationBlockParams_8u* params) { return interpolateChroma(params); }

IppStatus InterpolateChromaBlock_16u(const InterpolationBlockParams_16u* params)
{
    return interpolateChroma(params);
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

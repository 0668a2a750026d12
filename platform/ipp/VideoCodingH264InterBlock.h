#pragma once
// The block interpolation entries as their callers inline them: argument checks, the reference
// window (a clamped copy only for blocks whose filter taps cross the plane's edge) and the choice
// of the vector form; the plain forms stay out of line in VideoCodingH264Inter.cpp.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/ipp/VideoCodingH264Inter.h"
#include "platform/ipp/VideoCodingH264Kernels.h"

namespace UMC {
namespace h264inter {

constexpr int kMaxBlock = 16;
constexpr int kMargin = 2;                              // six-tap reach before the sample
constexpr int kWindow = kMaxBlock + 5;                  // samples read around a block

template <class T>
inline bool validParams(const InterpolationBlockParams<T>* p, int planes)
{
    if (!p)
        return false;
    for (int i = 0; i < planes; ++i)
        if (!p->srcPlane[i] || !p->dstPlane[i])
            return false;
    return true;
}

// The record's planes are given, its block and plane sizes usable.
template <class T>
inline IppStatus checkBlock(const InterpolationBlockParams<T>* p, int planes)
{
    if (!validParams(p, planes))
        return ippStsNullPtrErr;
    if (p->blockWidth < 1 || p->blockHeight < 1 || p->blockWidth > kMaxBlock || p->blockHeight > kMaxBlock)
        return ippStsSizeErr;
    if (p->frameWidth < 1 || p->frameHeight < 1)
        return ippStsSizeErr;
    return ippStsNoErr;
}

inline int clampCoordinate(int64_t v, int size) { return static_cast<int>(std::clamp<int64_t>(v, 0, size - 1)); }

// The reference samples a block reads: the w x h block at (x, y) and the samples its filters
// reach around it (left, top, right, bottom: those of its fractions only). Straight from the
// plane when they all lie inside it, otherwise a copy with every position clamped into the plane.
struct Reach {
    int left, top, right, bottom;
};

// The rows of the blocks to the right lie one cache line further on; fetching them now hides
// most of the reads (and, Write, the write misses) of the next macroblocks: rows a frame apart
// defeat the hardware's own prefetch. Blocks sweep rightwards a block width at a time, so the
// one starting within its width (w samples) of a line's start fetches the next line for all of
// them. Prefetches never fault, so the plane's end needs no check.
template <bool Write = false, class T>
inline void prefetchAhead(const T* block, int w, const T* first, ptrdiff_t stride, int rows)
{
    constexpr uintptr_t kLine = 64;
    if ((reinterpret_cast<uintptr_t>(block) & (kLine - 1)) >= sizeof(T) * w)
        return;
    uintptr_t at = reinterpret_cast<uintptr_t>(first) + kLine;
    const uintptr_t step = static_cast<uintptr_t>(stride) * sizeof(T);
    for (int i = 0; i < rows; ++i, at += step)
        __builtin_prefetch(reinterpret_cast<const void*>(at), Write ? 1 : 0);
}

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
            prefetchAhead(block, w, block - r.top * stride - r.left, stride, h + r.top + r.bottom);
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

// The plain forms over the block's window g (rows gs apart; both chroma planes alike).
template <class T>
IppStatus lumaPlain(const InterpolationBlockParams<T>* p, const T* g, ptrdiff_t gs, int bitDepth);
template <class T>
IppStatus chromaPlain(const InterpolationBlockParams<T>* p, const T* const src[2], ptrdiff_t gs);

template <class T>
inline IppStatus interpolateLuma(const InterpolationBlockParams<T>* p, int bitDepth)
{
    if (const IppStatus st = checkBlock(p, 1); st != ippStsNoErr)
        return st;
    const int w = p->blockWidth, h = p->blockHeight;
    const int xFrac = p->vectorX & 3, yFrac = p->vectorY & 3;
    const int64_t x0 = int64_t(p->blockX) + (p->vectorX >> 2);
    const int64_t y0 = int64_t(p->blockY) + (p->vectorY >> 2);
    // A fraction reaches two samples before and three after in its direction.
    const Reach reach{xFrac ? kMargin : 0, yFrac ? kMargin : 0, xFrac ? kMargin + 1 : 0, yFrac ? kMargin + 1 : 0};
    const Window<T> win(p->srcPlane[0], p->srcPitch, p->frameWidth, p->frameHeight, x0, y0, w, h, reach);
    // G(x, y) for x, y from -2 to size + 2 in the directions with a fraction
    const T* const g = win.block;
    const ptrdiff_t gs = win.stride;
    T* dst = p->dstPlane[0];
    const ptrdiff_t dstPitch = p->dstPitch;
    prefetchAhead<true>(dst, w, dst, dstPitch, h);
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
    return lumaPlain(p, g, gs, bitDepth);
}

template <class T>
inline IppStatus interpolateChroma(const InterpolationBlockParams<T>* p)
{
    if (const IppStatus st = checkBlock(p, 2); st != ippStsNoErr)
        return st;
    const int w = p->blockWidth, h = p->blockHeight;
    const int xFrac = p->vectorX & 7, yFrac = p->vectorY & 7;
    const int64_t x0 = int64_t(p->blockX) + (p->vectorX >> 3);
    const int64_t y0 = int64_t(p->blockY) + (p->vectorY >> 3);
    const Reach reach{0, 0, xFrac ? 1 : 0, yFrac ? 1 : 0};
    // Both planes lie alike: both windows are in the planes or both are copies.
    const Window<T> cb(p->srcPlane[0], p->srcPitch, p->frameWidth, p->frameHeight, x0, y0, w, h, reach);
    const Window<T> cr(p->srcPlane[1], p->srcPitch, p->frameWidth, p->frameHeight, x0, y0, w, h, reach);
    const T* const src[2] = {cb.block, cr.block};
    prefetchAhead<true>(p->dstPlane[0], w, p->dstPlane[0], p->dstPitch, h);
    prefetchAhead<true>(p->dstPlane[1], w, p->dstPlane[1], p->dstPitch, h);
    if (w % 2 == 0 && H264VectorForm()) {
        T* const dst[2] = {p->dstPlane[0], p->dstPlane[1]};
        if constexpr (sizeof(T) == 1) {
            InterpolateChroma8u_Sse2(src, cb.stride, dst, p->dstPitch, w, h, xFrac, yFrac, p->average != 0);
            return ippStsNoErr;
        } else if (p->bitDepth >= 8 && p->bitDepth <= 10) {
            InterpolateChroma16u_Sse2(src, cb.stride, dst, p->dstPitch, w, h, xFrac, yFrac, p->average != 0);
            return ippStsNoErr;
        }
    }
    return chromaPlain(p, src, cb.stride);
}

} // namespace h264inter

inline IppStatus InterpolateLumaBlockInline_8u(const InterpolationBlockParams_8u* params)
{
    return h264inter::interpolateLuma(params, 8);
}
inline IppStatus InterpolateLumaBlockInline_16u(const InterpolationBlockParams_16u* params)
{
    return h264inter::interpolateLuma(params, params ? std::clamp(params->bitDepth, 8, 16) : 8);
}
inline IppStatus InterpolateChromaBlockInline_8u(const InterpolationBlockParams_8u* params)
{
    return h264inter::interpolateChroma(params);
}
inline IppStatus InterpolateChromaBlockInline_16u(const InterpolationBlockParams_16u* params)
{
    return h264inter::interpolateChroma(params);
}

} // namespace UMC

#pragma once
// The block interpolation as its callers inline it: the reference window (a clamped copy only for
// blocks whose filter taps cross the plane's edge) and the choice of the vector form; the record
// entries add the argument checks; the plain forms stay out of line in VideoCodingH264Inter.cpp.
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

// The destination rows of the blocks to the right lie one cache line further on; fetching them
// for writing now hides most of the write misses of the next macroblocks (rows a frame apart
// defeat the hardware's own prefetch). Blocks sweep rightwards a block width at a time, so the
// one starting within its width (w samples) of a line's start fetches the next line for all of
// them. Prefetches never fault, so the plane's end needs no check. The reference reads are left
// to the hardware: fetching them too measured slower.
template <class T>
inline void prefetchForWrite(T* block, int w, ptrdiff_t stride, int rows)
{
    constexpr uintptr_t kLine = 64;
    if ((reinterpret_cast<uintptr_t>(block) & (kLine - 1)) >= sizeof(T) * w)
        return;
    uintptr_t at = reinterpret_cast<uintptr_t>(block) + kLine;
    const uintptr_t step = static_cast<uintptr_t>(stride) * sizeof(T);
    for (int i = 0; i < rows; ++i, at += step)
        __builtin_prefetch(reinterpret_cast<const void*>(at), 1);
}

template <class T>
struct Window {
    T copy[kWindow * kWindow];
    const T* block; // sample (x, y)
    ptrdiff_t stride;

    [[gnu::always_inline]] Window(const T* plane, int pitch, int width, int height, int64_t x, int64_t y, int w, int h,
                                  Reach r)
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

// The plain forms over the block's window g (rows gs apart; both chroma planes alike).
template <class T>
void lumaPlain(const T* g, ptrdiff_t gs, T* dst, ptrdiff_t dstPitch, int w, int h, int xFrac, int yFrac, int bitDepth,
               bool average);
template <class T>
void chromaPlain(const T* const src[2], ptrdiff_t gs, T* const dst[2], ptrdiff_t dstPitch, int w, int h, int xFrac,
                 int yFrac, bool average);

// The w x h (1..16) luma block at (x, y) moved by the vector (vx, vy) in quarter samples, from a
// plane of width x height samples with rows pitch apart, into dst (averaged into what is there
// with average). Inlined into the reconstruction: no record, no checks its caller has made.
template <class T>
[[gnu::always_inline]] inline void predictLuma(const T* plane, ptrdiff_t pitch, int width, int height, int64_t x,
                                               int64_t y, int vx, int vy, int w, int h, T* dst, ptrdiff_t dstPitch,
                                               int bitDepth, bool average)
{
    const int xFrac = vx & 3, yFrac = vy & 3;
    // A fraction reaches two samples before and three after in its direction.
    const Reach reach{xFrac ? kMargin : 0, yFrac ? kMargin : 0, xFrac ? kMargin + 1 : 0, yFrac ? kMargin + 1 : 0};
    const Window<T> win(plane, static_cast<int>(pitch), width, height, x + (vx >> 2), y + (vy >> 2), w, h, reach);
    prefetchForWrite(dst, w, dstPitch, h);
    const int kind = yFrac * 4 + xFrac;
    if ((w == 4 || w == 8 || w == 16) && H264VectorForm()) {
        if constexpr (sizeof(T) == 1) {
            InterpolateLuma8u_Sse2(win.block, win.stride, dst, dstPitch, w, h, kind, average);
            return;
        } else if (bitDepth <= 14) {
            InterpolateLuma16u_Sse2(win.block, win.stride, dst, dstPitch, w, h, kind, bitDepth, average);
            return;
        }
    }
    lumaPlain(win.block, win.stride, dst, dstPitch, w, h, xFrac, yFrac, bitDepth, average);
}

// The w x h (1..16) block of both chroma planes at (x, y) moved by the vector (vx, vy) in eighth
// samples; otherwise as predictLuma. Both planes share pitch and size.
template <class T>
[[gnu::always_inline]] inline void predictChroma(const T* cb, const T* cr, ptrdiff_t pitch, int width, int height,
                                                 int64_t x, int64_t y, int vx, int vy, int w, int h, T* dstCb,
                                                 T* dstCr, ptrdiff_t dstPitch, int bitDepth, bool average)
{
    const int xFrac = vx & 7, yFrac = vy & 7;
    const int64_t x0 = x + (vx >> 3), y0 = y + (vy >> 3);
    const Reach reach{0, 0, xFrac ? 1 : 0, yFrac ? 1 : 0};
    // Both planes lie alike: both windows are in the planes or both are copies.
    const Window<T> wcb(cb, static_cast<int>(pitch), width, height, x0, y0, w, h, reach);
    const Window<T> wcr(cr, static_cast<int>(pitch), width, height, x0, y0, w, h, reach);
    const T* const src[2] = {wcb.block, wcr.block};
    T* const dst[2] = {dstCb, dstCr};
    prefetchForWrite(dstCb, w, dstPitch, h);
    prefetchForWrite(dstCr, w, dstPitch, h);
    if (w % 2 == 0 && H264VectorForm()) {
        if constexpr (sizeof(T) == 1) {
            InterpolateChroma8u_Sse2(src, wcb.stride, dst, dstPitch, w, h, xFrac, yFrac, average);
            return;
        } else if (bitDepth >= 8 && bitDepth <= 10) {
            InterpolateChroma16u_Sse2(src, wcb.stride, dst, dstPitch, w, h, xFrac, yFrac, average);
            return;
        }
    }
    chromaPlain(src, wcb.stride, dst, dstPitch, w, h, xFrac, yFrac, average);
}

// The record forms: the record checked, then as above.
template <class T>
inline IppStatus interpolateLuma(const InterpolationBlockParams<T>* p, int bitDepth)
{
    if (const IppStatus st = checkBlock(p, 1); st != ippStsNoErr)
        return st;
    predictLuma(p->srcPlane[0], p->srcPitch, p->frameWidth, p->frameHeight, p->blockX, p->blockY, p->vectorX,
                p->vectorY, p->blockWidth, p->blockHeight, p->dstPlane[0], p->dstPitch, bitDepth, p->average != 0);
    return ippStsNoErr;
}

template <class T>
inline IppStatus interpolateChroma(const InterpolationBlockParams<T>* p)
{
    if (const IppStatus st = checkBlock(p, 2); st != ippStsNoErr)
        return st;
    predictChroma(p->srcPlane[0], p->srcPlane[1], p->srcPitch, p->frameWidth, p->frameHeight, p->blockX, p->blockY,
                  p->vectorX, p->vectorY, p->blockWidth, p->blockHeight, p->dstPlane[0], p->dstPlane[1], p->dstPitch,
                  p->bitDepth, p->average != 0);
    return ippStsNoErr;
}

} // namespace h264inter

} // namespace UMC

#pragma once
// H.264 intra sample prediction, written once over the sample type: the directional 4x4 and
// 8x8 luma modes (one body for both sizes), 16x16 luma and chroma prediction. Neighbours that
// are not available are never read; a mode that needs them predicts from mid-grey and reports
// false. Internal to the primitives.
#include <algorithm>
#include <cstring>

#include "platform/ipp/Core.h"

namespace UMC::h264 {

// Availability flags of the edge byte (set = not available).
constexpr int kNoLeft = 0x01;
constexpr int kNoTop = 0x04;
constexpr int kNoTopLeft = 0x10;
constexpr int kNoTopRight = 0x20;
// With kNoLeft: the corner samples of the blocks below the first of the left column (rows 3, 7,
// 11 of the macroblock) are available all the same. A frame macroblock of an MBAFF frame beside a
// field pair sees its even rows in the pair's top macroblock and its odd rows, those corners
// among them, in the bottom one; under constrained intra prediction only one may be intra.
constexpr int kInnerLeftCorners = 0x02;

// Neighbours of an N x N block: top[0] = p[-1,-1], top[1 + x] = p[x,-1] for x < 2N;
// left[0] = p[-1,-1], left[1 + y] = p[-1,y] for y < N.
template <int N>
struct Neighbours {
    int top[2 * N + 1];
    int left[N + 1];
    bool hasTop, hasLeft, hasTopLeft;
};

// Gathers the neighbours of the block at dst; above-right samples missing take p[N-1,-1].
template <int N, class T>
inline void gather(Neighbours<N>& nb, const T* dst, int pitch, int edge, int bitDepth)
{
    const int grey = 1 << (bitDepth - 1);
    nb.hasTop = !(edge & kNoTop);
    nb.hasLeft = !(edge & kNoLeft);
    nb.hasTopLeft = !(edge & kNoTopLeft);
    std::fill(nb.top, nb.top + 2 * N + 1, grey);
    std::fill(nb.left, nb.left + N + 1, grey);
    if (nb.hasTopLeft)
        nb.top[0] = nb.left[0] = dst[-pitch - 1];
    if (nb.hasTop) {
        const T* row = dst - pitch;
        for (int x = 0; x < N; ++x)
            nb.top[1 + x] = row[x];
        const bool hasTopRight = !(edge & kNoTopRight);
        for (int x = N; x < 2 * N; ++x)
            nb.top[1 + x] = hasTopRight ? row[x] : row[N - 1];
    }
    if (nb.hasLeft)
        for (int y = 0; y < N; ++y)
            nb.left[1 + y] = dst[y * pitch - 1];
}

// The reference sample filter of 8x8 intra prediction.
inline void filterNeighbours8x8(Neighbours<8>& nb)
{
    Neighbours<8> f = nb;
    if (nb.hasTop) {
        const int* p = nb.top + 1; // p[-1] is the corner
        f.top[1] = nb.hasTopLeft ? (p[-1] + 2 * p[0] + p[1] + 2) >> 2 : (3 * p[0] + p[1] + 2) >> 2;
        for (int x = 1; x < 15; ++x)
            f.top[1 + x] = (p[x - 1] + 2 * p[x] + p[x + 1] + 2) >> 2;
        f.top[16] = (p[14] + 3 * p[15] + 2) >> 2;
    }
    if (nb.hasTopLeft) {
        int corner;
        if (nb.hasTop && nb.hasLeft)
            corner = (nb.top[1] + 2 * nb.top[0] + nb.left[1] + 2) >> 2;
        else if (nb.hasTop)
            corner = (3 * nb.top[0] + nb.top[1] + 2) >> 2;
        else if (nb.hasLeft)
            corner = (3 * nb.top[0] + nb.left[1] + 2) >> 2;
        else
            corner = nb.top[0];
        f.top[0] = f.left[0] = corner;
    }
    if (nb.hasLeft) {
        const int* p = nb.left + 1;
        f.left[1] = nb.hasTopLeft ? (p[-1] + 2 * p[0] + p[1] + 2) >> 2 : (3 * p[0] + p[1] + 2) >> 2;
        for (int y = 1; y < 7; ++y)
            f.left[1 + y] = (p[y - 1] + 2 * p[y] + p[y + 1] + 2) >> 2;
        f.left[8] = (p[6] + 3 * p[7] + 2) >> 2;
    }
    nb = f;
}

// Predicts an N x N block (N 4 or 8) with Intra_NxN mode 0..8 into pred (raster).
// Returns false when the mode needs a neighbour that is not available (or is out of range,
// which predicts DC).
template <int N>
inline bool predictNxN(const Neighbours<N>& nb, int mode, int bitDepth, int* pred)
{
    const int* T = nb.top + 1;  // T[x] = p[x,-1], T[-1] the corner
    const int* L = nb.left + 1; // L[y] = p[-1,y], L[-1] the corner
    const bool needsAll = mode == 4 || mode == 5 || mode == 6;
    bool ok = true;
    if (((mode == 0 || mode == 3 || mode == 7) && !nb.hasTop) || ((mode == 1 || mode == 8) && !nb.hasLeft) ||
        (needsAll && !(nb.hasTop && nb.hasLeft && nb.hasTopLeft)))
        ok = false;
    if (mode < 0 || mode > 8) {
        ok = false;
        mode = 2;
    }
    constexpr int log2N = N == 4 ? 2 : 3;
    // One loop per mode, so that each is a plain loop nest over the block.
    auto fill = [pred](auto&& sample) {
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
                pred[N * y + x] = sample(x, y);
    };
    switch (mode) {
    case 0: fill([T](int x, int) { return T[x]; }); break;
    case 1: fill([L](int, int y) { return L[y]; }); break;
    case 2: {
        int sum = 0, v = 1 << (bitDepth - 1);
        if (nb.hasTop && nb.hasLeft) {
            for (int k = 0; k < N; ++k)
                sum += T[k] + L[k];
            v = (sum + N) >> (log2N + 1);
        } else if (nb.hasLeft || nb.hasTop) {
            const int* s = nb.hasLeft ? L : T;
            for (int k = 0; k < N; ++k)
                sum += s[k];
            v = (sum + N / 2) >> log2N;
        }
        fill([v](int, int) { return v; });
        break;
    }
    case 3:
        fill([T](int x, int y) {
            return (x == N - 1 && y == N - 1) ? (T[2 * N - 2] + 3 * T[2 * N - 1] + 2) >> 2
                                              : (T[x + y] + 2 * T[x + y + 1] + T[x + y + 2] + 2) >> 2;
        });
        break;
    case 4:
        fill([T, L](int x, int y) {
            if (x > y)
                return (T[x - y - 2] + 2 * T[x - y - 1] + T[x - y] + 2) >> 2;
            if (x < y)
                return (L[y - x - 2] + 2 * L[y - x - 1] + L[y - x] + 2) >> 2;
            return (T[0] + 2 * T[-1] + L[0] + 2) >> 2;
        });
        break;
    case 5:
        fill([T, L](int x, int y) {
            const int z = 2 * x - y;
            if (z >= 0 && !(z & 1))
                return (T[x - (y >> 1) - 1] + T[x - (y >> 1)] + 1) >> 1;
            if (z >= 0)
                return (T[x - (y >> 1) - 2] + 2 * T[x - (y >> 1) - 1] + T[x - (y >> 1)] + 2) >> 2;
            if (z == -1)
                return (L[0] + 2 * L[-1] + T[0] + 2) >> 2;
            return (L[y - 2 * x - 1] + 2 * L[y - 2 * x - 2] + L[y - 2 * x - 3] + 2) >> 2;
        });
        break;
    case 6:
        fill([T, L](int x, int y) {
            const int z = 2 * y - x;
            if (z >= 0 && !(z & 1))
                return (L[y - (x >> 1) - 1] + L[y - (x >> 1)] + 1) >> 1;
            if (z >= 0)
                return (L[y - (x >> 1) - 2] + 2 * L[y - (x >> 1) - 1] + L[y - (x >> 1)] + 2) >> 2;
            if (z == -1)
                return (L[0] + 2 * L[-1] + T[0] + 2) >> 2;
            return (T[x - 2 * y - 1] + 2 * T[x - 2 * y - 2] + T[x - 2 * y - 3] + 2) >> 2;
        });
        break;
    case 7:
        fill([T](int x, int y) {
            return (y & 1) ? (T[x + (y >> 1)] + 2 * T[x + (y >> 1) + 1] + T[x + (y >> 1) + 2] + 2) >> 2
                           : (T[x + (y >> 1)] + T[x + (y >> 1) + 1] + 1) >> 1;
        });
        break;
    default: // 8, horizontal-up
        fill([L](int x, int y) {
            const int z = x + 2 * y;
            const int k = y + (x >> 1);
            if (z > 2 * N - 3)
                return L[N - 1];
            if (z == 2 * N - 3)
                return (L[N - 2] + 3 * L[N - 1] + 2) >> 2;
            if (z & 1)
                return (L[k] + 2 * L[k + 1] + L[k + 2] + 2) >> 2;
            return (L[k] + L[k + 1] + 1) >> 1;
        });
        break;
    }
    return ok;
}

// Whole-block prediction of a W x H block (luma 16x16: W = H = 16; chroma: 8x8 or 8x16) for
// the modes DC-per-4x4 (chroma) or DC (16x16), horizontal, vertical and plane. The mode
// numbering is the caller's; kind selects the rule. Writes the prediction into dst.
enum class WholeMode { Vertical, Horizontal, Dc16x16, DcChroma, Plane };

template <class T>
inline bool predictWhole(T* dst, int pitch, int width, int height, WholeMode mode, int edgeUpper, int edgeLower,
                         int bitDepth)
{
    const int grey = 1 << (bitDepth - 1);
    const int maxValue = (1 << bitDepth) - 1;
    const bool hasTop = !(edgeUpper & kNoTop);
    const bool hasTopLeft = !(edgeUpper & kNoTopLeft);
    // Left availability per 8-row half of the macroblock (chroma halves follow the block height).
    const bool hasLeftUpper = !(edgeUpper & kNoLeft);
    const bool hasLeftLower = !(edgeLower & kNoLeft);
    const bool hasLeft = hasLeftUpper && hasLeftLower;
    // Filled up to the block's size; the rest is zero so that no path reads an unset sample.
    int top[16] = {}, left[16] = {};
    for (int x = 0; x < width; ++x)
        top[x] = hasTop ? dst[x - pitch] : grey;
    for (int y = 0; y < height; ++y) {
        const bool avail = y < height / 2 ? hasLeftUpper : hasLeftLower;
        left[y] = avail ? dst[y * pitch - 1] : grey;
    }
    bool ok = true;
    switch (mode) {
    case WholeMode::Vertical: {
        ok = hasTop;
        T row[16];
        for (int x = 0; x < width; ++x)
            row[x] = static_cast<T>(top[x]);
        for (int y = 0; y < height; ++y)
            std::memcpy(dst + y * pitch, row, width * sizeof(T));
        break;
    }
    case WholeMode::Horizontal:
        ok = hasLeft;
        for (int y = 0; y < height; ++y)
            std::fill_n(dst + y * pitch, width, static_cast<T>(left[y]));
        break;
    case WholeMode::Dc16x16: {
        int sum = 0, v = grey;
        if (hasTop && hasLeft) {
            for (int k = 0; k < 16; ++k)
                sum += top[k] + left[k];
            v = (sum + 16) >> 5;
        } else if (hasTop || hasLeft) {
            const int* s = hasLeft ? left : top;
            for (int k = 0; k < 16; ++k)
                sum += s[k];
            v = (sum + 8) >> 4;
        }
        for (int y = 0; y < height; ++y)
            std::fill_n(dst + y * pitch, width, static_cast<T>(v));
        break;
    }
    case WholeMode::DcChroma:
        for (int by = 0; by < height; by += 4)
            for (int bx = 0; bx < width; bx += 4) {
                const bool leftHere = by < height / 2 ? hasLeftUpper : hasLeftLower;
                int sumTop = 0, sumLeft = 0;
                for (int k = 0; k < 4; ++k) {
                    sumTop += top[bx + k];
                    sumLeft += left[by + k];
                }
                int v = grey;
                const bool corner = (bx == 0 && by == 0) || (bx > 0 && by > 0);
                if (corner) {
                    if (hasTop && leftHere)
                        v = (sumTop + sumLeft + 4) >> 3;
                    else if (leftHere)
                        v = (sumLeft + 2) >> 2;
                    else if (hasTop)
                        v = (sumTop + 2) >> 2;
                } else if (bx > 0) { // top row, right block: top first
                    if (hasTop)
                        v = (sumTop + 2) >> 2;
                    else if (leftHere)
                        v = (sumLeft + 2) >> 2;
                } else { // left column: left first
                    if (leftHere)
                        v = (sumLeft + 2) >> 2;
                    else if (hasTop)
                        v = (sumTop + 2) >> 2;
                }
                for (int y = 0; y < 4; ++y)
                    std::fill_n(dst + (by + y) * pitch + bx, 4, static_cast<T>(v));
            }
        break;
    case WholeMode::Plane: {
        ok = hasTop && hasLeft && hasTopLeft;
        const int corner = hasTopLeft ? dst[-pitch - 1] : grey;
        auto P = [&](int x, int y) { return y < 0 ? (x < 0 ? corner : top[x]) : left[y]; };
        const int xCF = width == 16 ? 4 : 0;  // 16-wide: luma (or 4:4:4 chroma)
        const int yCF = height == 16 ? 4 : 0;
        int H = 0, V = 0;
        for (int k = 0; k <= 3 + xCF; ++k)
            H += (k + 1) * (P(4 + xCF + k, -1) - P(2 + xCF - k, -1));
        for (int k = 0; k <= 3 + yCF; ++k)
            V += (k + 1) * (P(-1, 4 + yCF + k) - P(-1, 2 + yCF - k));
        const int a = 16 * (P(-1, height - 1) + P(width - 1, -1));
        const int b = width == 16 ? (5 * H + 32) >> 6 : (34 * H + 32) >> 6;
        const int c = height == 16 ? (5 * V + 32) >> 6 : (34 * V + 32) >> 6;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                dst[y * pitch + x] = static_cast<T>(
                    std::clamp((a + b * (x - 3 - xCF) + c * (y - 3 - yCF) + 16) >> 5, 0, maxValue));
        break;
    }
    }
    return ok;
}

} // namespace UMC::h264

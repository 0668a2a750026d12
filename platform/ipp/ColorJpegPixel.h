#pragma once
// The per-pixel JPEG YCbCr arithmetic, shared by the plain and the vectorised conversions.
#include "platform/ipp/Core.h"

namespace color_jpeg {

constexpr int kCrToR = 91881;  // 1.40200 in 16-bit fixed point
constexpr int kCbToB = 116130; // 1.77200
constexpr int kCbToG = 22554;  // 0.34414
constexpr int kCrToG = 46802;  // 0.71414
constexpr int kHalf = 1 << 15;

inline Ipp8u Clamp(int v) { return static_cast<Ipp8u>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

inline void ToRgb(int y, int cb, int cr, Ipp8u& r, Ipp8u& g, Ipp8u& b)
{
    cb -= 128;
    cr -= 128;
    r = Clamp(y + ((kCrToR * cr + kHalf) >> 16));
    g = Clamp(y + ((-kCbToG * cb - kCrToG * cr + kHalf) >> 16));
    b = Clamp(y + ((kCbToB * cb + kHalf) >> 16));
}

} // namespace color_jpeg

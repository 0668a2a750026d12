#pragma once
// The class library's rectangle: four edges in pixels, right and bottom exclusive by convention.
#include <cstdint>

struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;

    TRect() = default;
    TRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
        : Left(left), Top(top), Right(right), Bottom(bottom) {}
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
};

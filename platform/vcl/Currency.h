#pragma once
// The class library's fixed-point money type: a 64-bit count of ten-thousandths.
#include <cstdint>

struct Currency {
    constexpr Currency() = default;
    static constexpr Currency FromRaw(int64_t raw)
    {
        Currency c;
        c.Val = raw;
        return c;
    }
    constexpr double ToDouble() const { return static_cast<double>(Val) / 10000.0; }
    friend constexpr bool operator==(Currency a, Currency b) { return a.Val == b.Val; }

    int64_t Val = 0;   // amount x 10000
};

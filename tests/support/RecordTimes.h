#pragma once
// Record times for the time-rule tests, in milliseconds.
#include <vector>

namespace test_times {

// count times stepMs apart, the first at fromMs: a camera's clock at a steady rate.
inline std::vector<double> Spaced(int count, double stepMs, double fromMs = 0)
{
    std::vector<double> times;
    times.reserve(count > 0 ? count : 0);
    for (int k = 0; k < count; ++k)
        times.push_back(fromMs + k * stepMs);
    return times;
}

} // namespace test_times

#pragma once
// Record times for the time-rule tests, in milliseconds.
#include <vector>

namespace test_times {

// count times stepMs apart, the first at fromMs: a camera's clock at a steady rate.
template <class Ms>
std::vector<Ms> Evenly(int count, Ms stepMs, Ms fromMs)
{
    std::vector<Ms> times;
    times.reserve(count > 0 ? count : 0);
    for (int k = 0; k < count; ++k)
        times.push_back(fromMs + k * stepMs);
    return times;
}

// ... in fractions of a millisecond, as the time rule takes them.
inline std::vector<double> Spaced(int count, double stepMs, double fromMs = 0)
{
    return Evenly(count, stepMs, fromMs);
}

// ... in whole milliseconds, as the packer takes them.
inline std::vector<int> Steps(int count, int stepMs, int fromMs = 0) { return Evenly(count, stepMs, fromMs); }

} // namespace test_times

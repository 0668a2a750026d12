#include "platform/ipp/ImageResize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Weights are fixed point with this many fraction bits. The weights of one position always sum
// to exactly one, so a flat area comes out unchanged whatever the method.
constexpr int kWeightBits = 14;
constexpr int kOne = 1 << kWeightBits;

// Along one axis: for each destination position, `taps` source indices (already clamped to the
// plane) and their weights. Built once a call, so the sample loop has no division at all.
struct AxisTaps {
    int count = 0;
    int taps = 1;
    std::vector<int> index;
    std::vector<int> weight;
};

// Cubic convolution kernel with a = -0.5: passes through the samples and reproduces a linear
// ramp exactly; its overshoot at sharp edges is clamped away later.
double Cubic(double t)
{
    constexpr double a = -0.5;
    t = std::fabs(t);
    if (t <= 1.0)
        return ((a + 2.0) * t - (a + 3.0)) * t * t + 1.0;
    if (t < 2.0)
        return ((a * t - 5.0 * a) * t + 8.0 * a) * t - 4.0 * a;
    return 0.0;
}

int64_t FloorDiv(int64_t num, int64_t den)
{
    return num >= 0 ? num / den : -((-num + den - 1) / den);
}

AxisTaps BuildTaps(int srcCount, int dstCount, int interpolation)
{
    AxisTaps axis;
    axis.count = dstCount;
    axis.taps = interpolation == 1 ? 2 : interpolation == 2 ? 4 : 1;
    axis.index.resize(static_cast<size_t>(dstCount) * axis.taps);
    axis.weight.resize(axis.index.size());
    // Destination d sits at source position (2d + 1) * srcCount / (2 * dstCount) - 0.5, kept as
    // the exact fraction num / den.
    const int64_t den = 2 * static_cast<int64_t>(dstCount);
    for (int d = 0; d < dstCount; ++d) {
        const int64_t num = (2 * static_cast<int64_t>(d) + 1) * srcCount - dstCount;
        int* index = &axis.index[static_cast<size_t>(d) * axis.taps];
        int* weight = &axis.weight[static_cast<size_t>(d) * axis.taps];
        if (axis.taps == 1) {
            // The source pixel whose area holds the centre, i.e. the position rounded half up.
            index[0] = std::min(static_cast<int>((num + dstCount) / den), srcCount - 1);
            weight[0] = kOne;
            continue;
        }
        int64_t whole = FloorDiv(num, den);
        int frac = static_cast<int>(((num - whole * den) * 2 * kOne + den) / (2 * den));
        if (frac == kOne) {
            ++whole;
            frac = 0;
        }
        // Two taps start at the sample left of the position, four one sample further left.
        const int64_t first = whole - (axis.taps / 2 - 1);
        if (axis.taps == 2) {
            weight[0] = kOne - frac;
            weight[1] = frac;
        } else {
            constexpr double kStep = 1.0 / kOne;
            int sum = 0;
            for (int k = 0; k < 4; ++k) {
                weight[k] = static_cast<int>(std::lround(Cubic(frac * kStep - (k - 1)) * kOne));
                sum += weight[k];
            }
            // The rounding residue goes to the nearer of the two middle taps.
            weight[frac < kOne / 2 ? 1 : 2] += kOne - sum;
        }
        for (int k = 0; k < axis.taps; ++k)
            index[k] = static_cast<int>(std::clamp<int64_t>(first + k, 0, srcCount - 1));
    }
    return axis;
}

// One sample of every pixel of a row: `offset` bytes into the pixel, `stride` bytes apart.
struct Lane {
    int offset;
    int stride;
};

template <typename Sample>
Sample Load(const Ipp8u* p)
{
    Sample v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename Sample>
void Store(Ipp8u* p, Sample v)
{
    std::memcpy(p, &v, sizeof v);
}

// The sample loops hold no decisions worth a fuzzer's coverage, and instrumenting their
// comparisons made one large picture's resize take seconds in the fuzzing build.
#if defined(__clang__)
#define LUMO_RESIZE_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define LUMO_RESIZE_NO_COVERAGE
#endif

// One source row resampled across: per destination column the weighted sum over its taps.
template <typename Sample>
LUMO_RESIZE_NO_COVERAGE void ResampleAcross(const Ipp8u* row, Lane lane, const AxisTaps& xs, int64_t* out)
{
    for (int dx = 0; dx < xs.count; ++dx) {
        const int* colIndex = &xs.index[static_cast<size_t>(dx) * xs.taps];
        const int* colWeight = &xs.weight[static_cast<size_t>(dx) * xs.taps];
        int64_t sum = 0;
        for (int i = 0; i < xs.taps; ++i)
            sum += int64_t {colWeight[i]} * Load<Sample>(row + static_cast<std::ptrdiff_t>(colIndex[i]) * lane.stride);
        out[dx] = sum;
    }
}

// Each destination sample is the weighted sum over the row taps of the weighted sums over the
// column taps; the two weight products carry 2 * kWeightBits fraction bits. The sums across are
// made once per source row: destination rows in order need source rows in order, so a slot per
// row tap holds every row the next destination rows may still need.
template <typename Sample>
LUMO_RESIZE_NO_COVERAGE void ResampleLane(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, Lane lane, const AxisTaps& xs,
                  const AxisTaps& ys)
{
    constexpr int shift = 2 * kWeightBits;
    constexpr int64_t half = int64_t {1} << (shift - 1);
    constexpr int64_t maxValue = std::numeric_limits<Sample>::max();
    const size_t width = static_cast<size_t>(xs.count);
    std::vector<int64_t> across(static_cast<size_t>(ys.taps) * width);
    std::vector<int> rowOf(static_cast<size_t>(ys.taps), -1);
    const auto acrossRow = [&](int r) -> const int64_t* {
        size_t slot = 0;
        for (size_t k = 0; k < rowOf.size(); ++k) {
            if (rowOf[k] == r)
                return &across[k * width];
            if (rowOf[k] < rowOf[slot])
                slot = k;
        }
        // The lowest row goes: no later destination row needs it, nor a later tap of this one.
        rowOf[slot] = r;
        int64_t* out = &across[slot * width];
        ResampleAcross<Sample>(src + static_cast<std::ptrdiff_t>(r) * srcStep + lane.offset, lane, xs, out);
        return out;
    };
    std::vector<int64_t> sum(width);
    for (int dy = 0; dy < ys.count; ++dy) {
        const int* rowIndex = &ys.index[static_cast<size_t>(dy) * ys.taps];
        const int* rowWeight = &ys.weight[static_cast<size_t>(dy) * ys.taps];
        std::fill(sum.begin(), sum.end(), 0);
        for (int j = 0; j < ys.taps; ++j) {
            const int64_t* a = acrossRow(rowIndex[j]);
            const int64_t w = rowWeight[j];
            for (size_t dx = 0; dx < width; ++dx)
                sum[dx] += a[dx] * w;
        }
        Ipp8u* out = dst + static_cast<std::ptrdiff_t>(dy) * dstStep + lane.offset;
        for (size_t dx = 0; dx < width; ++dx) {
            const int64_t value = std::clamp<int64_t>((sum[dx] + half) >> shift, 0, maxValue);
            Store(out + static_cast<std::ptrdiff_t>(dx) * lane.stride, static_cast<Sample>(value));
        }
    }
}

IppStatus ResizeYuy2(const Ipp8u* src, IppiSize srcSize, int srcStep, Ipp8u* dst, int dstStep, IppiSize dstSize,
                     const AxisTaps& ys, int interpolation)
{
    const AxisTaps luma = BuildTaps(srcSize.width, dstSize.width, interpolation);
    const AxisTaps pairs = BuildTaps((srcSize.width + 1) / 2, (dstSize.width + 1) / 2, interpolation);
    ResampleLane<Ipp8u>(src, srcStep, dst, dstStep, Lane {0, 2}, luma, ys);
    ResampleLane<Ipp8u>(src, srcStep, dst, dstStep, Lane {1, 4}, pairs, ys);
    ResampleLane<Ipp8u>(src, srcStep, dst, dstStep, Lane {3, 4}, pairs, ys);
    if (dstSize.width % 2) {
        // An odd width leaves the last pair's second luma without a pixel; repeating the first
        // keeps the pair whole.
        const std::ptrdiff_t last = 2 * static_cast<std::ptrdiff_t>(dstSize.width - 1);
        for (int y = 0; y < dstSize.height; ++y) {
            Ipp8u* row = dst + static_cast<std::ptrdiff_t>(y) * dstStep;
            row[last + 2] = row[last];
        }
    }
    return ippStsNoErr;
}

}  // namespace

IppStatus ippiResizePlane(IppResizeLayout layout, const Ipp8u* src, IppiSize srcSize, int srcStep, Ipp8u* dst,
                          int dstStep, IppiSize dstSize, int interpolation)
{
    if (!src || !dst)
        return ippStsNullPtrErr;
    if (srcSize.width <= 0 || srcSize.height <= 0 || dstSize.width <= 0 || dstSize.height <= 0)
        return ippStsSizeErr;
    int sampleBytes = 1;
    int samples = 1;
    switch (layout) {
    case IppResizeLayout::U8C1: break;
    case IppResizeLayout::U8C3: samples = 3; break;
    case IppResizeLayout::U8C4: samples = 4; break;
    case IppResizeLayout::U16C1: sampleBytes = 2; break;
    case IppResizeLayout::U16C3: sampleBytes = 2; samples = 3; break;
    case IppResizeLayout::U16C4: sampleBytes = 2; samples = 4; break;
    case IppResizeLayout::YUY2: break;
    default: return ippStsBadArgErr;
    }
    const AxisTaps ys = BuildTaps(srcSize.height, dstSize.height, interpolation);
    if (layout == IppResizeLayout::YUY2)
        return ResizeYuy2(src, srcSize, srcStep, dst, dstStep, dstSize, ys, interpolation);
    const AxisTaps xs = BuildTaps(srcSize.width, dstSize.width, interpolation);
    for (int c = 0; c < samples; ++c) {
        const Lane lane {c * sampleBytes, samples * sampleBytes};
        if (sampleBytes == 1)
            ResampleLane<Ipp8u>(src, srcStep, dst, dstStep, lane, xs, ys);
        else
            ResampleLane<Ipp16u>(src, srcStep, dst, dstStep, lane, xs, ys);
    }
    return ippStsNoErr;
}

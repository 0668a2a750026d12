// 4:2:0 to BGR by the matrix a stream declares, beside the conversion it replaced (BT.601 with
// its coefficients as constants): the same pictures at 1280x720 and 1920x1080, the widest vector
// form and the reference form of each. new/old is Table*/Baseline* of the same size and form.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/video/Yuv420Bt601Baseline.h"
#include "platform/ipp/ColorYuv420.h"

namespace {

struct Frame420 {
    int w, h;
    std::vector<uint8_t> y, u, v, out;
    const uint8_t* planes[3];
    int steps[3];
    Frame420(int width, int height)
        : w(width), h(height), y(static_cast<size_t>(w) * h), u(y.size() / 4), v(y.size() / 4), out(y.size() * 3),
          planes {y.data(), u.data(), v.data()}, steps {w, w / 2, w / 2}
    {
        std::mt19937 rng(1);
        for (auto* p : {&y, &u, &v})
            for (auto& b : *p)
                b = static_cast<uint8_t>(16 + rng() % 220);
    }
};

enum class Form { Vector, Reference };

void Baseline(benchmark::State& state, Form form)
{
    Frame420 f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        if (form == Form::Vector)
            BaselineYuv420ToBgr(f.planes, f.steps, f.out.data(), 3 * f.w, {f.w, f.h});
        else
            BaselineYuv420ToBgrRef(f.planes, f.steps, f.out.data(), 3 * f.w, {f.w, f.h});
        benchmark::DoNotOptimize(f.out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void Table(benchmark::State& state, Form form, IppYCbCrSignal signal)
{
    Frame420 f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        // Chosen once per picture, as the wrappers choose it.
        const IppYCbCrToBgrTable& table = ippYCbCrToBgrTable(signal);
        if (form == Form::Vector)
            ippiYCbCr420ToBGR_8u_P3C3R(f.planes, f.steps, f.out.data(), 3 * f.w, {f.w, f.h}, table);
        else
            ippiYCbCr420ToBGR_8u_P3C3R_Ref(f.planes, f.steps, f.out.data(), 3 * f.w, {f.w, f.h}, table);
        benchmark::DoNotOptimize(f.out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK_CAPTURE(Baseline, Bt601Vector, Form::Vector)->Apply(Sizes);
BENCHMARK_CAPTURE(Table, Bt601Vector, Form::Vector, IppYCbCrSignal {ippMatrixBt470bg, false})->Apply(Sizes);
BENCHMARK_CAPTURE(Table, Bt709Vector, Form::Vector, IppYCbCrSignal {ippMatrixBt709, false})->Apply(Sizes);
BENCHMARK_CAPTURE(Table, Bt709FullVector, Form::Vector, IppYCbCrSignal {ippMatrixBt709, true})->Apply(Sizes);
BENCHMARK_CAPTURE(Baseline, Bt601Reference, Form::Reference)->Apply(Sizes);
BENCHMARK_CAPTURE(Table, Bt601Reference, Form::Reference, IppYCbCrSignal {ippMatrixBt470bg, false})->Apply(Sizes);
BENCHMARK_CAPTURE(Table, Bt709Reference, Form::Reference, IppYCbCrSignal {ippMatrixBt709, false})->Apply(Sizes);
BENCHMARK_MAIN();

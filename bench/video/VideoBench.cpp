// 1080p picture work: 4:2:0 -> BGR against libswscale, and the quarter turn against the
// plain reference and a straight copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "platform/ipp/ColorYuv420.h"
#include "platform/ipp/ImageRotate.h"

namespace {

// Both dimensions are even, so the quarter-size chroma planes divide exactly: each is 960x540, or
// 518,400 bytes. A packed BGR picture takes 1920 * 1080 * 3 = 6,220,800 bytes.
constexpr int W = 1920;
constexpr int H = 1080;

// A tightly packed 4:2:0 picture that owns its samples. The plane pointers refer to the object's
// own vectors, so a copied object would still point into the one it was copied from; the
// benchmarks keep it as a local and pass only the pointers and steps.
struct Frame420 {
    std::vector<uint8_t> y = std::vector<uint8_t>(W * H), u = std::vector<uint8_t>(W * H / 4),
                         v = std::vector<uint8_t>(W * H / 4);
    const uint8_t* planes[3];
    int steps[3] = {W, W / 2, W / 2};
    Frame420()
    {
        // The fixed seed gives every benchmark the same noise, so their times compare on equal
        // input. Samples fall in 16..235, because rng() % 220 yields 0..219.
        std::mt19937 rng(1);
        for (auto* p : {&y, &u, &v})
            for (auto& b : *p)
                b = static_cast<uint8_t>(16 + rng() % 220);
        planes[0] = y.data();
        planes[1] = u.data();
        planes[2] = v.data();
    }
};

void BM_Yuv420ToBgr_Ours(benchmark::State& state)
{
    Frame420 f;
    std::vector<uint8_t> out(W * H * 3);
    for (auto _ : state) {
        ippiYCbCr420ToBGR_8u_P3C3R(f.planes, f.steps, out.data(), W * 3, {W, H});
        benchmark::DoNotOptimize(out.data());
    }
    // One item is one picture, so the reported item rate reads as pictures per second.
    state.SetItemsProcessed(state.iterations());
}

void BM_Yuv420ToBgr_OursReference(benchmark::State& state)
{
    Frame420 f;
    std::vector<uint8_t> out(W * H * 3);
    for (auto _ : state) {
        ippiYCbCr420ToBGR_8u_P3C3R_Ref(f.planes, f.steps, out.data(), W * 3, {W, H});
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Yuv420ToBgr_Swscale(benchmark::State& state)
{
    Frame420 f;
    std::vector<uint8_t> out(W * H * 3);
    // Created once ahead of the timed loop, so only sws_scale is measured. Source and destination
    // have the same size, which leaves a format change and no resizing.
    SwsContext* sws = sws_getContext(W, H, AV_PIX_FMT_YUV420P, W, H, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr,
                                     nullptr, nullptr);
    // Packed BGR has a single plane, so only the first pointer and step are filled in; the rest
    // stay null and zero.
    uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    int dstSteps[4] = {W * 3, 0, 0, 0};
    for (auto _ : state) {
        sws_scale(sws, f.planes, f.steps, 0, H, dst, dstSteps);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(sws);
    state.SetItemsProcessed(state.iterations());
}

// Times a 90 degree turn. The target is H pixels wide and W high, so its rows are 1080 * 3 = 3240
// bytes against 5760 in the source, while the total byte count stays the same.
void Rotate(benchmark::State& state, bool reference)
{
    const int step = W * 3;
    std::vector<uint8_t> src(static_cast<size_t>(step) * H, 7), dst(static_cast<size_t>(H) * 3 * W);
    for (auto _ : state) {
        if (reference)
            ippiRotateQuarter_8u_C3R_Ref(src.data(), step, {W, H}, dst.data(), H * 3, {H, W}, 90);
        else
            ippiRotateQuarter_8u_C3R(src.data(), step, {W, H}, dst.data(), H * 3, {H, W}, 90);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_Rotate90_Ours(benchmark::State& state) { Rotate(state, false); }
void BM_Rotate90_OursReference(benchmark::State& state) { Rotate(state, true); }

// Moves the same 6,220,800 bytes as a turn but in plain memory order, which shows how much of the
// rotation time is bare copying.
void BM_Rotate90_MemcpyBound(benchmark::State& state)
{
    std::vector<uint8_t> src(static_cast<size_t>(W) * H * 3, 7), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_Yuv420ToBgr_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Yuv420ToBgr_OursReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Yuv420ToBgr_Swscale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate90_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate90_OursReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate90_MemcpyBound)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

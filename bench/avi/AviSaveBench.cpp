// The AVI writer storing uncompressed pictures, each new picture held for two more frames as
// the 25 frames-per-second grid holds an 8 frames-per-second recording, beside plain memcpy of
// the same bytes. The file goes to the local disk under the build folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/AviSave.h"
#include "platform/avifile/CompressorDialog.h"

namespace {

constexpr int HeldFrames = 3;   // frames per new picture
constexpr int PictureCount = 4;

struct Pictures {
    Pictures(int32_t width, int32_t height) : width(width), height(height), stride((3 * width + 3) / 4 * 4)
    {
        for (int i = 0; i < PictureCount; ++i) {
            std::vector<uint8_t> pixels(static_cast<size_t>(stride) * height);
            for (size_t j = 0; j < pixels.size(); ++j)
                pixels[j] = static_cast<uint8_t>(j * 131 + i * 17 + (j >> 12));
            list.push_back(std::move(pixels));
        }
    }
    int64_t FrameBytes() const { return static_cast<int64_t>(stride) * height; }
    int32_t width, height, stride;
    std::vector<std::vector<uint8_t>> list;
};

// LUMO_BENCH_DIR moves the output elsewhere (say, to a RAM disk to see the writer's own cost).
std::string OutputName(const char* file)
{
    const char* chosen = std::getenv("LUMO_BENCH_DIR");
    std::filesystem::path folder =
        chosen && *chosen ? std::filesystem::path(chosen) : std::filesystem::path(LUMO_BINARY_DIR) / "bench-avi";
    std::filesystem::create_directories(folder);
    return (folder / file).string();
}

void BM_AviSave(benchmark::State& state)
{
    const Pictures pictures(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    SetCompressorDialog({});
    ::setenv("LUMO2AVI_COMPRESSOR", "uncompressed", 1);
    const std::string name = OutputName("bench.avi");
    TAVISave writer;
    if (!writer.Open(pictures.width, -pictures.height, name.c_str())) {
        state.SkipWithError("cannot open the AVI file");
        return;
    }
    int64_t frame = 0;
    for (auto _ : state) {
        bool ok;
        if (frame % HeldFrames == 0)
            ok = writer.Write(pictures.list[(frame / HeldFrames) % PictureCount].data(), 1, true);
        else
            ok = writer.Repeat(1, true);
        if (!ok) {
            state.SkipWithError("write failed");
            break;
        }
        ++frame;
    }
    // Completing the file (indexes and headers) is not timed: it happens once per run.
    if (!writer.Close())
        state.SkipWithError("close failed");
    std::filesystem::remove(name);
    state.SetItemsProcessed(frame);
    state.SetBytesProcessed(frame * pictures.FrameBytes());
}

// The floor of any file writer: the same bytes handed to write() into a new file beside it.
void BM_FileWrite(benchmark::State& state)
{
    const Pictures pictures(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    const std::string name = OutputName("bench.raw");
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        state.SkipWithError("cannot create the file");
        return;
    }
    int64_t frame = 0;
    for (auto _ : state) {
        const auto& picture = pictures.list[(frame / HeldFrames) % PictureCount];
        if (::write(fd, picture.data(), picture.size()) != static_cast<ssize_t>(picture.size())) {
            state.SkipWithError("write failed");
            break;
        }
        ++frame;
    }
    // Flushed like the writer's file, so that neither leaves write-back behind for the next run.
    ::fsync(fd);
    ::close(fd);
    std::filesystem::remove(name);
    state.SetItemsProcessed(frame);
    state.SetBytesProcessed(frame * pictures.FrameBytes());
}

void BM_Memcpy(benchmark::State& state)
{
    const Pictures pictures(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    std::vector<uint8_t> target(static_cast<size_t>(pictures.FrameBytes()));
    int64_t frame = 0;
    for (auto _ : state) {
        std::memcpy(target.data(), pictures.list[(frame / HeldFrames) % PictureCount].data(), target.size());
        benchmark::ClobberMemory();
        ++frame;
    }
    state.SetItemsProcessed(frame);
    state.SetBytesProcessed(frame * pictures.FrameBytes());
}

// Each size in turn, the writer next to its references, so that they meet the same machine.
void RegisterBenchmarks()
{
    const std::pair<int, int> sizes[] = {{704, 576}, {1920, 1080}};
    for (auto [width, height] : sizes) {
        benchmark::RegisterBenchmark("BM_AviSave", BM_AviSave)->Args({width, height})->UseRealTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_FileWrite", BM_FileWrite)->Args({width, height})->UseRealTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_Memcpy", BM_Memcpy)->Args({width, height})->UseRealTime()->Unit(benchmark::kMicrosecond);
    }
}

// Prints, after the usual table, the writer's throughput as a share of memcpy's for each size.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            // With repetitions the median speaks for the size; otherwise the one run does.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!median && run.run_type != Run::RT_Iteration)
                continue;
            auto bytes = run.counters.find("bytes_per_second");
            if (bytes == run.counters.end())
                continue;
            double& rate = rates[run.run_name.args][run.run_name.function_name];
            if (median || rate == 0)
                rate = bytes->second.value;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [size, kinds] : rates) {
            auto writer = kinds.find("BM_AviSave"), copy = kinds.find("BM_Memcpy"), file = kinds.find("BM_FileWrite");
            if (writer == kinds.end() || copy == kinds.end() || copy->second <= 0)
                continue;
            std::printf("AVI writer %s: %.0f MB/s; memcpy %.0f MB/s, ratio %.2f", size.c_str(), writer->second / 1e6,
                        copy->second / 1e6, writer->second / copy->second);
            if (file != kinds.end() && file->second > 0)
                std::printf("; plain write() %.0f MB/s, ratio %.2f", file->second / 1e6, writer->second / file->second);
            std::printf("\n");
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> rates;
};

}  // namespace

int main(int argc, char** argv)
{
    RegisterBenchmarks();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

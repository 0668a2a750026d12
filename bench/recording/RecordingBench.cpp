// The recording reader beside its references:
//  - ReadNext over every record of a large recording (default 1,000,000 records of 10 KB;
//    LUMO_BENCH_RECORDS sets another count) against reading the same data file with plain
//    128 KiB read calls, as cat does. Both run on a warm page cache.
//  - Exact time lookups at every 40 ms picture time over a sparse analytics stream (one
//    record a second), against std::lower_bound on the times in memory. The time per lookup
//    must stay flat as the number of lookups grows; "miss" streams are never hit after their
//    first record, which is where a scan from the last hit would grow with every lookup.
// The recording is made once in the build folder.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/recording/DeviceDataInput.h"
#include "lib/recording/DeviceDataStorage.h"

namespace {

constexpr int kPayload = 10 * 1024;
constexpr double kDay0 = 45292.0;
constexpr double kMs = 1.0 / 86400000.0;

int RecordCount()
{
    const char* env = std::getenv("LUMO_BENCH_RECORDS");
    return env ? std::max(1, std::atoi(env)) : 1000000;
}

std::string Folder()
{
    const std::string dir = std::string(LUMO_BINARY_DIR) + "/benchdata/recording/";
    std::filesystem::create_directories(dir);
    return dir;
}

// Big recording: records at 40 ms steps with 10 KB payloads.
std::string BigRecording()
{
    const int count = RecordCount();
    const std::string base = Folder() + "big" + std::to_string(count);
    if (!std::filesystem::exists(base + ".Video.index")) {
        std::filesystem::remove(base + ".Video.data");
        TDeviceDataOutput out("Video", 2);
        out.SetBaseName(base);
        std::vector<uint8_t> payload(kPayload);
        for (int i = 0; i < count; ++i) {
            payload[0] = static_cast<uint8_t>(i);
            if (!out.WriteRecord(payload.data(), kPayload, kDay0 + i * 40 * kMs))
                std::abort();
        }
        if (!out.CloseFiles())
            std::abort();
    }
    return base;
}

int64_t RawRead(const std::string& file)
{
    const int fd = open(file.c_str(), O_RDONLY);
    std::vector<char> buffer(128 * 1024);
    int64_t total = 0;
    ssize_t n;
    while ((n = read(fd, buffer.data(), buffer.size())) > 0)
        total += n;
    close(fd);
    return total;
}

void BM_ReadNextSequential(benchmark::State& state)
{
    const std::string base = BigRecording();
    RawRead(base + ".Video.data");   // warm the page cache
    TDeviceDataInput in;
    in.streamName = "Video";
    TVideoDataStream stream;
    TDeviceDataFrame frame;
    int64_t bytes = 0;
    for (auto _ : state) {
        in.Close();
        in.SetFileName(base);
        double after = 0;
        while (in.ReadNext(frame, &stream, after) == deNoError) {
            bytes += stream.GetSize() + RecordPrefixSize;
            after = frame.time;
        }
    }
    state.SetBytesProcessed(bytes);
    state.counters["records"] = in.Count();
}

void BM_RawReadReference(benchmark::State& state)
{
    const std::string file = BigRecording() + ".Video.data";
    RawRead(file);
    int64_t bytes = 0;
    for (auto _ : state)
        bytes += RawRead(file);
    state.SetBytesProcessed(bytes);
}

// Sparse stream: one record a second for `seconds`; with miss set, only the first record
// lies on the 40 ms grid.
std::string SparseStream(int seconds, bool miss)
{
    const std::string base = Folder() + (miss ? "sparse_miss" : "sparse_hit") + std::to_string(seconds);
    if (!std::filesystem::exists(base + ".Mivex.index")) {
        std::filesystem::remove(base + ".Mivex.data");
        TDeviceDataOutput out("Mivex", 1);
        out.SetBaseName(base);
        const uint8_t record[64] = {};
        for (int i = 0; i < seconds; ++i) {
            const double offsetMs = i * 1000.0 + (miss && i > 0 ? 1 : 0);
            out.WriteRecord(record, sizeof record, kDay0 + offsetMs * kMs);
        }
        out.CloseFiles();
    }
    return base;
}

void BM_ExactLookups(benchmark::State& state, bool miss)
{
    const int lookups = static_cast<int>(state.range(0));
    const int seconds = lookups / 25 + 1;
    const std::string base = SparseStream(seconds, miss);
    TDeviceDataInput in;
    in.streamName = "Mivex";
    TVideoDataStream stream;
    TDeviceDataFrame frame;
    int hits = 0;
    for (auto _ : state) {
        in.Close();
        in.SetFileName(base);
        hits = 0;
        for (int k = 0; k < lookups; ++k)
            hits += in.GetDataForDateTime(frame, &stream, kDay0 + k * 40 * kMs, true) == deNoError;
    }
    state.SetItemsProcessed(state.iterations() * lookups);
    state.counters["hits"] = hits;
    state.SetComplexityN(lookups);
}

void BM_LowerBoundReference(benchmark::State& state)
{
    const int lookups = static_cast<int>(state.range(0));
    std::vector<double> times;
    for (int i = 0; i < lookups / 25 + 1; ++i)
        times.push_back(kDay0 + i * 1000.0 * kMs);
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (int k = 0; k < lookups; ++k) {
            const double t = kDay0 + k * 40 * kMs;
            const auto it = std::lower_bound(times.begin(), times.end(), t);
            hits += it != times.end() && *it == t;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * lookups);
    state.SetComplexityN(lookups);
}

}  // namespace

BENCHMARK(BM_ReadNextSequential)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RawReadReference)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_ExactLookups, hit, false)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ExactLookups, miss, true)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LowerBoundReference)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

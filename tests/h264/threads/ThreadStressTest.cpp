// The decoder's threads under load. Every unit of the H.264 fuzz corpus (and every unit kept in
// data/ because it once left a decoder waiting) is decoded at each thread count from 1 to 8, as
// the fuzz target feeds it, by several decoders side by side so that the threads outnumber the
// processors. A decoder that waits for work no thread will do never returns: ctest's timeout
// fails the test. The number of decodes is fixed, not the time they take.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/h264/H264Units.h"
#include "tests/support/TestFiles.h"

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr int kRounds = 6;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kRounds = 6;
#else
constexpr int kRounds = 12;
#endif
#else
constexpr int kRounds = 12;
#endif

using Unit = std::vector<uint8_t>;

std::vector<Unit> UnitsIn(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.is_regular_file() && entry.path().extension() != ".tmp")
            names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    std::vector<Unit> units;
    for (const auto& name : names)
        units.push_back(lumo_test::ReadFile(name));
    return units;
}

// The fuzz target's seeds, made once by its own script, the units kept here, and those of the
// folder LUMO_H264_STRESS_EXTRA names (a fuzz run's corpus, say) when it is set.
std::vector<Unit> Corpus()
{
    const std::string dir = lumo_test::DataDir("h264-thread-corpus");
    const std::string script = std::string(LUMO_SOURCE_DIR) + "/fuzz/h264/seeds.sh";
    EXPECT_TRUE(lumo_test::RunQuiet("bash " + script + " " + dir)) << script;
    std::vector<Unit> units = UnitsIn(dir);
    for (Unit& u : UnitsIn(std::string(LUMO_SOURCE_DIR) + "/tests/h264/threads/data"))
        units.push_back(std::move(u));
    if (const char* extra = std::getenv("LUMO_H264_STRESS_EXTRA"))
        for (Unit& u : UnitsIn(extra))
            units.push_back(std::move(u));
    return units;
}

TEST(H264ThreadStress, CorpusAtEveryThreadCountUnderLoad)
{
    const std::vector<Unit> units = Corpus();
    ASSERT_GT(units.size(), 10u);
    // Every (round, unit, thread count) once, taken in turn by decoders running side by side.
    const size_t jobs = static_cast<size_t>(kRounds) * units.size() * 8;
    std::atomic<size_t> next{0};
    const unsigned decoders = std::max(4u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned d = 0; d < decoders; ++d) {
        pool.emplace_back([&] {
            for (size_t job; (job = next.fetch_add(1)) < jobs;) {
                const size_t unit = job / 8 % units.size();
                fuzz_support::DecodeH264Unit(units[unit].data(), units[unit].size(), static_cast<int>(job % 8) + 1);
            }
        });
    }
    for (auto& t : pool)
        t.join();
    EXPECT_GE(next.load(), jobs);
}

} // namespace

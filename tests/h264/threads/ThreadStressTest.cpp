// The decoder's threads under load. Every unit of the H.264 fuzz corpus (and every unit kept in
// data/ because it once hung, raced or gave pictures or a damage report that depended on timing)
// is decoded at every thread count from 1 to 8, many times, as the fuzz target feeds it and
// drained of every picture, by several decoders side by side so that the threads outnumber the
// processors. Each unit must give the same pictures, and mark the same ones as damaged, at every
// thread count and on every run. A decoder that waits for work
// no thread will do never returns: ctest's timeout fails the test. The number of decodes is
// fixed, not the time they take.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fuzz/h264/H264Units.h"
#include "tests/support/TestFiles.h"
#include "tools/h264dec/RawPlaneWriter.h"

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

constexpr std::array<int, 8> kThreadCounts{1, 2, 3, 4, 5, 6, 7, 8};

struct Unit {
    std::string name;
    std::vector<uint8_t> bytes; // the fuzz target's mode byte, then Annex B
};

// Fuzz units as they are; an Annex B stream (.264) twice: fed one access unit a call on one
// thread (mode byte 0), as the program feeds records, and whole in one call (mode byte 1).
std::vector<Unit> UnitsIn(const std::string& dir)
{
    std::vector<std::filesystem::path> paths;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.is_regular_file() && entry.path().extension() != ".tmp")
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::vector<Unit> units;
    for (const auto& path : paths) {
        const std::vector<uint8_t> bytes = lumo_test::ReadFile(path.string());
        if (path.extension() != ".264") {
            units.push_back(Unit{path.filename().string(), bytes});
            continue;
        }
        for (const uint8_t mode : {0, 1}) {
            Unit unit{path.filename().string() + (mode ? " fed whole" : ""), {mode}};
            unit.bytes.insert(unit.bytes.end(), bytes.begin(), bytes.end());
            units.push_back(std::move(unit));
        }
    }
    return units;
}

// The fuzz target's seeds, made once by its own script, the units kept here, and those of the
// folder LUMO_H264_STRESS_EXTRA names (a fuzz run's corpus, say) when it is set.
std::vector<Unit> Corpus()
{
    const std::string dir = lumo_test::DataDir("h264-thread-corpus");
    // Paths appended piece by piece: GCC 12 warns wrongly (-Warray-bounds) on the chained form.
    std::string script = LUMO_SOURCE_DIR;
    script += "/fuzz/h264/seeds.sh";
    EXPECT_TRUE(lumo_test::RunQuiet("bash " + script + " " + dir)) << script;
    std::vector<Unit> units = UnitsIn(dir);
    std::string kept = LUMO_SOURCE_DIR;
    kept += "/tests/h264/threads/data";
    for (Unit& u : UnitsIn(kept))
        units.push_back(std::move(u));
    if (const char* extra = std::getenv("LUMO_H264_STRESS_EXTRA"))
        for (Unit& u : UnitsIn(extra))
            units.push_back(std::move(u));
    return units;
}

// What a decode gave: its pictures' count, a hash of their raw planes in output order and the
// pictures it marked as damaged.
struct Outcome {
    int pictures = 0;
    size_t bytes = 0;
    size_t hash = 0;
    std::vector<int> damaged;
    bool operator==(const Outcome&) const = default;
};

Outcome Decode(const Unit& unit, int threads)
{
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* sink = open_memstream(&buffer, &size);
    if (!sink)
        return {-1, 0, 0, {}};
    lumo::h264dec::RawPlaneWriter writer(sink);
    fuzz_support::DecodeH264Unit(unit.bytes.data(), unit.bytes.size(), threads, &writer);
    std::fclose(sink);
    const Outcome outcome{writer.Pictures(), size, std::hash<std::string_view>{}(std::string_view(buffer, size)),
                          writer.DamagedPictures()};
    std::free(buffer);
    return outcome;
}

std::string Describe(const Outcome& o)
{
    std::ostringstream s;
    s << o.pictures << " pictures, " << o.bytes << " bytes, hash " << std::hex << o.hash << std::dec << ", damaged";
    for (int p : o.damaged)
        s << " " << p;
    return s.str();
}

TEST(H264ThreadStress, SamePicturesAtEveryThreadCountAndOnEveryRun)
{
    const std::vector<Unit> units = Corpus();
    ASSERT_GT(units.size(), 10u);
    // Every (round, unit, thread count) once, taken in turn by decoders running side by side.
    const size_t perRound = units.size() * kThreadCounts.size();
    const size_t jobs = static_cast<size_t>(kRounds) * perRound;
    std::vector<Outcome> outcomes(jobs);
    std::atomic<size_t> next{0};
    const unsigned decoders = std::max(4u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned d = 0; d < decoders; ++d) {
        pool.emplace_back([&] {
            for (size_t job; (job = next.fetch_add(1)) < jobs;) {
                const size_t unit = job % perRound / kThreadCounts.size();
                outcomes[job] = Decode(units[unit], kThreadCounts[job % kThreadCounts.size()]);
            }
        });
    }
    for (auto& t : pool)
        t.join();
    for (size_t unit = 0; unit < units.size(); ++unit) {
        // Each different outcome with the decodes (threads/round) that gave it.
        std::map<std::string, std::string> seen;
        for (int round = 0; round < kRounds; ++round) {
            for (size_t t = 0; t < kThreadCounts.size(); ++t) {
                const Outcome& o = outcomes[round * perRound + unit * kThreadCounts.size() + t];
                seen[Describe(o)] += " " + std::to_string(kThreadCounts[t]) + "/" + std::to_string(round);
            }
        }
        std::string list;
        for (const auto& [outcome, decodes] : seen)
            list += "\n  " + outcome + " at threads/round" + decodes;
        EXPECT_EQ(seen.size(), 1u) << units[unit].name << list;
    }
}

} // namespace

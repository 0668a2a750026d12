#pragma once
// Progress of rows worked on beside each other: each row publishes how many of its macroblocks
// are done, and a row waits until the row above is far enough ahead. A wait spins briefly (the
// row above is normally a few macroblocks ahead and moving), then sleeps until the count changes.
#include <atomic>
#include <cstdint>

namespace UMC {

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// A row's count, on a cache line of its own: the rows below and above spin on theirs while it
// is written after every macroblock.
struct alignas(64) RowProgressCounter {
    std::atomic<int32_t> done{0};
};

inline void WaitForRowProgress(const RowProgressCounter& row, int32_t needed)
{
    constexpr int kSpins = 2000;
    for (int spins = 0;; ++spins) {
        const int32_t seen = row.done.load(std::memory_order_acquire);
        if (seen >= needed)
            return;
        if (spins < kSpins)
            CpuRelax();
        else
            row.done.wait(seen, std::memory_order_acquire);
    }
}

inline void PublishRowProgress(RowProgressCounter& row, int32_t done)
{
    row.done.store(done, std::memory_order_release);
    row.done.notify_all();
}

} // namespace UMC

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

inline void WaitForRowProgress(const std::atomic<int32_t>& row, int32_t needed)
{
    constexpr int kSpins = 2000;
    for (int spins = 0;; ++spins) {
        const int32_t seen = row.load(std::memory_order_acquire);
        if (seen >= needed)
            return;
        if (spins < kSpins)
            CpuRelax();
        else
            row.wait(seen, std::memory_order_acquire);
    }
}

inline void PublishRowProgress(std::atomic<int32_t>& row, int32_t done)
{
    row.store(done, std::memory_order_release);
    row.notify_all();
}

} // namespace UMC

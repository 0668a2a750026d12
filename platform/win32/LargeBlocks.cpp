#include "platform/win32/LargeBlocks.h"

#include <sys/mman.h>

#include <cstdint>

namespace lumo {

namespace {
constexpr size_t kHugePage = kLargePageBytes;
size_t PageRound(size_t bytes) { return (bytes + 4095) & ~size_t(4095); }
} // namespace

void* AllocateLargeBlock(size_t bytes)
{
    if (bytes == 0 || bytes > SIZE_MAX / 2)
        return nullptr;
    const size_t length = PageRound(bytes);
    // Map a huge page more than asked for and cut the block out of it on a huge-page boundary.
    void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    const uintptr_t end = start + length + kHugePage;
    if (end > aligned + length)
        munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    // Advice only: without transparent huge pages the block is plain pages.
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void FreeLargeBlock(void* block, size_t bytes)
{
    if (block)
        munmap(block, PageRound(bytes));
}

} // namespace lumo

#include "platform/win32/LargeBlocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <deque>
#include <mutex>

namespace lumo {

namespace {
constexpr size_t kHugePage = kLargePageBytes;

// A block's mapping: whole pages, and from half a huge page on whole huge pages. The kernel backs
// only whole huge pages of a mapping with huge pages: a block of 1.5 MiB, or the last 1.1 MiB of
// a picture of 3.1 MiB, would otherwise take a page fault (and a zeroing) per 4 KiB at first use,
// which costs far more than the memory the rounding adds.
size_t MappedLength(size_t bytes)
{
    const size_t pages = (bytes + 4095) & ~size_t(4095);
    return pages >= kHugePage / 2 ? (pages + kHugePage - 1) & ~(kHugePage - 1) : pages;
}

// Blocks from a sixteenth up to half a huge page (the records of a 720p picture, a D1 picture)
// share huge pages: each huge page mapped for them is cut into blocks of one size, the first
// handed out and the others kept for the next blocks of that size. One page fault then backs a
// few such blocks, where pages of their own took one per 4 KiB (hundreds per picture).
bool SharesHugePages(size_t length)
{
    return length >= kHugePage / 16 && length < kHugePage / 2;
}

// A fresh mapping of length bytes on a huge-page boundary, with the advice to back it with huge
// pages; nullptr when the system refuses.
void* MapOnHugePage(size_t length)
{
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

// Freed blocks wait here for the next block of their size. Decoders come and go (one per
// recording, another at each change of format), and a fresh mapping costs a page fault and the
// zeroing of every page once more, paid by whichever decoding thread touches it first, and its
// unmapping interrupts every processor the threads ran on. What is kept is bounded: past the
// bound, the blocks freed longest ago go back to the system.
class Shelf {
public:
    void* Take(size_t length)
    {
        std::lock_guard guard(lock);
        for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
            if (it->length == length) {
                void* block = it->start;
                blocks.erase(std::next(it).base());
                kept -= length;
                return block;
            }
        return nullptr;
    }

    void Put(void* start, size_t length)
    {
        std::deque<Block> surplus;
        {
            std::lock_guard guard(lock);
            blocks.push_back({start, length});
            kept += length;
            while (kept > kKeptLargeBlockBytes) {
                kept -= blocks.front().length;
                surplus.push_back(blocks.front());
                blocks.pop_front();
            }
        }
        for (const Block& b : surplus)
            munmap(b.start, b.length);
    }

    void Release()
    {
        std::deque<Block> all;
        {
            std::lock_guard guard(lock);
            all.swap(blocks);
            kept = 0;
        }
        for (const Block& b : all)
            munmap(b.start, b.length);
    }

    size_t Kept()
    {
        std::lock_guard guard(lock);
        return kept;
    }

private:
    struct Block {
        void* start;
        size_t length;
    };
    std::mutex lock;
    std::deque<Block> blocks;
    size_t kept = 0;
};

// Never destroyed: blocks may be freed by objects that outlive every other static.
Shelf& TheShelf()
{
    static Shelf* const shelf = new Shelf;
    return *shelf;
}
} // namespace

void* AllocateLargeBlock(size_t bytes, bool* fresh)
{
    if (fresh)
        *fresh = false;
    if (bytes == 0 || bytes > SIZE_MAX / 2)
        return nullptr;
    const size_t length = MappedLength(bytes);
    if (void* kept = TheShelf().Take(length))
        return kept;
    const bool shared = SharesHugePages(length);
    auto* block = static_cast<uint8_t*>(MapOnHugePage(shared ? kHugePage : length));
    if (!block)
        return nullptr;
    if (shared) {
        // Kept last to first, so that the next block taken is the one beside this.
        for (size_t i = kHugePage / length - 1; i >= 1; --i)
            TheShelf().Put(block + i * length, length);
    }
    if (fresh)
        *fresh = true;
    return block;
}

void FreeLargeBlock(void* block, size_t bytes)
{
    if (block)
        TheShelf().Put(block, MappedLength(bytes));
}

size_t LargeBlockAlignment(size_t bytes)
{
    return bytes > 0 && bytes <= SIZE_MAX / 2 && MappedLength(bytes) >= kHugePage / 2 ? kHugePage : 4096;
}

size_t KeptLargeBlockBytes() { return TheShelf().Kept(); }

void ReleaseKeptLargeBlocks() { TheShelf().Release(); }

} // namespace lumo

#pragma once
// Large blocks for pictures and their records: memory the kernel may back with huge pages, so
// that the first use of a new picture costs a handful of page faults instead of hundreds. Blocks
// from 1 MiB on start on a 2 MiB boundary, those from 128 KiB share huge pages with blocks of
// their size, every block starts on a 4 KiB boundary; a failed allocation gives nullptr. A
// block's contents are not defined: freed blocks are kept, within a bound, for the next blocks of
// their size.
#include <cstddef>

namespace lumo {

// The size of a huge page: blocks start on one.
constexpr size_t kLargePageBytes = size_t(1) << 21;

// fresh (when given) tells whether the block was mapped now: its pages are then still zero and
// not yet backed, so that a caller who wants zeros need not touch them.
void* AllocateLargeBlock(size_t bytes, bool* fresh = nullptr);
// bytes: as given to AllocateLargeBlock; nullptr is accepted and ignored.
void FreeLargeBlock(void* block, size_t bytes);
// The boundary a block of bytes starts on: a huge page from half a huge page on, else a page.
size_t LargeBlockAlignment(size_t bytes);

// The most that freed blocks kept for reuse may add up to.
constexpr size_t kKeptLargeBlockBytes = size_t(256) << 20;
// What they add up to now.
size_t KeptLargeBlockBytes();
// Gives every kept block back to the system (when no decoder is expected to follow soon).
void ReleaseKeptLargeBlocks();

} // namespace lumo

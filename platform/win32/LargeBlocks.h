#pragma once
// Large blocks for pictures and their records: memory the kernel may back with huge pages, so
// that the first use of a new picture costs a handful of page faults instead of hundreds. The
// blocks start on a 2 MiB boundary; a failed allocation gives nullptr.
#include <cstddef>

namespace lumo {

// The size of a huge page: blocks start on one.
constexpr size_t kLargePageBytes = size_t(1) << 21;

void* AllocateLargeBlock(size_t bytes);
// bytes: as given to AllocateLargeBlock; nullptr is accepted and ignored.
void FreeLargeBlock(void* block, size_t bytes);

} // namespace lumo

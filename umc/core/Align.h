#pragma once
// Rounding sizes and addresses up to a power-of-two alignment.
#include <cstddef>
#include <cstdint>

namespace UMC {

constexpr uintptr_t AlignUp(uintptr_t n, uintptr_t alignment) { return (n + alignment - 1) & ~(alignment - 1); }

inline uint8_t* AlignUp(uint8_t* p, uintptr_t alignment)
{
    return reinterpret_cast<uint8_t*>(AlignUp(reinterpret_cast<uintptr_t>(p), alignment));
}

} // namespace UMC

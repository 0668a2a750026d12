/*
 * Hands out heap blocks aligned to 64 bytes, zeroed on request, and releases them with free.
 */
#include "platform/win32/GlobalMemory.h"

#include <cstdlib>
#include <cstring>

HGLOBAL GlobalAlloc(UINT flags, size_t bytes)
{
    constexpr size_t alignment = 64;
    if (bytes == 0)
        bytes = 1;
    // aligned_alloc wants a multiple of the alignment; refuse sizes that would wrap.
    if (bytes > static_cast<size_t>(-1) - alignment)
        return nullptr;
    // 100 bytes become 163 / 64 * 64 = 128; the padding is zeroed too when zeroing is asked for.
    const size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    void* block = std::aligned_alloc(alignment, rounded);
    if (block && (flags & GMEM_ZEROINIT))
        std::memset(block, 0, rounded);
    return block;
}

HGLOBAL GlobalFree(HGLOBAL block)
{
    std::free(block);
    return nullptr;
}

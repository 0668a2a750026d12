/*
 * Lays out a bordered 4:2:0 frame in one block and finds its planes again. Both functions derive
 * the luma size alike, so the pitch and rows given later must match those allocated.
 */
#include "umc/core/BorderedFrame.h"

#include <cstring>

namespace UMC {

Status AllocateBorderedFrame(MemoryAllocator& allocator, MemID& id, int columns, int rows, uint8_t** locked)
{
    // For 11 x 9 macroblocks the pitch is 208 and luma takes 208 * 11 * 16 = 36608 bytes.
    const size_t lumaSize = static_cast<size_t>(BorderedPitch(columns)) * (rows + 2) * 16;
    const Status st = allocator.Alloc(&id, lumaSize * 3 / 2, 1, 16);
    if (st != UMC_OK) {
        id = 0;
        return st;
    }
    auto* block = static_cast<uint8_t*>(allocator.Lock(id));
    if (!block)
        return UMC_ERR_ALLOC;
    std::memset(block, 0, lumaSize);
    std::memset(block + lumaSize, 128, lumaSize / 2);
    if (locked)
        *locked = block;
    else
        allocator.Unlock(id);
    return UMC_OK;
}

BorderedPlanes BorderedFramePlanes(uint8_t* block, int pitch, int rows)
{
    const size_t lumaSize = static_cast<size_t>(pitch) * (rows + 2) * 16;
    BorderedPlanes p;
    p.yBase = block;
    p.cbBase = block + lumaSize;
    p.crBase = p.cbBase + lumaSize / 4;
    p.y = p.yBase + 16 * pitch + 16;
    p.cb = p.cbBase + 8 * (pitch / 2) + 8;
    p.cr = p.crBase + 8 * (pitch / 2) + 8;
    return p;
}

} // namespace UMC

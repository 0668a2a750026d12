/*
 * Blocks below kPictureBlockBytes come from new[], the rest from the large-block layer. Each
 * source has its own release, so the byte count and the flag set on allocation must be kept with
 * the block until DeletePictureBlock gets them back.
 */
#include "umc/core/PictureMemory.h"

#include <cstring>
#include <new>

#include "platform/win32/LargeBlocks.h"

namespace UMC {

uint8_t* NewPictureBlock(size_t bytes, bool& large, bool zeroed)
{
    large = bytes >= kPictureBlockBytes;
    if (large) {
        bool fresh = false;
        auto* block = static_cast<uint8_t*>(lumo::AllocateLargeBlock(bytes, &fresh));
        if (block && zeroed && !fresh)
            std::memset(block, 0, bytes);
        return block;
    }
    if (zeroed)
        return new (std::nothrow) uint8_t[bytes]();
    return new (std::nothrow) uint8_t[bytes];
}

void DeletePictureBlock(uint8_t* block, size_t bytes, bool large)
{
    if (large)
        lumo::FreeLargeBlock(block, bytes);
    else
        delete[] block;
}

} // namespace UMC

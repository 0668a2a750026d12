#include "umc/core/PictureMemory.h"

#include <new>

#include "platform/win32/LargeBlocks.h"

namespace UMC {

uint8_t* NewPictureBlock(size_t bytes, bool& large)
{
    large = bytes >= kPictureBlockBytes;
    if (large)
        return static_cast<uint8_t*>(lumo::AllocateLargeBlock(bytes));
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

/*
 * Settles which allocator a codec uses: Init borrows the caller's or makes a default one, and
 * Close deletes only the latter, leaving a borrowed pointer in place.
 */
#include "umc/core/BaseCodec.h"

#include <new>

namespace UMC {

BaseCodec::~BaseCodec()
{
    BaseCodec::Close();
}

Status BaseCodec::Init(BaseCodecParams* params)
{
    if (!params)
        return UMC_ERR_NULL_PTR;
    if (params->allocator) {
        if (ownsAllocator && allocator != params->allocator)
            return UMC_ERR_INIT;
        allocator = params->allocator;
        ownsAllocator = false;
        return UMC_OK;
    }
    // Past this point ownsAllocator becomes true, so a borrowed allocator still held here would
    // later be deleted by Close.
    if (allocator && !ownsAllocator)
        return UMC_ERR_INIT;
    if (!allocator) {
        allocator = new (std::nothrow) DefaultMemoryAllocator();
        // A codec without memory cannot work; report it instead of succeeding.
        if (!allocator)
            return UMC_ERR_ALLOC;
    }
    ownsAllocator = true;
    return UMC_OK;
}

Status BaseCodec::Close()
{
    if (ownsAllocator) {
        delete allocator;
        allocator = nullptr;
        ownsAllocator = false;
    }
    return UMC_OK;
}

Status BaseCodec::SetParams(BaseCodecParams* params)
{
    return params ? UMC_ERR_NOT_IMPLEMENTED : UMC_ERR_NULL_PTR;
}

} // namespace UMC

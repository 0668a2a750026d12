/*
 * Chooses where a buffer's storage comes from, the caller's allocator or one created here, and
 * implements the scoped lock, which skips a mutex that is not valid.
 */
#include "umc/core/MediaBuffer.h"

#include <new>

namespace UMC {

MediaBuffer::~MediaBuffer()
{
    MediaBuffer::Close();
}

Status MediaBuffer::Init(MediaReceiverParams* params)
{
    auto* p = DynamicCast<MediaBufferParams>(params);
    if (!p)
        return UMC_ERR_NULL_PTR;
    // Runs after the parameter check, so wrong parameters leave the current allocator in place.
    MediaBuffer::Close();
    if (p->allocator) {
        allocator = p->allocator;
    } else {
        ownedAllocator = new (std::nothrow) DefaultMemoryAllocator();
        if (!ownedAllocator)
            return UMC_ERR_ALLOC;
        allocator = ownedAllocator;
    }
    return UMC_OK;
}

Status MediaBuffer::Close()
{
    // A caller's allocator is merely forgotten; ownedAllocator is null then.
    delete ownedAllocator;
    ownedAllocator = nullptr;
    allocator = nullptr;
    return UMC_OK;
}

AutomaticMutex::AutomaticMutex(OsMutex* m)
{
    if (OsMutexIsValid(m)) {
        mutex = m;
        locked = OsMutexEnter(m) == UMC_OK;
    }
}

AutomaticMutex::~AutomaticMutex()
{
    Unlock();
}

void AutomaticMutex::Unlock()
{
    if (mutex && OsMutexIsValid(mutex) && locked) {
        OsMutexLeave(mutex);
        locked = false;
    }
}

} // namespace UMC

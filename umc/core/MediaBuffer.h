#pragma once
// A receiver of media data in portions (producer locks room, fills, unlocks; consumer
// locks the next portion and unlocks it) and the buffer base that keeps its storage in
// a memory allocator. AutomaticMutex is the scoped lock around buffer operations.
#include <cstdint>

#include "umc/core/ClassIdentity.h"
#include "umc/core/MediaData.h"
#include "umc/core/MemoryAllocator.h"
#include "umc/core/OsLayer.h"
#include "umc/core/Status.h"

namespace UMC {

class MediaReceiverParams {
    UMC_ROOT_CLASS(MediaReceiverParams)
public:
    virtual ~MediaReceiverParams() = default;
};

class MediaBufferParams : public MediaReceiverParams {
    UMC_DERIVED_CLASS(MediaBufferParams, MediaReceiverParams)
public:
    int inputSize = 0;
    int sampleCount = 0;
    int outputSize = 0;
    MemoryAllocator* allocator = nullptr;
};

class MediaReceiver {
    UMC_ROOT_CLASS(MediaReceiver)
public:
    virtual ~MediaReceiver() = default;
    virtual Status Init(MediaReceiverParams* params) = 0;
    virtual Status Close() { return UMC_OK; }
    virtual Status LockInput(MediaData* in) = 0;
    virtual Status UnlockInput(MediaData* in, Status producerStatus = UMC_OK) = 0;
    virtual Status Stop() = 0;
    virtual Status Reset() { return UMC_OK; }
};

class MediaBuffer : public MediaReceiver {
    UMC_DERIVED_CLASS(MediaBuffer, MediaReceiver)
public:
    MediaBuffer() = default;
    MediaBuffer(const MediaBuffer&) = delete;
    MediaBuffer& operator=(const MediaBuffer&) = delete;
    ~MediaBuffer() override;
    Status Init(MediaReceiverParams* params) override;
    Status Close() override;
    virtual Status LockOutput(MediaData* out) = 0;
    virtual Status UnlockOutput(MediaData* out) = 0;

protected:
    MemoryAllocator* allocator = nullptr;
    DefaultMemoryAllocator* ownedAllocator = nullptr;
};

class AutomaticMutex {
public:
    explicit AutomaticMutex(OsMutex* mutex);
    explicit AutomaticMutex(Mutex& mutex) : AutomaticMutex(&mutex.handle) {}
    AutomaticMutex(const AutomaticMutex&) = delete;
    AutomaticMutex& operator=(const AutomaticMutex&) = delete;
    ~AutomaticMutex();
    // Early release on a return path; the destructor then finds it unlocked.
    void Unlock();
    bool IsLocked() const { return locked; }

private:
    OsMutex* mutex = nullptr;
    bool locked = false;
};

} // namespace UMC

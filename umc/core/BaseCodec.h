#pragma once
// Base of every media-framework object that turns one media container into another:
// the video decoders and the picture filters. Owns or borrows the memory allocator.
#include <cstdint>

#include "umc/core/ClassIdentity.h"
#include "umc/core/MediaData.h"
#include "umc/core/MemoryAllocator.h"
#include "umc/core/Status.h"

namespace UMC {

class BaseCodecParams {
    UMC_ROOT_CLASS(BaseCodecParams)
public:
    BaseCodecParams() = default;
    virtual ~BaseCodecParams() = default;

    MediaData* initialData = nullptr;    // first compressed data (stream headers) or NULL
    MemoryAllocator* allocator = nullptr; // NULL: the codec makes and owns a default one
    int reserved1 = 0;
    int reserved2 = 0;
    int numThreads = 0;
    int profile = 0;
    int level = 0;
};

class BaseCodec {
    UMC_ROOT_CLASS(BaseCodec)
public:
    BaseCodec() = default;
    BaseCodec(const BaseCodec&) = delete;
    BaseCodec& operator=(const BaseCodec&) = delete;
    virtual ~BaseCodec();

    virtual Status Init(BaseCodecParams* params);
    virtual Status GetFrame(MediaData* in, MediaData* out) = 0;
    virtual Status GetInfo(BaseCodecParams* params) = 0;
    virtual Status Close();
    virtual Status Reset() = 0;
    virtual Status SetParams(BaseCodecParams* params);

    MemoryAllocator* GetAllocator() const { return allocator; }

protected:
    MemoryAllocator* allocator = nullptr;
    bool ownsAllocator = false;
};

} // namespace UMC

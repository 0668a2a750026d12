#pragma once
// Memory by id: decoders ask for a block by size and alignment, lock the id to get the
// aligned address while they work on it, unlock it afterwards and free the id at the end.
#include <cstddef>
#include <cstdint>

#include "umc/core/ClassIdentity.h"
#include "umc/core/Status.h"

namespace UMC {

using MemID = uint32_t;

// Alloc flags: the block comes filled with zeros (cheaper than clearing it afterwards: a block
// the system maps afresh already is).
constexpr uint32_t UMC_ALLOC_ZEROED = 0x100;

struct MemoryAllocatorParams {};

class MemoryAllocator {
    UMC_ROOT_CLASS(MemoryAllocator)
public:
    virtual ~MemoryAllocator() = default;
    virtual Status Init(MemoryAllocatorParams* params) = 0;
    virtual Status Close() = 0;
    virtual Status Alloc(MemID* id, size_t size, uint32_t flags, uint32_t alignment = 16) = 0;
    virtual void* Lock(MemID id) = 0;
    virtual Status Unlock(MemID id) = 0;
    virtual Status Free(MemID id) = 0;
    virtual Status ForceFree(MemID id) = 0;
};

class DefaultMemoryAllocator : public MemoryAllocator {
    UMC_DERIVED_CLASS(DefaultMemoryAllocator, MemoryAllocator)
public:
    DefaultMemoryAllocator();
    DefaultMemoryAllocator(const DefaultMemoryAllocator&) = delete;
    DefaultMemoryAllocator& operator=(const DefaultMemoryAllocator&) = delete;
    ~DefaultMemoryAllocator() override;

    Status Init(MemoryAllocatorParams* params) override;
    Status Close() override;
    Status Alloc(MemID* id, size_t size, uint32_t flags, uint32_t alignment = 16) override;
    void* Lock(MemID id) override;
    Status Unlock(MemID id) override;
    Status Free(MemID id) override;
    Status ForceFree(MemID id) override;

    struct Record {
        uint8_t* block = nullptr;  // the raw block, pointer-sized
        size_t blockSize = 0;
        MemID id = 0;              // 0: no id, the block may be reused
        uint32_t alignment = 0;
        int lockCount = 0;
        int released = 0;
        bool large = false;        // block of the large-block layer, not of new[]
    };

    uint32_t Capacity() const { return capacity; }
    uint32_t Used() const { return used; }
    const Record* Records() const { return slots; }

private:
    Record* Find(MemID id);
    static void GiveUp(Record& r);
    static bool Fits(const Record& r, size_t size, uint32_t alignment);

    Record* slots = nullptr;
    uint32_t capacity = 0;
    uint32_t used = 0;
    MemID lastId = 0;
};

} // namespace UMC

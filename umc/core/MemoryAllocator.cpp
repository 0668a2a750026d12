/*
 * Hands out memory by id from a growing table of slots. Alloc fills a slot and gives it a new id,
 * Lock counts users and returns the aligned address, and Unlock and Free together decide when the
 * id ends. A freed block stays in its slot with id 0 so that a later Alloc can reuse it; it is
 * given back when Alloc replaces it or in Close. Nothing here takes a lock, so calls from several
 * threads must be serialised by the caller.
 */
#include "umc/core/MemoryAllocator.h"

#include <cstring>
#include <new>

#include "platform/win32/LargeBlocks.h"
#include "umc/core/Align.h"
#include "umc/core/PictureMemory.h"

namespace UMC {

DefaultMemoryAllocator::DefaultMemoryAllocator()
{
    DefaultMemoryAllocator::Init(nullptr);
}

DefaultMemoryAllocator::~DefaultMemoryAllocator()
{
    DefaultMemoryAllocator::Close();
}

Status DefaultMemoryAllocator::Init(MemoryAllocatorParams*)
{
    return Close();
}

// Ends the id but keeps the block; id 0 is what marks it reusable in Alloc.
void DefaultMemoryAllocator::GiveUp(Record& r)
{
    r.released = 1;
    r.lockCount = 0;
    r.id = 0;
}

bool DefaultMemoryAllocator::Fits(const Record& r, size_t size, uint32_t alignment)
{
    if (!r.block)
        return false;
    const uintptr_t p = reinterpret_cast<uintptr_t>(r.block);
    // Bytes lost before the first aligned address: a block at 0x1008 with alignment 16 loses 8, so
    // 100 bytes serve at most 92. Testing lead first keeps the subtraction from wrapping.
    const size_t lead = AlignUp(p, alignment) - p;
    return lead <= r.blockSize && size <= r.blockSize - lead;
}

Status DefaultMemoryAllocator::Close()
{
    // Blocks still locked go too, so addresses from Lock end here. lastId is kept, and numbering
    // goes on from it.
    for (uint32_t i = 0; i < used; ++i) {
        if (slots[i].block) {
            GiveUp(slots[i]);
            DeletePictureBlock(slots[i].block, slots[i].blockSize, slots[i].large);
            slots[i].block = nullptr;
        }
    }
    delete[] slots;
    slots = nullptr;
    capacity = 0;
    used = 0;
    return UMC_OK;
}

DefaultMemoryAllocator::Record* DefaultMemoryAllocator::Find(MemID id)
{
    for (uint32_t i = 0; i < used; ++i)
        if (slots[i].id == id)
            return &slots[i];
    return nullptr;
}

Status DefaultMemoryAllocator::Alloc(MemID* id, size_t size, uint32_t flags, uint32_t alignment)
{
    if (!id)
        return UMC_ERR_NULL_PTR;
    if (size == 0 || alignment == 0)
        return UMC_ERR_INVALID_PARAMS;
    *id = 0;
    // Powers of two up to 2^21 only.
    if ((alignment & (alignment - 1)) != 0 || alignment > (1u << 21))
        return UMC_ERR_INVALID_PARAMS;
    // The raw block is size + alignment bytes; that sum must not wrap.
    if (size > SIZE_MAX - alignment)
        return UMC_ERR_INVALID_PARAMS;

    Record* taken = nullptr;
    Record* candidate = nullptr;
    // Takes the first empty slot or fitting free block; a free block that is too small is
    // remembered and replaced only when the table is full.
    for (uint32_t i = 0; i < used && !taken; ++i) {
        Record& r = slots[i];
        if (!r.block)
            taken = &r;
        else if (r.id == 0 && Fits(r, size, alignment))
            taken = &r;
        else if (r.id == 0)
            candidate = &r;
    }
    if (!taken && used < capacity)
        taken = &slots[used++];
    if (!taken && candidate) {
        DeletePictureBlock(candidate->block, candidate->blockSize, candidate->large);
        candidate->block = nullptr;
        taken = candidate;
    }
    if (!taken) {
        // Capacity goes 0, 8, 16, 32. The old table stays in use if this allocation fails.
        const uint32_t newCapacity = capacity < 4 ? 8 : capacity * 2;
        Record* grown = new (std::nothrow) Record[newCapacity];
        if (!grown)
            return UMC_ERR_ALLOC;
        for (uint32_t i = 0; i < capacity; ++i)
            grown[i] = slots[i];
        delete[] slots;
        slots = grown;
        capacity = newCapacity;
        taken = &slots[used++];
    }

    if (!(taken->id == 0 && Fits(*taken, size, alignment))) {
        DeletePictureBlock(taken->block, taken->blockSize, taken->large);
        // Room for the alignment only where the start of a large block does not give it.
        const bool alignedEnough = size >= kPictureBlockBytes && alignment <= lumo::LargeBlockAlignment(size);
        // Where the start is not known to be aligned, size 1000 with alignment 16 asks for 1016
        // bytes, so an aligned run of 1000 exists wherever the block begins.
        const size_t bytes = alignedEnough ? size : size + alignment;
        taken->block = NewPictureBlock(bytes, taken->large, (flags & UMC_ALLOC_ZEROED) != 0);
        if (!taken->block) {
            taken->blockSize = 0;
            return UMC_ERR_ALLOC;
        }
        taken->blockSize = bytes;
    } else if (flags & UMC_ALLOC_ZEROED) {
        // A reused block still holds its former contents.
        std::memset(AlignUp(taken->block, alignment), 0, size);
    }
    taken->alignment = alignment;
    taken->lockCount = 0;
    taken->released = 0;
    taken->id = ++lastId;
    *id = taken->id;
    return UMC_OK;
}

void* DefaultMemoryAllocator::Lock(MemID id)
{
    if (id == 0)
        return nullptr;
    Record* r = Find(id);
    if (!r || !r->block || r->released)
        return nullptr;
    ++r->lockCount;
    return AlignUp(r->block, r->alignment);
}

Status DefaultMemoryAllocator::Unlock(MemID id)
{
    if (id == 0)
        return UMC_ERR_FAILED;
    Record* r = Find(id);
    if (!r || !r->block || r->lockCount <= 0)
        return UMC_ERR_FAILED;
    // Free came while the block was locked; this last unlock completes it.
    if (--r->lockCount == 0 && r->released)
        GiveUp(*r);
    return UMC_OK;
}

Status DefaultMemoryAllocator::Free(MemID id)
{
    if (id == 0)
        return UMC_ERR_FAILED;
    Record* r = Find(id);
    if (!r || !r->block || r->released)
        return UMC_ERR_FAILED;
    r->released = 1;
    if (r->lockCount == 0)
        GiveUp(*r);
    return UMC_OK;
}

Status DefaultMemoryAllocator::ForceFree(MemID id)
{
    if (id == 0)
        return UMC_ERR_FAILED;
    Record* r = Find(id);
    if (!r)
        return UMC_OK;
    if (!r->block)
        return UMC_ERR_FAILED;
    // Ignores outstanding locks; a later Unlock with this id no longer finds it and fails.
    GiveUp(*r);
    return UMC_OK;
}

} // namespace UMC

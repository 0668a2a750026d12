// The coefficient ring of a slice.
#include "umc/h264/H264CoeffsBuffer.h"

#include <new>

#include "umc/h264/H264CoeffsStore.h"

namespace UMC {

namespace {
size_t Align16(size_t n) { return (n + 15) & ~size_t(15); }
uint8_t* AlignAddress(uint8_t* p) { return reinterpret_cast<uint8_t*>(Align16(reinterpret_cast<uintptr_t>(p))); }
} // namespace

size_t H264CoeffsBuffer::Need() const
{
    return Align16(sizeof(int32_t) * static_cast<size_t>(pieces)) + pieceBytes * static_cast<size_t>(pieces) + 16;
}

void H264CoeffsBuffer::Plan(int32_t pieceCount, size_t bytes, H264CoeffsStore* from)
{
    Reset();
    if (pieceCount <= 0 || bytes == 0) {
        Free();
        return;
    }
    // Storage held from an earlier plan stays if it is large enough.
    GiveBack();
    store = from;
    pieceBytes = Align16(bytes);
    pieces = pieceCount;
    if (storage && storageBytes < Need()) {
        storage.reset();
        storageBytes = 0;
    }
}

bool H264CoeffsBuffer::Init(int32_t pieceCount, size_t bytes)
{
    Plan(pieceCount, bytes, nullptr);
    return pieces > 0 && Take();
}

bool H264CoeffsBuffer::Take()
{
    if (pieces <= 0)
        return false;
    if (storage)
        return true;
    const size_t need = Need();
    if (store) {
        storage = store->Take(need, storageBytes);
    } else {
        storage.reset(new (std::nothrow) uint8_t[need]);
        storageBytes = storage ? need : 0;
    }
    if (!storage) {
        Free();
        return false;
    }
    return true;
}

void H264CoeffsBuffer::GiveBack()
{
    if (!store || !storage)
        return;
    store->Give(std::move(storage), storageBytes);
    storage.reset();
    storageBytes = 0;
    head = count = 0;
}

void H264CoeffsBuffer::Free()
{
    GiveBack();
    storage.reset();
    store = nullptr;
    storageBytes = pieceBytes = 0;
    pieces = head = count = 0;
}

void H264CoeffsBuffer::CommitWrite(int32_t reach)
{
    if (storage && count < pieces) {
        Reaches()[(head + count) % pieces] = reach;
        ++count;
    }
}

void H264CoeffsBuffer::ReleaseFirstPiece()
{
    if (count > 0) {
        head = (head + 1) % pieces;
        --count;
    }
}

int32_t* H264CoeffsBuffer::Reaches() const
{
    return reinterpret_cast<int32_t*>(AlignAddress(storage.get()));
}

uint8_t* H264CoeffsBuffer::Piece(int32_t i) const
{
    return AlignAddress(storage.get()) + Align16(sizeof(int32_t) * static_cast<size_t>(pieces)) +
           static_cast<size_t>(i) * pieceBytes;
}

} // namespace UMC

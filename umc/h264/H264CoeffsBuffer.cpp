// The coefficient ring of a slice.
#include "umc/h264/H264CoeffsBuffer.h"

#include <new>

#include "umc/core/Align.h"
#include "umc/h264/H264CoeffsStore.h"

namespace UMC {

// Keeps a ring of equal pieces in one allocation, with the array of reaches in front. Plan fixes
// the sizes, Take obtains the storage from the store or the heap, and CommitWrite and
// ReleaseFirstPiece move count and head. The last 16 bytes of Need leave room to align the base: 3
// pieces of 112 bytes need 16 + 336 + 16 = 368.
size_t H264CoeffsBuffer::Need() const
{
    return AlignUp(sizeof(int32_t) * static_cast<size_t>(pieces), 16) + pieceBytes * static_cast<size_t>(pieces) + 16;
}

void H264CoeffsBuffer::Plan(int32_t pieceCount, size_t bytes, H264CoeffsStore* from)
{
    Reset();
    if (pieceCount <= 0 || bytes == 0) {
        Free();
        return;
    }
    // Storage of an earlier plan goes back to its store; without one it stays if large enough.
    GiveBack();
    // Replaced only after GiveBack, which needs the store of the earlier plan.
    store = from;
    pieceBytes = AlignUp(bytes, 16);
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
        // Clears pieces too, so HasStorage turns false.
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
    // Pieces still queued are dropped, but pieces and pieceBytes stay for a later Take.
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
        // The same slot GetWritePointer gives: with 3 pieces, head 2 and count 1, (2 + 1) % 3 = 0.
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
    return reinterpret_cast<int32_t*>(AlignUp(storage.get(), 16));
}

uint8_t* H264CoeffsBuffer::Piece(int32_t i) const
{
    return AlignUp(storage.get(), 16) + AlignUp(sizeof(int32_t) * static_cast<size_t>(pieces), 16) +
           static_cast<size_t>(i) * pieceBytes;
}

} // namespace UMC

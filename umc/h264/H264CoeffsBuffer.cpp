// The coefficient ring of a slice.
#include "umc/h264/H264CoeffsBuffer.h"

#include <new>

namespace UMC {

bool H264CoeffsBuffer::Init(int32_t pieceCount, size_t bytes)
{
    Reset();
    // Pieces start on 16-byte boundaries.
    const size_t stride = (bytes + 15) & ~size_t(15);
    const size_t need = stride * static_cast<size_t>(pieceCount > 0 ? pieceCount : 0) + 16;
    if (pieceCount <= 0 || bytes == 0) {
        Free();
        return false;
    }
    if (storageBytes < need) {
        storage.reset(new (std::nothrow) uint8_t[need]);
        storageBytes = storage ? need : 0;
        if (!storage) {
            Free();
            return false;
        }
    }
    if (reachSlots < pieceCount) {
        reaches.reset(new (std::nothrow) int32_t[pieceCount]);
        reachSlots = reaches ? pieceCount : 0;
        if (!reaches) {
            Free();
            return false;
        }
    }
    pieceBytes = stride;
    pieces = pieceCount;
    return true;
}

void H264CoeffsBuffer::Free()
{
    storage.reset();
    reaches.reset();
    reachSlots = 0;
    storageBytes = pieceBytes = 0;
    pieces = head = count = 0;
}

void H264CoeffsBuffer::CommitWrite(int32_t reach)
{
    if (count < pieces) {
        reaches[(head + count) % pieces] = reach;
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

uint8_t* H264CoeffsBuffer::Piece(int32_t i) const
{
    const auto base = reinterpret_cast<uintptr_t>(storage.get());
    return storage.get() + ((16 - (base & 15)) & 15) + static_cast<size_t>(i) * pieceBytes;
}

} // namespace UMC

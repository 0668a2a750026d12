#pragma once
// A slice's coefficient ring for decoding ahead of reconstruction: a few pieces of one row of
// macroblocks each, written by decode tasks and read back, oldest first, by reconstruct tasks.
// Each piece carries how far below its rows its motion vectors reach into the references, so
// that its reconstruction waits for no more of them than it reads.
// Every operation runs under the task broker's lock; the pieces themselves are written and read
// by the tasks outside it, one task per piece at a time.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace UMC {

class H264CoeffsBuffer {
public:
    // Room for pieces pieces of pieceBytes each; false (and no storage) when it cannot be had.
    bool Init(int32_t pieces, size_t pieceBytes);
    // Empties the ring; the storage stays.
    void Reset() { head = count = 0; }
    // Drops the storage: the slice is then decoded without the ring.
    void Free();
    bool HasStorage() const { return pieces > 0; }
    bool CanWrite() const { return pieces > 0 && count < pieces; }
    uint8_t* GetWritePointer() const { return Piece((head + count) % pieces); }
    void CommitWrite(int32_t reach = 0);
    bool HasPieces() const { return count > 0; }
    uint8_t* GetFirstPiece() const { return Piece(head); }
    // The reach (in samples) committed with the oldest piece.
    int32_t FirstPieceReach() const { return count > 0 ? reaches[head] : 0; }
    void ReleaseFirstPiece();
    size_t PieceBytes() const { return pieceBytes; }

private:
    uint8_t* Piece(int32_t i) const;

    std::unique_ptr<uint8_t[]> storage;
    std::unique_ptr<int32_t[]> reaches;
    int32_t reachSlots = 0;
    size_t storageBytes = 0;
    size_t pieceBytes = 0;
    int32_t pieces = 0;
    int32_t head = 0;
    int32_t count = 0;
};

} // namespace UMC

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

class H264CoeffsStore;

class H264CoeffsBuffer {
public:
    // Room for pieces pieces of pieceBytes each, now; false (and no ring) when it cannot be had.
    bool Init(int32_t pieces, size_t pieceBytes);
    // The same ring planned only: its storage comes from store when Take is called and goes back
    // to it with GiveBack.
    void Plan(int32_t pieces, size_t pieceBytes, H264CoeffsStore* store);
    // Makes sure the planned ring has its storage; false (and no ring: the slice is decoded
    // without it) when it cannot be had.
    bool Take();
    // Gives the storage back to the store of the plan, if it has one (the ring stays planned).
    void GiveBack();
    // Empties the ring; the storage stays.
    void Reset() { head = count = 0; }
    // Drops the ring and its storage: the slice is then decoded without the ring.
    void Free();
    // The slice is decoded through the ring (its storage may still be to come).
    bool HasStorage() const { return pieces > 0; }
    bool CanWrite() const { return storage && count < pieces; }
    uint8_t* GetWritePointer() const { return Piece((head + count) % pieces); }
    void CommitWrite(int32_t reach = 0);
    bool HasPieces() const { return count > 0; }
    uint8_t* GetFirstPiece() const { return Piece(head); }
    // The reach (in samples) committed with the oldest piece.
    int32_t FirstPieceReach() const { return count > 0 ? Reaches()[head] : 0; }
    void ReleaseFirstPiece();
    size_t PieceBytes() const { return pieceBytes; }

private:
    uint8_t* Piece(int32_t i) const;
    int32_t* Reaches() const;
    size_t Need() const;

    // The reaches of the pieces, then the pieces, each on a 16-byte boundary.
    std::unique_ptr<uint8_t[]> storage;
    size_t storageBytes = 0;
    H264CoeffsStore* store = nullptr;
    size_t pieceBytes = 0;
    int32_t pieces = 0;
    int32_t head = 0;
    int32_t count = 0;
};

} // namespace UMC

#pragma once
// One slice of a picture: its NAL unit data and bit reader, the parsed header and command
// records, the parameter sets in force, its place in the picture and the progress the task
// broker books. Also the per-picture block of local macroblock arrays.
#include <cstdint>
#include <memory>
#include <vector>

#include "umc/core/MemoryAllocator.h"
#include "umc/h264/H264Bitstream.h"
#include "umc/h264/H264CoeffsBuffer.h"
#include "umc/h264/H264CoeffsStore.h"
#include "umc/h264/H264Headers.h"
#include "umc/h264/H264MbInfo.h"
#include "umc/h264/mb/MacroblockRecords.h"

namespace UMC {

class H264DecoderFrame;
struct H264RefPicListRecord;

// Per-picture work arrays of the macroblock layer, carved from one allocator block.
class H264DecoderLocalMacroblockDescriptor {
public:
    H264DecoderLocalMacroblockDescriptor() = default;
    H264DecoderLocalMacroblockDescriptor(const H264DecoderLocalMacroblockDescriptor&) = delete;
    H264DecoderLocalMacroblockDescriptor& operator=(const H264DecoderLocalMacroblockDescriptor&) = delete;
    ~H264DecoderLocalMacroblockDescriptor() { Release(); }

    bool Allocate(int32_t mbCount, MemoryAllocator* memoryAllocator);
    void Release();
    // Shallow copy of the array pointers; the block stays owned by other.
    void Assign(const H264DecoderLocalMacroblockDescriptor& other)
    {
        mvDelta[0] = other.mvDelta[0];
        mvDelta[1] = other.mvDelta[1];
        coeffInfo = other.coeffInfo;
        mbLocal = other.mbLocal;
        nextMbMap = other.nextMbMap;
    }

    MotionVector* mvDelta[2] = {}; // 16 per macroblock, raster 4x4 order
    uint8_t* coeffInfo = nullptr;  // 48 bytes per macroblock: coefficient counts per block
    H264MacroblockLocalInfo* mbLocal = nullptr;
    int32_t* nextMbMap = nullptr;  // next macroblock of the same slice group; null: the next address

private:
    uint8_t* block = nullptr;
    MemID memId = 0;
    size_t size = 0;
    MemoryAllocator* allocator = nullptr;
};

// The header's tables that most slices leave empty: list modifications, marking operations and
// explicit weights. A slice holds them apart, only when it has any, and shares them with the
// slice before when they are the same (the slices of a picture mostly carry the same weights): a
// picture may have thousands of slices, and every byte of theirs is memory its intake touches.
struct H264SliceTables {
    RefListModificationCommands refListModification[2];
    MemoryManagementCommands markingCommands;
    WeightTableEntry weightTables[2][MAX_NUM_REF_IDX];
};

inline const H264SliceTables kNoSliceTables{};

// The slice tables most recently parsed, which the next slices share while theirs are the same,
// and the room a slice's tables are parsed into. The room is kept from slice to slice: it is
// 1.4 KB, of which a slice fills its counts and the entries they cover, and clearing it all for
// every one of thousands of slices a picture was a good part of the intake's time.
struct SliceTablesCache {
    std::shared_ptr<const H264SliceTables> recent;
    H264SliceTables parsed;
};

class H264UnitCopy;

class H264Slice {
public:
    H264Slice();
    H264Slice(const H264Slice&) = delete;
    H264Slice& operator=(const H264Slice&) = delete;
    virtual ~H264Slice();

    // Takes the unit's packed words (data bytes followed by the reader's padding). A small unit's
    // data is copied without the padding into the slice object's own room (the pool makes slice
    // objects in large blocks, so a new one maps no memory of its own: thousands of slices a
    // picture), a medium one into the slice's buffer; their header is read from words, which must
    // stay until Reset. A larger one is swapped with the slice's buffer, so that buffers are
    // recycled. GiveBackNalData hands a unit that is to be kept back to words.
    void TakeNalData(std::vector<uint32_t>& words, int32_t dataBytes);
    void GiveBackNalData(std::vector<uint32_t>& words);
    // Parses the whole header with the parameter sets of headers and prepares the slice;
    // false when the slice is unusable.
    // tablesCache: the tables most recently parsed, shared when this slice's are the same, and
    // replaced by this slice's otherwise.
    bool Reset(const class H264HeadersStore& headers, int32_t threadCount, SliceTablesCache& tablesCache);
    // Sizes the coefficient ring for the slice's own macroblocks, once its end is known.
    void PrepareCoefficientRing();
    // The slice ends before macroblock end (where the next slice starts, or its own end): its
    // count and coefficient ring follow.
    void FixEnd(int32_t end);
    bool DecodeSliceHeader(const class H264HeadersStore& headers, bool full, SliceTablesCache& tablesCache);
    // A decode piece's start: the slice's reader reads a small unit from the thread's copy, and
    // CABAC decodes with the thread's context table, set up now if its decoding starts, else
    // restored from where its previous piece left the states.
    void AttachReader(uint8_t* contextTable, H264UnitCopy& unitCopy);
    // After a piece: keeps the states for the slice's next piece, when one is to come.
    void DetachReader(bool moreToCome);
    void Release();
    void ClearState();
    void SetSliceNumber(int32_t n) { sliceNumber = n; }
    bool CanDeblockInTask() const;
    // Where the slice ends when its data fails in macroblock failed (the picture's numbering):
    // the macroblock before goes too (its pair in an MBAFF frame), since the damage may have
    // begun in its data, but never one of the slice before.
    int32_t EndAfterFailure(int32_t failed) const;
    // Builds this slice's reference picture lists in its frame's record; -882 when the buffer
    // holds no reference frame (P and B slices).
    Status UpdateReferenceList(class H264DBPList* dpb);
    // Takes the lists and scale factors of previous, the slice before it in the same picture,
    // when its own would come out the same: the same parameter sets, type, active counts and list
    // modifications, with the buffer unchanged since (the caller's word). A picture cut into
    // thousands of slices then builds its lists once. False: they are to be built.
    bool ReuseListsOf(const H264Slice* previous);
    // Whether a frame its lists name in their active part (another than its own) is settled as
    // damaged; asked once the slice's picture is decoded, when those frames are settled.
    bool ReferencesDamaged() const;
    void ApplyListModification(int list, H264DecoderFrame** frames, int8_t* flags, class H264DBPList* dpb,
                               int numActive, int32_t maxPicNum);
    // Temporal direct scale factors and implicit weights of a B slice (H264ScaleFactors.cpp).
    void ComputeScaleFactors(int numRefL0, int numRefL1, const int8_t* flagsL1, const int8_t* flagsL0,
                             H264DecoderFrame* const* framesL1, H264DecoderFrame* const* framesL0);

    const H264SliceHeader& GetSliceHeader() const { return header; }
    H264Bitstream* GetBitStream() { return &bitstream; }
    int32_t GetSliceQP() const { return static_cast<int32_t>(pps ? pps->pic_init_qp : 26) + header.slice_qp_delta; }
    bool IsField() const { return header.field_pic_flag != 0; }
    bool IsBottomField() const { return isBottomField != 0; }
    bool IsAuxiliary() const { return header.is_auxiliary != 0; }
    int32_t GetMbCount() const { return mbLimit - firstMb; }

    const H264SliceTables& Tables() const { return tables ? *tables : kNoSliceTables; }
    // A copy of the tables of the slice's own, to change (slices made by hand).
    H264SliceTables& EditTables();

    H264SliceHeader header;
    H264Bitstream bitstream;
    const H264PicParamSet* pps = nullptr;
    const H264SeqParamSet* sps = nullptr;
    const H264SeqParamSetExtension* spsExtension = nullptr;
    H264DecoderFrame* frame = nullptr;
    H264DecoderLocalMacroblockDescriptor* mbDescriptor = nullptr;
    int32_t widthInMbs = -1;
    int32_t heightInMbs = -1; // frame height in macroblocks
    int32_t ppsId = -1;
    int32_t spsId = -1;
    int32_t sliceNumber = 0;
    int32_t firstMb = 0;
    int32_t mbLimit = 0;         // one past the last macroblock
    int32_t firstMbInFrame = 0;
    bool hasSliceGroups = false;
    int32_t mbsRemaining = 0;
    int32_t decodedMb = 0;
    int32_t reconstructedMb = 0;
    int32_t deblockedMb = 0;
    bool inWork = false;
    int32_t canDecode = 0;
    int32_t canReconstruct = 0;
    int32_t canDeblock = 0;
    bool hasError = false;
    // Where a whole-slice task's decoding of it stopped without a fault: its data ended after a
    // whole macroblock, or its range did (-1: not decoded so). In a picture opened early whether
    // that left anything lost is judged once the picture is decoded (H264DecoderFrameInfo::
    // SliceDataEndsAstray): a slice that came late may cover the rest.
    int32_t dataEndMb = -1;
    bool listsReusable = false; // UpdateReferenceList built the lists of a P or B frame slice
    // The frame's record of this slice's lists, kept once they are built: the threads read it
    // while the caller builds the lists of the picture's later slices (and the frame's index of
    // records grows).
    H264RefPicListRecord* listRecord = nullptr;
    int32_t skipRunState = 0;
    int32_t qpState = 0;
    int32_t qpDeltaState = 0;
    int32_t isBottomField = 0;
    bool hasNeighbours = false;
    bool isDone = false;
    bool deblockInTask = false;
    bool deblockWithPicture = false; // its picture is deblocked in one piece once decoded
    bool isDeblocked = false;
    // CABAC: the contexts are still to be set up. That is the first decode piece's work, on a
    // decoding thread, not the header's: with thousands of slices a picture it was most of what
    // the thread taking in the stream did.
    bool contextsPending = false;
    bool contextsSaved = false;
    std::unique_ptr<uint8_t[]> savedContexts; // made when first needed, kept with the object
    // Decoded coefficients waiting for reconstruction (several decoding threads only).
    H264CoeffsBuffer coeffRing;
    H264CoeffsStore* coeffsStore = nullptr; // where the ring's storage comes from
    bool ringWanted = false; // several threads: the slice is decoded through its ring
    // Macroblocks [concealFrom, concealTo) a cut piece left, restored once the pictures
    // they are copied from are finished; -1 when none.
    int32_t concealFrom = -1;
    int32_t concealTo = -1;
    bool deblockRunning = false; // a deblocking piece of the slice is in work
    bool decodeRunning = false;  // a decoding piece of the slice is in work (one at a time)
    // The slice's part of a piece over several slices, set when the piece is handed out.
    int32_t groupFirstMb = 0;
    int32_t groupMbCount = 0;
    void* groupCoeffs = nullptr;

    H264Slice* nextSlice = nullptr;
    H264Slice* nextFree = nullptr; // the pool's chain of slices given back
    double time = -1.0;
    // Picture-wide intra prediction modes, 16 per macroblock (owned by the supplier).
    int32_t* intraPredModes = nullptr;
    // B slices: implicit weight values (DistScaleFactor, or 128 for the default weights), index
    // MAX_NUM_REF_IDX x list 1 entry + list 0 entry (rows of the active list 1 entries only), and
    // per list 0 entry the temporal direct scale against list 1 entry 0 (256: copy the co-located
    // vector). The weights are held only for implicit weighting, so that slices stay small, and
    // shared by the slices that take the lists of the slice before (thousands a picture). MBAFF
    // frames add the tables of field macroblocks, index 128 x bottom macroblock + 64 x bottom
    // list 0 field + 32 x bottom list 1 field + list 0 entry (weights: 256 per list 1 entry, rows
    // of the active entries only); null when not needed.
    std::shared_ptr<const std::vector<int16_t>> ImplicitWeights;
    int16_t ImplicitWeight(size_t at) const
    {
        return ImplicitWeights && at < ImplicitWeights->size() ? (*ImplicitWeights)[at] : 128;
    }
    int16_t DirectScaleFactors[MAX_NUM_REF_IDX] = {};
    std::shared_ptr<const std::vector<int16_t>> ImplicitWeightsMbaff;
    std::shared_ptr<const std::vector<int16_t>> DirectScaleFactorsMbaff;
    // Without the table 128 (default weights); past the rows of the active list 1 entries 0.
    int16_t ImplicitWeightMbaff(size_t at) const
    {
        if (!ImplicitWeightsMbaff)
            return 128;
        return at < ImplicitWeightsMbaff->size() ? (*ImplicitWeightsMbaff)[at] : 0;
    }
    // Where a field macroblock of parity own (1: bottom) finds the values of its field list entries
    // ref0 (list 0) and ref1 (list 1) in the MBAFF tables: entry r is field r & 1 (0 own parity,
    // 1 the other) of frame entry r >> 1.
    static int MbaffDirectIndex(int own, int ref0, int ref1)
    {
        return 128 * own + 64 * (own ^ (ref0 & 1)) + 32 * (own ^ (ref1 & 1)) + (ref0 >> 1);
    }
    static int MbaffImplicitIndex(int own, int ref0, int ref1) { return 256 * (ref1 >> 1) + MbaffDirectIndex(own, ref0, ref1); }

    // Holds the parameter sets in force for this slice alive (pps, sps, spsExtension point into them).
    // The holds stay with the object when it is given back, until it takes a slice of other sets.
    std::shared_ptr<const H264PicParamSet> ppsHold;
    std::shared_ptr<const H264SeqParamSet> spsHold;
    std::shared_ptr<const H264SeqParamSetExtension> spsExtensionHold;

    // Units of up to this many data words are held in the slice object (a slice of one or a few
    // macroblocks takes some tens of bytes).
    static constexpr size_t kInlineDataWords = 32;
    // Units of up to this many data words are held without the reader's padding (1 KiB, many
    // times the data of a slice of a few macroblocks, in every slice of a picture of hundreds)
    // and read from the decoding thread's padded copy; larger ones keep the padded words.
    static constexpr size_t kCopiedDataWords = 1024;

private:
    // Where the unit's data words are: with the padding in nalWords, or without it in the object
    // (inline) or in nalWords (copied).
    enum class UnitHold : uint8_t { Padded, Inline, Copied };
    const uint32_t* NalData() const { return unitHold == UnitHold::Padded ? nalWords.data() : intakeWords; }
    const uint32_t* UnpaddedData() const { return unitHold == UnitHold::Inline ? inlineWords : nalWords.data(); }
    // After the header: the reader of a unit without padding is parked on the slice's own words
    // (a position only, read from nowhere) until a decode piece attaches it.
    void ParkReader();

    std::shared_ptr<const H264SliceTables> tables;
    std::vector<uint32_t> nalWords;
    int32_t nalBytes = 0;
    UnitHold unitHold = UnitHold::Padded;
    const uint32_t* intakeWords = nullptr; // the splitter's padded words while the header is read
    uint32_t inlineWords[kInlineDataWords];
};

// A decoding thread's copy of the small unit it decodes, followed by the reader's padding.
class H264UnitCopy {
public:
    H264UnitCopy() = default;
    H264UnitCopy(const H264UnitCopy&) = delete;
    H264UnitCopy& operator=(const H264UnitCopy&) = delete;

    // Copies count words (at most H264Slice::kCopiedDataWords); zeros follow them.
    const uint32_t* Hold(const uint32_t* data, size_t count);

private:
    // The padding is cleared once; only the words a longer unit before left (dirty of them may
    // be other than zero) are cleared again.
    size_t dirty = 0;
    uint32_t words[H264Slice::kCopiedDataWords + H264Bitstream::kPaddingBytes / 4 + 2] = {};
};

// Reusable slice objects: taken for each slice NAL unit, given back when their frame is reset.
// Beyond the first few, slice objects are made in large blocks: a picture cut into thousands of
// slices then maps a few huge pages instead of taking a page fault every slice or so.
class H264SlicePool {
public:
    H264SlicePool() = default;
    H264SlicePool(const H264SlicePool&) = delete;
    H264SlicePool& operator=(const H264SlicePool&) = delete;
    ~H264SlicePool() { Clear(); }

    H264Slice* Get();
    // Takes a slice back, released of what it held for its last unit.
    void Put(H264Slice* slice)
    {
        slice->Release();
        slice->nextFree = firstFree;
        firstFree = slice;
        ++freeCount;
    }
    // Slice objects handed out and not given back.
    size_t InUse() const { return singles.size() + blockSlices - freeCount; }
    // Destroys every slice object (none may be in use).
    void Clear();

    // Slice objects made one by one before the pool turns to blocks, and the block size.
    static constexpr size_t kSingleSlices = 64;
    static constexpr size_t kBlockBytes = size_t(2) << 20;

private:
    struct Block {
        void* memory = nullptr;
        size_t used = 0; // bytes given to slice objects
    };
    // Before the slices: they give their rings back to it until they are destroyed.
    H264CoeffsStore coeffsStore;
    // Owned: the first kSingleSlices from new, the rest in blocks (found there when destroyed: a
    // list of thousands of slices would be memory the intake of a picture touches for nothing).
    std::vector<Block> blocks;
    std::vector<H264Slice*> singles;
    size_t blockSlices = 0;
    // Given back, last first, chained through the objects themselves: a picture of thousands of
    // slices gives them all back at once.
    H264Slice* firstFree = nullptr;
    size_t freeCount = 0;
};

} // namespace UMC

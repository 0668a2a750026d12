#pragma once
// Decoded frame: padded sample planes, the per-macroblock records later pictures and the
// deblocking read, the per-slice reference lists, and the marking, numbering and output state
// the decoded picture buffer works on.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ipp/ColorMatrix.h"
#include "umc/core/ClassIdentity.h"
#include "umc/core/MemoryAllocator.h"
#include "umc/core/Status.h"
#include "umc/h264/H264Headers.h"
#include "umc/h264/RowProgress.h"
#include "umc/h264/H264MbInfo.h"

namespace UMC {

class H264Slice;
class H264SlicePool;
class H264DecoderFrame;

struct IppiSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Deferred actions run when a frame finishes decoding.
class NotifiersChain {
public:
    NotifiersChain() = default;
    NotifiersChain(const NotifiersChain&) = delete;
    NotifiersChain& operator=(const NotifiersChain&) = delete;
    ~NotifiersChain() { Clear(); }
    void AddDecreaseUseCount(H264DecoderFrame* frame) { pending.push_back(frame); }
    // The frame stays in the buffer (it is not reused) until this chain runs.
    void AddReleaseHold(H264DecoderFrame* frame) { held.push_back(frame); }
    void Notify();
    void Clear()
    {
        pending.clear();
        held.clear();
    }
    bool IsEmpty() const { return pending.empty() && held.empty(); }
    // Appends every queued action to other, in order, leaving this chain empty.
    void MoveTo(NotifiersChain& other)
    {
        other.pending.insert(other.pending.end(), pending.begin(), pending.end());
        other.held.insert(other.held.end(), held.begin(), held.end());
        Clear();
    }

private:
    std::vector<H264DecoderFrame*> pending;
    std::vector<H264DecoderFrame*> held;
};

// The slice list of one field or frame.
class H264DecoderFrameInfo {
public:
    explicit H264DecoderFrameInfo(H264DecoderFrame* owner) : frame(owner) {}
    virtual ~H264DecoderFrameInfo() = default;

    void AddSlice(H264Slice* slice);
    // Returns every slice to the pool it came from.
    void FreeSlices();
    // Hands all slices but the first (whose header the reference marking and field pairing still
    // read) to finished once the picture is decoded, so that a picture of thousands of slices
    // does not hold them while it stays a reference. The caller gives them back to the pool.
    void TakeFinishedSlices(std::vector<H264Slice*>& finished);
    int32_t GetSliceCount() const { return static_cast<int32_t>(slices.size()); }
    H264Slice* GetSlice(int32_t i) const { return i >= 0 && i < GetSliceCount() ? slices[i] : nullptr; }
    void Reset();
    // Slices side by side: the deblocking of rows rows starts, none done.
    void StartRowDeblocking(int32_t rows);

    int32_t decodedPrefix = 0;
    int32_t finishedPrefix = 0;
    H264DecoderFrame* frame;
    int32_t status = 0;     // 0 idle, 1 second field expected, 2 ready, 3 completed, 4 in the broker's chain
    H264Slice* lastSlice = nullptr;
    std::vector<H264Slice*> slices;
    uint8_t needsDeblocking = 0;
    uint8_t isReference = 0;
    uint8_t hasSliceGroups = 0;
    uint8_t isField = 0;
    H264DecoderFrameInfo* nextPicture = nullptr;
    H264DecoderFrameInfo* prevPicture = nullptr;
    H264DecoderFrameInfo* referencePicture = nullptr;
    H264SlicePool* slicePool = nullptr;

    // The task broker's view of the slices, so that its walks cost no more per task with
    // thousands of slices than with one: the slices in macroblock order (built once the picture
    // is complete), whether that is their order of arrival, and cursors before which every slice
    // is past a stage for good (indices into inOrder; completeCursor, cleanCursor and wholeCursor
    // into slices).
    std::vector<H264Slice*> inOrder;
    bool arrivedInOrder = false;
    int32_t decodeCursor = 0;      // decodedMb reached mbLimit
    int32_t reconstructCursor = 0; // decoded, reconstructed and the ring empty
    int32_t deblockCursor = 0;     // reconstructed, deblocked, nothing left to conceal
    int32_t decodedCursor = 0;     // counted in decodedPrefix
    int32_t finishedCursor = 0;    // counted in finishedPrefix
    mutable int32_t completeCursor = 0; // isDone and isDeblocked (moved on by the completion test)
    int32_t cleanCursor = 0;       // isDone and isDeblocked without error
    int32_t wholeCursor = 0;       // isDone (one thread: whole-slice tasks in list order)
    int32_t handedCursor = 0;      // slices side by side: handed out to a thread
    // A picture of tiny slices goes to the threads while its slices still arrive (receiving): its
    // slices are decoded side by side whatever their final count (openedEarly), inOrder grows
    // with each slice in macroblock order (those that come too late for it go last, see
    // AddLateSlice), and only the first handable of them may be handed out, those whose end the
    // next slice has fixed.
    bool receiving = false;
    bool openedEarly = false;
    int32_t handable = 0;
    int32_t concealsPending = 0;   // slices with a cut range still to conceal
    // One thread: the picture's first slice in macroblock order, when the macroblocks before it
    // were lost. They are concealed as the picture's decoding starts, once the pictures they are
    // copied from are decoded.
    H264Slice* lostStartBefore = nullptr;
    bool wholeTaskOut = false;     // a picture decoded slice by slice: its one task is in work
    // Slices side by side: the deblocking's rows (0 before it starts), how many are handed out
    // and done, and the macroblocks done of each row (kept with the object for the next picture).
    int32_t deblockRows = 0;
    int32_t deblockRowsOut = 0;
    int32_t deblockRowsDone = 0;
    std::unique_ptr<RowProgressCounter[]> rowProgress;
    int32_t rowProgressCapacity = 0;

    // Slices that came after later ones of the picture were handed out (a damaged stream) go
    // last in inOrder, out of its order, in macroblock order among themselves. One thread takes
    // the picture whole and gives each slice the range up to the next one in macroblock order;
    // here a late slice gets that range too, is decoded once every other slice is, over what the
    // slice before it decoded there, and the picture is deblocked after it (never while it is
    // received).
    void AddLateSlice(H264Slice* slice);
    // Index in inOrder of the first late slice (inOrder's size when none came).
    int32_t FirstLateSlice() const { return static_cast<int32_t>(inOrder.size()) - lateSlices; }
    // Where the slice at inOrder[index] ends in macroblock order, late slices included: at the
    // next slice's first macroblock, or at end when none follows.
    int32_t NextSliceStart(size_t index, int32_t end) const;
    // A picture opened early: whether the data of one of its slices ended elsewhere than where
    // the next slice in macroblock order starts (see H264Slice::dataEndMb). Short of it, what it
    // left is concealed; past it, the slice ran over a late slice's start, where one thread ends
    // it with its data unfinished.
    bool SliceDataEndsAstray() const;

private:
    int32_t lateSlices = 0;
};

class H264DecYUVBufferPadded {
    UMC_ROOT_CLASS(H264DecYUVBufferPadded)
public:
    explicit H264DecYUVBufferPadded(MemoryAllocator* memoryAllocator);
    H264DecYUVBufferPadded(const H264DecYUVBufferPadded&) = delete;
    H264DecYUVBufferPadded& operator=(const H264DecYUVBufferPadded&) = delete;
    virtual ~H264DecYUVBufferPadded();
    virtual Status Allocate(IppiSize size, int32_t bitDepth, int32_t chromaFormat);
    virtual void Free();
    virtual void Conform(IppiSize size, int32_t bitDepth, int32_t chromaFormat);

    uint8_t* storage = nullptr;
    uint32_t storageSize = 0;
    IppiSize lumaSize;
    IppiSize chromaSize;
    int32_t lumaPitch = 0;   // samples
    int32_t chromaPitch = 0; // samples
    int32_t bitDepth = 8;
    int32_t chromaFormat = 0;
    uint8_t* planeY = nullptr; // bytes for 8-bit, 16-bit samples deeper
    uint8_t* planeU = nullptr;
    uint8_t* planeV = nullptr;
    // Plane 0 Y, 1 Cb, 2 Cr (the planes of a 4:4:4 picture whose colour planes are coded separately).
    uint8_t* ColourPlane(int32_t id) const { return id == 1 ? planeU : (id == 2 ? planeV : planeY); }
    MemoryAllocator* allocator;
    MemID storageId = 0;
};

class H264DecYUVWorkSpace : public H264DecYUVBufferPadded {
    UMC_DERIVED_CLASS(H264DecYUVWorkSpace, H264DecYUVBufferPadded)
public:
    explicit H264DecYUVWorkSpace(MemoryAllocator* memoryAllocator) : H264DecYUVBufferPadded(memoryAllocator) {}
    Status Allocate(IppiSize size, int32_t bitDepth, int32_t chromaFormat) override;
    void Conform(IppiSize size, int32_t bitDepth, int32_t chromaFormat) override;

    int32_t widthInMbs = 0;
    int32_t heightInMbs = 0;
};

// The reference lists of one slice: 34 entries per list (null = none) and a flag per entry.
struct H264RefPicListRecord {
    H264DecoderFrame* refPicList[2][34] = {};
    int8_t flags[2][34] = {};
};

class H264DecoderFrame : public H264DecYUVWorkSpace {
    UMC_DERIVED_CLASS(H264DecoderFrame, H264DecYUVWorkSpace)
public:
    using H264DecoderRefPicList = H264RefPicListRecord;

    // The per-macroblock records of one colour plane: motion vectors and reference indices per 4x4
    // block of each list, and the global record per macroblock.
    struct MacroblockRecords {
        MotionVector* motionVectors[2] = {};
        int8_t* refIdx[2] = {};
        GlobalMbInfo* globalInfo = nullptr;
    };

    explicit H264DecoderFrame(MemoryAllocator* memoryAllocator);
    ~H264DecoderFrame() override;

    Status Allocate(IppiSize size, int32_t bitDepth, int32_t chromaFormat) override;
    Status AllocateMacroblockStore(IppiSize size, int32_t bitDepth);
    void FreeMacroblockStore();
    virtual void Reset();
    void FinishDecoding();
    // Settles `damaged` from the picture's own damage and, with references, that of the frames
    // its slices predict from (decoded before it, so settled already).
    void SettleDamage(bool withReferences);
    void DecreaseUseCount() { --useCount; }
    // Slices are numbered from 1 in their order of arrival, the second field's after the first
    // field's: the field (0 for the first, 1 for the second) and the number within it.
    int32_t SliceIndexInField(int32_t sliceNumber, int32_t& field) const;
    // The lists of the slice numbered sliceNumber (an empty record for a number no slice has).
    H264DecoderRefPicList* GetRefPicList(int32_t sliceNumber, int32_t list);
    // The slice's lists are built in a cleared record of the frame's, then kept: a slice whose
    // lists equal those of the slice before it shares that slice's record, so that a picture of
    // thousands of slices holds (and touches) one record, not one each.
    H264DecoderRefPicList* StartRefPicList();
    void CommitRefPicList(int32_t sliceNumber);
    // The slice numbered sliceNumber takes the record of previousNumber, the slice just before it
    // in its picture, when that is the record committed last; false otherwise.
    bool ShareRefPicListOfPrevious(int32_t sliceNumber, int32_t previousNumber);
    void DerivePicNums(int32_t currFrameNum, int32_t maxFrameNum, int32_t currStructure);
    void DeriveLongTermPicNums(int32_t currStructure);
    // Mid-grey over the whole frame (parity 2) or over one field's rows (0 top, 1 bottom).
    void FillGrey(int32_t parity, bool chromaOnly);
    // Clears the global records and motion vectors of every macroblock, for the picture whose
    // slices (frameInfo) are about to be decoded.
    void ClearMacroblockRecords();
    // The same for the macroblocks [first, end) only; the picture's tasks clear their own
    // macroblocks (see ClearRecordsByRanges).
    void ClearMacroblockRecords(int32_t first, int32_t end);
    // The records of the picture about to be decoded are cleared range by range by its tasks.
    void ClearRecordsByRanges()
    {
        recordsToClear = false;
        list1MayHoldVectors = true;
    }
    // The same if the clearing was left to the picture's first task (see recordsToClear).
    void ClearPendingMacroblockRecords()
    {
        if (recordsToClear) {
            recordsToClear = false;
            ClearMacroblockRecords();
        }
    }
    bool MayWriteList1Vectors() const;
    // The records of macroblocks [first, end), list 1 vectors only with list1.
    void ClearRecordRange(int32_t first, int32_t end, bool list1);
    // The records of colour plane 0..2: separately coded colour planes keep one set each (later
    // pictures predict each plane from the same plane); other pictures have plane 0's only.
    MacroblockRecords RecordsOfPlane(int32_t plane) const
    {
        if (plane > 0 && plane < macroblockStorePlanes)
            return planeRecords[plane - 1];
        return MacroblockRecords{{mbMotionVectors[0], mbMotionVectors[1]}, {mbRefIdx[0], mbRefIdx[1]}, globalMbInfo};
    }

    // Frame-wide derived values used by the picture buffer.
    int32_t Epoch() const { return resetCount[0] > resetCount[1] ? resetCount[0] : resetCount[1]; }
    int32_t OrderPoc() const { return poc[0] < poc[1] ? poc[0] : poc[1]; }
    bool IsReferenced() const { return isShortTermRef[0] || isShortTermRef[1] || isLongTermRef[0] || isLongTermRef[1]; }
    bool IsShortTerm() const { return isShortTermRef[0] || isShortTermRef[1]; }
    bool IsLongTerm() const { return isLongTermRef[0] || isLongTermRef[1]; }
    bool IsShortTermField(int i) const
    {
        return structureForRef < 2 ? isShortTermRef[i] != 0 : (isShortTermRef[0] && isShortTermRef[1]);
    }
    bool IsLongTermField(int i) const
    {
        return structureForRef < 2 ? isLongTermRef[i] != 0 : (isLongTermRef[0] && isLongTermRef[1]);
    }
    int32_t FramePicNum() const { return picNum[0] < picNum[1] ? picNum[0] : picNum[1]; }
    int32_t FrameLongTermPicNum() const
    {
        return longTermPicNum[0] < longTermPicNum[1] ? longTermPicNum[0] : longTermPicNum[1];
    }
    bool IsAwaitingOutput() const { return !wasOutput && (isDisplayable || useCount >= 2); }
    // Awaiting output and its turn not yet decided.
    bool IsAwaitingChoice() const { return IsAwaitingOutput() && !outputChosen; }
    // Queued (or being received) and not decoded yet.
    bool InDecoding() const { return useCount >= 2 && !isDisplayable; }
    bool IsDisposable() const
    {
        return !IsReferenced() && useCount == 0 && holds == 0 && !(isDisplayable && !wasOutput);
    }
    void SetShortTermRef(int field, bool on);
    void SetLongTermRef(int field, bool on);

    std::unique_ptr<H264DecoderFrameInfo> frameInfo[2];
    H264DecoderFrame* prev = nullptr;
    H264DecoderFrame* next = nullptr;
    uint8_t isDisplayable = 0;
    uint8_t wasOutput = 0;
    // Its turn to go out is decided (it waits in the decoder's output queue).
    uint8_t outputChosen = 0;
    // Its picture is whole (a frame, a field pair or a lone field) and in the stream's own buffer:
    // it counts there and its turn to go out can be decided, however far its decoding is.
    uint8_t isStored = 0;
    int32_t useCount = 0;
    // Later pictures in work that may copy from this frame to conceal damage.
    int32_t holds = 0;
    // The picture that put this frame in a reference list last: pictures retire in the order they
    // were queued, so once it is decoded no picture reads this frame any more.
    H264DecoderFrame* lastReader = nullptr;
    // The decoded frame closest in order when the picture was queued on several threads: what
    // concealment copies from when a slice has no usable reference (held until this frame is done).
    H264DecoderFrame* closestFrame = nullptr;
    uint8_t isSkipped = 0;
    NotifiersChain notifiers;
    H264SEIPayLoad seiUserData;
    uint8_t isRealPicture = 0;
    double time = -1.0;
    int32_t structureForRef = 2; // 0 field pair, 2 frame, 3 MBAFF frame
    int32_t structureForDec = 2; // 0 field picture, 2 frame, 3 MBAFF frame
    int32_t mbCount = 0;
    int32_t picNum[2] = {-1, -1};
    int32_t longTermPicNum[2] = {-1, -1};
    int32_t frameNum = -1;
    int32_t frameNumWrap = -1;
    int32_t longTermFrameIdx = -1;
    int32_t resetCount[2] = {};
    int32_t poc[2] = {};
    int32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    int32_t cropFlag = 0;
    int32_t aspectRatioWidth = 1, aspectRatioHeight = 1;
    IppYCbCrSignal colourSignal;
    uint8_t isShortTermRef[2] = {};
    uint8_t isLongTermRef[2] = {};
    MotionVector* mbMotionVectors[2] = {};
    int8_t* mbRefIdx[2] = {};
    GlobalMbInfo* globalMbInfo = nullptr;
    int32_t bottomFieldFlag[2] = {-1, -1};
    uint8_t isIdr = 0;
    // Per field: distinct list records (kept for reuse) and each slice index's record.
    struct RefPicListRecords {
        std::vector<std::unique_ptr<H264DecoderRefPicList>> records;
        std::vector<int32_t> recordOf;
        int32_t used = 0;
    };
    RefPicListRecords refPicLists[2];
    H264DecoderRefPicList listsUnderConstruction;
    H264DecoderRefPicList emptyLists;
    int32_t firstFieldSliceCount = 0;
    uint8_t* macroblockStore = nullptr;
    IppiSize macroblockStoreSize;
    // Colour planes with their own records: 3 for separately coded planes (set before Allocate).
    int32_t recordPlanes = 1;
    int32_t macroblockStorePlanes = 0;
    MacroblockRecords planeRecords[2]; // planes 1 and 2
    uint8_t timeStamped = 0;
    uint8_t isAuxiliary = 0;
    H264DecoderFrame* primaryFrame = nullptr;
    int32_t resourceIndex = -1; // the decoder's working storage this frame's picture holds; -1 none
    int32_t frameId = -1;
    int32_t pictureType = 0; // 1 I, 2 P, 3 B
    MemID macroblockStoreId = 0;
    // Whether list 1 vectors may be non-zero (a picture with B slices, or of unknown kind, was
    // decoded into the records since they were last cleared).
    bool list1MayHoldVectors = true;
    // Several threads: the records of a frame picture are cleared by the picture's first task, on
    // a decoding thread, rather than when the picture is queued by the thread that takes in the
    // stream (on a fresh frame that is a page fault for every page of them). No other task of the
    // picture runs before that one, and no other picture reads the records before its decoding.
    bool recordsToClear = false;
    // Damage of the picture's own: its data was damaged or concealed, or it predicts from a
    // stand-in or from a picture that is no real one. Set on any decoding thread.
    std::atomic<int32_t> hasErrors{0};
    // The mark given out with the picture, settled once it is decoded (its references are by
    // then): its own damage, or a reference's. Never read while decoding threads may still change
    // it, so the same on every run and at every thread count.
    int32_t damaged = 0;
};

class H264DecoderFrameExtension : public H264DecoderFrame {
    UMC_DERIVED_CLASS(H264DecoderFrameExtension, H264DecoderFrame)
public:
    explicit H264DecoderFrameExtension(MemoryAllocator* memoryAllocator)
        : H264DecoderFrame(memoryAllocator), allocator(memoryAllocator)
    {
    }
    H264DecoderFrame* AuxFrame() const { return auxFrame.get(); }
    // The auxiliary (alpha) frame, made on first use; it belongs to this frame.
    H264DecoderFrame* CreateAuxFrame();
    // Gives the auxiliary frame this frame's numbering, marks, picture order counts, structure and
    // time. An auxiliary frame that holds no picture of this frame's stays unmarked: it is never a
    // reference.
    void SyncAuxFrame();
    // The auxiliary frame when it holds the alpha picture of this frame's picture, else nullptr.
    H264DecoderFrame* DecodedAuxFrame() const;
    // Forgets the alpha picture: until one of the next primary picture arrives there is nothing
    // to decode in the auxiliary frame.
    void ForgetAuxPicture();
    // Forgets the alpha picture with the primary picture.
    void Reset() override;

    std::unique_ptr<H264DecoderFrame> auxFrame;

private:
    MemoryAllocator* allocator;
};

// The decoded alpha picture of a frame of the picture buffer, or nullptr.
H264DecoderFrame* DecodedAuxFrameOf(const H264DecoderFrame* frame);

// 0 P, 3 SP -> 2; 1 B -> 3; 2 I, 4 SI -> 1; else 0.
int32_t SliceTypeToFrameType(int32_t sliceType);

// Reference list entry flags: bits 0-2 the referenced field's parity (signed), bit 3 short-term,
// bit 4 a stand-in for an entry the buffer has no picture for.
enum : int8_t { REF_FLAG_SHORT_TERM = 0x08, REF_FLAG_STAND_IN = 0x10 };
inline int GetRefFieldParity(const int8_t* flags, int index)
{
    return static_cast<int8_t>(static_cast<uint8_t>(flags[index]) << 5) >> 5;
}

} // namespace UMC

// Decoded frame: plane and macroblock-record storage, reset, numbering and grey fill.
#include "umc/h264/H264DecoderFrame.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

#include "platform/win32/LargeBlocks.h"
#include "umc/core/Align.h"
#include "umc/h264/H264Slice.h"

namespace UMC {

// Each queue is swapped into a local list before it is walked, so the chain ends up empty and a
// second call does nothing. A frame queued twice is counted down twice.
void NotifiersChain::Notify()
{
    std::vector<H264DecoderFrame*> run;
    run.swap(pending);
    for (H264DecoderFrame* frame : run)
        frame->DecreaseUseCount();
    run.clear();
    run.swap(held);
    for (H264DecoderFrame* frame : run)
        --frame->holds;
}

// Keeps two views of the same order of arrival: the slices vector and the nextSlice links, with
// lastSlice as the tail to link from. inOrder is not touched here.
void H264DecoderFrameInfo::AddSlice(H264Slice* slice)
{
    slices.push_back(slice);
    if (lastSlice)
        lastSlice->nextSlice = slice;
    lastSlice = slice;
}

// Appending and counting together leave FirstLateSlice where it was: with five slices in order,
// the first late one makes the size 6 and the count 1, so the late part starts at index 5.
void H264DecoderFrameInfo::AddLateSlice(H264Slice* slice)
{
    inOrder.push_back(slice);
    ++lateSlices;
}

// With slices starting at 0, 40 and 80 and a late one at 20, index 0 first gets 40 from its own
// part, then 20 from the late part, and ends at 20. The late slice at index 3 has no successor of
// its own and ends at 40. The index must be that of an existing entry, since it is dereferenced
// unchecked.
int32_t H264DecoderFrameInfo::NextSliceStart(size_t index, int32_t end) const
{
    // Each part of the list is in macroblock order: the slice's own part gives the slice after
    // it, the other part the first slice that starts past it.
    const auto lateFrom = inOrder.begin() + FirstLateSlice();
    const auto at = inOrder.begin() + static_cast<std::ptrdiff_t>(index);
    const bool late = at >= lateFrom;
    const auto ownEnd = late ? inOrder.end() : lateFrom;
    if (at + 1 < ownEnd)
        end = std::min(end, at[1]->firstMb);
    const auto otherBegin = late ? inOrder.begin() : lateFrom;
    const auto otherEnd = late ? lateFrom : inOrder.end();
    const auto next = std::upper_bound(otherBegin, otherEnd, *at, [](const H264Slice* a, const H264Slice* b) {
        return a->firstMb < b->firstMb;
    });
    return next != otherEnd ? std::min(end, (*next)->firstMb) : end;
}

// A negative dataEndMb is passed over as carrying no end position. The last slice in macroblock
// order is measured against the frame's mbCount.
bool H264DecoderFrameInfo::SliceDataEndsAstray() const
{
    if (!openedEarly || !frame)
        return false;
    for (size_t i = 0; i < inOrder.size(); ++i) {
        const int32_t dataEnd = inOrder[i]->dataEndMb;
        if (dataEnd >= 0 && dataEnd != NextSliceStart(i, frame->mbCount))
            return true;
    }
    return false;
}

// Slices go back to the pool when there is one, otherwise their reference is released. inOrder
// keeps its pointers, so it has to be cleared before it is walked again, as Reset does.
void H264DecoderFrameInfo::FreeSlices()
{
    for (H264Slice* slice : slices) {
        if (slicePool)
            slicePool->Put(slice);
        else
            slice->Release();
    }
    slices.clear();
    lastSlice = nullptr;
}

// Ownership of the moved slices passes to the caller through finished, which is appended to, not
// replaced. With fewer than two slices nothing changes, inOrder included.
void H264DecoderFrameInfo::TakeFinishedSlices(std::vector<H264Slice*>& finished)
{
    if (slices.size() < 2)
        return;
    finished.insert(finished.end(), slices.begin() + 1, slices.end());
    slices.resize(1);
    // The first slice still links to one just handed over, and inOrder lists them too, so both
    // have to be cut before the caller recycles them.
    slices.front()->nextSlice = nullptr;
    lastSlice = slices.front();
    inOrder.clear();
}

// Slices are given back before the list is emptied, or they would be lost. The owner, the pool and
// the rowProgress array survive for the next picture.
void H264DecoderFrameInfo::Reset()
{
    FreeSlices();
    decodedPrefix = finishedPrefix = 0;
    status = 0;
    lastSlice = nullptr;
    slices.clear();
    needsDeblocking = isReference = hasSliceGroups = isField = 0;
    nextPicture = prevPicture = referencePicture = nullptr;
    inOrder.clear();
    arrivedInOrder = false;
    decodeCursor = reconstructCursor = deblockCursor = decodedCursor = finishedCursor = 0;
    completeCursor = cleanCursor = wholeCursor = handedCursor = concealsPending = 0;
    wholeTaskOut = false;
    lostStartBefore = nullptr;
    receiving = openedEarly = false;
    handable = lateSlices = 0;
    deblockRows = deblockRowsOut = deblockRowsDone = 0;
}

// The counter array only grows, so a smaller picture reuses it. Growing frees the old array, so no
// thread may still be counting rows of the previous picture.
void H264DecoderFrameInfo::StartRowDeblocking(int32_t rows)
{
    if (rowProgressCapacity < rows) {
        rowProgress = std::make_unique<RowProgressCounter[]>(static_cast<size_t>(rows));
        rowProgressCapacity = rows;
    }
    // Relaxed stores order nothing by themselves: threads have to learn of the new rows through
    // some other synchronisation.
    for (int32_t r = 0; r < rows; ++r)
        rowProgress[r].done.store(0, std::memory_order_relaxed);
    deblockRows = rows;
    deblockRowsOut = deblockRowsDone = 0;
}

H264DecYUVBufferPadded::H264DecYUVBufferPadded(MemoryAllocator* memoryAllocator) : allocator(memoryAllocator) {}

H264DecYUVBufferPadded::~H264DecYUVBufferPadded() { Free(); }

// A request with the geometry already held returns at once and leaves the old samples in place.
// Any other valid request frees the old planes first, so a failure leaves the buffer empty rather
// than with its former picture.
Status H264DecYUVBufferPadded::Allocate(IppiSize size, int32_t depth, int32_t format)
{
    if (depth < 8 || depth > 16)
        return UMC_ERR_UNSUPPORTED;
    if (format < 0 || format > 3)
        return UMC_ERR_INVALID_STREAM;
    if (size.width <= 0 || size.height <= 0 || !allocator)
        return UMC_ERR_INVALID_PARAMS;
    if (storage && size.width == lumaSize.width && size.height == lumaSize.height && depth == bitDepth &&
        format == chromaFormat)
        return UMC_OK;
    Free();
    const size_t bytesPerSample = depth > 8 ? 2 : 1;
    // Pitches count samples, not bytes, and are rounded up to 64: a width of 1920 stays 1920,
    // while 1928 becomes 1984.
    const int32_t pitchY = (size.width + 63) & ~63;
    const int32_t pitchC = format == 3 ? pitchY : pitchY / 2;
    const size_t k = format == 2 ? 2 : (format == 3 ? 4 : 1);
    // k is the chroma share in units of height times chroma pitch: two half-height planes make 1,
    // two full-height ones 2. For 1920x1088 at 8 bits and format 1 this is 2088960 + 1044480 + 128
    // + 256 = 3133824 bytes. The surplus covers the three AlignUp steps below, which skip at most
    // 63 bytes each.
    const size_t bytes = (static_cast<size_t>(pitchY) * size.height + k * size.height * pitchC + 128) * bytesPerSample + 256;
    // The planes of a large picture start on a large page: motion compensation reads the
    // reference a row apart over many rows, which with small pages keeps missing the address
    // translation cache. (Rounding the block up to whole large pages measured no faster and
    // costs up to a large page of memory per picture.)
    const bool largePages = bytes >= lumo::kLargePageBytes / 2;
    // When large-page alignment is refused, the same size is asked for again at 16 bytes, so the
    // picture fails only if that is refused too. The planes' own 64-byte alignment comes from
    // AlignUp, not from the allocator.
    if (allocator->Alloc(&storageId, bytes, 1, largePages ? lumo::kLargePageBytes : 16) != UMC_OK &&
        (!largePages || allocator->Alloc(&storageId, bytes, 1, 16) != UMC_OK)) {
        // Cleared first so that Free does not unlock and free an id that was never obtained.
        storageId = 0;
        Free();
        return UMC_ERR_ALLOC;
    }
    storage = static_cast<uint8_t*>(allocator->Lock(storageId));
    if (!storage) {
        Free();
        return UMC_ERR_ALLOC;
    }
    storageSize = static_cast<uint32_t>(bytes);
    bitDepth = depth;
    chromaFormat = format;
    lumaSize = size;
    chromaSize.width = format == 3 ? size.width : size.width >> 1;
    chromaSize.height = format < 2 ? size.height >> 1 : size.height;
    lumaPitch = pitchY;
    chromaPitch = pitchC;
    planeY = AlignUp(storage, 64);
    // The offset is in bytes, so the pitch in samples is scaled by bytesPerSample; without it the
    // planes of a deeper picture would overlap.
    planeU = AlignUp(planeY + static_cast<size_t>(lumaPitch) * size.height * bytesPerSample, 64);
    const int32_t chromaRows = format == 0 ? size.height >> 1 : chromaSize.height;
    planeV = AlignUp(planeU + static_cast<size_t>(chromaPitch) * chromaRows * bytesPerSample, 64);
    return UMC_OK;
}

// May be called repeatedly: with storageId at 0 the allocator is left alone. Depth and chroma
// format keep their last values, but the null storage makes the next Allocate start afresh.
void H264DecYUVBufferPadded::Free()
{
    if (storageId && allocator) {
        allocator->Unlock(storageId);
        allocator->Free(storageId);
    }
    storageId = 0;
    storage = nullptr;
    storageSize = 0;
    lumaSize = IppiSize();
    lumaPitch = chromaPitch = 0;
    planeY = planeU = planeV = nullptr;
}

// Only drops planes that no longer fit; new ones come from the next Allocate.
void H264DecYUVBufferPadded::Conform(IppiSize size, int32_t depth, int32_t format)
{
    if (size.width != lumaSize.width || size.height != lumaSize.height || depth != bitDepth || format != chromaFormat)
        Free();
}

// Planes cover whole macroblocks: 1920x1080 is stored as 1920x1088, which gives 120 by 68
// macroblocks. Both counts stay 0 when the allocation fails.
Status H264DecYUVWorkSpace::Allocate(IppiSize size, int32_t depth, int32_t format)
{
    widthInMbs = heightInMbs = 0;
    IppiSize rounded{(size.width + 15) & ~15, (size.height + 15) & ~15};
    const Status s = H264DecYUVBufferPadded::Allocate(rounded, depth, format);
    if (s == UMC_OK) {
        widthInMbs = rounded.width / 16;
        heightInMbs = rounded.height / 16;
    }
    return s;
}

void H264DecYUVWorkSpace::Conform(IppiSize size, int32_t depth, int32_t format)
{
    // Rounded as in Allocate, because lumaSize holds the rounded size: comparing 1080 with 1088
    // would free matching planes.
    H264DecYUVBufferPadded::Conform(IppiSize{(size.width + 15) & ~15, (size.height + 15) & ~15}, depth, format);
}

H264DecoderFrame::H264DecoderFrame(MemoryAllocator* memoryAllocator) : H264DecYUVWorkSpace(memoryAllocator)
{
    // Both fields' records exist from the start, which lets Reset dereference them without a test.
    frameInfo[0] = std::make_unique<H264DecoderFrameInfo>(this);
    frameInfo[1] = std::make_unique<H264DecoderFrameInfo>(this);
}

// Slices go back to their pool through Reset while frameInfo still exists. The sample planes are
// freed last, by the base class destructor.
H264DecoderFrame::~H264DecoderFrame()
{
    Reset();
    FreeMacroblockStore();
    notifiers.Clear();
}

// The macroblock store goes first because it compares depth with bitDepth, which the plane
// allocation then overwrites; the other way round a change of depth would go unnoticed there.
Status H264DecoderFrame::Allocate(IppiSize size, int32_t depth, int32_t format)
{
    timeStamped = wasOutput = isDisplayable = 0;
    Status s = AllocateMacroblockStore(size, depth);
    if (s == UMC_OK)
        s = H264DecYUVWorkSpace::Allocate(size, depth, format);
    return s;
}

Status H264DecoderFrame::AllocateMacroblockStore(IppiSize size, int32_t depth)
{
    const IppiSize rounded{(size.width + 15) & ~15, (size.height + 15) & ~15};
    const int32_t planes = recordPlanes == 3 ? 3 : 1;
    if (macroblockStore && rounded.width == macroblockStoreSize.width &&
        rounded.height == macroblockStoreSize.height && depth == bitDepth && planes == macroblockStorePlanes)
        return UMC_OK;
    FreeMacroblockStore();
    const size_t mbs = static_cast<size_t>(rounded.width / 16) * (rounded.height / 16);
    // Each macroblock takes two lists of 64 bytes of vectors and 16 reference indices, 160 bytes,
    // which leaves 8 for GlobalMbInfo; it must not grow past that. The 80 extra bytes cover five
    // alignments of at most 15 bytes each, 75 in all. A 1920x1088 picture has 8160 macroblocks and
    // takes 1370960 bytes per plane.
    const size_t bytes = (mbs * 168 + 80) * static_cast<size_t>(planes);
    if (!allocator || allocator->Alloc(&macroblockStoreId, bytes, UMC_ALLOC_ZEROED, 16) != UMC_OK) {
        macroblockStoreId = 0;
        return UMC_ERR_ALLOC;
    }
    macroblockStore = static_cast<uint8_t*>(allocator->Lock(macroblockStoreId));
    if (!macroblockStore) {
        allocator->Free(macroblockStoreId);
        macroblockStoreId = 0;
        return UMC_ERR_ALLOC;
    }
    // The store was asked for zeroed, so the next whole clear can skip the list 1 vectors.
    list1MayHoldVectors = false;
    uint8_t* p = macroblockStore;
    for (int32_t plane = 0; plane < planes; ++plane) {
        MacroblockRecords r;
        p = AlignUp(p, 16);
        r.motionVectors[0] = reinterpret_cast<MotionVector*>(p);
        p = AlignUp(p + mbs * 64, 16);
        r.motionVectors[1] = reinterpret_cast<MotionVector*>(p);
        p = AlignUp(p + mbs * 64, 16);
        r.refIdx[0] = reinterpret_cast<int8_t*>(p);
        p = AlignUp(p + mbs * 16, 16);
        r.refIdx[1] = reinterpret_cast<int8_t*>(p);
        p = AlignUp(p + mbs * 16, 16);
        r.globalInfo = reinterpret_cast<GlobalMbInfo*>(p);
        p += mbs * sizeof(GlobalMbInfo);
        // Plane 0 lives in the frame's own pointers and planes 1 and 2 in planeRecords;
        // RecordsOfPlane hides the difference.
        if (plane == 0) {
            mbMotionVectors[0] = r.motionVectors[0];
            mbMotionVectors[1] = r.motionVectors[1];
            mbRefIdx[0] = r.refIdx[0];
            mbRefIdx[1] = r.refIdx[1];
            globalMbInfo = r.globalInfo;
        } else {
            planeRecords[plane - 1] = r;
        }
    }
    macroblockStoreSize = rounded;
    macroblockStorePlanes = planes;
    return UMC_OK;
}

// Also destroys the reference list records, so pointers obtained from GetRefPicList dangle
// afterwards, except those to the frame's emptyLists.
void H264DecoderFrame::FreeMacroblockStore()
{
    for (auto& lists : refPicLists)
        lists = RefPicListRecords();
    if (macroblockStoreId && allocator) {
        allocator->Unlock(macroblockStoreId);
        allocator->Free(macroblockStoreId);
    }
    macroblockStoreId = 0;
    macroblockStore = nullptr;
    mbMotionVectors[0] = mbMotionVectors[1] = nullptr;
    mbRefIdx[0] = mbRefIdx[1] = nullptr;
    globalMbInfo = nullptr;
    planeRecords[0] = planeRecords[1] = MacroblockRecords{};
    macroblockStorePlanes = 0;
    macroblockStoreSize = IppiSize();
}

// The flag is read before it is updated: the old value tells what the previous picture may have
// left, the new one what the coming picture may write. After a B picture the first P picture still
// clears list 1, and a second P picture skips it.
void H264DecoderFrame::ClearMacroblockRecords()
{
    // List 1 vectors come from B slices only: after a frame picture without them the zeros of the
    // last clear are still there (about half of what a clear writes in P streams).
    const bool clearList1 = list1MayHoldVectors;
    list1MayHoldVectors = MayWriteList1Vectors();
    ClearRecordRange(0, INT32_MAX, clearList1);
}

// Clears list 1 regardless and leaves list1MayHoldVectors alone, since one range says nothing
// about the rest of the picture.
void H264DecoderFrame::ClearMacroblockRecords(int32_t first, int32_t end) { ClearRecordRange(first, end, true); }

void H264DecoderFrame::ClearRecordRange(int32_t first, int32_t end, bool list1)
{
    if (!macroblockStore)
        return;
    const int32_t mbs = (macroblockStoreSize.width / 16) * (macroblockStoreSize.height / 16);
    // The clamps let the whole-frame clear pass INT32_MAX as its end, and turn an end before first
    // into an empty range.
    first = std::clamp(first, 0, mbs);
    end = std::clamp(end, first, mbs);
    const size_t at = static_cast<size_t>(first);
    const size_t n = static_cast<size_t>(end - first);
    for (int32_t plane = 0; plane < macroblockStorePlanes; ++plane) {
        const MacroblockRecords r = RecordsOfPlane(plane);
        std::memset(r.globalInfo + at, 0, n * sizeof(GlobalMbInfo));
        // A macroblock no slice decodes (it is concealed) reads as intra wherever a later picture
        // looks at it as co-located, not as whatever the frame's previous picture left there.
        std::memset(r.refIdx[0] + 16 * at, -1, n * 16);
        // List 1 indices are reset even when the list 1 vectors are skipped, so no index of the
        // previous picture survives.
        std::memset(r.refIdx[1] + 16 * at, -1, n * 16);
        // The offset counts vectors, 16 per macroblock, while the length counts bytes, 64 per
        // macroblock.
        std::memset(r.motionVectors[0] + 16 * at, 0, n * 64);
        if (list1)
            std::memset(r.motionVectors[1] + 16 * at, 0, n * 64);
    }
}

// Answers true whenever in doubt: a needless clear only costs time, while a wrong false would
// leave old vectors for later pictures to read.
bool H264DecoderFrame::MayWriteList1Vectors() const
{
    // A field pair's second field is not known when the records are cleared.
    const H264DecoderFrameInfo* info = frameInfo[0].get();
    if (!info || info->isField || info->slices.empty() || (frameInfo[1] && !frameInfo[1]->slices.empty()))
        return true;
    for (const H264Slice* s : info->slices)
        if (!s || s->IsField() || s->header.slice_type == BPREDSLICE)
            return true;
    return false;
}

// Returns the frame to an unused state but keeps its planes and macroblock records for the next
// picture. isDisplayable and wasOutput are not touched here; Allocate clears them.
void H264DecoderFrame::Reset()
{
    firstFieldSliceCount = 0;
    for (auto& info : frameInfo)
        info->Reset();
    useCount = 0;
    holds = 0;
    lastReader = nullptr;
    closestFrame = nullptr;
    isShortTermRef[0] = isShortTermRef[1] = 0;
    isLongTermRef[0] = isLongTermRef[1] = 0;
    timeStamped = 0;
    outputChosen = isStored = 0;
    isIdr = 0;
    resetCount[0] = resetCount[1] = 0;
    picNum[0] = picNum[1] = longTermPicNum[0] = longTermPicNum[1] = -1;
    poc[0] = poc[1] = 0;
    bottomFieldFlag[0] = bottomFieldFlag[1] = -1;
    time = -1.0;
    isRealPicture = 0;
    hasErrors = 0;
    damaged = 0;
    // Queued actions are dropped, not run: the frames they name keep their use counts and holds.
    notifiers.Clear();
    seiUserData.Reset();
}

// The auxiliary frame shares this frame's allocator but gets no planes here; it needs an Allocate
// of its own before it can hold a picture.
H264DecoderFrame* H264DecoderFrameExtension::CreateAuxFrame()
{
    if (!auxFrame) {
        auxFrame = std::make_unique<H264DecoderFrame>(allocator);
        auxFrame->primaryFrame = this;
        auxFrame->isAuxiliary = 1;
    }
    return auxFrame.get();
}

// The values are copied, not linked, so a later change of this frame's marks or numbers reaches
// the auxiliary frame only through another call.
void H264DecoderFrameExtension::SyncAuxFrame()
{
    H264DecoderFrame* aux = auxFrame.get();
    if (!aux)
        return;
    const bool holdsPicture = DecodedAuxFrame() != nullptr;
    aux->isIdr = isIdr;
    for (int i = 0; i < 2; ++i) {
        aux->picNum[i] = picNum[i];
        aux->longTermPicNum[i] = longTermPicNum[i];
        aux->resetCount[i] = resetCount[i];
        aux->poc[i] = poc[i];
        aux->bottomFieldFlag[i] = bottomFieldFlag[i];
        aux->isShortTermRef[i] = holdsPicture ? isShortTermRef[i] : 0;
        aux->isLongTermRef[i] = holdsPicture ? isLongTermRef[i] : 0;
    }
    aux->frameNum = frameNum;
    aux->frameNumWrap = frameNumWrap;
    aux->longTermFrameIdx = longTermFrameIdx;
    aux->structureForRef = structureForRef;
    aux->structureForDec = structureForDec;
    aux->time = time;
}

// The sizes compared are those rounded to whole macroblocks, so alpha of 1080 rows matches a
// picture of 1088.
H264DecoderFrame* H264DecoderFrameExtension::DecodedAuxFrame() const
{
    H264DecoderFrame* aux = auxFrame.get();
    // Its planes must match this frame's picture: an alpha picture of another size is not this
    // picture's.
    if (!aux || !aux->isRealPicture || !aux->planeY || aux->lumaSize.width != lumaSize.width ||
        aux->lumaSize.height != lumaSize.height)
        return nullptr;
    return aux;
}

// Reset puts each field's status back to 0, idle, so the completed status 3 has to be set after
// it. Clearing isRealPicture there is what makes DecodedAuxFrame return nullptr.
void H264DecoderFrameExtension::ForgetAuxPicture()
{
    if (!auxFrame)
        return;
    auxFrame->Reset();
    for (auto& info : auxFrame->frameInfo)
        info->status = 3;
}

void H264DecoderFrameExtension::Reset()
{
    H264DecoderFrame::Reset();
    ForgetAuxPicture();
}

H264DecoderFrame* DecodedAuxFrameOf(const H264DecoderFrame* frame)
{
    const auto* ext = DynamicCast<H264DecoderFrameExtension>(frame);
    return ext ? ext->DecodedAuxFrame() : nullptr;
}

// The order matters to the buffer's tests. isDisplayable is set before the counts drop, so that
// IsAwaitingOutput holds throughout; with the counts dropped first, an unreferenced frame could
// look disposable before its output. The two decrements take a frame in decoding from a useCount
// of 2 to 0.
void H264DecoderFrame::FinishDecoding()
{
    notifiers.Notify();
    isDisplayable = 1;
    DecreaseUseCount();
    DecreaseUseCount();
}

// Recomputes the mark from scratch, so it can run again. It needs the complete slice lists:
// TakeFinishedSlices empties inOrder, which SliceDataEndsAstray walks, and removes slices whose
// references are tested here, so it has to come later.
void H264DecoderFrame::SettleDamage(bool withReferences)
{
    damaged = hasErrors != 0;
    for (const auto& info : frameInfo)
        if (info && info->SliceDataEndsAstray())
            damaged = 1;
    if (!withReferences)
        return;
    for (const auto& info : frameInfo) {
        if (!info)
            continue;
        for (const H264Slice* slice : info->slices) {
            if (slice->ReferencesDamaged()) {
                damaged = 1;
                return;
            }
        }
    }
}

// With three slices in the first field, slice 3 is number 3 of field 0 and slice 4 is number 1 of
// field 1. While firstFieldSliceCount is 0, every number belongs to field 0.
int32_t H264DecoderFrame::SliceIndexInField(int32_t sliceNumber, int32_t& field) const
{
    field = sliceNumber > firstFieldSliceCount && firstFieldSliceCount > 0 ? 1 : 0;
    return field ? sliceNumber - firstFieldSliceCount : sliceNumber;
}

// The record returned holds both lists, hence the unused argument. It may be shared by
// neighbouring slices, so a write through it would change theirs too. Numbers out of range and
// gaps marked -1 get emptyLists.
H264DecoderFrame::H264DecoderRefPicList* H264DecoderFrame::GetRefPicList(int32_t sliceNumber, int32_t list)
{
    (void)list;
    int32_t field = 0;
    const int32_t index = SliceIndexInField(sliceNumber, field);
    const RefPicListRecords& lists = refPicLists[field];
    if (index < 0 || static_cast<size_t>(index) >= lists.recordOf.size())
        return &emptyLists;
    const int32_t r = lists.recordOf[static_cast<size_t>(index)];
    return r >= 0 && static_cast<size_t>(r) < lists.records.size() ? lists.records[static_cast<size_t>(r)].get()
                                                                  : &emptyLists;
}

// One record serves every slice, so a slice's lists have to be filled in and committed before the
// next slice starts its own.
H264DecoderFrame::H264DecoderRefPicList* H264DecoderFrame::StartRefPicList()
{
    listsUnderConstruction = H264DecoderRefPicList();
    return &listsUnderConstruction;
}

// Stores the lists built since StartRefPicList. Slices with lists A, A, B, B, A end up with
// records 0, 0, 1, 1, 2: only the latest record is compared, so the last A gets a new one.
void H264DecoderFrame::CommitRefPicList(int32_t sliceNumber)
{
    int32_t field = 0;
    const int32_t index = SliceIndexInField(sliceNumber, field);
    if (index < 0)
        return;
    RefPicListRecords& lists = refPicLists[field];
    // Slices are numbered from 1 in each picture: the first one starts the records afresh.
    if (index <= 1)
        lists.used = 0;
    // Slice numbers skipped over are filled with -1, which GetRefPicList answers with emptyLists.
    if (lists.recordOf.size() <= static_cast<size_t>(index))
        lists.recordOf.resize(static_cast<size_t>(index) + 1, -1);
    const auto same = [&](const H264DecoderRefPicList& r) {
        return std::memcmp(r.refPicList, listsUnderConstruction.refPicList, sizeof r.refPicList) == 0 &&
               std::memcmp(r.flags, listsUnderConstruction.flags, sizeof r.flags) == 0;
    };
    if (lists.used > 0 && same(*lists.records[static_cast<size_t>(lists.used - 1)])) {
        lists.recordOf[static_cast<size_t>(index)] = lists.used - 1;
        return;
    }
    // Record objects are kept from picture to picture, and a new one is made only when this
    // picture needs more than any before it in this field.
    if (static_cast<size_t>(lists.used) == lists.records.size())
        lists.records.push_back(std::make_unique<H264DecoderRefPicList>());
    // Runs for new records only; the frames in a shared record were marked when that record was
    // stored.
    for (H264DecoderFrame* const* list : listsUnderConstruction.refPicList)
        for (size_t i = 0; i < std::size(listsUnderConstruction.refPicList[0]); ++i)
            if (list[i])
                list[i]->lastReader = this;
    *lists.records[static_cast<size_t>(lists.used)] = listsUnderConstruction;
    lists.recordOf[static_cast<size_t>(index)] = lists.used++;
}

// Lets a slice skip building its lists altogether. The first slice of a field has nothing to
// share, and a slice before it that did not end on the newest record is refused too. On false
// nothing has changed and the caller still has to build and commit the lists.
bool H264DecoderFrame::ShareRefPicListOfPrevious(int32_t sliceNumber, int32_t previousNumber)
{
    int32_t field = 0;
    int32_t previousField = 0;
    const int32_t index = SliceIndexInField(sliceNumber, field);
    const int32_t previous = SliceIndexInField(previousNumber, previousField);
    if (index < 2 || previous != index - 1 || field != previousField)
        return false;
    RefPicListRecords& lists = refPicLists[field];
    if (lists.used <= 0 || lists.recordOf.size() <= static_cast<size_t>(previous) ||
        lists.recordOf[static_cast<size_t>(previous)] != lists.used - 1)
        return false;
    if (lists.recordOf.size() <= static_cast<size_t>(index))
        lists.recordOf.resize(static_cast<size_t>(index) + 1, -1);
    lists.recordOf[static_cast<size_t>(index)] = lists.used - 1;
    return true;
}

// Frames without a short-term mark are left as they are. The call also sets structureForRef, which
// decides whether later marking acts on one field or on both.
void H264DecoderFrame::DerivePicNums(int32_t currFrameNum, int32_t maxFrameNum, int32_t currStructure)
{
    if (!IsShortTerm())
        return;
    // A frameNum above the current one comes from before the counter wrapped: with a maximum of 16
    // and current number 2, frame 14 becomes -2.
    frameNumWrap = frameNum > currFrameNum ? frameNum - maxFrameNum : frameNum;
    if (currStructure >= 2) {
        picNum[0] = picNum[1] = frameNumWrap;
        structureForRef = 2;
        return;
    }
    structureForRef = 0;
    // A field of the current parity gets the odd number: frameNumWrap -2 gives -3 for the same
    // parity and -4 for the opposite one. A field without the mark keeps its old number.
    for (int i = 0; i < 2; ++i)
        if (isShortTermRef[i])
            picNum[i] = bottomFieldFlag[i] == currStructure ? 2 * frameNumWrap + 1 : 2 * frameNumWrap;
}

// Long-term indices do not wrap. Index 3 gives 3 for a frame, 7 for the field of the current
// parity and 6 for the other; both fields are numbered, marked or not.
void H264DecoderFrame::DeriveLongTermPicNums(int32_t currStructure)
{
    if (!IsLongTerm())
        return;
    if (currStructure >= 2) {
        longTermPicNum[0] = longTermPicNum[1] = longTermFrameIdx;
        structureForRef = 2;
        return;
    }
    structureForRef = 0;
    for (int i = 0; i < 2; ++i)
        longTermPicNum[i] = bottomFieldFlag[i] == currStructure ? 2 * longTermFrameIdx + 1 : 2 * longTermFrameIdx;
}

// As a frame (structureForRef 2 or more) both fields change and field is ignored. To mark one
// field alone, structureForRef has to be 0 first, as DerivePicNums leaves it for a field picture.
void H264DecoderFrame::SetShortTermRef(int field, bool on)
{
    const uint8_t v = on ? 1 : 0;
    if (structureForRef >= 2)
        isShortTermRef[0] = isShortTermRef[1] = v;
    else
        isShortTermRef[field] = v;
}

// Follows the same frame or field rule and does not clear the short-term mark: a caller turning
// one into the other has to change both.
void H264DecoderFrame::SetLongTermRef(int field, bool on)
{
    const uint8_t v = on ? 1 : 0;
    if (structureForRef >= 2)
        isLongTermRef[0] = isLongTermRef[1] = v;
    else
        isLongTermRef[field] = v;
}

// Does nothing without planes. Chroma is filled in either case; chromaOnly just spares the luma.
void H264DecoderFrame::FillGrey(int32_t parity, bool chromaOnly)
{
    if (!storage)
        return;
    // Mid-grey of the frame's own depth.
    const uint16_t grey = static_cast<uint16_t>(1u << (bitDepth - 1));
    // Grey is 128 at 8 bits, which fits a byte for memset, and 512 at 10 bits, which has to be
    // written sample by sample.
    const bool wide = bitDepth > 8;
    auto fillPlane = [&](uint8_t* plane, int32_t pitch, int32_t width, int32_t rows) {
        // One field is every second row: parity 1 fills rows 1, 3, 5 and so on, parity 0 starts at
        // row 0.
        const int step = parity == 2 ? 1 : 2;
        for (int32_t y = parity == 1 ? 1 : 0; y < rows; y += step) {
            if (wide) {
                // The cast comes before the offset because the pitch counts samples; added to the
                // byte pointer, it would reach only half as far.
                uint16_t* row = reinterpret_cast<uint16_t*>(plane) + static_cast<size_t>(y) * pitch;
                for (int32_t x = 0; x < width; ++x)
                    row[x] = grey;
            } else {
                std::memset(plane + static_cast<size_t>(y) * pitch, static_cast<int>(grey), width);
            }
        }
    };
    const int32_t chromaRows = chromaFormat == 0 ? lumaSize.height >> 1 : chromaSize.height;
    const int32_t chromaWidth = chromaFormat == 0 ? lumaSize.width >> 1 : chromaSize.width;
    if (!chromaOnly)
        fillPlane(planeY, lumaPitch, lumaSize.width, lumaSize.height);
    fillPlane(planeU, chromaPitch, chromaWidth, chromaRows);
    fillPlane(planeV, chromaPitch, chromaWidth, chromaRows);
}

// The results use the numbering of pictureType. Slice types 5 to 9 are not folded onto 0 to 4 here
// and give 0.
int32_t SliceTypeToFrameType(int32_t sliceType)
{
    switch (sliceType) {
    case 0: case 3: return 2;
    case 1: return 3;
    case 2: case 4: return 1;
    default: return 0;
    }
}

} // namespace UMC

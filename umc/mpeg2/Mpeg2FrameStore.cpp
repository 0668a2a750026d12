// The frame store (three slots in one allocator block) and the slice threads.
#include <algorithm>
#include <cstring>

#include "umc/mpeg2/Mpeg2Layers.h"

namespace UMC {

// Lays out three picture slots in a single allocator block and keeps a small pool of slice threads
// driven by events. AllocateFrames sizes the block, cuts it into planes and skip maps, then
// unlocks it; the pointers it leaves in the slots are usable again once LockFrames has locked the
// block and moved them to its present address. Thread creation prepares one slice context per
// worker, and each thread then loops between its start and done events until its stop event is
// set. Tearing the pool down relies on that loop testing stop right after every start.
Status MPEG2VideoDecoderBase::AllocateFrames()
{
    const int format = streamInfo.colorFormat;
    if (frameMemoryId && mbWidth == layoutWidth && mbHeight == layoutHeight && format == layoutFormat)
        return UMC_OK;
    const long long lumaP = 16LL * mbWidth;
    // Rounded up to 16 bytes: 45 macroblocks give 360, hence a pitch of 368, so the chroma pitch
    // is not always half the luma pitch.
    const long long chromaP = (8LL * mbWidth + 15) & ~15LL;
    const long long lumaSize = 16LL * mbHeight * lumaP;
    long long chromaSize = 8LL * mbHeight * chromaP;
    if (format == YUV422)
        chromaSize *= 2;
    // Rejects an empty picture and keeps the plane sizes, computed in 64 bits, small enough for
    // the int casts below.
    if (lumaSize <= 0 || lumaSize > (1LL << 28))
        return UMC_ERR_ALLOC;

    // A smaller picture fits the block already made; the geometry changes, the block stays.
    const bool fits = frameMemoryId && mbWidth <= allocatedWidth && mbHeight <= allocatedHeight &&
                      format <= allocatedFormat;
    if (!fits) {
        if (frameMemoryId) {
            allocator->Free(frameMemoryId);
            frameMemoryId = 0;
            frameMemory = nullptr;
        }
        // Three luma planes, six chroma planes and three skip maps of one byte per macroblock; the
        // spare 32 bytes cover rounding the start up to 16.
        const size_t total = static_cast<size_t>(3 * lumaSize + 6 * chromaSize + 3LL * mbWidth * mbHeight + 32);
        if (!allocator || allocator->Alloc(&frameMemoryId, total, 1, 16) != UMC_OK) {
            frameMemoryId = 0;
            return UMC_ERR_ALLOC;
        }
        frameMemory = static_cast<uint8_t*>(allocator->Lock(frameMemoryId));
        if (!frameMemory) {
            allocator->Free(frameMemoryId);
            frameMemoryId = 0;
            return UMC_ERR_ALLOC;
        }
        // The allocated values record what the block can hold, the layout values what it holds
        // now, so they differ after a switch to a smaller picture.
        allocatedWidth = mbWidth;
        allocatedHeight = mbHeight;
        allocatedFormat = format;
    } else {
        frameMemory = static_cast<uint8_t*>(allocator->Lock(frameMemoryId));
        if (!frameMemory)
            return UMC_ERR_ALLOC;
    }

    lumaPitch = static_cast<int>(lumaP);
    chromaPitch = chromaPitchCr = static_cast<int>(chromaP);
    lumaPlaneSize = static_cast<int>(lumaSize);
    chromaPlaneSize = static_cast<int>(chromaSize);
    const int cp = chromaPitch;
    const int lp = lumaPitch;
    const int fieldDctChroma = format == YUV420 ? cp : 2 * cp;
    // Three groups of eight block offsets, then a luma and chroma pitch for each group. In the
    // second group the lower blocks start one line down instead of eight, so at doubled pitch they
    // interleave with the upper ones.
    const int offsets[30] = {0, 8, 8 * lp, 8 * lp + 8, 0, 0, 8 * cp, 8 * cp,
                             0, 8, lp, lp + 8, 0, 0, cp, cp,
                             0, 8, 16 * lp, 16 * lp + 8, 0, 0, 16 * cp, 16 * cp,
                             lp, cp, 2 * lp, fieldDctChroma, 2 * lp, 2 * cp};
    std::copy(offsets, offsets + 30, blockOffsets);

    uint8_t* p = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(frameMemory) + 15) & ~uintptr_t(15));
    for (auto& slot : frames) {
        slot.planes[0] = p;
        p += lumaSize;
        slot.planes[1] = p;
        p += chromaSize;
        slot.planes[2] = p;
        p += chromaSize;
    }
    // Skip maps come after all the planes because their size need not be a multiple of 16, which
    // would misalign a plane placed behind them.
    for (auto& slot : frames) {
        slot.skipMap = p;
        p += mbWidth * mbHeight;
        std::memset(slot.skipMap, 0, static_cast<size_t>(mbWidth) * mbHeight);
        // A new picture area starts black, not with whatever the memory held.
        std::memset(slot.planes[0], 16, static_cast<size_t>(lumaSize));
        std::memset(slot.planes[1], 128, static_cast<size_t>(chromaSize));
        std::memset(slot.planes[2], 128, static_cast<size_t>(chromaSize));
    }
    // Set only on success, so a failed call cannot make the early return above accept a geometry
    // that was never laid out.
    layoutWidth = mbWidth;
    layoutHeight = mbHeight;
    layoutFormat = format;
    allocator->Unlock(frameMemoryId);
    return UMC_OK;
}

Status MPEG2VideoDecoderBase::LockFrames()
{
    if (!frameMemoryId || !allocator)
        return UMC_ERR_NOT_INITIALIZED;
    auto* address = static_cast<uint8_t*>(allocator->Lock(frameMemoryId));
    if (!address)
        return UMC_ERR_NOT_INITIALIZED;
    // The block may come back at another address; shifting every pointer by the same distance
    // keeps the layout and the picture contents.
    if (address != frameMemory) {
        const ptrdiff_t moved = address - frameMemory;
        for (auto& slot : frames) {
            for (auto& plane : slot.planes)
                plane += moved;
            slot.skipMap += moved;
        }
        frameMemory = address;
    }
    return UMC_OK;
}

void MPEG2VideoDecoderBase::UnlockFrames()
{
    if (frameMemoryId && allocator)
        allocator->Unlock(frameMemoryId);
}

uint32_t MPEG2VideoDecoderBase::SliceThreadProc(void* argument)
{
    auto* arg = static_cast<ThreadArgument*>(argument);
    MPEG2VideoDecoderBase& d = *arg->decoder;
    const int i = arg->index;
    OsEventWait(&d.startEvents[i]);
    // A timeout with zero wait means stop is not set. The result is stored before done is
    // signalled, so a waiter on done can read it.
    while (OsEventTimedWait(&d.stopEvents[i], 0) == UMC_ERR_TIMEOUT) {
        arg->result = DecodeSliceRange(d, i);
        OsEventSignal(&d.doneEvents[i]);
        OsEventWait(&d.startEvents[i]);
    }
    return static_cast<uint32_t>(i);
}

Status MPEG2VideoDecoderBase::CreateSliceThreads(int n)
{
    DestroySliceThreads();
    // Zero or a negative n asks for one worker per CPU; 12 CPUs are cut to 8.
    int count = n > 0 ? n : OsGetCpuCount();
    count = std::clamp(count, 1, 8);
    threadCount = count;
    try {
        sliceContexts.assign(static_cast<size_t>(count), MPEG2SliceContext{});
    } catch (...) {
        return UMC_ERR_ALLOC;
    }
    ResetBlockSpecs(*this);
    if (count == 1) {
        threadsMade = 1;
        return UMC_OK;
    }
    try {
        stopEvents.assign(count, OsEvent{});
        startEvents.assign(count, OsEvent{});
        doneEvents.assign(count, OsEvent{});
        threads.assign(count, OsThread{});
        threadArguments.assign(count, ThreadArgument{});
    } catch (...) {
        return UMC_ERR_ALLOC;
    }
    for (int i = 0; i < count; ++i) {
        OsEventSetInvalid(&stopEvents[i]);
        OsEventSetInvalid(&startEvents[i]);
        OsEventSetInvalid(&doneEvents[i]);
        OsThreadSetInvalid(&threads[i]);
    }
    // Raised only once every handle is marked invalid, so after a failure further down
    // DestroySliceThreads can tell which events exist.
    threadsMade = count;
    for (int i = 1; i < count; ++i) {
        if (OsEventInit(&stopEvents[i], false, false) != UMC_OK || OsEventInit(&startEvents[i], false, false) != UMC_OK ||
            OsEventInit(&doneEvents[i], false, false) != UMC_OK)
            return UMC_ERR_INIT;
    }
    // Index 0 gets neither events nor a thread. The others start only after all events are ready,
    // since a thread waits on its own at once.
    for (int i = 1; i < count; ++i) {
        threadArguments[i] = ThreadArgument{i, this, 0};
        if (!OsThreadCreate(&threads[i], &SliceThreadProc, &threadArguments[i]))
            return UMC_ERR_INIT;
    }
    return UMC_OK;
}

void MPEG2VideoDecoderBase::DestroySliceThreads()
{
    if (threadsMade > 1 && !threads.empty()) {
        // Stop must be set for all before start wakes them; a thread woken first would find no
        // stop and decode another slice range.
        for (int i = 1; i < threadsMade; ++i)
            if (OsEventIsValid(&stopEvents[i]))
                OsEventSignal(&stopEvents[i]);
        for (int i = 1; i < threadsMade; ++i)
            if (OsEventIsValid(&startEvents[i]))
                OsEventSignal(&startEvents[i]);
        // Close waits for a running thread and also frees the record of one that ended.
        for (int i = 1; i < threadsMade; ++i)
            OsThreadClose(&threads[i]);
        // Events go last, as a thread still running would be using them.
        for (int i = 1; i < threadsMade; ++i) {
            OsEventDestroy(&stopEvents[i]);
            OsEventDestroy(&startEvents[i]);
            OsEventDestroy(&doneEvents[i]);
        }
    }
    stopEvents.clear();
    startEvents.clear();
    doneEvents.clear();
    threads.clear();
    threadArguments.clear();
    threadsMade = 1;
}

} // namespace UMC

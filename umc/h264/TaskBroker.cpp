// The task broker's picture chain and the single-thread broker: one whole-slice task per
// slice, then deblocking of the slices (or of the whole picture) in order.
#include "umc/h264/TaskBroker.h"

#include <algorithm>
#include <vector>

#include "umc/h264/H264DecoderFrame.h"
#include "umc/h264/H264Slice.h"
#include "umc/h264/TaskSupplier.h"

namespace UMC {

TaskBroker::TaskBroker(TaskSupplier* owner) : supplier(owner) {}

TaskBroker::~TaskBroker() = default;

void TaskBroker::Lock()
{
    if (!mutexReady) {
        mutex.Init();
        mutexReady = true;
    }
    // What is done under the lock is short (a search, a booking): a thread that finds it taken
    // tries again for a little while before it sleeps, as going to sleep and being woken costs
    // more than most waits.
    for (int i = 0; i < kLockSpins; ++i) {
        if (mutex.TryLock())
            return;
        for (int k = 0; k < 8; ++k)
            CpuRelax();
    }
    mutex.Lock();
}

void TaskBroker::Unlock()
{
    if (!mutexReady) {
        mutex.Init();
        mutexReady = true;
        return;
    }
    mutex.Unlock();
}

// Release sets quit, so quit has to be cleared after it. The progress event is created on the
// first call and kept by later ones, because Release leaves progressReady alone; failing to create
// it is the one way this returns false.
bool TaskBroker::Init(int32_t consumers)
{
    Release();
    consumerCount = consumers;
    quit = false;
    if (!progressReady) {
        if (progressEvent.Init(false, false) != UMC_OK)
            return false;
        progressReady = true;
    }
    return true;
}

// callerWaiting is dropped before the event is set, so several bookings in a row wake the waiting
// caller once. With no caller waiting, the event is left untouched.
void TaskBroker::SignalProgress()
{
    if (callerWaiting && progressReady) {
        callerWaiting = false;
        progressEvent.Set();
    }
}

// Does not raise callerWaiting itself. The flag has to be up before the wait, otherwise
// SignalProgress skips setting the event. Returns at once when Init has not created the event.
void TaskBroker::WaitForProgress()
{
    if (progressReady)
        progressEvent.Wait();
}

// Forgets the chain without touching the pictures: those already chained keep status 4 until Start
// turns them back to 2. The frames are not freed here.
void TaskBroker::Reset()
{
    firstFrame = nullptr;
    currentPicture = nullptr;
    quit = true;
}

void TaskBroker::Release() { Reset(); }

namespace {

H264Slice* FirstSlice(const H264DecoderFrameInfo* picture)
{
    return picture && !picture->slices.empty() ? picture->slices.front() : nullptr;
}

// Gives the auxiliary (alpha) frame attached to a frame, or null when the frame is not an
// extension frame or carries none. Callers loop over the pair {frame, AuxOf(frame)} and skip the
// null.
H264DecoderFrame* AuxOf(H264DecoderFrame* frame)
{
    auto* ext = DynamicCast<H264DecoderFrameExtension>(frame);
    return ext ? ext->AuxFrame() : nullptr;
}

} // namespace

// Rebuilds the chain from the supplier's current decode queue. Runs under the lock, since the
// chain and the statuses are shared with the threads that acquire tasks.
void TaskBroker::Start()
{
    AutomaticUMCMutex guard(*this);
    firstFrame = supplier->GetDecodeQueue();
    for (H264DecoderFrame* f = firstFrame; f; f = f->next) {
        for (H264DecoderFrame* g : {f, AuxOf(f)}) {
            if (!g)
                continue;
            // Pictures left over from an earlier chain (4) become ready again (2). Without this
            // FindReadyPicture would pass them over and their remaining slices would not be handed
            // out.
            for (auto& info : g->frameInfo)
                if (info->status == 4)
                    info->status = 2;
        }
    }
    BuildPictureChain(firstFrame);
}

// Searches in decoding order: frames as queued, each frame before its auxiliary frame, the first
// field before the second. Ready means status 2. The caller has to change that status, or the next
// call returns the same picture again.
H264DecoderFrameInfo* TaskBroker::FindReadyPicture(H264DecoderFrame* frame)
{
    for (H264DecoderFrame* f = frame; f; f = f->next) {
        for (H264DecoderFrame* g : {f, AuxOf(f)}) {
            if (!g)
                continue;
            // The first slice of the first picture tells whether the frame is coded as fields. A
            // frame whose first picture has no slices yet is passed over entirely, its second
            // picture included.
            H264Slice* first = FirstSlice(g->frameInfo[0].get());
            if (!first)
                continue;
            if (first->IsField()) {
                if (g->frameInfo[0]->status == 2)
                    return g->frameInfo[0].get();
                if (g->frameInfo[1]->status == 2)
                    return g->frameInfo[1].get();
            } else if (g->frameInfo[0]->status == 2) {
                return g->frameInfo[0].get();
            }
        }
    }
    return nullptr;
}

// Links the ready pictures into a doubly linked list in decoding order. Each one found is set to
// status 4, which is what makes the next search move on and the loop end. When nothing is ready,
// currentPicture becomes null and firstFrame is left as it was.
void TaskBroker::BuildPictureChain(H264DecoderFrame* frame)
{
    currentPicture = FindReadyPicture(frame);
    if (!currentPicture)
        return;
    firstFrame = frame;
    currentPicture->status = 4;
    currentPicture->prevPicture = currentPicture->nextPicture = currentPicture->referencePicture = nullptr;
    // The latest reference picture so far, kept apart for primary (0) and auxiliary (1) pictures,
    // so an alpha picture is never tied to a primary one. For primary pictures R1, b, R2, with b
    // not a reference, both b and R2 get R1 as referencePicture.
    H264DecoderFrameInfo* lastRef[2] = {nullptr, nullptr};
    auto kind = [](H264DecoderFrameInfo* p) { return FirstSlice(p) && FirstSlice(p)->IsAuxiliary() ? 1 : 0; };
    if (currentPicture->isReference)
        lastRef[kind(currentPicture)] = currentPicture;
    H264DecoderFrameInfo* tail = currentPicture;
    while (H264DecoderFrameInfo* p = FindReadyPicture(frame)) {
        p->status = 4;
        p->nextPicture = nullptr;
        p->prevPicture = tail;
        // Read before lastRef is updated below, otherwise a reference picture would point to
        // itself.
        p->referencePicture = lastRef[kind(p)];
        if (p->isReference)
            lastRef[kind(p)] = p;
        tail->nextPicture = p;
        tail = p;
    }
}

// Counts the queued frames that are ready to decode and compares them with the number of
// consumers. With force, one such frame is enough, and a frame with a single ready field counts
// too.
bool TaskBroker::HasEnoughWork(H264DecoderFrame* queueHead, bool force)
{
    AutomaticUMCMutex guard(*this);
    int32_t n = 0;
    for (H264DecoderFrame* f = queueHead; f; f = f->next) {
        H264DecoderFrame* aux = AuxOf(f);
        H264DecoderFrameInfo* p1 = f->frameInfo[0].get();
        H264DecoderFrameInfo* p2 = f->frameInfo[1].get();
        // Without an auxiliary frame the primary pictures stand in for it, so the paired tests
        // below reduce to tests of the frame alone.
        H264DecoderFrameInfo* a1 = aux ? aux->frameInfo[0].get() : p1;
        H264DecoderFrameInfo* a2 = aux ? aux->frameInfo[1].get() : p2;
        H264Slice* first = FirstSlice(p1);
        if (!first)
            continue;
        if (first->IsField()) {
            // One point for each field that is ready together with its alpha field. A second field
            // with status 0 in both also scores, so an unpaired field can reach 2. If the second
            // field has status 1 (still awaited), c stays 1 and the frame counts only with force.
            int c = (p1->status >= 2 && a1->status >= 2) ? 1 : 0;
            if ((p2->status >= 2 && a2->status >= 2) || (p2->status == 0 && a2->status == 0))
                ++c;
            if (c == 2 || (force && c))
                ++n;
        } else if (p1->status >= 2 && a1->status >= 2) {
            ++n;
        }
    }
    return n >= consumerCount || (force && n);
}

// A picture still receiving slices is never complete, even if those it has are finished. Once
// reception has ended, a picture without slices counts as complete.
bool TaskBroker::IsPictureCompleted(const H264DecoderFrameInfo* picture)
{
    if (picture->status == 3)
        return true;
    if (picture->receiving)
        return false;
    // A slice once done and deblocked stays so: the test goes on from the first one that was not.
    const int32_t n = static_cast<int32_t>(picture->slices.size());
    int32_t& i = picture->completeCursor;
    while (i < n && picture->slices[i]->isDone && picture->slices[i]->isDeblocked)
        ++i;
    return i >= n;
}

// Returns the slices sorted by first macroblock, rebuilding the list when the number of slices has
// changed. Slices starting at 0, 40, 20 give 0, 20, 40 and clear arrivedInOrder. Two slices with
// the same start clear it as well; the stable sort then keeps them in order of arrival.
const std::vector<H264Slice*>& TaskBroker::SlicesInOrder(H264DecoderFrameInfo* picture)
{
    // A picture opened while received keeps the list it was handed out by.
    if (!picture->openedEarly && picture->inOrder.size() != picture->slices.size()) {
        picture->inOrder.assign(picture->slices.begin(), picture->slices.end());
        picture->arrivedInOrder = true;
        for (size_t i = 1; i < picture->slices.size(); ++i)
            if (picture->slices[i]->firstMb <= picture->slices[i - 1]->firstMb)
                picture->arrivedInOrder = false;
        if (!picture->arrivedInOrder)
            std::stable_sort(picture->inOrder.begin(), picture->inOrder.end(),
                             [](const H264Slice* a, const H264Slice* b) { return a->firstMb < b->firstMb; });
    }
    return picture->inOrder;
}

// Tells whether no picture of the frame, or of its auxiliary frame, still has to enter the chain.
// A null frame counts as queued, which ends the recursion for frames without an auxiliary one.
bool TaskBroker::IsFrameQueued(H264DecoderFrame* frame) const
{
    if (!frame)
        return true;
    // Status 0 with slices: still being received; 1: the second field is awaited; 2: not chained.
    for (const auto& info : frame->frameInfo)
        if (info->status == 1 || info->status == 2 || (info->status == 0 && !info->slices.empty()) ||
            info->receiving)
            return false;
    return frame->isAuxiliary || IsFrameQueued(AuxOf(frame));
}

bool TaskBroker::IsFrameCompleted(H264DecoderFrame* frame) const
{
    if (!frame)
        return true;
    if (!IsPictureCompleted(frame->frameInfo[0].get()))
        return false;
    // The second picture is judged by status first: 0 (not used) and 3 (finished) count as done, 1
    // means a field is still to come, and otherwise its slices decide.
    const H264DecoderFrameInfo* second = frame->frameInfo[1].get();
    bool secondDone;
    if (second->status == 0 || second->status == 3)
        secondDone = true;
    else if (second->status == 1)
        secondDone = false;
    else
        secondDone = IsPictureCompleted(second);
    if (!secondDone)
        return false;
    if (frame->isAuxiliary)
        return true;
    return IsFrameCompleted(AuxOf(frame));
}

// The lock is held through the whole search, so marking a slice as in work and handing it out
// happen as one step.
bool TaskBroker::AcquireTask(H264Task& task)
{
    AutomaticUMCMutex guard(*this);
    if (!currentPicture)
        return false;
    return FindTask(task);
}

// Resets the fields common to all tasks. It does not set taskId, firstMb or mbCount, so each
// caller fills those in afterwards; a whole-picture task also replaces mbEnd.
void TaskBroker::InitTask(H264Task& task, H264DecoderFrameInfo* picture, H264Slice* slice)
{
    task.done = 0;
    task.error = 0;
    task.slice = slice;
    task.picture = picture;
    task.mbEnd = slice->mbLimit;
    task.coeffs = nullptr;
    task.coeffsUsed = 0;
    task.groupStart = task.groupEnd = 0;
    task.clearRecords = 0;
    task.rowProgress = nullptr;
    task.slicesKnown = 0;
    task.heldEnd = 0;
}

void TaskBroker::CompleteTask(H264Task& task)
{
    H264Slice* slice = task.slice;
    if (!slice)
        return;
    switch (task.taskId) {
    // The clamp keeps the end inside the slice. For a slice covering 100 to 200 whose task stopped
    // at 150, mbLimit becomes 150 and hasError is set, so a later deblocking task covers 50
    // macroblocks.
    case TASK_PROCESS: {
        // The whole slice was decoded and reconstructed up to mbEnd; an error cuts it there.
        const int32_t end = std::clamp(task.mbEnd, slice->firstMb, slice->mbLimit);
        if (task.error || end < slice->mbLimit) {
            slice->hasError = true;
            slice->mbLimit = end;
        }
        slice->decodedMb = slice->reconstructedMb = slice->mbLimit;
        slice->mbsRemaining -= task.mbCount;
        slice->isDone = true;
        slice->inWork = false;
        if (slice->CanDeblockInTask()) {
            slice->deblockedMb = slice->mbLimit;
            slice->isDeblocked = true;
        } else if (slice->header.disable_deblocking_filter_idc != 1) {
            slice->canDeblock = 1;
        }
        break;
    }
    case TASK_DEB_SLICE:
        slice->deblockedMb = slice->mbLimit;
        slice->isDeblocked = true;
        slice->inWork = false;
        break;
    case TASK_DEB_FRAME:
        // The task was made from the first slice but stands for the whole picture, so all slices
        // are booked and released from work.
        for (H264Slice* s : task.picture->slices) {
            s->deblockedMb = s->mbLimit;
            s->isDeblocked = true;
            s->inWork = false;
        }
        break;
    default:
        break;
    }
}

// Tells whether the slices before this one in macroblock order are decoded, deblocked and free of
// errors. In the ordered case the cursor stops at the first slice that is not: with slice 1
// unfinished, index 1 passes and index 2 does not.
bool TaskBrokerSingleThread::PredecessorsDeblocked(H264DecoderFrameInfo* picture, int32_t index)
{
    const auto clean = [](const H264Slice* s) { return s->isDone && s->isDeblocked && !s->hasError; };
    SlicesInOrder(picture);
    if (picture->arrivedInOrder) {
        // The slices came in macroblock order: the predecessors are the slices before it in the
        // list, and a slice once clean stays so.
        int32_t& c = picture->cleanCursor;
        while (c < index && clean(picture->slices[c]))
            ++c;
        return c >= index;
    }
    const H264Slice* slice = picture->slices[index];
    for (const H264Slice* s : picture->slices)
        if (s != slice && s->firstMb < slice->firstMb && !clean(s))
            return false;
    return true;
}

bool TaskBrokerSingleThread::FindWholeSliceTask(H264DecoderFrameInfo* picture, H264Task& task)
{
    const int32_t n = static_cast<int32_t>(picture->slices.size());
    int32_t& cursor = picture->wholeCursor;
    while (cursor < n && picture->slices[cursor]->isDone)
        ++cursor;
    // Slices in work are skipped without moving the cursor, which passes finished slices only.
    for (int32_t i = cursor; i < n; ++i) {
        H264Slice* slice = picture->slices[i];
        if (slice->inWork || slice->isDone)
            continue;
        InitTask(task, picture, slice);
        task.firstMb = slice->firstMb;
        task.mbCount = std::min(slice->mbLimit - slice->firstMb, slice->mbsRemaining);
        task.taskId = TASK_PROCESS;
        // Separately coded colour planes share the picture's macroblock records, so each slice is
        // deblocked while its plane's records are there. A slice whose predecessors (in
        // macroblock order) are all deblocked without error is deblocked as it is decoded too,
        // while its samples are still in the cache: that keeps macroblock order.
        slice->deblockInTask = slice->header.disable_deblocking_filter_idc != 0 ||
                               (slice->sps && slice->sps->separate_colour_plane_flag) ||
                               PredecessorsDeblocked(picture, i);
        slice->inWork = true;
        slice->canDecode = slice->canReconstruct = slice->canDeblock = 0;
        return true;
    }
    return false;
}

bool TaskBrokerSingleThread::FindDeblockingTask(H264DecoderFrameInfo* picture, H264Task& task)
{
    H264Slice* first = FirstSlice(picture);
    if (!first)
        return false;
    // With several slice groups the macroblocks of different slices can interleave, so no slice
    // order gives macroblock order and the picture is filtered as one task. It waits while a slice
    // is in work. FindPictureTask looks for undecoded slices first, so none are left unstarted
    // here.
    if (first->pps && first->pps->num_slice_groups > 1) {
        int32_t m = first->firstMb;
        bool allDone = true;
        for (H264Slice* s : picture->slices) {
            if (s->inWork && !s->isDeblocked)
                return false;
            m = std::min(m, s->firstMb);
            allDone = allDone && s->isDeblocked;
        }
        if (allDone)
            return false;
        for (H264Slice* s : picture->slices) {
            s->inWork = true;
            s->canDeblock = 0;
        }
        // Field pictures hold half the frame's macroblocks: 120 x 68 gives 8160 for a frame and
        // 4080 for a field.
        int32_t n = first->widthInMbs * first->heightInMbs;
        if (first->IsField())
            n /= 2;
        InitTask(task, picture, first);
        task.firstMb = m;
        task.mbCount = n - m;
        task.mbEnd = n;
        task.taskId = TASK_DEB_FRAME;
        return true;
    }
    // Deblocking runs in macroblock order, whatever order the slices came in: a slice's top and
    // left edges are filtered against the already filtered slices before it.
    // Every slice before the cursor is deblocked.
    const std::vector<H264Slice*>& inOrder = SlicesInOrder(picture);
    const int32_t n = static_cast<int32_t>(inOrder.size());
    int32_t& cursor = picture->deblockCursor;
    while (cursor < n && inOrder[cursor]->isDeblocked)
        ++cursor;
    // Stays true while all earlier slices are deblocked. A slice with filter mode 2 need not wait,
    // as its edges with other slices are not filtered: if A is in work, B (mode 0) waits while C
    // (mode 2) may go.
    bool previousDeblocked = true;
    for (int32_t i = cursor; i < n; ++i) {
        H264Slice* s = inOrder[i];
        if (!s->inWork && s->isDone && !s->isDeblocked &&
            (previousDeblocked || s->header.disable_deblocking_filter_idc == 2)) {
            InitTask(task, picture, s);
            task.firstMb = s->firstMb;
            task.mbCount = s->mbLimit - s->firstMb;
            task.taskId = TASK_DEB_SLICE;
            s->deblockInTask = true;
            s->inWork = true;
            s->canDeblock = 0;
            return true;
        }
        previousDeblocked = previousDeblocked && s->isDeblocked;
    }
    return false;
}

// Decoding comes before deblocking, so a separate deblocking task is looked for only when no slice
// is left to hand out.
bool TaskBrokerSingleThread::FindPictureTask(H264DecoderFrameInfo* picture, H264Task& task)
{
    if (!picture)
        return false;
    if (FindWholeSliceTask(picture, task))
        return true;
    return picture->needsDeblocking && FindDeblockingTask(picture, task);
}

// Moves past completed pictures and does nothing while the current one is unfinished. The new
// current picture loses its referencePicture, as the pictures before it are complete. At the end
// of the chain the queue is searched again, and a picture found there is marked 4 so it is not
// picked twice.
void TaskBrokerSingleThread::AdvanceCurrentPicture()
{
    if (!currentPicture || !IsPictureCompleted(currentPicture))
        return;
    while (currentPicture && IsPictureCompleted(currentPicture)) {
        currentPicture = currentPicture->nextPicture;
        if (currentPicture)
            currentPicture->referencePicture = nullptr;
    }
    if (!currentPicture) {
        currentPicture = FindReadyPicture(supplier->GetDecodeQueue());
        if (currentPicture) {
            currentPicture->status = 4;
            currentPicture->referencePicture = nullptr;
        }
    }
}

// Tries the current picture, then stays within the first frame: its second field and its alpha
// pictures may follow, but a picture of another frame gives no task in that call.
bool TaskBrokerSingleThread::FindTask(H264Task& task)
{
    if (FindPictureTask(currentPicture, task))
        return true;
    H264Slice* first = FirstSlice(currentPicture);
    if (first && first->IsField()) {
        // The frame's second field, or its alpha fields after its own.
        AdvanceCurrentPicture();
        // A null currentPicture is let through here because FindPictureTask answers it with false.
        if (!currentPicture || currentPicture->frame == firstFrame || currentPicture->frame == AuxOf(firstFrame))
            return FindPictureTask(currentPicture, task);
        return false;
    }
    if (firstFrame && AuxOf(firstFrame)) {
        AdvanceCurrentPicture();
        if (currentPicture && currentPicture->frame != AuxOf(firstFrame)) {
            currentPicture = nullptr;
            return false;
        }
        return FindPictureTask(currentPicture, task);
    }
    // A frame picture without alpha has nothing to follow it, so clearing currentPicture makes
    // AcquireTask return false until a new chain is built.
    currentPicture = nullptr;
    return false;
}

} // namespace UMC

// The broker of several decoding threads: row pieces of decoding, reconstruction and deblocking
// across the queued pictures, each held back behind the pictures it may refer to.
#include <algorithm>
#include <chrono>

#include "umc/h264/H264DecoderFrame.h"
#include "umc/h264/H264Slice.h"
#include "umc/h264/RowProgress.h"
#include "umc/h264/TaskBroker.h"
#include "umc/h264/TaskSupplier.h"

namespace UMC {

namespace {

constexpr int kSpinMicroseconds = 40;

H264DecoderFrame* AuxOfFrame(H264DecoderFrame* frame)
{
    auto* ext = DynamicCast<H264DecoderFrameExtension>(frame);
    return ext ? ext->AuxFrame() : nullptr;
}

int32_t RowMbs(const H264Slice* s) { return s->widthInMbs * (s->header.MbaffFrameFlag ? 2 : 1); }

// The macroblocks of the slice's picture: a field has half its frame's.
int64_t PictureMbs(const H264Slice* s)
{
    return static_cast<int64_t>(s->widthInMbs) * s->heightInMbs / (s->IsField() ? 2 : 1);
}

// A piece from p runs to the end of the kPieceRows-th row from its own, at most to the slice's end.
int32_t PieceEnd(const H264Slice* s, int32_t p)
{
    const int32_t row = RowMbs(s);
    return std::min(p - p % row + kPieceRows * row, s->mbLimit);
}

// Extra rows of a reference's progress, and its limit in the units of the picture: a field
// compares with half a frame's progress, a frame with twice a field's.
int32_t ScaleReferenceLimit(const H264DecoderFrameInfo* picture, const H264DecoderFrameInfo* reference, int32_t& limit)
{
    if (reference->frame == picture->frame || picture->isField == reference->isField)
        return 0;
    limit = picture->isField ? limit / 2 : limit * 2;
    return 1;
}

// Reference pictures still in work ahead of this picture in the queue, of its own kind (primary or
// auxiliary).
template <class Visit>
bool EveryEarlierReference(const H264DecoderFrameInfo* picture, Visit visit)
{
    for (const H264DecoderFrameInfo* r = picture->prevPicture; r; r = r->prevPicture) {
        if (!r->isReference || r->status == 3 || r->slices.empty() || picture->slices.empty())
            continue;
        if (r->slices.front()->IsAuxiliary() != picture->slices.front()->IsAuxiliary())
            continue;
        if (!visit(r))
            return false;
    }
    return true;
}


// A task whose piece finishes its slice (`finishes`) takes on the whole slices that follow in
// macroblock order and end within the piece's rows, as long as `ready` accepts each; `take`
// books a joined slice for the task's stage.
template <class Ready, class Take>
void JoinFollowingSlices(const std::vector<H264Slice*>& sorted, H264Task& task, bool finishes, Ready ready, Take take)
{
    if (!finishes)
        return;
    const int32_t row = RowMbs(task.slice);
    const int32_t end = task.firstMb - task.firstMb % row + kPieceRows * row;
    int32_t at = task.slice->mbLimit;
    for (size_t j = static_cast<size_t>(task.groupEnd); j < sorted.size(); ++j) {
        H264Slice* t = sorted[j];
        if (t->firstMb != at || t->mbLimit <= t->firstMb || t->mbLimit > end || !ready(t))
            break;
        take(t);
        t->groupFirstMb = t->firstMb;
        t->groupMbCount = t->mbLimit - t->firstMb;
        at = t->mbLimit;
        task.groupEnd = static_cast<int32_t>(j) + 1;
    }
}
} // namespace

TaskBrokerTwoThread::~TaskBrokerTwoThread() { TaskBrokerTwoThread::Reset(); }

bool TaskBrokerTwoThread::Init(int32_t consumers)
{
    TaskBroker::Init(consumers);
    AutomaticUMCMutex guard(*this);
    waitingMask = 0;
    tasksOut = 0;
    // Spinning pays only while every thread has a processor of its own; the caller's thread is
    // consumer 0.
    spinning = consumers <= OsGetCpuCount();
    consumerEvents.clear();
    // The waiting mask has one bit per consumer: never more consumers than it has bits.
    for (int32_t i = 0; i < std::min(consumers, 32); ++i) {
        auto event = std::make_unique<Event>();
        if (event->Init(false, false) != UMC_OK)
            return false;
        consumerEvents.push_back(std::move(event));
    }
    return true;
}

void TaskBrokerTwoThread::Reset()
{
    AutomaticUMCMutex guard(*this);
    // Pictures left undecoded still read as concealed to the pictures after them.
    for (H264DecoderFrameInfo* p = currentPicture; p; p = p->nextPicture)
        if (p->frame)
            p->frame->ClearPendingMacroblockRecords();
    TaskBroker::Reset();
    lastPicture = nullptr;
    tasksOut = 0;
    changes.fetch_add(1, std::memory_order_release);
    // Waiting consumers wake, see quit and return; so does a waiting caller.
    for (auto& event : consumerEvents)
        event->Set();
    callerWaiting = true;
    SignalProgress();
}

void TaskBrokerTwoThread::Start()
{
    AutomaticUMCMutex guard(*this);
    H264DecoderFrame* queue = supplier->GetDecodeQueue();
    bool added = false;
    while (H264DecoderFrameInfo* p = FindReadyPicture(queue)) {
        p->status = 4;
        p->nextPicture = nullptr;
        p->prevPicture = lastPicture;
        p->referencePicture = nullptr;
        const bool auxiliary = !p->slices.empty() && p->slices.front()->IsAuxiliary();
        for (H264DecoderFrameInfo* r = lastPicture; r; r = r->prevPicture) {
            if (r->isReference && !r->slices.empty() && r->slices.front()->IsAuxiliary() == auxiliary) {
                p->referencePicture = r;
                break;
            }
        }
        if (lastPicture)
            lastPicture->nextPicture = p;
        else
            currentPicture = p;
        lastPicture = p;
        added = true;
    }
    if (added)
        AwakeThreads();
}

bool TaskBrokerTwoThread::IsQueueCompleted() const
{
    // A picture still being received waits for its slices from the caller, who is the one
    // asking: no thread can finish it meanwhile (nor is it given up), so it is not waited for.
    for (const H264DecoderFrameInfo* p = currentPicture; p; p = p->nextPicture)
        if (!p->receiving && !IsPictureCompleted(p))
            return false;
    return true;
}

void TaskBrokerTwoThread::Unlink(H264DecoderFrameInfo* picture)
{
    if (!picture)
        return;
    if (picture->prevPicture)
        picture->prevPicture->nextPicture = picture->nextPicture;
    if (picture->nextPicture)
        picture->nextPicture->prevPicture = picture->prevPicture;
    if (currentPicture == picture)
        currentPicture = picture->nextPicture;
    if (lastPicture == picture)
        lastPicture = picture->prevPicture;
    for (H264DecoderFrameInfo* p = currentPicture; p; p = p->nextPicture)
        if (p->referencePicture == picture)
            p->referencePicture = nullptr;
    picture->prevPicture = picture->nextPicture = picture->referencePicture = nullptr;
}

void TaskBrokerTwoThread::DropCompletedPictures()
{
    AutomaticUMCMutex guard(*this);
    for (H264DecoderFrameInfo* p = currentPicture; p;) {
        H264DecoderFrameInfo* next = p->nextPicture;
        if (IsPictureCompleted(p))
            Unlink(p);
        p = next;
    }
}

void TaskBrokerTwoThread::Retire(H264DecoderFrame* frame)
{
    for (H264DecoderFrame* f : {frame, AuxOfFrame(frame)}) {
        if (!f)
            continue;
        for (auto& info : f->frameInfo)
            Unlink(info.get());
    }
}

void TaskBrokerTwoThread::AwakeThreads()
{
    // A thread spinning for a change (SpinForChange) has no bit in the mask yet: the count is
    // its wake-up. Without it a wake-up given while it spins reaches nobody, and the thread then
    // sleeps without searching again, on work it was meant to take.
    changes.fetch_add(1, std::memory_order_release);
    for (size_t i = 0; i < consumerEvents.size(); ++i)
        if (waitingMask & (1u << i))
            consumerEvents[i]->Set();
}

void TaskBrokerTwoThread::AwakeOneThread()
{
    // The woken consumer wakes the next one when it finds work itself, so a completion that
    // opens one task does not wake every idle thread to search for it. A spinning thread counts
    // as awake (see AwakeThreads).
    changes.fetch_add(1, std::memory_order_release);
    for (size_t i = 0; i < consumerEvents.size(); ++i) {
        if (waitingMask & (1u << i)) {
            waitingMask &= ~(1u << i);
            consumerEvents[i]->Set();
            return;
        }
    }
}

bool TaskBrokerTwoThread::AcquireTask(H264Task& task)
{
    AutomaticUMCMutex guard(*this);
    return FindTask(task);
}

bool TaskBrokerTwoThread::FindTask(H264Task& task)
{
    const int32_t consumer = task.consumer;
    if (consumer < 0 || consumer >= static_cast<int32_t>(consumerEvents.size()))
        return false;
    // The threads stay until the broker is reset: with nothing to do they wait for the next
    // completed task or the next pictures.
    for (;;) {
        if (quit)
            return false;
        bool allDone = true;
        if (SearchChainInBand(task) || SearchChain(task, allDone))
            return true;
        // Tasks are short (a row of macroblocks): the next completion often comes within
        // microseconds, sooner than a sleeping thread could be woken for it. While one task alone
        // is in work (a picture's decoding, one slice after another) its thread is the one that
        // opens new work: the others sleep rather than take processor time it may need.
        if (spinning && !allDone && tasksOut > 1 && SpinForChange())
            continue;
        waitingMask |= 1u << consumer;
        mutex.Unlock();
        consumerEvents[consumer]->Wait();
        // Whoever woke this thread still holds the lock for a moment: waiting for it by spinning
        // first spares a second sleep, and the holder a second wake-up (each one a system call and
        // an interrupt to another processor).
        Lock();
        waitingMask &= ~(1u << consumer);
        task.coeffsUsed = 0;
    }
}

bool TaskBrokerTwoThread::TryAcquireTask(H264Task& task)
{
    AutomaticUMCMutex guard(*this);
    bool allDone = true;
    return !quit && SearchChain(task, allDone);
}

void TaskBrokerTwoThread::SetBand(int32_t consumer)
{
    // The worker threads share the picture's rows out between them; the caller's thread, which
    // takes tasks only between its own work, has no band.
    bandCount = static_cast<int32_t>(consumerEvents.size()) - 1;
    bandIndex = consumer > 0 && bandCount > 1 ? consumer - 1 : -1;
}

bool TaskBrokerTwoThread::InBand(const H264Slice* s, int32_t first) const
{
    if (bandIndex < 0)
        return true;
    const int64_t mbs = PictureMbs(s);
    return mbs > 0 && first * static_cast<int64_t>(bandCount) / mbs == bandIndex;
}

bool TaskBrokerTwoThread::SearchChainInBand(H264Task& task)
{
    SetBand(task.consumer);
    if (bandIndex < 0)
        return false;
    bool found = false;
    for (H264DecoderFrameInfo* p = currentPicture; p && !found; p = p->nextPicture) {
        if (IsPictureCompleted(p))
            continue;
        if (OneSliceAtATime(p))
            break;
        found = FindFrameTask(p, task);
    }
    bandIndex = -1;
    if (found) {
        ++tasksOut;
        AwakeOneThread();
    }
    return found;
}

bool TaskBrokerTwoThread::SearchChain(H264Task& task, bool& allDone)
{
    bool completed = false;
    bool leftToWorkers = false;
    allDone = true;
    for (H264DecoderFrameInfo* p = currentPicture; p; p = p->nextPicture) {
        if (IsPictureCompleted(p))
            continue;
        // A picture decoded slice by slice goes on with the thread that took its last slice: the
        // caller's thread, which takes one task at a time, would hand every slice to and fro.
        if (task.consumer == 0 && consumerEvents.size() > 1 && OneSliceAtATime(p)) {
            allDone = false;
            leftToWorkers = true;
            break;
        }
        if (FindFrameTask(p, task)) {
            ++tasksOut;
            AwakeOneThread();
            return true;
        }
        // The search itself may have finished the picture (a damaged slice's deblocking
        // passed over).
        if (IsPictureCompleted(p)) {
            completed = true;
            continue;
        }
        allDone = false;
        // The pictures after a slice-group picture (or one of separately coded colour planes)
        // wait until it is done.
        if (OneSliceAtATime(p))
            break;
    }
    if (leftToWorkers) {
        AwakeOneThread();
    } else if (!allDone && tasksOut == 0) {
        // Nothing is in work and nothing can start: no completion will ever let the pictures
        // left go on, so they are given up rather than waited for.
        GiveUpStuckPictures();
        SignalProgress();
    }
    // Whatever finished the last pictures (a search may finish one too), the caller hears.
    if (completed || allDone)
        SignalProgress();
    return false;
}

void TaskBrokerTwoThread::GiveUpStuckPictures()
{
    for (H264DecoderFrameInfo* p = currentPicture; p; p = p->nextPicture) {
        // A picture still received waits for its slices, not for other work.
        if (p->receiving || IsPictureCompleted(p))
            continue;
        p->status = 3;
        if (p->frame) {
            p->frame->hasErrors = 1;
            p->frame->ClearPendingMacroblockRecords();
        }
    }
}

namespace {

// Slices of a few macroblocks each cost more in the set-up and hand-over of three stages than in
// their own work.
bool HasTinySlices(const H264DecoderFrameInfo* picture, const H264Slice* first)
{
    const int64_t mbs = PictureMbs(first);
    return static_cast<int64_t>(picture->slices.size()) * kMinPieceSliceMbs > mbs;
}

} // namespace

bool TaskBrokerTwoThread::OneSliceAtATime(const H264DecoderFrameInfo* picture)
{
    // Separately coded colour planes share the picture's local macroblock records: their slices
    // are decoded (and deblocked) whole, plane after plane.
    const H264Slice* first = picture->slices.empty() ? nullptr : picture->slices.front();
    if (!first)
        return false;
    return picture->hasSliceGroups || (first->sps && first->sps->separate_colour_plane_flag);
}

bool TaskBrokerTwoThread::SlicesSideBySide(const H264DecoderFrameInfo* picture)
{
    if (picture->openedEarly)
        return true;
    const H264Slice* first = picture->slices.empty() ? nullptr : picture->slices.front();
    if (!first || picture->hasSliceGroups || !first->sps || first->sps->separate_colour_plane_flag)
        return false;
    return HasTinySlices(picture, first);
}

bool TaskBrokerTwoThread::FindSideBySideTask(H264DecoderFrameInfo* picture, H264Task& task)
{
    // Nothing until the pictures it may read are finished, nor while its last deblocking rows run.
    if (picture->wholeTaskOut || !EverySourceFinished(picture, 0, 1))
        return false;
    const std::vector<H264Slice*>& sorted = SlicesInOrder(picture);
    // The next row's deblocking goes first while no other row's is in work: it then never waits
    // for the row above, and the picture is deblocked close behind its decoding, in rows still
    // in the caches, instead of by every thread at once after it, each waiting on the row above.
    if (picture->deblockRowsOut == picture->deblockRowsDone && FindDeblockingRowTask(picture, task))
        return true;
    if (FindHeldConcealTask(picture, task))
        return true;
    int32_t n = HandableSlices(picture);
    // Slices that came late rewrite the end of the slice before them: they go once every other
    // slice is decoded (and concealed), one a task, each clearing the records of its own range.
    const int32_t lateFrom = picture->FirstLateSlice();
    if (n > lateFrom && picture->decodedCursor < lateFrom)
        n = lateFrom;
    int32_t& at = picture->handedCursor;
    while (at < n && (sorted[at]->isDone || sorted[at]->inWork))
        ++at;
    if (RunReady(picture, at, n)) {
        const int32_t row = RowMbs(sorted[at]);
        const int32_t start = at;
        int32_t mbs = 0;
        while (at < n && mbs < row && !sorted[at]->isDone && !sorted[at]->inWork && (at < lateFrom || at == start)) {
            H264Slice* s = sorted[at];
            s->inWork = true;
            s->deblockWithPicture = true;
            s->canDecode = s->canReconstruct = s->canDeblock = 0;
            s->groupFirstMb = s->firstMb;
            s->groupMbCount = std::min(s->mbLimit - s->firstMb, s->mbsRemaining);
            s->groupCoeffs = nullptr;
            mbs += std::max(s->mbLimit - s->firstMb, 1);
            ++at;
        }
        H264Slice* s = sorted[start];
        InitTask(task, picture, s);
        task.firstMb = s->groupFirstMb;
        task.mbCount = s->groupMbCount;
        task.taskId = TASK_PROCESS;
        task.groupStart = start;
        task.groupEnd = at;
        // Each task clears the records of its own macroblocks: the slices cover the picture. A
        // field's records were cleared with its frame's when the first field was queued.
        if (picture->frame && picture->frame->recordsToClear)
            picture->frame->ClearRecordsByRanges();
        task.clearEnd = s->IsField() ? 0 : sorted[at - 1]->mbLimit;
        return true;
    }
    return FindDeblockingRowTask(picture, task);
}

bool TaskBrokerTwoThread::FindHeldConcealTask(H264DecoderFrameInfo* picture, H264Task& task)
{
    if (picture->receiving || picture->concealsPending <= 0)
        return false;
    const std::vector<H264Slice*>& sorted = picture->inOrder;
    for (size_t i = 0; i < sorted.size(); ++i) {
        H264Slice* s = sorted[i];
        if (s->concealFrom < 0 || s->inWork)
            continue;
        // As one thread has it: a slice that starts by the fault ends this one before the fault
        // is reached, decoded (its data unfinished there, which marks the picture); otherwise the
        // fault cuts the slice, and the macroblocks before it are concealed too.
        const int32_t next = picture->NextSliceStart(i, s->concealTo + 1);
        if (next <= s->concealTo) {
            s->mbLimit = s->decodedMb = s->reconstructedMb = next;
            s->concealFrom = s->concealTo = -1;
            s->isDone = true;
            --picture->concealsPending;
            UpdatePrefixes(picture);
        }
    }
    return FindConcealTask(picture, task);
}

bool TaskBrokerTwoThread::FindDeblockingRowTask(H264DecoderFrameInfo* picture, H264Task& task)
{
    // The slices are too small for deblocking pieces of their own: the picture is deblocked row
    // by row, a row beside the row above, two macroblocks behind it (a macroblock's filter reads
    // and changes the bottom of the macroblock above, which the filter of the one above right
    // changes too). A row starts once the rows down to the one below it are decoded (its filter
    // changes its bottom samples, which the row below predicts from), while the rest of the
    // picture is still decoded; not while it is received, as a slice may yet come late (see
    // H264DecoderFrameInfo::AddLateSlice) and rewrite macroblocks anywhere in it. The rows of an
    // MBAFF frame are rows of pairs; a field has half its frame's rows.
    if (picture->receiving)
        return false;
    const std::vector<H264Slice*>& sorted = picture->inOrder;
    H264Slice* first = sorted.front();
    const int32_t width = RowMbs(first);
    const int32_t height = width > 0 ? static_cast<int32_t>(PictureMbs(first) / width) : 0;
    if (!picture->needsDeblocking || width <= 0 || height <= 0)
        return false;
    const auto rowReady = [&](int32_t row) { return picture->decodedPrefix >= std::min(row + 2, height) * width; };
    if (picture->deblockRows == 0) {
        if (!rowReady(0) || std::all_of(sorted.begin(), sorted.end(), [](const H264Slice* s) { return s->isDeblocked; }))
            return false;
        picture->StartRowDeblocking(height);
        // A caller waiting for the picture takes rows too.
        SignalProgress();
    }
    const int32_t row = picture->deblockRowsOut;
    if (row >= picture->deblockRows || !rowReady(row))
        return false;
    ++picture->deblockRowsOut;
    InitTask(task, picture, first);
    task.firstMb = row * width;
    task.mbCount = width;
    task.mbEnd = task.firstMb + task.mbCount;
    task.taskId = TASK_DEB_FRAME;
    task.rowProgress = picture->rowProgress.get();
    task.slicesKnown = picture->openedEarly ? static_cast<int32_t>(sorted.size()) : 0;
    // Every row out: nothing more of the picture until they are done.
    if (picture->deblockRowsOut == picture->deblockRows)
        picture->wholeTaskOut = true;
    return true;
}

int32_t TaskBrokerTwoThread::HandableSlices(const H264DecoderFrameInfo* picture)
{
    const int32_t n = static_cast<int32_t>(picture->inOrder.size());
    return picture->receiving ? std::clamp(picture->handable, 0, n) : n;
}

bool TaskBrokerTwoThread::RunReady(const H264DecoderFrameInfo* picture, int32_t at, int32_t n)
{
    // A run of whole slices about a row long; while the picture is received, not less.
    const std::vector<H264Slice*>& sorted = picture->inOrder;
    return at < n && (!picture->receiving || sorted[n - 1]->mbLimit - sorted[at]->firstMb >= RowMbs(sorted[at]));
}

void TaskBrokerTwoThread::ReceivedSlices(H264DecoderFrameInfo* picture)
{
    // What the picture has decoded counts the new slices from now on: the prefixes that hold
    // back its deblocking and the pictures after it must not run ahead of them.
    UpdatePrefixes(picture);
    if (picture->status != 4)
        return;
    // A thread is woken once a run of a row is ready (or the last slices came), not for every
    // slice: the run is counted from the last slice handed out, so it may be less in fact, and
    // the woken thread then finds nothing and waits again.
    if (!RunReady(picture, picture->handedCursor, HandableSlices(picture)))
        return;
    AwakeOneThread();
}

bool TaskBrokerTwoThread::FindFrameTask(H264DecoderFrameInfo* picture, H264Task& task)
{
    if (!FindTaskOfPicture(picture, task))
        return false;
    // The picture's first task clears its frame's records before it starts.
    if (picture->frame && picture->frame->recordsToClear) {
        picture->frame->recordsToClear = false;
        task.clearRecords = 1;
    }
    return true;
}

bool TaskBrokerTwoThread::FindTaskOfPicture(H264DecoderFrameInfo* picture, H264Task& task)
{
    if (picture->slices.empty())
        return false;
    if (SlicesSideBySide(picture))
        return FindSideBySideTask(picture, task);
    if (OneSliceAtATime(picture)) {
        // One whole slice at a time, then the whole picture's deblocking, as with one thread,
        // once every picture it may refer to is finished.
        if (picture->wholeTaskOut || !EverySourceFinished(picture, 0, 1))
            return false;
        picture->wholeTaskOut =
            FindWholeSliceTask(picture, task) || (picture->needsDeblocking && FindDeblockingTask(picture, task));
        return picture->wholeTaskOut;
    }
    SlicesInOrder(picture);
    // Finishing work comes before starting new work.
    return FindConcealTask(picture, task) || (picture->needsDeblocking && FindDeblockingPieceTask(picture, task)) ||
           FindReconstructTask(picture, task) || FindDecodingTask(picture, task);
}

bool TaskBrokerTwoThread::FindDeblockingPieceTask(H264DecoderFrameInfo* picture, H264Task& task)
{
    const std::vector<H264Slice*>& sorted = picture->inOrder;
    const int32_t n = static_cast<int32_t>(sorted.size());
    // The slices before the cursor are reconstructed and deblocked for good.
    int32_t& cursor = picture->deblockCursor;
    while (cursor < n && sorted[cursor]->isDeblocked && sorted[cursor]->reconstructedMb >= sorted[cursor]->mbLimit &&
           sorted[cursor]->concealFrom < 0)
        ++cursor;
    for (int32_t i = cursor; i < n; ++i) {
        H264Slice* s = sorted[i];
        // A cut slice's concealment may rewrite the pair the cut lies in: the slice is deblocked
        // on after it, never beside it, so the pictures do not depend on the threads' timing.
        if (s->concealFrom >= 0)
            return false;
        const int32_t rowMbs = RowMbs(s);
        const int32_t pending = s->reconstructedMb - s->deblockedMb;
        const bool reconstructed = s->reconstructedMb >= s->mbLimit;
        // A damaged slice is deblocked up to where it was cut, whenever the damage came to light,
        // so that the pictures do not depend on the timing of the threads.
        if (!s->isDeblocked && s->canDeblock && (pending > rowMbs || (reconstructed && pending > 0)) &&
            InBand(s, s->deblockedMb)) {
            // More than a row reconstructed ahead: the row below the piece no longer predicts
            // from the samples the filter changes.
            const int32_t unit = s->header.MbaffFrameFlag ? 2 : 1;
            int32_t count = std::max(std::min(pending, rowMbs - s->deblockedMb % rowMbs), unit);
            count = (count + unit - 1) / unit * unit;
            InitTask(task, picture, s);
            task.firstMb = s->deblockedMb;
            task.mbCount = count;
            task.taskId = TASK_DEB;
            s->canDeblock = 0;
            s->deblockRunning = true;
            task.groupStart = i;
            task.groupEnd = i + 1;
            GroupDeblocking(picture, task);
            return true;
        } else if (!s->isDeblocked && pending <= 0 && reconstructed && s->isDone) {
            s->isDeblocked = true;
        }
        // Deblocking runs in macroblock order: a slice's first row filters against the last
        // rows of the slice before it, concealed ones included.
        if (!s->isDeblocked || !reconstructed || s->concealFrom >= 0)
            return false;
    }
    return false;
}

bool TaskBrokerTwoThread::FindConcealTask(H264DecoderFrameInfo* picture, H264Task& task)
{
    if (picture->concealsPending <= 0)
        return false;
    for (H264Slice* s : picture->inOrder) {
        // The slice's own pieces are all done (none decoding, reconstructing or deblocking) and
        // every picture the concealment may copy from (a reference, or the closest frame chosen
        // at the queueing) is finished, so nothing else writes or is written where it reads.
        if (s->concealFrom < 0 || s->inWork || s->deblockRunning || s->decodeRunning ||
            s->reconstructedMb < s->mbLimit || s->coeffRing.HasPieces() ||
            !EverySourceFinished(picture, s->concealFrom, RowMbs(s)))
            continue;
        InitTask(task, picture, s);
        task.firstMb = s->concealFrom;
        task.mbCount = s->concealTo - s->concealFrom;
        task.taskId = TASK_CONCEAL;
        s->inWork = true;
        return true;
    }
    return false;
}

bool TaskBrokerTwoThread::ReferencesAllowDecoding(const H264DecoderFrameInfo* picture, int32_t first,
                                                  int32_t rowMbs) const
{
    return EveryEarlierReference(picture, [&](const H264DecoderFrameInfo* r) {
        if (IsPictureCompleted(r))
            return true;
        int32_t limit = r->decodedPrefix;
        const int32_t extra = ScaleReferenceLimit(picture, r, limit);
        // The reference's rows up to and including the piece's own rows are decoded.
        return rowMbs * (extra + kPieceRows) + first <= limit;
    });
}

bool TaskBrokerTwoThread::ReferencesAllowReconstruction(const H264DecoderFrameInfo* picture, int32_t first,
                                                        int32_t rowMbs, int32_t rows) const
{
    return EveryEarlierReference(picture, [&](const H264DecoderFrameInfo* r) {
        if (IsPictureCompleted(r))
            return true;
        int32_t limit = r->finishedPrefix;
        const int32_t extra = ScaleReferenceLimit(picture, r, limit);
        // Macroblocks of the reference that must be finished: pieces are whole rows, so one
        // macroblock more would hold the piece back by a whole row of the reference.
        const int64_t need = static_cast<int64_t>(rowMbs) * (rows + (r->needsDeblocking ? 1 : 0) + extra) + first;
        return need <= limit;
    });
}

bool TaskBrokerTwoThread::EverySourceFinished(const H264DecoderFrameInfo* picture, int32_t first,
                                              int32_t rowMbs) const
{
    return ReferencesAllowReconstruction(picture, first, rowMbs, 1 << 20) && IsFrameCompleted(picture->frame->closestFrame);
}

bool TaskBrokerTwoThread::FindReconstructTask(H264DecoderFrameInfo* picture, H264Task& task)
{
    const std::vector<H264Slice*>& sorted = picture->inOrder;
    const int32_t n = static_cast<int32_t>(sorted.size());
    // Before the cursor every slice is decoded and reconstructed with its ring empty; after the
    // first slice not wholly decoded none has had a decode piece.
    int32_t& cursor = picture->reconstructCursor;
    while (cursor < n && sorted[cursor]->decodedMb >= sorted[cursor]->mbLimit &&
           sorted[cursor]->reconstructedMb >= sorted[cursor]->mbLimit && !sorted[cursor]->coeffRing.HasPieces())
        ++cursor;
    const int32_t last = std::min(AdvanceDecodeCursor(picture), n - 1);
    for (int32_t i = cursor; i <= last; ++i) {
        H264Slice* s = sorted[i];
        if (!s->canReconstruct || !s->coeffRing.HasPieces())
            continue;
        // The rows below the piece that its motion vectors may reach, the interpolation taps
        // included, and the row of the piece itself.
        const int32_t rows = (s->coeffRing.FirstPieceReach() + 15) / 16 + kPieceRows;
        if (!ReferencesAllowReconstruction(picture, s->reconstructedMb, RowMbs(s), rows) ||
            !InBand(s, s->reconstructedMb))
            return false;
        InitTask(task, picture, s);
        task.firstMb = s->reconstructedMb;
        task.mbCount = PieceEnd(s, s->reconstructedMb) - s->reconstructedMb;
        task.taskId = TASK_REC;
        task.coeffs = s->coeffRing.GetFirstPiece();
        s->canReconstruct = 0;
        task.groupStart = i;
        task.groupEnd = i + 1;
        GroupReconstruction(picture, task);
        return true;
    }
    return false;
}

int32_t TaskBrokerTwoThread::AdvanceDecodeCursor(H264DecoderFrameInfo* picture)
{
    const std::vector<H264Slice*>& sorted = picture->inOrder;
    const int32_t n = static_cast<int32_t>(sorted.size());
    int32_t& cursor = picture->decodeCursor;
    // A slice cut by a failed reconstruction piece may still have a decoding piece in work: the
    // next slice, which reads the records of the macroblocks before it, waits for it.
    while (cursor < n && sorted[cursor]->decodedMb >= sorted[cursor]->mbLimit && !sorted[cursor]->decodeRunning)
        ++cursor;
    return cursor;
}

bool TaskBrokerTwoThread::FindDecodingTask(H264DecoderFrameInfo* picture, H264Task& task)
{
    const std::vector<H264Slice*>& sorted = picture->inOrder;
    const int32_t n = static_cast<int32_t>(sorted.size());
    const int32_t cursor = AdvanceDecodeCursor(picture);
    // One slice of a picture is decoded at a time, in macroblock order: a slice reads the
    // finished records of the macroblocks before it.
    if (cursor < n) {
        H264Slice* s = sorted[cursor];
        const int32_t rowMbs = RowMbs(s);
        if (!s->canDecode || !ReferencesAllowDecoding(picture, s->decodedMb, rowMbs) || !InBand(s, s->decodedMb))
            return false;
        InitTask(task, picture, s);
        task.firstMb = s->decodedMb;
        task.mbCount = PieceEnd(s, s->decodedMb) - s->decodedMb;
        // The ring's storage comes with the slice's first piece (without it, no ring).
        if (s->coeffRing.HasStorage() && s->coeffRing.Take()) {
            if (!s->coeffRing.CanWrite())
                return false;
            task.taskId = TASK_DEC;
            task.coeffs = s->coeffRing.GetWritePointer();
            s->canDecode = 0;
            s->decodeRunning = true;
            task.groupStart = cursor;
            task.groupEnd = cursor + 1;
            GroupDecoding(picture, task);
            return true;
        }
        // Without a ring the piece is decoded and reconstructed at once, after the earlier ones
        // and once every reference it may read is finished.
        if (!s->canReconstruct || s->reconstructedMb != s->decodedMb ||
            !EverySourceFinished(picture, s->decodedMb, rowMbs))
            return false;
        task.taskId = TASK_DEC_REC;
        s->canDecode = s->canReconstruct = 0;
        s->decodeRunning = true;
        return true;
    }
    return false;
}

// Pictures cut into many small slices travel in pieces of rows as large slices do: a piece that
// finishes its slice takes on the whole slices that follow it within its rows, when they are
// ready for the same stage, so that a slice of one macroblock costs no task of its own.
void TaskBrokerTwoThread::GroupDecoding(H264DecoderFrameInfo* picture, H264Task& task)
{
    const int32_t row = RowMbs(task.slice);
    JoinFollowingSlices(
        picture->inOrder, task, task.firstMb + task.mbCount >= task.slice->mbLimit,
        [&](H264Slice* t) {
            // Its ring's storage is taken last, once the slice is sure to join.
            return t->canDecode && t->decodedMb == t->firstMb && !t->hasError && t->coeffRing.HasStorage() &&
                   ReferencesAllowDecoding(picture, t->firstMb, row) && InBand(t, t->firstMb) &&
                   t->coeffRing.Take() && t->coeffRing.CanWrite();
        },
        [](H264Slice* t) {
            t->canDecode = 0;
            t->decodeRunning = true;
            t->groupCoeffs = t->coeffRing.GetWritePointer();
        });
}

void TaskBrokerTwoThread::GroupReconstruction(H264DecoderFrameInfo* picture, H264Task& task)
{
    const int32_t row = RowMbs(task.slice);
    JoinFollowingSlices(
        picture->inOrder, task, task.firstMb + task.mbCount >= task.slice->mbLimit,
        [&](const H264Slice* t) {
            // Decoded whole within these rows: its one piece holds all of it.
            if (!t->canReconstruct || !t->coeffRing.HasPieces() || t->reconstructedMb != t->firstMb ||
                t->decodedMb < t->mbLimit || t->concealFrom >= 0)
                return false;
            const int32_t rows = (t->coeffRing.FirstPieceReach() + 15) / 16 + kPieceRows;
            return ReferencesAllowReconstruction(picture, t->firstMb, row, rows) && InBand(t, t->firstMb);
        },
        [](H264Slice* t) {
            t->canReconstruct = 0;
            t->groupCoeffs = t->coeffRing.GetFirstPiece();
        });
}

void TaskBrokerTwoThread::GroupDeblocking(H264DecoderFrameInfo* picture, H264Task& task)
{
    const H264Slice* s = task.slice;
    JoinFollowingSlices(
        picture->inOrder, task, task.firstMb + task.mbCount >= s->mbLimit && s->reconstructedMb >= s->mbLimit,
        [&](const H264Slice* t) {
            // Wholly reconstructed and deblocked after the slices before it, in macroblock order.
            return !t->isDeblocked && t->canDeblock && !t->deblockRunning && t->deblockedMb == t->firstMb &&
                   t->reconstructedMb >= t->mbLimit && t->concealFrom < 0 && InBand(t, t->firstMb);
        },
        [](H264Slice* t) {
            t->canDeblock = 0;
            t->deblockRunning = true;
            t->groupCoeffs = nullptr;
        });
}

void TaskBrokerTwoThread::UpdatePrefixes(H264DecoderFrameInfo* picture)
{
    if (picture->hasSliceGroups || picture->slices.empty())
        return;
    const std::vector<H264Slice*>& sorted = SlicesInOrder(picture);
    const int32_t n = static_cast<int32_t>(sorted.size());
    const H264Slice* first = sorted.front();
    const int32_t mbs = static_cast<int32_t>(PictureMbs(first));
    // Macroblocks from 0 decoded (and reconstructed and deblocked) without a gap; what lies
    // between a slice's end and the next slice was concealed when the picture was queued or when
    // the slice was cut. A cut slice's concealment still writes the rest of its range: until it
    // has run, the range is neither decoded nor finished for the pictures that refer to this one.
    // A slice once wholly counted stays so: each prefix goes on from the first slice that was not.
    const auto decodedAll = [](const H264Slice* s) { return s->decodedMb >= s->mbLimit && s->concealFrom < 0; };
    const auto finishedAll = [](const H264Slice* s) {
        return s->reconstructedMb >= s->mbLimit && s->isDeblocked && s->concealFrom < 0;
    };
    int32_t& d = picture->decodedCursor;
    while (d < n && decodedAll(sorted[d]))
        ++d;
    int32_t& f = picture->finishedCursor;
    while (f < n && finishedAll(sorted[f]))
        ++f;
    picture->decodedPrefix = d < n ? sorted[d]->decodedMb : mbs;
    if (f < n) {
        const H264Slice* s = sorted[f];
        const bool filtered = s->header.disable_deblocking_filter_idc != 1;
        picture->finishedPrefix = filtered ? std::min(s->deblockedMb, s->reconstructedMb) : s->reconstructedMb;
    } else {
        picture->finishedPrefix = mbs;
    }
    // A late slice rewrites its range: until it is done there, the picture is not decoded (nor
    // finished) from its first macroblock on.
    for (int32_t i = picture->FirstLateSlice(); i < n; ++i) {
        const H264Slice* s = sorted[i];
        if (!decodedAll(s))
            picture->decodedPrefix = std::min(picture->decodedPrefix, s->firstMb);
        if (!finishedAll(s))
            picture->finishedPrefix = std::min(picture->finishedPrefix, s->firstMb);
    }
}

void TaskBrokerTwoThread::CompleteTask(H264Task& task)
{
    AutomaticUMCMutex guard(*this);
    BookTask(&task, 1);
}

bool TaskBrokerTwoThread::CompleteAndContinue(H264Task* parts, size_t count, H264Task& next, bool wantNext)
{
    AutomaticUMCMutex guard(*this);
    H264DecoderFrameInfo* picture = parts[0].picture;
    const int32_t consumer = parts[0].consumer;
    // A slice of a picture decoded slice by slice opens only the picture's next slice, which this
    // thread goes on with: nobody is woken for it (thousands of wake-ups to find nothing).
    const bool quiet = wantNext && picture && OneSliceAtATime(picture);
    BookTask(parts, count, !quiet);
    if (!wantNext || quit || !picture || IsPictureCompleted(picture) || picture->status != 4) {
        if (quiet)
            AwakeOneThread();
        return false;
    }
    H264Task& task = next;
    task = H264Task();
    task.consumer = consumer;
    task.firstMb = task.mbEnd = task.mbCount = -1;
    // The thread's own rows of this picture, then of any picture, then any work of this picture.
    SetBand(consumer);
    bool found = FindFrameTask(picture, task);
    bandIndex = -1;
    if (found) {
        ++tasksOut;
    } else if (SearchChainInBand(task)) {
        found = true;
    } else if (FindFrameTask(picture, task)) {
        ++tasksOut;
        found = true;
    }
    // The search may finish the picture (a damaged slice's deblocking passed over).
    if (IsPictureCompleted(picture))
        SignalProgress();
    if (quiet && !found)
        AwakeOneThread();
    return found;
}

void TaskBrokerTwoThread::BookTask(H264Task* parts, size_t count, bool wake)
{
    if (tasksOut > 0)
        --tasksOut;
    for (size_t i = 0; i < count; ++i)
        BookPart(parts[i]);
    H264Task& task = parts[0];
    if (task.slice && task.picture)
        UpdatePrefixes(task.picture);
    changes.fetch_add(1, std::memory_order_release);
    if (wake)
        AwakeOneThread();
    // The caller waits for whole pictures.
    if (!task.picture || IsPictureCompleted(task.picture))
        SignalProgress();
}

void TaskBrokerTwoThread::BookPart(H264Task& task)
{
    H264Slice* s = task.slice;
    if (s) {
        // A piece cut short (data ended or failed) cuts its slice where the piece says: failed
        // data also takes the macroblock before the fault, which an earlier piece may hold. The
        // rest is concealed by a task of its own once the slice's other pieces are done (a
        // decoding piece may run ahead of a failed reconstruction piece); a second cut before it
        // runs widens it.
        // Pieces finish in any order: one handed out before a cut and booked after it never
        // moves the slice's end (nor its positions) back above the cut.
        auto cut = [&]() {
            if (task.error || task.mbEnd < s->mbLimit) {
                const int32_t limit = s->mbLimit;
                s->mbLimit = std::max(std::min({s->decodedMb, task.mbEnd, limit}), s->firstMb);
                s->decodedMb = std::min(s->decodedMb, s->mbLimit);
                s->reconstructedMb = std::min(s->reconstructedMb, s->mbLimit);
                s->hasError = true;
                if (s->mbLimit < limit) {
                    if (s->concealFrom < 0) {
                        if (task.picture)
                            ++task.picture->concealsPending;
                        s->concealTo = limit;
                    }
                    s->concealFrom = s->mbLimit;
                }
            }
        };
        // A piece cut short still leaves its coefficients in the ring, and a piece cut at its
        // first macroblock lowers the slice's end to where reconstruction already is: the slice is
        // done only once the ring is empty, so that no reconstruction piece is still to come or
        // still running when its picture counts as finished (and its frame may be reused).
        // A ring with nothing more to come goes back to the store for the slices after it.
        auto settle = [&]() {
            s->isDone = s->decodedMb >= s->mbLimit && s->reconstructedMb >= s->mbLimit && s->concealFrom < 0 &&
                        !s->coeffRing.HasPieces();
            if (s->decodedMb >= s->mbLimit && !s->coeffRing.HasPieces())
                s->coeffRing.GiveBack();
        };
        switch (task.taskId) {
        case TASK_DEC:
            s->decodeRunning = false;
            s->decodedMb = std::min(s->decodedMb + std::max(task.mbCount, 0), s->mbLimit);
            s->coeffRing.CommitWrite(task.reach);
            cut();
            s->canDecode = s->decodedMb < s->mbLimit ? 1 : 0;
            settle();
            break;
        case TASK_REC:
            // A piece handed out before its slice was cut may reach past the cut.
            s->reconstructedMb = std::min(s->reconstructedMb + std::max(task.mbCount, 0), s->mbLimit);
            s->coeffRing.ReleaseFirstPiece();
            s->canReconstruct = 1;
            cut();
            settle();
            break;
        case TASK_DEC_REC:
            s->decodeRunning = false;
            s->decodedMb = std::min(s->decodedMb + std::max(task.mbCount, 0), s->mbLimit);
            s->reconstructedMb = s->decodedMb;
            cut();
            s->canDecode = s->canReconstruct = s->decodedMb < s->mbLimit ? 1 : 0;
            settle();
            break;
        case TASK_CONCEAL:
            if (s->concealFrom >= 0 && task.picture)
                --task.picture->concealsPending;
            s->concealFrom = s->concealTo = -1;
            s->inWork = false;
            settle();
            break;
        case TASK_DEB:
            s->deblockRunning = false;
            s->deblockedMb += std::max(task.mbCount, 0);
            s->canDeblock = 1;
            if (s->deblockedMb >= s->mbLimit && s->reconstructedMb >= s->mbLimit) {
                s->isDeblocked = true;
                s->canDeblock = 0;
            }
            break;
        case TASK_PROCESS:
            if (task.picture)
                task.picture->wholeTaskOut = false;
            TaskBroker::CompleteTask(task);
            // The macroblocks held before a fault are settled once the picture's slices are all
            // known (FindHeldConcealTask); the slice is not done until then.
            if (task.picture && task.heldEnd > s->mbLimit) {
                s->concealFrom = s->mbLimit;
                s->concealTo = task.heldEnd;
                s->isDone = false;
                ++task.picture->concealsPending;
            }
            break;
        case TASK_DEB_FRAME:
            // A picture deblocked row by row is done with its last row.
            if (task.rowProgress && task.picture) {
                H264DecoderFrameInfo* p = task.picture;
                if (++p->deblockRowsDone < p->deblockRows)
                    break;
                p->deblockRows = p->deblockRowsOut = p->deblockRowsDone = 0;
            }
            [[fallthrough]];
        default:
            if (task.picture)
                task.picture->wholeTaskOut = false;
            TaskBroker::CompleteTask(task);
            break;
        }
    }
}

bool TaskBrokerTwoThread::SpinForChange()
{
    // Called with the lock held; returns with it held.
    const uint32_t seen = changes.load(std::memory_order_relaxed);
    mutex.Unlock();
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinMicroseconds);
    bool changed = false;
    for (int i = 1; !changed; ++i) {
        CpuRelax();
        changed = changes.load(std::memory_order_acquire) != seen;
        if (i % 64 == 0 && std::chrono::steady_clock::now() > until)
            break;
    }
    Lock();
    return changed || changes.load(std::memory_order_relaxed) != seen;
}

} // namespace UMC

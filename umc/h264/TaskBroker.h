#pragma once
// The scheduler that hands pictures' work to the segment decoders and books finished tasks.
// The single-thread broker hands out one whole-slice task per slice, then deblocking tasks.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "umc/core/OsLayer.h"
#include "umc/h264/H264Task.h"

namespace UMC {

class TaskSupplier;
class H264DecoderFrame;
class H264DecoderFrameInfo;

class TaskBroker {
public:
    explicit TaskBroker(TaskSupplier* owner);
    TaskBroker(const TaskBroker&) = delete;
    TaskBroker& operator=(const TaskBroker&) = delete;
    virtual ~TaskBroker();

    virtual bool Init(int32_t consumers);
    virtual void Reset();
    virtual void Release();
    // Queues every ready picture from the supplier's decode queue.
    virtual void Start();
    virtual bool HasEnoughWork(H264DecoderFrame* queueHead, bool force);
    // Fills task with the next piece of work; false when there is none.
    virtual bool AcquireTask(H264Task& task);
    // The same without waiting for work: false when none is free now.
    virtual bool TryAcquireTask(H264Task& task)
    {
        (void)task;
        return false;
    }
    // Books a finished task: progress, error cut, completion flags.
    virtual void CompleteTask(H264Task& task);
    // Books the parts of one finished task (a piece over several slices has one per slice) and
    // may hand the same thread its next piece of work in `next` (true); next may be parts[0].
    virtual bool CompleteAndContinue(H264Task* parts, size_t count, H264Task& next, bool wantNext)
    {
        (void)next;
        (void)wantNext;
        for (size_t i = 0; i < count; ++i)
            CompleteTask(parts[i]);
        return false;
    }
    bool IsFrameCompleted(H264DecoderFrame* frame) const;

    void Lock();
    void Unlock();

    // The caller's side of decoding on worker threads (the lock is held by the checks, not by the
    // wait): whether every picture of the frame has been handed to the broker (none is still
    // being received or waits to be queued), whether every queued picture that the threads can
    // finish is done (one still being received waits for the caller), and a wait
    // for the next completed task after ExpectProgress was called under the lock.
    bool IsFrameQueued(H264DecoderFrame* frame) const;
    virtual bool IsQueueCompleted() const { return true; }
    void ExpectProgress() { callerWaiting = true; }
    void WaitForProgress();
    // Takes the frame's pictures out of the queue: it is about to be reused (lock held).
    virtual void Retire(H264DecoderFrame* frame) { (void)frame; }
    // Takes every completed picture out of the queue (lock taken here).
    virtual void DropCompletedPictures() {}
    // A picture being received (see H264DecoderFrameInfo::receiving) has more slices to hand out,
    // or has all of them (lock held).
    virtual void ReceivedSlices(H264DecoderFrameInfo* picture) { (void)picture; }

protected:
    virtual bool FindTask(H264Task& task) = 0;
    H264DecoderFrameInfo* FindReadyPicture(H264DecoderFrame* frame);
    void BuildPictureChain(H264DecoderFrame* frame);
    static bool IsPictureCompleted(const H264DecoderFrameInfo* picture);
    // The picture's slices in macroblock order, sorted once (the picture is complete).
    static const std::vector<H264Slice*>& SlicesInOrder(H264DecoderFrameInfo* picture);
    static void InitTask(H264Task& task, H264DecoderFrameInfo* picture, class H264Slice* slice);

    static constexpr int kLockSpins = 200;
    Mutex mutex;
    bool mutexReady = false;
    void SignalProgress();

    TaskSupplier* supplier;
    Event progressEvent;
    bool progressReady = false;
    bool callerWaiting = false;
    int32_t consumerCount = 0;
    H264DecoderFrame* firstFrame = nullptr;
    H264DecoderFrameInfo* currentPicture = nullptr;
    bool quit = true;
};

class TaskBrokerSingleThread : public TaskBroker {
public:
    explicit TaskBrokerSingleThread(TaskSupplier* owner) : TaskBroker(owner) {}

protected:
    bool FindTask(H264Task& task) override;
    void AdvanceCurrentPicture();
    bool FindPictureTask(H264DecoderFrameInfo* picture, H264Task& task);
    bool FindWholeSliceTask(H264DecoderFrameInfo* picture, H264Task& task);
    bool FindDeblockingTask(H264DecoderFrameInfo* picture, H264Task& task);
    // Whether every slice before the one at index (of the picture's list) in macroblock order is
    // decoded and deblocked without error.
    static bool PredecessorsDeblocked(H264DecoderFrameInfo* picture, int32_t index);
};

// The broker of several decoding threads: the slices of every queued picture are cut into pieces
// of kPieceRows macroblock rows, decoded into the slice's coefficient ring, reconstructed from it
// and deblocked, on any thread and across pictures. A picture's pieces wait for the pictures it
// may refer to: decoding stays a row (two across frame and field pictures) behind
// their decoding, reconstruction behind their finished rows by its largest downward motion vector
// plus the interpolation and deblocking margins. Within a picture decoding runs in macroblock
// order one slice at a time and deblocking trails reconstruction by more than one row. Pictures
// with several slice groups are decoded slice by slice as by one thread.
// Each worker thread has a band of rows of its own (the caller's thread has none): it takes the
// work of its band first, in whichever picture, and other work only when its band has none, so
// that the reference rows a piece reads are mostly rows the same thread has just written.
// The threads keep working while the caller takes in more pictures: Start appends the pictures
// queued since to the chain, and a picture leaves it when its frame is retired. The caller is
// consumer 0: while it waits for a picture it takes tasks too, one at a time, without waiting for
// them (TryAcquireTask).
class TaskBrokerTwoThread : public TaskBrokerSingleThread {
public:
    explicit TaskBrokerTwoThread(TaskSupplier* owner) : TaskBrokerSingleThread(owner) {}
    ~TaskBrokerTwoThread() override;

    bool Init(int32_t consumers) override;
    void Reset() override;
    void Start() override;
    // Waits for work while the chain is empty; false only once the broker is reset.
    bool AcquireTask(H264Task& task) override;
    bool TryAcquireTask(H264Task& task) override;
    void CompleteTask(H264Task& task) override;
    // With wantNext, the next task of the same picture, if there is one: the thread finds the
    // rows it has just worked on still in its cache.
    bool CompleteAndContinue(H264Task* parts, size_t count, H264Task& next, bool wantNext) override;
    bool IsQueueCompleted() const override;
    void Retire(H264DecoderFrame* frame) override;
    void DropCompletedPictures() override;
    void ReceivedSlices(H264DecoderFrameInfo* picture) override;

protected:
    bool FindTask(H264Task& task) override;

private:
    // One look along the chain for a task; allDone tells whether every picture is completed.
    bool SearchChain(H264Task& task, bool& allDone);
    // The same for a task in the consumer's own band of rows only.
    bool SearchChainInBand(H264Task& task);
    // Whether the work from macroblock first lies in the band the search looks for (any when
    // no band is set).
    bool InBand(const H264Slice* s, int32_t first) const;
    void SetBand(int32_t consumer);
    bool FindFrameTask(H264DecoderFrameInfo* picture, H264Task& task);
    bool FindTaskOfPicture(H264DecoderFrameInfo* picture, H264Task& task);
    bool FindDeblockingPieceTask(H264DecoderFrameInfo* picture, H264Task& task);
    bool FindConcealTask(H264DecoderFrameInfo* picture, H264Task& task);
    bool FindReconstructTask(H264DecoderFrameInfo* picture, H264Task& task);
    bool FindDecodingTask(H264DecoderFrameInfo* picture, H264Task& task);
    // The first slice (in macroblock order) not wholly decoded; none after it has been started.
    int32_t AdvanceDecodeCursor(H264DecoderFrameInfo* picture);
    // Whether the earlier pictures this picture may refer to are far enough on: decoding of
    // macroblock first, or its reconstruction with rows extra rows below.
    bool ReferencesAllowDecoding(const H264DecoderFrameInfo* picture, int32_t first, int32_t rowMbs) const;
    bool ReferencesAllowReconstruction(const H264DecoderFrameInfo* picture, int32_t first, int32_t rowMbs,
                                       int32_t rows) const;
    // Whether every picture the work from macroblock first may read is finished: the references
    // wholly, and the closest frame that concealment copies from.
    bool EverySourceFinished(const H264DecoderFrameInfo* picture, int32_t first, int32_t rowMbs) const;
    static bool OneSliceAtATime(const H264DecoderFrameInfo* picture);
    // A picture (frame, MBAFF frame or field) of slices of a few macroblocks each: its slices are
    // decoded and reconstructed whole, runs of them a row (of pairs) long at a time, side by side
    // on every thread (a slice reads nothing of other slices of its picture), and the picture is
    // deblocked row by row behind the decoding; such a frame of a stream that keeps its slices
    // in order goes to the threads while its later slices still arrive.
    static bool SlicesSideBySide(const H264DecoderFrameInfo* picture);
    // The next row of a picture of slices side by side to deblock, once the rows down to the one
    // below it are decoded.
    bool FindDeblockingRowTask(H264DecoderFrameInfo* picture, H264Task& task);
    // How many slices of the picture's list may be handed out.
    static int32_t HandableSlices(const H264DecoderFrameInfo* picture);
    // Whether a run of slices from the list's slice at (of the first n) may be handed out.
    static bool RunReady(const H264DecoderFrameInfo* picture, int32_t at, int32_t n);
    bool FindSideBySideTask(H264DecoderFrameInfo* picture, H264Task& task);
    // Slices side by side cut by a fault (H264Task::heldEnd), once the picture's slices are all
    // known: the macroblocks held before the fault are concealed, or kept as decoded where a
    // slice that came late starts by the fault.
    bool FindHeldConcealTask(H264DecoderFrameInfo* picture, H264Task& task);
    void UpdatePrefixes(H264DecoderFrameInfo* picture);
    void GiveUpStuckPictures();
    void Unlink(H264DecoderFrameInfo* picture);
    // Waits briefly, without the lock, for another thread to book a change; true if one did.
    bool SpinForChange();
    // wake: one idle thread is woken to look for the work the booking may have opened.
    void BookTask(H264Task* parts, size_t count, bool wake = true);
    void BookPart(H264Task& task);
    // Extends a piece that finishes its slice over the whole small slices after it within the
    // piece's rows, each ready for the same stage.
    void GroupDecoding(H264DecoderFrameInfo* picture, H264Task& task);
    void GroupReconstruction(H264DecoderFrameInfo* picture, H264Task& task);
    void GroupDeblocking(H264DecoderFrameInfo* picture, H264Task& task);
    void AwakeThreads();
    void AwakeOneThread();

    std::vector<std::unique_ptr<Event>> consumerEvents;
    uint32_t waitingMask = 0;   // bit n: consumer n waits on its event (at most 8 consumers)
    int32_t tasksOut = 0;       // tasks handed out and not yet completed
    H264DecoderFrameInfo* lastPicture = nullptr; // the chain's tail
    std::atomic<uint32_t> changes{0};            // bumped by every booked task and new picture
    bool spinning = false;                       // idle threads spin briefly before they sleep
    int32_t bandIndex = -1;                      // the band a search prefers (-1: any)
    int32_t bandCount = 0;
};

// RAII hold of the broker's lock.
class AutomaticUMCMutex {
public:
    explicit AutomaticUMCMutex(TaskBroker& b) : broker(b) { broker.Lock(); }
    ~AutomaticUMCMutex() { broker.Unlock(); }
    AutomaticUMCMutex(const AutomaticUMCMutex&) = delete;
    AutomaticUMCMutex& operator=(const AutomaticUMCMutex&) = delete;

private:
    TaskBroker& broker;
};

} // namespace UMC

#pragma once
// The scheduler that hands pictures' work to the segment decoders and books finished tasks.
// The single-thread broker hands out one whole-slice task per slice, then deblocking tasks.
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
    void Start();
    virtual bool HasEnoughWork(H264DecoderFrame* queueHead, bool force);
    // Fills task with the next piece of work; false when there is none.
    virtual bool AcquireTask(H264Task& task);
    // Books a finished task: progress, error cut, completion flags.
    virtual void CompleteTask(H264Task& task);
    bool IsFrameCompleted(H264DecoderFrame* frame) const;

    void Lock();
    void Unlock();

protected:
    virtual bool FindTask(H264Task& task) = 0;
    H264DecoderFrameInfo* FindReadyPicture(H264DecoderFrame* frame);
    void BuildPictureChain(H264DecoderFrame* frame);
    static bool IsPictureCompleted(const H264DecoderFrameInfo* picture);
    static void InitTask(H264Task& task, H264DecoderFrameInfo* picture, class H264Slice* slice);

    Mutex mutex;
    bool mutexReady = false;
    TaskSupplier* supplier;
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
    // Whether every slice before `slice` in macroblock order is decoded and deblocked without error.
    static bool PredecessorsDeblocked(const H264DecoderFrameInfo* picture, const H264Slice* slice);
};

// The broker of several decoding threads: the slices of every picture queued for the pass are
// cut into pieces of one macroblock row, decoded into the slice's coefficient ring, reconstructed
// from it and deblocked, on any thread and across pictures. A picture's pieces wait for the
// pictures it may refer to: decoding stays a row (two across frame and field pictures) behind
// their decoding, reconstruction behind their finished rows by its largest downward motion vector
// plus the interpolation and deblocking margins. Within a picture decoding runs in macroblock
// order one slice at a time and deblocking trails reconstruction by more than one row. Pictures
// with several slice groups are decoded slice by slice as by one thread.
class TaskBrokerTwoThread : public TaskBrokerSingleThread {
public:
    explicit TaskBrokerTwoThread(TaskSupplier* owner) : TaskBrokerSingleThread(owner) {}
    ~TaskBrokerTwoThread() override;

    bool Init(int32_t consumers) override;
    void Reset() override;
    void CompleteTask(H264Task& task) override;

protected:
    bool FindTask(H264Task& task) override;

private:
    bool FindFrameTask(H264DecoderFrameInfo* picture, H264Task& task);
    bool FindDeblockingPieceTask(H264DecoderFrameInfo* picture, H264Task& task);
    bool FindConcealTask(H264DecoderFrameInfo* picture, H264Task& task);
    bool FindReconstructTask(H264DecoderFrameInfo* picture, H264Task& task);
    bool FindDecodingTask(H264DecoderFrameInfo* picture, H264Task& task);
    // Whether the earlier pictures this picture may refer to are far enough on: decoding of
    // macroblock first, or its reconstruction with rows extra rows below.
    bool ReferencesAllowDecoding(const H264DecoderFrameInfo* picture, int32_t first, int32_t rowMbs) const;
    bool ReferencesAllowReconstruction(const H264DecoderFrameInfo* picture, int32_t first, int32_t rowMbs,
                                       int32_t rows) const;
    void SortSlices(const H264DecoderFrameInfo* picture);
    static bool OneSliceAtATime(const H264DecoderFrameInfo* picture);
    void UpdatePrefixes(H264DecoderFrameInfo* picture);
    void GiveUpPass();
    void AwakeThreads();
    void AwakeOneThread();

    std::vector<std::unique_ptr<Event>> consumerEvents;
    uint32_t waitingMask = 0;   // bit n: consumer n waits on its event (at most 8 consumers)
    int32_t tasksOut = 0;       // tasks handed out and not yet completed
    std::vector<H264Slice*> sorted; // a picture's slices in macroblock order (scratch under the lock)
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

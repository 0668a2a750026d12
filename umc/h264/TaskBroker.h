#pragma once
// The scheduler that hands pictures' work to the segment decoders and books finished tasks.
// The single-thread broker hands out one whole-slice task per slice, then deblocking tasks.
#include <cstdint>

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

private:
    void AdvanceCurrentPicture();
    bool FindPictureTask(H264DecoderFrameInfo* picture, H264Task& task);
    bool FindWholeSliceTask(H264DecoderFrameInfo* picture, H264Task& task);
    bool FindDeblockingTask(H264DecoderFrameInfo* picture, H264Task& task);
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

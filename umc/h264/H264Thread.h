#pragma once
// Base of the segment decoders: consumer 0 runs on the caller's thread, consumers 1 and up on
// their own worker threads, each woken by its start event and reporting through its done event.
#include <atomic>

#include "umc/core/OsLayer.h"
#include "umc/core/Status.h"

namespace UMC {

class H264Thread {
public:
    H264Thread() = default;
    H264Thread(const H264Thread&) = delete;
    H264Thread& operator=(const H264Thread&) = delete;
    virtual ~H264Thread() { Release(); }

    // Consumer 0 gets no worker thread; -899 when an event or the thread cannot be made.
    Status Init(int32_t number);
    bool HasWorker() const { return hasWorker; }
    // Tells the worker to end without waiting for it: a decoder with several threads asks them
    // all first, then waits for each (Release), so that they end side by side.
    void AskToQuit();
    void Release();
    // Wakes the worker for one run of the work operation.
    void StartProcessing() { startEvent.Set(); }
    void WaitForEndOfProcessing() { doneEvent.Wait(); }
    int32_t GetThreadNumber() const { return threadNumber; }
    Status GetLastResult() const { return lastResult; }

    // The work of one wake-up: take tasks from the broker until there are none.
    virtual Status RunTasks() = 0;

private:
    static uint32_t ThreadMain(void* self);

    int32_t threadNumber = 0;
    Event startEvent;
    Event doneEvent;
    Thread worker;
    bool hasWorker = false;
    std::atomic<bool> quit{false};
    Status lastResult = UMC_OK;
};

} // namespace UMC

#pragma once
// The class library's thread: a subclass supplies Execute; the thread may be created
// suspended and started with Resume. Execute runs once the thread is started, also when
// Terminate came first (Execute tests Terminated itself); only a thread still suspended when
// TThread's own destructor runs ends without Execute.
// A subclass whose Execute uses its own members must stop the thread (Terminate + WaitFor) in
// its own destructor, before those members go, and should be created suspended and resumed
// once constructed: a thread started by the constructor may reach Execute before the
// subclass's constructor has finished.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/vcl/Classes.h"

class TThread : public TObject {
public:
    explicit TThread(bool createSuspended);
    ~TThread() override;

    void Resume();                 // starts a thread that was created suspended
    void Start() { Resume(); }
    void Terminate() { terminated_ = true; }
    int WaitFor();                 // waits for Execute to end; returns ReturnValue
    bool Terminated() const { return terminated_; }
    bool Suspended() const;
    bool Finished() const { return finished_; }
    uint32_t ThreadID() const { return threadId_; }

    std::function<void(TThread*)> OnTerminate;   // called on the thread after Execute
    int ReturnValue = 0;

protected:
    virtual void Execute() = 0;
    virtual void DoTerminate();

private:
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable started_;
    bool suspended_;
    bool skipExecute_ = false;     // set by ~TThread: Execute is gone by then
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<uint32_t> threadId_{0};
    std::mutex joinMutex_;         // WaitFor from several threads joins once
    std::thread thread_;
};

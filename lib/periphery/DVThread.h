#pragma once
// The library's worker thread that sleeps until it is activated: Execute runs Work over and
// over while the thread is active, and otherwise waits on the activation event for at most
// one heartbeat period before looking again.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/vcl/SyncObjs.h"
#include "platform/vcl/Thread.h"

// Thread messages to a heartbeat monitor.
constexpr unsigned WM_THREAD_ENDED = 0x87D7;
constexpr unsigned WM_THREAD_ALIVE = 0x87D8;

// Thread id of the heartbeat monitor; 0 means there is none (nothing in this program sets it).
extern std::atomic<uint32_t> heartbeatMonitorThreadId;

class TDVThread : public TThread {
public:
    explicit TDVThread(bool createSuspended);
    ~TDVThread() override;

    // The public way to start and stop work; may be called from any thread.
    void SetActive(bool value);
    bool Active() const { return active; }
    // Terminate, wake, and wait for the thread's end.
    virtual void Stop();
    // The first step of a thread class's destructor: the thread has fully ended (past
    // DoTerminate) when this returns, whatever stopped it. A thread told to terminate elsewhere
    // may still be inside Work or an idle wait: it is woken and waited for, not stopped again.
    // A never-started thread, or the thread itself, is not waited for.
    // The most derived class whose thread may still run must call this in its own destructor:
    // a base destructor comes too late, the thread may still be dispatching virtual calls.
    void EndOwnThread();

    // Writes one time-stamped trace line, whatever debugLog says; like every debug line it is
    // shown only when the debug lines are asked for (OutputDebugTrace).
    void Log(const AnsiString& text);
    static int32_t GetCpuTime();

    bool debugLog = false;
    bool cpuLog = false;
    uint32_t heartbeatPeriod = 60000;
    AnsiString threadName = "DVThread";
    bool heartbeatOn = true;

protected:
    void Execute() override;
    virtual void Work() = 0;
    virtual void AfterActive();
    virtual void BeforeDeActivate();
    virtual void SetThreadName();

    void DoActivate();
    void DoDeactivate();
    void LogCpuUsage();

private:
    void PostAlive(uint32_t tick);

    uint32_t startTick = 0;
    std::atomic<bool> active { false };
    int32_t cpuTimeAtCheck = 0;
    uint32_t tickAtCheck = 0;
    uint32_t loopTick = 0;
    uint32_t lastHeartbeatTick = 0;
    std::unique_ptr<TEvent> activation;
};

/*
 * Runs a worker loop that alternates between passes of Work and idle waits on an event. SetActive
 * changes the active flag and then sets the event; Execute reads the flag on the worker and waits
 * in DoDeactivate while it is false. Stopping takes the same path: the terminate request goes in
 * first, then an activation ends the wait. Busy or idle, the loop posts signs of life to the
 * heartbeat monitor when there is one.
 */
#include "lib/periphery/DVThread.h"

#include <pthread.h>

#include "platform/vcl/DateTime.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Win32.h"

std::atomic<uint32_t> heartbeatMonitorThreadId { 0 };

namespace {
const char* BoolText(bool value) { return value ? "true" : "false"; }
}

TDVThread::TDVThread(bool createSuspended)
    : TThread(createSuspended),
      cpuTimeAtCheck(GetCpuTime()),
      tickAtCheck(GetTickCount()),
      activation(std::make_unique<TEvent>(true, false))
{
    startTick = GetTickCount();
}

TDVThread::~TDVThread()
{
    // Also a thread terminated elsewhere and still running must be gone before its event.
    EndOwnThread();
    activation.reset();
    if (heartbeatOn && heartbeatMonitorThreadId != 0)
        PostThreadMessage(heartbeatMonitorThreadId, WM_THREAD_ENDED, ThreadID(), 0);
}

void TDVThread::Log(const AnsiString& text)
{
    const AnsiString line = FormatDateTime("hh:nn:ss.zzz", Now())
        + Format("    (%u) %s, ", static_cast<unsigned>(GetCurrentThreadId()), threadName.c_str()) + text;
    OutputDebugTrace(line.c_str());
}

int32_t TDVThread::GetCpuTime()
{
    // As the low 32 bits of kernel and user time added, in ms.
    const uint32_t low = static_cast<uint32_t>(GetCurrentThreadCpuTime100ns());
    // The input counts units of 100 ns. Cut to 32 bits, the result starts over after 429496 ms,
    // about seven minutes of CPU time.
    return static_cast<int32_t>(low / 10000u);
}

void TDVThread::SetThreadName()
{
    // The kernel keeps at most 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), threadName.substr(0, 15).c_str());
}

void TDVThread::PostAlive(uint32_t tick)
{
    PostThreadMessage(heartbeatMonitorThreadId, WM_THREAD_ALIVE, ThreadID(), heartbeatPeriod);
    // The idle wait posts through here too, so the loop spaces its next beat from whichever came
    // last.
    lastHeartbeatTick = tick;
}

void TDVThread::Execute()
{
    SetThreadName();
    while (!Terminated()) {
        // The try stands inside the loop, so an exception ends only the current pass and the
        // thread goes on.
        try {
            if (heartbeatOn && heartbeatMonitorThreadId != 0) {
                loopTick = GetTickCount();
                // Unsigned subtraction stays right when the tick counter wraps: from FFFFFF00 to
                // 100 is 200 hex, or 512 ms.
                if (loopTick - lastHeartbeatTick > heartbeatPeriod)
                    PostAlive(loopTick);
            }
            // A Stop sets the terminate request before it activates: no Work after it.
            if (active && !Terminated()) {
                if (debugLog)
                    Log("TDVThread::Execute    Execute: Enter Work()");
                Work();
                if (debugLog)
                    Log("TDVThread::Execute    Execute: Leave Work()");
                if (cpuLog)
                    LogCpuUsage();
            }
            if (!active) {
                if (debugLog)
                    Log(Format("TDVThread::Execute    Execute: DoDeactivate(), Active: %s", BoolText(active)));
                DoDeactivate();
            }
        } catch (const std::exception& e) {
            Log(Format("TDVThread::Execute    Exception with message: %s", e.what()));
        } catch (...) {
            Log("TDVThread::Execute    Unknown exception");
        }
    }
    Log("Exit");
}

void TDVThread::SetActive(bool value)
{
    if (debugLog)
        Log(Format("SetActive(%s)", BoolText(value)));
    // The flag must be set before the event: a worker woken first could find it still false and go
    // back to waiting. Setting false wakes nobody; a running Work finishes first.
    active = value;
    if (value)
        DoActivate();
    AfterActive();
}

void TDVThread::DoActivate()
{
    if (debugLog)
        Log("DoActivate");
    activation->SetEvent();
    if (Suspended())
        Resume();
}

void TDVThread::DoDeactivate()
{
    if (debugLog)
        Log("DoDeactivate");
    BeforeDeActivate();
    // Reset before testing the flags: an activation in between is then seen by one of them.
    activation->ResetEvent();
    // Stays wrError when the wait is skipped, so no heartbeat is posted then.
    TWaitResult result = wrError;
    if (!Terminated() && !active)
        result = activation->WaitFor(heartbeatPeriod);
    if (result == wrTimeout && heartbeatOn && heartbeatMonitorThreadId != 0)
        PostAlive(GetTickCount());
    if (debugLog)
        Log(Format("DoDeactivate: Activate->WaitFor() finished, waitresult: %d", static_cast<int>(result)));
}

// Runs on the thread that called SetActive, for both values, while BeforeDeActivate runs on the
// worker before an idle wait.
void TDVThread::AfterActive()
{
    if (debugLog)
        Log("AfterActive");
}

void TDVThread::BeforeDeActivate()
{
    if (debugLog)
        Log("BeforeDeActivate");
}

void TDVThread::Stop()
{
    Terminate();
    // Activating also resumes a suspended thread, which otherwise would never reach its end and
    // would leave WaitFor hanging.
    SetActive(true);
    WaitFor();
}

void TDVThread::EndOwnThread()
{
    if (!Terminated()) {
        Stop();
        return;
    }
    if (Suspended() || ThreadID() == GetCurrentThreadId())
        return;
    // The terminate request is set, so a pass that sees the event sees the request too.
    activation->SetEvent();
    WaitFor();
}

void TDVThread::LogCpuUsage()
{
    const int32_t c = GetCpuTime();
    if (c > cpuTimeAtCheck + 1000) {
        const uint32_t t = GetTickCount();
        const int32_t elapsed = static_cast<int32_t>(t - tickAtCheck);
        // With 1500 ms more CPU time over 3000 ms elapsed this gives 50. The test avoids a
        // division by zero when no tick has passed.
        const int32_t percent = elapsed > 0 ? (c - cpuTimeAtCheck) * 100 / elapsed : 0;
        Log(Format("proc perc: %d", percent));
        cpuTimeAtCheck = c;
        tickAtCheck = t;
    }
}

#pragma once
// The first step of every periphery thread class's destructor: its thread must have ended
// before the class's members go, whatever stopped it. A thread told to terminate elsewhere may
// still be inside Work, so it is waited for, but not stopped again.
#include "app/DVThread.h"
#include "platform/win32/Win32.h"

inline void EndOwnThread(TDVThread& thread)
{
    if (!thread.Terminated())
        thread.Stop();
    else if (!thread.Suspended() && thread.ThreadID() != GetCurrentThreadId())
        thread.WaitFor();
}

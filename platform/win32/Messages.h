#pragma once
// Posted window messages: the worker threads talk to the GUI thread only through these.
// The GUI layer installs the queue that carries them; without one a post fails.
#include <functional>

#include "platform/win32/Win32.h"

using HWND = void*;
using LRESULT = intptr_t;

constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_USER = 0x0400;

// One window message as a handler sees it.
struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

// Queues the message for the window's thread and returns at once; false when nothing
// receives posted messages (no queue installed, or it has been shut down).
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
inline BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostMessage(window, message, wParam, lParam);
}
// Asks the GUI thread's message loop to end with the given exit code.
void PostQuitMessage(int exitCode);
// Thread messages go to a monitor thread; this platform has none, so they are dropped.
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);

// The receiving side: the GUI layer installs one sink for posted messages (an empty
// function removes it). The sink must be callable from any thread.
using TPostedMessageSink = std::function<bool(HWND window, const TMessage& message)>;
void SetPostedMessageSink(TPostedMessageSink sink);

#include "platform/win32/Messages.h"

#include <memory>
#include <mutex>

namespace {

std::mutex sinkMutex;
std::shared_ptr<TPostedMessageSink> currentSink;

std::shared_ptr<TPostedMessageSink> Sink()
{
    std::lock_guard<std::mutex> lock(sinkMutex);
    return currentSink;
}

} // namespace

void SetPostedMessageSink(TPostedMessageSink sink)
{
    std::lock_guard<std::mutex> lock(sinkMutex);
    currentSink = sink ? std::make_shared<TPostedMessageSink>(std::move(sink)) : nullptr;
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto sink = Sink();
    if (!sink)
        return FALSE;
    return (*sink)(window, TMessage { message, wParam, lParam, 0 }) ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode)
{
    PostMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    return FALSE;
}

#include "platform/win32/Messages.h"

#include <memory>
#include <mutex>

namespace {

struct TSinkSlot {
    std::mutex mutex;
    std::shared_ptr<TPostedMessageSink> sink;
};

// Never destroyed: the application object, itself a static, unsets its sink from its
// destructor, which may run after this file's statics would have gone.
TSinkSlot& Slot()
{
    static auto* slot = new TSinkSlot;
    return *slot;
}

std::shared_ptr<TPostedMessageSink> Sink()
{
    TSinkSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    return slot.sink;
}

} // namespace

void SetPostedMessageSink(TPostedMessageSink sink)
{
    auto replacement = sink ? std::make_shared<TPostedMessageSink>(std::move(sink)) : nullptr;
    TSinkSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.sink.swap(replacement);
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

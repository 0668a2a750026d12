#include "platform/gui/Application.h"

#include <FL/Fl.H>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/gui/Controls.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Form.h"

struct TApplication::TTask {
    std::function<void()> run;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool ran = false;

    void Finish(bool didRun)
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        ran = didRun;
        finished.notify_all();
    }
};

namespace {
TApplication& TheApplication()
{
    static TApplication application;
    return application;
}
} // namespace

TApplication* const Application = &TheApplication();

TApplication::TApplication() : guiThread_(std::this_thread::get_id()) {}

TApplication::~TApplication()
{
    SetPostedMessageSink(nullptr);
    Shutdown();
    ownedForms_.clear();
}

void TApplication::Initialize()
{
    guiThread_ = std::this_thread::get_id();
    scripted_ = std::getenv("LUMO2AVI_SCRIPT") != nullptr;
    windowed_ = !scripted_;
    if (windowed_) {
        Fl::lock();   // lets other threads wake the loop with Fl::awake
        Fl::scheme("gtk+");
    }
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        closed_ = false;
    }
    SetPostedMessageSink([this](HWND, const TMessage& message) { return Post(TItem { message, nullptr }); });
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form)
{
    if (!mainForm_)
        mainForm_ = form.get();
    ownedForms_.push_back(std::move(form));
}

bool TApplication::Post(const TItem& item)
{
    bool wasEmpty;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        if (closed_)
            return false;
        wasEmpty = queue_.empty();
        queue_.push_back(item);
    }
    // One wake-up per batch: the loop takes everything queued once it is awake.
    if (wasEmpty)
        WakeUp();
    return true;
}

void TApplication::WakeUp()
{
    if (windowed_)
        Fl::awake();
    else
        queueChanged_.notify_all();
}

void TApplication::WaitForItem(TItem& item)
{
    std::unique_lock<std::mutex> lock(queueMutex_);
    queueChanged_.wait(lock, [this] { return !queue_.empty(); });
    item = std::move(queue_.front());
    queue_.pop_front();
}

void TApplication::Run()
{
    guiThread_ = std::this_thread::get_id();
    quit_ = false;
    if (mainForm_ && ShowMainForm)
        mainForm_->Show();
    if (scripted_) {
        auto task = std::make_shared<TTask>();
        task->run = [this] { ScriptPressDefaultButton(); };
        Post(TItem { {}, task });
    }
    while (!quit_) {
        if (windowed_) {
            Fl::wait(1.0);
            // Only what is queued now: a worker posting faster than the handlers run must
            // not keep the window from redrawing.
            std::deque<TItem> batch;
            {
                std::lock_guard<std::mutex> lock(queueMutex_);
                batch.swap(queue_);
            }
            for (auto& queued : batch) {
                if (quit_) {
                    if (queued.task)
                        queued.task->Finish(false);
                    continue;
                }
                Dispatch(queued);
            }
        } else {
            TItem item;
            WaitForItem(item);
            Dispatch(item);
            bool idle;
            {
                std::lock_guard<std::mutex> lock(queueMutex_);
                idle = queue_.empty();
            }
            if (idle && !quit_)
                ScriptCloseWhenIdle();
        }
    }
    Shutdown();
}

void TApplication::Dispatch(TItem& item)
{
    try {
        if (item.task) {
            item.task->run();
            item.task->Finish(true);
        } else {
            DispatchMessage(item.message);
        }
    } catch (const std::exception& e) {
        if (item.task)
            item.task->Finish(true);
        ShowException(e);
    } catch (...) {
        if (item.task)
            item.task->Finish(true);
        ShowException(Exception(""));
    }
}

void TApplication::DispatchMessage(TMessage& message)
{
    if (message.Msg == WM_QUIT) {
        quit_ = true;
        return;
    }
    // A hook may unhook itself or others while it runs.
    const auto hooks = hooks_;
    for (const auto& [id, hook] : hooks) {
        const int hookId = id;   // clang does not capture structured bindings
        const bool stillHooked =
            std::any_of(hooks_.begin(), hooks_.end(), [hookId](const auto& h) { return h.first == hookId; });
        if (stillHooked && hook(message))
            return;
    }
}

void TApplication::Shutdown()
{
    std::deque<TItem> pending;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        closed_ = true;
        pending.swap(queue_);
    }
    for (auto& item : pending)
        if (item.task)
            item.task->Finish(false);
}

void TApplication::Terminate() { PostQuitMessage(0); }

int TApplication::HookMainWindow(THook hook)
{
    const int id = nextHookId_++;
    hooks_.emplace_back(id, std::move(hook));
    return id;
}

void TApplication::UnhookMainWindow(int hookId)
{
    std::erase_if(hooks_, [hookId](const auto& h) { return h.first == hookId; });
}

void TApplication::ShowException(const std::exception& e)
{
    ShowMessage(e.what());
}

bool TApplication::OnGuiThread() const { return std::this_thread::get_id() == guiThread_; }

bool TApplication::InvokeOnGuiThread(const std::function<void()>& run)
{
    if (OnGuiThread()) {
        run();
        return true;
    }
    auto task = std::make_shared<TTask>();
    task->run = run;
    if (!Post(TItem { {}, task }))
        return false;
    std::unique_lock<std::mutex> lock(task->mutex);
    task->finished.wait(lock, [&] { return task->done; });
    return task->ran;
}

int TApplication::ExitCode() const
{
    if (!scripted_)
        return 0;
    if (anyMessage_)
        return lastMessage_ == ScriptSuccessMessage ? 0 : 1;
    return openCancelled_ ? 0 : 1;
}

void TApplication::FormShown(TForm* form, bool shown)
{
    std::erase(shownForms_, form);
    if (shown)
        shownForms_.push_back(form);
}

void TApplication::FormDestroyed(TForm* form)
{
    std::erase(shownForms_, form);
    if (mainForm_ == form)
        mainForm_ = nullptr;
}

void TApplication::MessageShown(const AnsiString& text)
{
    anyMessage_ = true;
    lastMessage_ = text;
}

void TApplication::OpenDialogCancelled() { openCancelled_ = true; }

void TApplication::ScriptPressDefaultButton()
{
    for (TForm* form : shownForms_) {
        if (TButton* button = form->DefaultButton(); button && button->Enabled()) {
            scriptButton_ = button;
            button->Click();
            return;
        }
    }
    Terminate();   // nothing to press: nothing will ever happen
}

void TApplication::ScriptCloseWhenIdle()
{
    if (scriptClosing_ || !scriptButton_ || !scriptButton_->Enabled())
        return;
    scriptClosing_ = true;
    const auto forms = shownForms_;
    for (TForm* form : forms)
        form->Close();
    Terminate();
}

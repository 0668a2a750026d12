/*
 * Runs the main loop and brings work from other threads onto the GUI thread. Posted messages and
 * tasks share one queue, which Run empties in order: between Fl::wait calls when there are
 * windows, from a condition variable in scripted mode. Initialize comes before Run, as it picks
 * the mode and marks the queue open; Shutdown closes the queue and releases the threads still
 * waiting for a task. In scripted mode the loop also presses the default button, closes the forms
 * once that button is enabled again and the queue is empty, and leaves the outcome for ExitCode.
 */
#include "platform/gui/Application.h"

#include <FL/Fl.H>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/gui/Controls.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/Display.h"
#include "platform/gui/Form.h"

// A function to run on the GUI thread, shared between the queue and the thread that may wait for
// it. done ends the wait; ran tells whether the function was started or was dropped by Shutdown.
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

// Set during static initialisation, so static initialisers in other source files may run before it
// and find it null.
TApplication* const Application = &TheApplication();

TApplication::TApplication() : guiThread_(std::this_thread::get_id()) {}

TApplication::~TApplication()
{
    // The sink goes first, so that no new message reaches an object being taken down. The forms go
    // in the body, while the other members still exist for a call to FormDestroyed.
    SetPostedMessageSink(nullptr);
    Shutdown();
    ownedForms_.clear();
}

bool TApplication::Initialize()
{
    guiThread_ = std::this_thread::get_id();
    // Being set is enough: an empty value also selects scripted mode.
    scripted_ = std::getenv("LUMO2AVI_SCRIPT") != nullptr;
    windowed_ = !scripted_;
    noDisplay_ = false;
    if (windowed_) {
        if (const std::string reason = OpenDisplay(); !reason.empty()) {
            windowed_ = false;
            noDisplay_ = true;
            std::fprintf(stderr, "No display: %s, so no window can open; LUMO2AVI_SCRIPT converts without one "
                                 "(README.md, \"Scripted mode\")\n", reason.c_str());
            std::fflush(stderr);
            return false;
        }
        Fl::lock();   // lets other threads wake the loop with Fl::awake
        Fl::scheme("gtk+");
    }
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        closed_ = false;
    }
    SetPostedMessageSink([this](HWND, const TMessage& message) { return Post(TItem { message, nullptr }); });
    return true;
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form)
{
    // The first form adopted becomes the main form, the one Run shows.
    if (!mainForm_)
        mainForm_ = form.get();
    ownedForms_.push_back(std::move(form));
}

bool TApplication::Post(const TItem& item)
{
    bool wasEmpty;
    {
        // closed_ is tested under the lock Shutdown sets it under, so an item is either refused
        // here or found by Shutdown, and no waiting thread is forgotten.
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
    // A progress line held back is printed once it is due, even when nothing else happens.
    const auto queued = [this] { return !queue_.empty(); };
    while (!queued()) {
        const auto due = progress_.DueAt();
        // The maximum time point means that no progress line is held back, so only a new item can
        // end the wait.
        if (due == TScriptProgress::Clock::time_point::max())
            queueChanged_.wait(lock, queued);
        else if (!queueChanged_.wait_until(lock, due, queued)) {
            // Reached when the line fell due with the queue still empty. The outer loop then tests
            // the queue again, as items may have come in while the lock was released.
            lock.unlock();   // posters need not wait for the print
            progress_.Tick();
            lock.lock();
        }
    }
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
        // Pressed from a queued task, so the click runs inside the loop and Dispatch catches what
        // its handler throws.
        auto task = std::make_shared<TTask>();
        task->run = [this] { ScriptPressDefaultButton(); };
        Post(TItem { {}, task });
    }
    while (!quit_) {
        if (windowed_) {
            // Returns after a second at the latest, so items DispatchPosted left in the queue are
            // taken even if no further wake-up comes.
            Fl::wait(1.0);
            DispatchPosted();
        } else {
            TItem item;
            WaitForItem(item);
            Dispatch(item);
            bool idle;
            {
                std::lock_guard<std::mutex> lock(queueMutex_);
                idle = queue_.empty();
            }
            // Tested only after an item was dispatched, so the script ends on the last item
            // handled and not on a timer.
            if (idle && !quit_)
                ScriptCloseWhenIdle();
        }
    }
    if (scripted_)
        progress_.Flush();
    Shutdown();
}

void TApplication::ModalLoop(const std::function<bool()>& open)
{
    while (open()) {
        Fl::wait(1.0);
        // Asked again because the events just handled may have closed the box; what is queued then
        // stays for the outer loop.
        if (open())
            DispatchPosted();
    }
}

void TApplication::DispatchPosted()
{
    // Only what is queued now: a worker posting faster than the handlers run must not keep the
    // window from redrawing. One at a time from the queue itself, so that a modal box opened by
    // a handler takes the items behind it in their order.
    size_t count;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        count = queue_.size();
    }
    for (; count > 0 && !quit_; --count) {
        TItem item;
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            // count can be too high by now: if the first of five handlers opens a modal box, its
            // loop may take the other four.
            if (queue_.empty())
                return;
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        // Called without the lock, since a handler may itself post.
        Dispatch(item);
    }
}

void TApplication::Dispatch(TItem& item)
{
    try {
        if (item.task) {
            item.task->run();
            // Also done when the function throws, and before the exception is shown, so the
            // waiting thread is not held up by the message.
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
        // Looks in the live list, so a hook removed by an earlier one is skipped. A hook added
        // meanwhile is not in the copy and first sees the next message.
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
    // Wakes each thread blocked in InvokeOnGuiThread, which then returns false. A second call, as
    // from the destructor after Run, finds the queue empty.
    for (auto& item : pending)
        if (item.task)
            item.task->Finish(false);
}

void TApplication::Terminate() { PostQuitMessage(0); }

int TApplication::HookMainWindow(THook hook)
{
    // Numbers are not reused, so unhooking twice with the same one removes nothing else.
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
    // Run directly, as waiting here for the own queue would never end. An exception then reaches
    // the caller, while one thrown in a queued task is shown by Dispatch and the call still
    // returns true.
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

bool TApplication::PostTask(std::function<void()> run)
{
    auto task = std::make_shared<TTask>();
    task->run = std::move(run);
    // True means queued, not run: Shutdown may still drop the task.
    return Post(TItem { {}, task });
}

bool TApplication::IsShown(const TForm* form) const
{
    return std::find(shownForms_.begin(), shownForms_.end(), form) != shownForms_.end();
}

int TApplication::ExitCode() const
{
    if (!scripted_)
        return noDisplay_ ? 1 : 0;
    // The order decides: a script failure outweighs any message, then the last message counts
    // alone, so an error followed by the success message gives 0. With no message at all, only a
    // cancelled open dialog gives 0.
    if (scriptFailed_)
        return 1;
    if (anyMessage_)
        return lastMessage_ == ScriptSuccessMessage ? 0 : 1;
    return openCancelled_ ? 0 : 1;
}

void TApplication::FormShown(TForm* form, bool shown)
{
    // Removed first, so a form shown twice is listed once, at the end. ScriptPressDefaultButton
    // searches in this order.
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
    FlushProgress();   // the last count comes before the end message
    anyMessage_ = true;
    lastMessage_ = text;
}

void TApplication::OpenDialogCancelled() { openCancelled_ = true; }

void TApplication::FlushProgress()
{
    if (scripted_)
        progress_.Flush();
}

void TApplication::ScriptFailed(const AnsiString& reason)
{
    // Only records the failure: ScriptPressDefaultButton stops on it if nothing is pressed yet,
    // and ExitCode returns 1 in scripted mode.
    scriptFailed_ = true;
    std::fprintf(stderr, "%s\n", reason.c_str());
    std::fflush(stderr);
}

namespace {

// A progress group: a control holding a progress bar, whose labels say what it counts.
bool IsProgressGroup(const TControl* control)
{
    const auto& children = control->Children();
    return std::any_of(children.begin(), children.end(),
                       [](const TControl* c) { return dynamic_cast<const TProgressBar*>(c) != nullptr; });
}

// The group's labels as read: top to bottom, left to right ("Converted frames : 3 of 9").
std::string ProgressText(const TControl* group)
{
    std::vector<const TControl*> labels;
    for (const TControl* c : group->Children())
        if (dynamic_cast<const TLabel*>(c))
            labels.push_back(c);
    // Labels at the same position keep their order among the children.
    std::stable_sort(labels.begin(), labels.end(), [](const TControl* a, const TControl* b) {
        return a->Top() != b->Top() ? a->Top() < b->Top() : a->Left() < b->Left();
    });
    std::string text;
    for (const TControl* label : labels) {
        if (label->Caption().IsEmpty())
            continue;
        if (!text.empty())
            text += ' ';
        text += label->Caption();
    }
    return text;
}

template <class Visit>
void ForEachProgressGroup(const TControl* control, Visit visit)
{
    if (IsProgressGroup(control))
        visit(control);
    for (const TControl* child : control->Children())
        ForEachProgressGroup(child, visit);
}

} // namespace

void TApplication::CaptionChanged(TControl* control)
{
    // Only once the script has pressed its button: the state before is the baseline.
    if (!scripted_ || !scriptButton_ || !control->Parent() || !IsProgressGroup(control->Parent()))
        return;
    progress_.Show(ProgressText(control->Parent()));
}

void TApplication::ScriptPressDefaultButton()
{
    if (scriptFailed_) {
        Terminate();   // refused before anything was pressed
        return;
    }
    for (TForm* form : shownForms_) {
        if (TButton* button = form->DefaultButton(); button && button->Enabled()) {
            // Every group's text is noted before the click, and scriptButton_ is set before it
            // too, because CaptionChanged ignores changes until then.
            for (TForm* shown : shownForms_)
                ForEachProgressGroup(shown, [this](const TControl* group) { progress_.Baseline(ProgressText(group)); });
            scriptButton_ = button;
            button->Click();
            // Leaves the loop at once, since the click may show or close forms and so change the
            // list being walked.
            return;
        }
    }
    Terminate();   // nothing to press: nothing will ever happen
}

void TApplication::ScriptCloseWhenIdle()
{
    // The pressed button being enabled is taken as the sign that its work is over; until then an
    // empty queue means only that nothing has been posted yet.
    if (scriptClosing_ || !scriptButton_ || !scriptButton_->Enabled())
        return;
    scriptClosing_ = true;
    // A copy, because closing a form can change shownForms_ through FormShown.
    const auto forms = shownForms_;
    for (TForm* form : forms)
        form->Close();
    Terminate();
}

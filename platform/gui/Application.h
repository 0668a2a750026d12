#pragma once
// The application object: the GUI thread's message loop, the application window's hooks,
// the forms it owns, and the choice between the real window (FLTK) and the scripted mode.
//
// Scripted mode (LUMO2AVI_SCRIPT set in the environment) opens no window: the default
// button of the shown form is pressed once the loop runs, dialogs answer themselves,
// message boxes print their text on standard output, the text of a progress group is
// echoed on standard error as it changes, and the application closes once the pressed
// button is usable again with nothing left to do. A script that cannot be carried out as
// given (ScriptFailed) ends the same way with exit status 1.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gui/ScriptProgress.h"
#include "platform/vcl/Classes.h"
#include "platform/win32/Messages.h"

class TForm;
class TButton;
class TControl;

class TApplication : public TObject {
public:
    TApplication();
    ~TApplication() override;

    // Chooses the mode, opens the display for a window and installs the posted-message queue;
    // call once before any form. False when a window is wanted but there is no display: that
    // is said on standard error, and the exit status is 1.
    bool Initialize();
    bool Scripted() const { return scripted_; }
    // Whether there are real windows (FLTK); false in scripted mode and before Initialize.
    bool Windowed() const { return windowed_; }

    AnsiString Title;
    bool ShowMainForm = true;

    // Creates a form owned by the application; the first one becomes the main form.
    template <class T>
    void CreateForm(T*& reference)
    {
        auto form = std::make_unique<T>(nullptr);
        reference = form.get();
        AdoptForm(std::move(form));
    }
    TForm* MainForm() const { return mainForm_; }

    // Runs the message loop until the quit message arrives.
    void Run();
    // With a window: runs the events of every window and, while open() still holds after them,
    // the messages and tasks posted meanwhile, until open() turns false. open() is asked after
    // each turn's events, before the windows redraw. Every modal box and
    // dialog runs this loop, so that the windows behind it keep up with a worker's posts; a
    // box that has just gone leaves what was posted to the loop of whoever opened it.
    void ModalLoop(const std::function<bool()>& open);
    // Ends the loop (posts the quit message).
    void Terminate();

    // The application window, target of the posted messages.
    HWND Handle() const { return const_cast<TApplication*>(this); }

    // A hook sees every message of the application window; true ends its processing.
    using THook = std::function<bool(TMessage& message)>;
    int HookMainWindow(THook hook);
    void UnhookMainWindow(int hookId);

    // Shows the message of an exception that reached the top of the program.
    void ShowException(const std::exception& e);

    // Runs the task on the GUI thread and waits for it; runs it directly when called there.
    // False when the loop has ended and the task did not run.
    bool InvokeOnGuiThread(const std::function<void()>& task);
    bool OnGuiThread() const;
    // Queues the task behind what is posted already; the message loop or a modal box's loop
    // runs it in turn. False when the loop has ended.
    bool PostTask(std::function<void()> task);
    // Whether the form is shown (and so still exists).
    bool IsShown(const TForm* form) const;

    // The process's exit status: in scripted mode 0 when the last message shown was the
    // success text or nothing was chosen in the open dialog, 1 otherwise or when the script
    // failed; 0 with a window, 1 when there was no display for it.
    int ExitCode() const;
    // Scripted mode: the script cannot be carried out as given (a file it names, a setting).
    // The reason goes to standard error; nothing more is pressed, and the exit status is 1.
    void ScriptFailed(const AnsiString& reason);
    bool ScriptHasFailed() const { return scriptFailed_; }
    AnsiString ScriptSuccessMessage = "Converting finished.";

    // Used by the layer's own classes.
    void FormShown(TForm* form, bool shown);
    void FormDestroyed(TForm* form);
    void MessageShown(const AnsiString& text);   // a message box has been shown
    void OpenDialogCancelled();
    // Scripted mode: prints the progress line held back now, so that what is written next
    // comes after the last count shown.
    void FlushProgress();
    void CaptionChanged(TControl* control);   // scripted mode: echoes a progress group

private:
    struct TTask;
    struct TItem {
        TMessage message;
        std::shared_ptr<TTask> task;   // set for work marshalled to the GUI thread
    };

    void AdoptForm(std::unique_ptr<TForm> form);
    bool Post(const TItem& item);
    void WaitForItem(TItem& item);   // scripted loop: the next item, waiting for one
    void DispatchPosted();           // with a window: what is queued now, in order
    void Dispatch(TItem& item);
    void DispatchMessage(TMessage& message);
    void Shutdown();
    void ScriptPressDefaultButton();
    void ScriptCloseWhenIdle();
    void WakeUp();
    void EchoProgress(TControl* group);

    bool scripted_ = false;
    bool windowed_ = false;
    bool noDisplay_ = false;
    bool quit_ = false;
    std::thread::id guiThread_;

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<TItem> queue_;
    bool closed_ = false;            // the loop has ended: nothing is queued any more

    std::vector<std::pair<int, THook>> hooks_;
    int nextHookId_ = 1;

    std::vector<std::unique_ptr<TForm>> ownedForms_;
    std::vector<TForm*> shownForms_;
    TForm* mainForm_ = nullptr;

    // Scripted mode.
    TButton* scriptButton_ = nullptr;
    bool scriptClosing_ = false;
    bool anyMessage_ = false;
    AnsiString lastMessage_;
    bool openCancelled_ = false;
    bool scriptFailed_ = false;
    TScriptProgress progress_;
};

extern TApplication* const Application;

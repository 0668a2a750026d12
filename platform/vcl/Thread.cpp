/*
 * Runs a subclass's Execute on its own std::thread. The new thread publishes its id, waits under
 * the same mutex until it is no longer suspended, then runs Execute and the termination callback;
 * the destructor and WaitFor both join it.
 */
#include "platform/vcl/Thread.h"

#include "platform/win32/Win32.h"

TThread::TThread(bool createSuspended) : suspended_(createSuspended)
{
    thread_ = std::thread([this] { Run(); });
    // The id is known to the creator as soon as the constructor returns, as with CreateThread.
    std::unique_lock<std::mutex> lock(mutex_);
    started_.wait(lock, [this] { return threadId_ != 0; });
}

TThread::~TThread()
{
    {
        // The subclass is gone: a thread that never started must not reach Execute now.
        std::lock_guard<std::mutex> lock(mutex_);
        if (suspended_)
            skipExecute_ = true;
    }
    Terminate();
    Resume();
    std::lock_guard<std::mutex> join(joinMutex_);
    if (thread_.joinable())
        thread_.join();
}

void TThread::Run()
{
    bool skip;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        threadId_ = GetCurrentThreadId();
        started_.notify_all();
        // Creator and thread wait on one condition variable for different things, hence notify_all
        // and a predicate in each wait.
        started_.wait(lock, [this] { return !suspended_; });
        skip = skipExecute_;
    }
    if (!skip) {
        try {
            Execute();
        } catch (const std::exception& e) {
            OutputDebugTrace((AnsiString("Thread exception: ") + e.what()).c_str());
        } catch (...) {
            OutputDebugTrace("Thread exception");
        }
        DoTerminate();
    }
    // Set after DoTerminate, so Finished is still false inside OnTerminate.
    finished_ = true;
}

void TThread::DoTerminate()
{
    if (OnTerminate)
        OnTerminate(this);
}

void TThread::Resume()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        suspended_ = false;
    }
    started_.notify_all();
}

bool TThread::Suspended() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return suspended_;
}

int TThread::WaitFor()
{
    if (threadId_ == GetCurrentThreadId())
        throw EThread("Thread cannot wait for itself");
    std::lock_guard<std::mutex> join(joinMutex_);
    // A second caller finds the thread already joined and goes straight to the result.
    if (thread_.joinable())
        thread_.join();
    return ReturnValue;
}

// The activatable worker thread: activation, idle waits, exceptions in Work and its end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "lib/periphery/DVThread.h"
#include "platform/vcl/Exception.h"

namespace {

// Counts finished Work calls; a waiter waits for a given count, so no signal is ever lost.
class WorkCounter {
public:
    void Add()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++count;
        changed.notify_all();
    }
    void WaitFor(int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return count >= n; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
};

class CountingThread : public TDVThread {
public:
    CountingThread() : TDVThread(true) {}
    ~CountingThread() override { Stop(); }

    std::atomic<int> runs { 0 };
    std::atomic<bool> throwOnce { false };
    WorkCounter done;

protected:
    void Work() override
    {
        ++runs;
        if (throwOnce.exchange(false)) {
            done.Add();
            throw Exception("boom");
        }
        SetActive(false);
        done.Add();
    }
};

TEST(DVThreadTest, NeverActivatedThreadEndsWithoutWork)
{
    auto thread = std::make_unique<CountingThread>();
    thread->Stop(); // what the destructor does: wakes the thread only to end it
    EXPECT_TRUE(thread->Finished());
    EXPECT_EQ(thread->runs.load(), 0);
    thread.reset();
}

TEST(DVThreadTest, EachActivationRunsWorkUntilItDeactivates)
{
    CountingThread thread;
    for (int i = 1; i <= 3; ++i) {
        thread.SetActive(true);
        // The idle wait is a minute long: being woken at once is what lets this loop finish.
        thread.done.WaitFor(i);
        EXPECT_EQ(thread.runs.load(), i);
    }
}

TEST(DVThreadTest, AnExceptionInWorkKeepsTheThreadRunning)
{
    CountingThread thread;
    thread.throwOnce = true;
    thread.SetActive(true);
    thread.done.WaitFor(2);   // the throwing pass, then Work again at once
    EXPECT_EQ(thread.runs.load(), 2);
}

// Terminated elsewhere while idle with an endless heartbeat period: the end wakes the thread
// and waits for it instead of waiting out the period (the test's time limit is the guard
// against a hang). The pause after the hook makes it likely that the thread is in its wait.
class IdleThread : public TDVThread {
public:
    IdleThread() : TDVThread(true) {}
    ~IdleThread() override { EndOwnThread(); }

    std::atomic<bool> goingIdle { false };

protected:
    void Work() override { SetActive(false); }
    void BeforeDeActivate() override { goingIdle = true; }
};

TEST(DVThreadTest, ThreadTerminatedElsewhereIsWokenAndWaitedFor)
{
    for (int i = 0; i < 5; ++i) {
        auto thread = std::make_unique<IdleThread>();
        thread->heartbeatPeriod = INFINITE;
        thread->SetActive(true);   // one Work, then idle
        while (!thread->goingIdle)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        thread->Terminate();
        thread.reset();
    }
}

}  // namespace

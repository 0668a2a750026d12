/*
 * Follows a thread object through its life: created suspended, resumed, asked to terminate, waited
 * for and destroyed. The small subclasses record what Execute saw in atomics, which the test
 * thread reads mostly after WaitFor. Subclasses whose Execute runs wait in their own destructor,
 * because Execute uses members that are gone once the base destructor runs.
 */
#include "platform/vcl/Thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/vcl/SyncObjs.h"
#include "platform/win32/Win32.h"

namespace {

class Worker : public TThread {
public:
    explicit Worker(bool suspended) : TThread(suspended) {}
    ~Worker() override
    {
        // The request comes before the wake-up, so Execute finds it when its wait returns. Without
        // SetEvent it would sleep on and WaitFor would never return.
        Terminate();
        release.SetEvent();
        WaitFor();
    }
    std::atomic<int> runs{0};
    std::atomic<bool> sawTerminated{false};
    std::atomic<uint32_t> executeThread{0};
    TEvent release{true, false};

protected:
    void Execute() override
    {
        executeThread = GetCurrentThreadId();
        ++runs;
        // Sampled before the loop, so it is true only if the request came before this point.
        sawTerminated = Terminated();
        while (!Terminated())
            release.WaitFor(INFINITE);
        ReturnValue = 7;
    }
};

TEST(Thread, CreateSuspendedThenResume)
{
    Worker w(true);
    EXPECT_TRUE(w.Suspended());
    EXPECT_NE(w.ThreadID(), 0u);
    EXPECT_NE(w.ThreadID(), GetCurrentThreadId());
    EXPECT_EQ(w.runs, 0);
    w.Resume();
    EXPECT_FALSE(w.Suspended());
    w.Terminate();
    w.release.SetEvent();
    EXPECT_EQ(w.WaitFor(), 7);
    EXPECT_EQ(w.runs, 1);
    EXPECT_TRUE(w.Finished());
    EXPECT_EQ(w.executeThread, w.ThreadID());
    EXPECT_EQ(w.WaitFor(), 7);   // a second wait returns at once
}

TEST(Thread, TerminateBeforeResumeStillRunsExecute)
{
    // A worker stopped before it was ever started runs its Execute once, which sees the request.
    Worker w(true);
    // No SetEvent is needed here: Execute finds the request already made and skips its wait.
    w.Terminate();
    w.Resume();
    w.WaitFor();
    EXPECT_EQ(w.runs, 1);
    EXPECT_TRUE(w.sawTerminated);
}

class Counting : public TThread {
public:
    Counting() : TThread(true) {}
    // Static because the count is read after the object has been destroyed.
    static inline std::atomic<int> executed{0};

protected:
    void Execute() override { ++executed; }
};

TEST(Thread, NeverStartedThreadEndsWithoutExecute)
{
    Counting::executed = 0;
    { Counting c; }
    EXPECT_EQ(Counting::executed, 0);
}

TEST(Thread, OnTerminateAndSelfWait)
{
    class SelfWaiter : public TThread {
    public:
        SelfWaiter() : TThread(true) {}
        ~SelfWaiter() override { WaitFor(); }
        std::atomic<bool> threw{false};

    protected:
        void Execute() override
        {
            try {
                // A thread waiting for its own end would never wake, so WaitFor must throw here.
                WaitFor();
            } catch (const EThread&) {
                threw = true;
            }
        }
    };
    SelfWaiter t;
    std::atomic<TThread*> terminated{nullptr};
    // Set before Resume, so the thread cannot end before the handler is in place.
    t.OnTerminate = [&](TThread* who) { terminated = who; };
    t.Resume();
    t.WaitFor();
    EXPECT_TRUE(t.threw);
    EXPECT_EQ(terminated, &t);
}

TEST(Thread, ExceptionInExecuteEndsTheThread)
{
    class Thrower : public TThread {
    public:
        Thrower() : TThread(true) {}
        ~Thrower() override { WaitFor(); }

    protected:
        // An exception leaving a thread's entry function would normally end the process; here the
        // thread must just finish, so that WaitFor returns.
        void Execute() override { throw Exception("boom"); }
    };
    Thrower t;
    t.Resume();
    t.WaitFor();
    EXPECT_TRUE(t.Finished());
}

}  // namespace

/*
 * Checks the read-write lock, the event and the critical section from several threads at once. To
 * show exclusion, the test thread holds a lock, a helper asks for it on a second thread, and the
 * test asserts that the helper has not finished. The lock must then be released before the helper
 * is joined, or the join hangs. Where a waiter has to get through, the join is itself the check: a
 * lock that wrongly shuts it out shows as a hang, not as a failed expectation.
 */
#include "platform/vcl/SyncObjs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Runs fn on another thread and reports whether it completed before we let go; fn must block
// on a lock that we hold. Only the "still blocked" direction is asserted, never a duration.
class Blocked {
public:
    template <typename Fn>
    explicit Blocked(Fn fn) : thread_([this, fn] { started_ = true; fn(); done_ = true; })
    {
        // Without this wait, Done() could be false merely because the thread had not been
        // scheduled yet.
        while (!started_)
            std::this_thread::yield();
        for (int i = 0; i < 2000; ++i)
            std::this_thread::yield();
    }
    bool Done() const { return done_; }
    // Must be called before the object dies: destroying a std::thread that is still joinable
    // terminates the process.
    void Join() { thread_.join(); }

private:
    // Declared before thread_ so that both flags are initialised when the thread starts writing to
    // them.
    std::atomic<bool> started_{false}, done_{false};
    std::thread thread_;
};

TEST(Synchronizer, ReentrantReadWriteNesting)
{
    TMultiReadExclusiveWriteSynchronizer sync;
    // read in read
    sync.BeginRead();
    sync.BeginRead();
    sync.EndRead();
    sync.EndRead();
    // read in write, write in write
    EXPECT_TRUE(sync.BeginWrite());
    // The owner of the write lock may read and write again without waiting. The inner levels
    // unwind first, so after the EndRead below no read and one of the two writes is left.
    sync.BeginRead();
    EXPECT_TRUE(sync.BeginWrite());
    sync.BeginRead();
    sync.EndRead();
    sync.EndWrite();
    sync.EndRead();
    Blocked other([&] { sync.BeginWrite(); sync.EndWrite(); });
    EXPECT_FALSE(other.Done());   // one write level is still held
    sync.EndWrite();
    other.Join();
    EXPECT_TRUE(other.Done());
}

TEST(Synchronizer, WriterExcludesReadersAndWriters)
{
    TMultiReadExclusiveWriteSynchronizer sync;
    sync.BeginWrite();
    Blocked reader([&] { sync.BeginRead(); sync.EndRead(); });
    Blocked writer([&] { sync.BeginWrite(); sync.EndWrite(); });
    EXPECT_FALSE(reader.Done());
    EXPECT_FALSE(writer.Done());
    // Either thread may get in first. Each releases what it took, so both joins return in either
    // order.
    sync.EndWrite();
    reader.Join();
    writer.Join();
}

TEST(Synchronizer, ReaderExcludesWriterButNotReaders)
{
    TMultiReadExclusiveWriteSynchronizer sync;
    sync.BeginRead();
    std::thread second([&] { sync.BeginRead(); sync.EndRead(); });
    second.join();   // would hang if a second reader were shut out
    Blocked writer([&] { sync.BeginWrite(); sync.EndWrite(); });
    EXPECT_FALSE(writer.Done());
    sync.EndRead();
    writer.Join();
}

TEST(Synchronizer, WriteLeavesReadHeldAfterward)
{
    TMultiReadExclusiveWriteSynchronizer sync;
    sync.BeginWrite();
    sync.BeginRead();
    sync.EndWrite();   // still a reader: other writers wait, other readers come in
    std::thread reader([&] { sync.BeginRead(); sync.EndRead(); });
    reader.join();
    Blocked writer([&] { sync.BeginWrite(); sync.EndWrite(); });
    EXPECT_FALSE(writer.Done());
    sync.EndRead();
    writer.Join();
}

TEST(Synchronizer, TwoReadersPromotingAtOnceBothGetIn)
{
    TMultiReadExclusiveWriteSynchronizer sync;
    std::atomic<int> holding{0}, firstWriters{0};
    auto promote = [&] {
        sync.BeginRead();
        ++holding;
        // Both threads must hold a read before either asks to write. If promotion simply waited
        // for the other readers to leave, each would wait for the other forever.
        while (holding < 2)
            std::this_thread::yield();
        if (sync.BeginWrite())
            ++firstWriters;
        // Needed after a false result too: false still means the write level is held, only that
        // another writer went in between.
        sync.EndWrite();
        sync.EndRead();
    };
    std::thread a(promote), b(promote);
    a.join();
    b.join();
    EXPECT_EQ(firstWriters, 1);   // the second learns another writer came first
}

TEST(Event, ManualResetStaysSignalled)
{
    // The first argument selects manual reset, the second the initial state.
    TEvent event(true, false);
    EXPECT_EQ(event.WaitFor(0), wrTimeout);
    EXPECT_EQ(event.WaitFor(5), wrTimeout);
    event.SetEvent();
    EXPECT_EQ(event.WaitFor(0), wrSignaled);
    EXPECT_EQ(event.WaitFor(INFINITE), wrSignaled);
    event.ResetEvent();
    EXPECT_EQ(event.WaitFor(0), wrTimeout);

    TEvent initiallySet(true, true);
    EXPECT_EQ(initiallySet.WaitFor(0), wrSignaled);
}

TEST(Event, AutoResetReleasesOneWait)
{
    TEvent event(false, false);
    event.SetEvent();
    EXPECT_EQ(event.WaitFor(0), wrSignaled);
    EXPECT_EQ(event.WaitFor(0), wrTimeout);
}

TEST(Event, WakesEveryWaiter)
{
    // Manual reset matters: an auto-reset event would release one of the three and leave the other
    // joins hanging. It also lets through a thread that starts waiting only after SetEvent.
    TEvent event(true, false);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (event.WaitFor(INFINITE) == wrSignaled)
                ++woken;
        });
    event.SetEvent();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken, 3);
}

TEST(CriticalSection, IsReentrantAndExclusive)
{
    TCriticalSection cs;
    cs.Enter();
    cs.Enter();
    cs.Leave();
    // Two Enters and one Leave: one level still keeps the other thread out.
    Blocked other([&] { cs.Enter(); cs.Leave(); });
    EXPECT_FALSE(other.Done());
    cs.Leave();
    other.Join();
}

}  // namespace

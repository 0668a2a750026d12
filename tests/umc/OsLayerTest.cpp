#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <vector>
#include <thread>

#include "umc/core/MediaBuffer.h"
#include "umc/core/OsLayer.h"

using namespace UMC;

TEST(OsLayer, EventsAndMutexes)
{
    OsEvent e;
    OsEventSetInvalid(&e);
    EXPECT_EQ(OsEventSignal(&e), UMC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(OsEventWait(&e), UMC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(OsEventSignal(nullptr), UMC_ERR_NULL_PTR);
    ASSERT_EQ(OsEventInit(&e, false, false), UMC_OK);
    EXPECT_EQ(OsEventTimedWait(&e, 0), UMC_ERR_TIMEOUT);
    OsEventSignal(&e);
    EXPECT_EQ(OsEventTimedWait(&e, 0), UMC_OK);
    EXPECT_EQ(OsEventTimedWait(&e, 0), UMC_ERR_TIMEOUT); // auto reset
    OsEventDestroy(&e);

    OsMutex m;
    OsMutexSetInvalid(&m);
    EXPECT_EQ(OsMutexEnter(&m), UMC_ERR_NOT_INITIALIZED);
    Mutex mu;
    EXPECT_EQ(mu.Unlock(), UMC_OK); // initialises, stays unlocked
    EXPECT_EQ(mu.Lock(), UMC_OK);
    EXPECT_EQ(mu.Lock(), UMC_OK); // re-entrant
    mu.Unlock();
    mu.Unlock();
    {
        AutomaticMutex none(&m); // never initialised: does nothing
        EXPECT_FALSE(none.IsLocked());
    }
}

TEST(OsLayer, DestroyingAnEventReleasesItsWaiter)
{
    auto* ev = new Event();
    ASSERT_EQ(ev->Init(false, false), UMC_OK);
    std::atomic<int> result{1};
    std::atomic<bool> started{false};
    OsEvent* handle = &ev->handle;
    std::thread t([&] {
        started = true;
        result = OsEventWait(handle);
    });
    // The waiter must be inside the wait before the event goes: a loaded machine can hold the
    // new thread back for a long time, and a wait begun after the delete would use freed memory.
    while (!started)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    delete ev;
    t.join();
    EXPECT_EQ(result.load(), UMC_OK);
}

namespace {
std::atomic<int> g_runs{0};
uint32_t Work(void* arg)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ++g_runs;
    return *static_cast<int*>(arg);
}
} // namespace

TEST(OsLayer, ThreadsJoinOnceForManyWaiters)
{
    Thread th;
    int arg = 5;
    g_runs = 0;
    ASSERT_EQ(th.Create(&Work, &arg), UMC_OK);
    EXPECT_TRUE(OsThreadIsValid(&th.handle));
    std::thread w1([&] { OsThreadWait(&th.handle); });
    std::thread w2([&] { OsThreadWait(&th.handle); });
    w1.join();
    w2.join();
    EXPECT_EQ(g_runs.load(), 1);
    EXPECT_FALSE(OsThreadIsValid(&th.handle));
    // A second create on the same record waits for the first thread.
    ASSERT_EQ(th.Create(&Work, &arg), UMC_OK);
    ASSERT_EQ(th.Create(&Work, &arg), UMC_OK);
    EXPECT_EQ(g_runs.load(), 2);
    th.Close();
    EXPECT_EQ(g_runs.load(), 3);
}

TEST(OsLayer, CpuCountIsWhatTheThreadMayRunOn)
{
    EXPECT_GE(OsGetCpuCount(), 1);
    // A thread bound to one processor (as under taskset) counts one, whatever the machine has.
    int counted = 0;
    std::thread t([&counted] {
        cpu_set_t one;
        CPU_ZERO(&one);
        cpu_set_t all;
        if (sched_getaffinity(0, sizeof(all), &all) != 0)
            return;
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &all)) {
                CPU_SET(c, &one);
                break;
            }
        if (sched_setaffinity(0, sizeof(one), &one) == 0)
            counted = OsGetCpuCount();
    });
    t.join();
    EXPECT_EQ(counted, 1);
}

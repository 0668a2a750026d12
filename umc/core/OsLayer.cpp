/*
 * Builds events, mutexes and threads on the C++ standard library behind small handle structs. The
 * free functions create, use and destroy the heap object behind a handle and report through Status
 * or bool; the Event, Mutex and Thread classes at the end tie those calls to construction and
 * destruction. A handle must be set invalid before its first init, because the init functions
 * first destroy what it holds. Destroying an event waits for its waiters to leave, and closing a
 * thread waits for its function to return.
 */
#include "umc/core/OsLayer.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace UMC::os {

// Each on cache lines of its own: decoding threads take a lock and wait on their events
// thousands of times a second, and a small object that shared a line with one of them on the
// heap would lose that line at each of those. With nothing else changed, where these objects
// fell made a stream of one-macroblock slices a sixth slower on four threads.
struct alignas(64) EventObject {
    std::mutex m;
    std::condition_variable cv;
    bool manualReset = false;
    bool signalled = false;
    bool closing = false; // being destroyed: every waiter is released
    // Threads inside a wait, counted under m; OsEventDestroy deletes the object only once this is
    // 0.
    int waiters = 0;
};

struct alignas(64) MutexObject {
    // Recursive: the owner may enter again and must leave as many times as it entered.
    std::recursive_mutex m;
};

struct alignas(64) ThreadObject {
    std::thread thread;
    // Atomic because OsThreadIsValid reads it without holding m.
    std::atomic<bool> ended{false};
    // Several callers may wait for one thread; only the last of them joins it.
    std::mutex m;
    std::condition_variable endedCv;
};

} // namespace UMC::os

using namespace UMC;

void OsEventSetInvalid(OsEvent* e)
{
    if (e)
        e->handle = nullptr;
}

bool OsEventIsValid(const OsEvent* e)
{
    return e && e->handle;
}

Status OsEventInit(OsEvent* e, bool manualReset, bool initiallySignalled)
{
    if (!e)
        return UMC_ERR_NULL_PTR;
    OsEventDestroy(e);
    e->handle = new (std::nothrow) os::EventObject();
    if (!e->handle)
        return UMC_ERR_FAILED;
    e->handle->manualReset = manualReset;
    e->handle->signalled = initiallySignalled;
    return UMC_OK;
}

// Callers test the result as a condition, which works because UMC_OK converts to false.
static Status EventCheck(const OsEvent* e)
{
    if (!e)
        return UMC_ERR_NULL_PTR;
    if (!e->handle)
        return UMC_ERR_NOT_INITIALIZED;
    return UMC_OK;
}

Status OsEventSignal(OsEvent* e)
{
    if (Status st = EventCheck(e))
        return st;
    {
        std::lock_guard<std::mutex> g(e->handle->m);
        // The flag stays set when nobody waits, so a later wait returns at once; two signals
        // before one wait count as one.
        e->handle->signalled = true;
    }
    if (e->handle->manualReset)
        e->handle->cv.notify_all();
    else
        e->handle->cv.notify_one();
    return UMC_OK;
}

Status OsEventReset(OsEvent* e)
{
    if (Status st = EventCheck(e))
        return st;
    std::lock_guard<std::mutex> g(e->handle->m);
    e->handle->signalled = false;
    return UMC_OK;
}

Status OsEventWait(OsEvent* e)
{
    if (Status st = EventCheck(e))
        return st;
    os::EventObject& ev = *e->handle;
    std::unique_lock<std::mutex> g(ev.m);
    ++ev.waiters;
    // The predicate absorbs spurious wake-ups and a signal that came before the wait.
    ev.cv.wait(g, [&] { return ev.signalled || ev.closing; });
    --ev.waiters;
    if (ev.closing) {
        // Waiters and the destroyer share cv, so this wakes OsEventDestroy to look at waiters
        // again.
        ev.cv.notify_all();
        return UMC_OK;
    }
    // An automatic event is consumed by the waiter it releases; a manual one stays signalled until
    // OsEventReset.
    if (!ev.manualReset)
        ev.signalled = false;
    return UMC_OK;
}

Status OsEventTimedWait(OsEvent* e, uint32_t milliseconds)
{
    if (Status st = EventCheck(e))
        return st;
    os::EventObject& ev = *e->handle;
    std::unique_lock<std::mutex> g(ev.m);
    ++ev.waiters;
    // Yields the predicate's value at the deadline, so a signal seen then still counts, and 0
    // milliseconds just polls.
    const bool woken = ev.cv.wait_for(g, std::chrono::milliseconds(milliseconds),
                                      [&] { return ev.signalled || ev.closing; });
    --ev.waiters;
    if (ev.closing) {
        ev.cv.notify_all();
        return UMC_OK;
    }
    if (!woken)
        return UMC_ERR_TIMEOUT;
    if (!ev.manualReset)
        ev.signalled = false;
    return UMC_OK;
}

void OsEventDestroy(OsEvent* e)
{
    if (e && e->handle) {
        os::EventObject* ev = e->handle;
        {
            std::unique_lock<std::mutex> g(ev->m);
            ev->closing = true;
            ev->cv.notify_all();
            // Waiting gives up m, which lets the waiters run out. The lock's scope ends before the
            // delete because m is part of the object.
            ev->cv.wait(g, [&] { return ev->waiters == 0; });
        }
        delete ev;
        e->handle = nullptr;
    }
}

void OsMutexSetInvalid(OsMutex* m)
{
    if (m) {
        m->handle = nullptr;
        m->initialised = 0;
    }
}

int32_t OsMutexIsValid(const OsMutex* m)
{
    return m ? m->initialised : 0;
}

Status OsMutexInit(OsMutex* m)
{
    if (!m)
        return UMC_ERR_NULL_PTR;
    OsMutexDestroy(m);
    m->handle = new (std::nothrow) os::MutexObject();
    if (!m->handle)
        return UMC_ERR_FAILED;
    m->initialised = 1;
    return UMC_OK;
}

Status OsMutexEnter(OsMutex* m)
{
    if (!m)
        return UMC_ERR_NULL_PTR;
    if (!m->initialised || !m->handle)
        return UMC_ERR_NOT_INITIALIZED;
    try {
        // Blocks while another thread owns the mutex; std::recursive_mutex throws system_error
        // when it cannot lock.
        m->handle->m.lock();
    } catch (const std::system_error&) {
        return UMC_ERR_FAILED;
    }
    return UMC_OK;
}

bool OsMutexTryEnter(OsMutex* m)
{
    return m && m->initialised && m->handle && m->handle->m.try_lock();
}

Status OsMutexLeave(OsMutex* m)
{
    if (!m)
        return UMC_ERR_NULL_PTR;
    if (!m->initialised || !m->handle)
        return UMC_ERR_NOT_INITIALIZED;
    // Must run on the thread that entered, as the standard mutex requires.
    m->handle->m.unlock();
    return UMC_OK;
}

void OsMutexDestroy(OsMutex* m)
{
    if (m && m->initialised) {
        m->initialised = 0;
        delete m->handle;
        m->handle = nullptr;
    }
}

int OsGetCpuCount()
{
    // The processors this process may run on (taskset, cgroup cpusets), not all that are online.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    const unsigned n = std::thread::hardware_concurrency();
    return n ? static_cast<int>(n) : 1;
}

void OsThreadSetInvalid(OsThread* t)
{
    if (t) {
        t->handle = nullptr;
        t->waiters = 0;
        OsMutexSetInvalid(&t->lock);
    }
}

bool OsThreadIsValid(OsThread* t)
{
    if (!t || !t->lock.initialised)
        return t && t->handle && !t->handle->ended;
    OsMutexEnter(&t->lock);
    bool alive = false;
    if (t->handle) {
        // Asking also cleans up: an ended thread that nobody waits for is joined and deleted here.
        // With waiters present, the last of them does it in OsThreadWait.
        if (t->handle->ended && t->waiters == 0) {
            t->handle->thread.join();
            delete t->handle;
            t->handle = nullptr;
        } else {
            alive = !t->handle->ended;
        }
    }
    OsMutexLeave(&t->lock);
    return alive;
}

bool OsThreadCreate(OsThread* t, OsThreadFunction function, void* argument)
{
    if (!t || !function)
        return false;
    if (!t->lock.initialised && OsMutexInit(&t->lock) != UMC_OK)
        return false;
    // Blocks until the previous thread has ended, so a thread must not recreate itself through its
    // own handle.
    if (t->handle)
        OsThreadWait(t);
    OsMutexEnter(&t->lock);
    auto* obj = new (std::nothrow) os::ThreadObject();
    if (obj) {
        try {
            obj->thread = std::thread([obj, function, argument] {
                function(argument);
                {
                    // Set under m so that a waiter cannot test the flag, miss the notification and
                    // then sleep for good.
                    std::lock_guard<std::mutex> hold(obj->m);
                    obj->ended = true;
                }
                // obj outlives this: it is deleted only after the thread is joined.
                obj->endedCv.notify_all();
            });
        } catch (const std::system_error&) {
            delete obj;
            obj = nullptr;
        }
    }
    t->handle = obj;
    OsMutexLeave(&t->lock);
    return obj != nullptr;
}

void OsThreadWait(OsThread* t)
{
    if (!t || !t->lock.initialised)
        return;
    OsMutexEnter(&t->lock);
    if (t->handle) {
        os::ThreadObject* obj = t->handle;
        // The count keeps obj alive while the lock is released: with two callers waiting, the
        // first back lowers it from 2 to 1 and leaves, the second reaches 0, joins and deletes.
        ++t->waiters;
        OsMutexLeave(&t->lock);
        {
            std::unique_lock<std::mutex> hold(obj->m);
            obj->endedCv.wait(hold, [obj] { return obj->ended.load(); });
        }
        OsMutexEnter(&t->lock);
        if (--t->waiters == 0 && t->handle == obj) {
            if (obj->thread.joinable())
                obj->thread.join();
            delete obj;
            t->handle = nullptr;
        }
    }
    OsMutexLeave(&t->lock);
}

void OsThreadClose(OsThread* t)
{
    if (!t)
        return;
    // The wait uses the lock, so the mutex goes last.
    OsThreadWait(t);
    OsMutexDestroy(&t->lock);
}

namespace UMC {

Event::Event()
{
    OsEventSetInvalid(&handle);
}

Event::~Event()
{
    if (handle.handle) {
        OsEventSignal(&handle);
        OsEventDestroy(&handle); // releases and waits out every remaining waiter
    }
}

Status Event::Init(bool manualReset, bool initiallySignalled)
{
    // Waiters on the old event are released with UMC_OK before the new one is made.
    if (handle.handle) {
        Status st = OsEventSignal(&handle);
        if (st != UMC_OK)
            return st;
        OsEventDestroy(&handle);
    }
    return OsEventInit(&handle, manualReset, initiallySignalled);
}

Mutex::Mutex()
{
    OsMutexSetInvalid(&handle);
}

Mutex::~Mutex()
{
    OsMutexDestroy(&handle);
}

Status Mutex::Init()
{
    OsMutexDestroy(&handle);
    return OsMutexInit(&handle);
}

Status Mutex::Lock()
{
    // Creates the mutex on first use, so a separate Init beforehand is optional.
    if (!handle.initialised) {
        Status st = Init();
        if (st != UMC_OK)
            return st;
    }
    return OsMutexEnter(&handle);
}

bool Mutex::TryLock()
{
    if (!handle.initialised && Init() != UMC_OK)
        return false;
    return OsMutexTryEnter(&handle);
}

Status Mutex::Unlock()
{
    if (!handle.initialised)
        return Init();
    return OsMutexLeave(&handle);
}

Thread::Thread()
{
    OsThreadSetInvalid(&handle);
}

Thread::~Thread()
{
    // Blocks until the thread's function has returned.
    OsThreadClose(&handle);
}

Status Thread::Create(OsThreadFunction function, void* argument)
{
    return OsThreadCreate(&handle, function, argument) ? UMC_OK : UMC_ERR_FAILED;
}

} // namespace UMC

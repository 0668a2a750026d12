#pragma once
// The class library's synchronisation objects.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/vcl/Classes.h"

constexpr unsigned INFINITE = 0xFFFFFFFFu;

// A re-entrant lock, as a Windows critical section is.
class TCriticalSection : public TObject {
public:
    void Acquire() { mutex_.lock(); }
    void Release() { mutex_.unlock(); }
    void Enter() { Acquire(); }
    void Leave() { Release(); }
    bool TryEnter() { return mutex_.try_lock(); }

    // For std::lock_guard / std::scoped_lock.
    void lock() { Acquire(); }
    void unlock() { Release(); }

private:
    std::recursive_mutex mutex_;
};

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

// An event that stays signalled until reset (manual reset), or that releases one waiter
// and resets itself (auto reset).
class TEvent : public TObject {
public:
    explicit TEvent(bool manualReset = true, bool initialState = false)
        : manualReset_(manualReset), signalled_(initialState) {}
    void SetEvent();
    void ResetEvent();
    TWaitResult WaitFor(unsigned timeoutMs);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool manualReset_;
    bool signalled_;
};

// Many readers or one writer. Re-entrant per thread: a reader may read again, a writer may
// read and write again; each Begin is matched by one End. A thread that holds only the read
// lock and asks for the write lock waits until the other readers have left; BeginWrite then
// returns false when another writer got in first, so the caller knows to re-read.
class TMultiReadExclusiveWriteSynchronizer : public TObject {
public:
    void BeginRead();
    void EndRead();
    bool BeginWrite();
    void EndWrite();

private:
    int OwnReads(std::thread::id self) const;

    std::mutex mutex_;
    std::condition_variable cv_;
    std::unordered_map<std::thread::id, int> readers_;   // per-thread read depth
    int readerThreads_ = 0;
    std::thread::id writer_;
    int writeDepth_ = 0;
    int waitingWriters_ = 0;
    uint64_t writeSerial_ = 0;
};

// Scoped helpers so that no lock stays held when an operation throws.
class TReadLockGuard {
public:
    explicit TReadLockGuard(TMultiReadExclusiveWriteSynchronizer* s) : s_(s) { if (s_) s_->BeginRead(); }
    ~TReadLockGuard() { if (s_) s_->EndRead(); }
    TReadLockGuard(const TReadLockGuard&) = delete;
    TReadLockGuard& operator=(const TReadLockGuard&) = delete;

private:
    TMultiReadExclusiveWriteSynchronizer* s_;
};

class TWriteLockGuard {
public:
    explicit TWriteLockGuard(TMultiReadExclusiveWriteSynchronizer* s) : s_(s) { if (s_) s_->BeginWrite(); }
    ~TWriteLockGuard() { if (s_) s_->EndWrite(); }
    TWriteLockGuard(const TWriteLockGuard&) = delete;
    TWriteLockGuard& operator=(const TWriteLockGuard&) = delete;

private:
    TMultiReadExclusiveWriteSynchronizer* s_;
};

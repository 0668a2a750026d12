#include "platform/vcl/SyncObjs.h"

#include <chrono>

void TEvent::SetEvent()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
    }
    if (manualReset_)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void TEvent::ResetEvent()
{
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

TWaitResult TEvent::WaitFor(unsigned timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [this] { return signalled_; };
    if (timeoutMs == INFINITE)
        cv_.wait(lock, ready);
    else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return wrTimeout;
    if (!manualReset_)
        signalled_ = false;
    return wrSignaled;
}

int TMultiReadExclusiveWriteSynchronizer::OwnReads(std::thread::id self) const
{
    const auto it = readers_.find(self);
    return it == readers_.end() ? 0 : it->second;
}

void TMultiReadExclusiveWriteSynchronizer::BeginRead()
{
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mutex_);
    if (writer_ == self || OwnReads(self) > 0) {
        ++readers_[self];
        return;
    }
    // New readers give way to waiting writers so that a writer is never starved.
    cv_.wait(lock, [this] { return writeDepth_ == 0 && waitingWriters_ == 0; });
    readers_[self] = 1;
    ++readerThreads_;
}

void TMultiReadExclusiveWriteSynchronizer::EndRead()
{
    const auto self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = readers_.find(self);
    if (it == readers_.end())
        return;   // unmatched EndRead: ignore rather than corrupt the counts
    if (--it->second == 0) {
        readers_.erase(it);
        if (writer_ != self)
            --readerThreads_;
        cv_.notify_all();
    }
}

bool TMultiReadExclusiveWriteSynchronizer::BeginWrite()
{
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mutex_);
    if (writer_ == self) {
        ++writeDepth_;
        return true;
    }
    // A reader asking for the write lock stops counting as a reader while it waits: two
    // readers promoting at once would otherwise wait for each other forever. Another writer
    // may get in first; the false result tells the caller its reads may be stale.
    if (OwnReads(self) > 0) {
        --readerThreads_;
        cv_.notify_all();
    }
    const uint64_t serial = writeSerial_;
    ++waitingWriters_;
    cv_.wait(lock, [&] { return writeDepth_ == 0 && readerThreads_ == 0; });
    --waitingWriters_;
    writer_ = self;
    writeDepth_ = 1;
    ++writeSerial_;
    return serial == writeSerial_ - 1;
}

void TMultiReadExclusiveWriteSynchronizer::EndWrite()
{
    const auto self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(mutex_);
    if (writer_ != self || writeDepth_ == 0)
        return;
    if (--writeDepth_ == 0) {
        writer_ = std::thread::id();
        // Reads taken inside the write (or before a promotion) are still held as plain reads.
        if (OwnReads(self) > 0)
            ++readerThreads_;
        cv_.notify_all();
    }
}

#pragma once
// The receive and send threads of a TCP connection.
#include <cstdint>
#include <functional>
#include <memory>

#include "lib/containers/ObjectPool.h"
#include "lib/containers/TypedList.h"
#include "lib/periphery/DVThread.h"
#include "lib/recording/QelMemoryStream.h"

class TQelTcpClient;

using TMemoryStreamList = TtsTypedList<TQelMemoryStream>;

// Reads from the client's socket into its buffer while active; hands each read to OnReceive.
// The end of the stream or an error deactivates it.
class TTcpReceiveThread : public TDVThread {
public:
    static constexpr int BufferSize = 65536;

    TTcpReceiveThread(bool createSuspended, TQelTcpClient* client);
    ~TTcpReceiveThread() override;

    std::function<void(const uint8_t* data, int size)> OnReceive;

protected:
    void Work() override;

private:
    TQelTcpClient* client;   // not owned
    std::unique_ptr<uint8_t[]> buffer;
};

// Sends the queued streams over the client's socket while active. The streams come from the
// thread's pool and go back to it once sent; the queue never owns them.
class TTcpSendThread : public TDVThread {
public:
    TTcpSendThread(bool createSuspended, TQelTcpClient* client);
    // Stops the thread, hands every queued stream back to the pool, then deletes the queue and
    // the pool (which deletes every stream it made).
    ~TTcpSendThread() override;

    TQelMemoryStream* TakeStream();
    // Queues a stream taken from this thread's pool and wakes the thread.
    void Send(TQelMemoryStream* stream);
    // Under the queue's write lock, every queued stream goes back to the pool's free list.
    void DrainSendQueue();

    TMemoryStreamList* Queue() { return queue.get(); }
    TObjectPool<TQelMemoryStream>* Pool() { return pool.get(); }

protected:
    void Work() override;

private:
    TQelTcpClient* client;   // not owned
    std::unique_ptr<TObjectPool<TQelMemoryStream>> pool;
    std::unique_ptr<TMemoryStreamList> queue;
};

/*
 * Moves data between a TCP client's socket and the program on two threads, each Work call handling
 * one read or one queued stream. Outgoing streams circulate: TakeStream gets one from the pool,
 * the caller fills it, Send queues it, and Work sends it and returns it to the pool. Both threads
 * borrow the client, so it must outlive them.
 */
#include "lib/periphery/TcpThreads.h"

#include <cerrno>

#include "lib/periphery/TcpClient.h"

template class TtsTypedList<TQelMemoryStream>;

// --- receive ---

TTcpReceiveThread::TTcpReceiveThread(bool createSuspended, TQelTcpClient* client)
    : TDVThread(createSuspended), client(client), buffer(std::make_unique<uint8_t[]>(BufferSize))
{
}

TTcpReceiveThread::~TTcpReceiveThread()
{
    EndOwnThread();
    buffer.reset();
}

void TTcpReceiveThread::Work()
{
    const SOCKET s = client ? client->Socket() : INVALID_SOCKET;
    if (s == INVALID_SOCKET) {
        SetActive(false);
        return;
    }
    const ssize_t n = ::recv(s, buffer.get(), BufferSize, 0);
    // A signal interrupted the call; the thread stays active and the next Work call reads again.
    if (n < 0 && errno == EINTR)
        return;
    if (n <= 0) {
        SetActive(false);   // the peer closed, or the socket was shut down
        return;
    }
    if (OnReceive)
        OnReceive(buffer.get(), static_cast<int>(n));
}

// --- send ---

TTcpSendThread::TTcpSendThread(bool createSuspended, TQelTcpClient* client)
    : TDVThread(createSuspended),
      client(client),
      pool(std::make_unique<TObjectPool<TQelMemoryStream>>()),
      queue(std::make_unique<TMemoryStreamList>(false))
{
}

TTcpSendThread::~TTcpSendThread()
{
    EndOwnThread();
    DrainSendQueue();
    queue.reset();
    pool.reset();
}

TQelMemoryStream* TTcpSendThread::TakeStream()
{
    TQelMemoryStream* s = pool->TakeObject();
    // A reused stream may still carry its previous content, so it is emptied before the caller
    // fills it.
    s->SetSize(0);
    s->SetPosition(0);
    return s;
}

void TTcpSendThread::Send(TQelMemoryStream* stream)
{
    // Queue and activation under the queue's lock, so Work cannot deactivate in between.
    queue->WriteLock();
    queue->Add(stream);
    SetActive(true);
    queue->WriteUnlock();
}

void TTcpSendThread::DrainSendQueue()
{
    queue->WriteLock();
    try {
        while (queue->Count > 0) {
            TQelMemoryStream* s = queue->Get(0);
            queue->Delete(0);
            pool->ReturnObject(s);
        }
    } catch (...) {
        // The lock is released by hand on both paths; without this one an exception would leave
        // the queue locked.
        queue->WriteUnlock();
        throw;
    }
    queue->WriteUnlock();
}

void TTcpSendThread::Work()
{
    TQelMemoryStream* s = nullptr;
    queue->WriteLock();
    if (queue->Count > 0) {
        s = queue->Get(0);
        queue->Delete(0);
    } else {
        SetActive(false);
    }
    queue->WriteUnlock();
    if (!s)
        return;
    // The queue's lock is already released here, so a slow connection does not hold up callers of
    // Send.
    const SOCKET socket = client ? client->Socket() : INVALID_SOCKET;
    const uint8_t* p = s->Memory();
    int64_t left = s->GetSize();
    while (socket != INVALID_SOCKET && left > 0 && !Terminated()) {
        // MSG_NOSIGNAL makes a broken connection an error result instead of a SIGPIPE, which would
        // end the process by default.
        const ssize_t n = ::send(socket, p, static_cast<size_t>(left), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;   // the connection is gone; the stream still goes back to the pool
        // send may take only part: of 1000 bytes it may accept 600, and the next round offers the
        // other 400.
        p += n;
        left -= n;
    }
    pool->ReturnObject(s);
}

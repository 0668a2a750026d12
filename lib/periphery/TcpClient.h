#pragma once
// A TCP connection: the socket holder and the client that runs its threads.
#include <memory>
#include <string>

#include "lib/periphery/NVPacket.h"
#include "lib/periphery/TcpThreads.h"
#include "platform/vcl/SyncObjs.h"
#include "platform/win32/Winsock.h"

class TQelTcpClient : public TObject {
public:
    explicit TQelTcpClient(SOCKET socket = INVALID_SOCKET);
    // Disconnects when a socket is held.
    ~TQelTcpClient() override;

    // Closes the connection: shut down both ways, close, forget the socket.
    virtual void Disconnect();
    // Shuts the socket down both ways without closing it: a thread blocked in recv on it
    // returns, and the descriptor stays valid until Disconnect.
    void Shutdown();

    SOCKET Socket() const { return socket; }
    int Disconnects() const { return disconnects; }
    std::string host;

private:
    SOCKET socket;
    int disconnects = 0;
    std::unique_ptr<TCriticalSection> lock;
};

class TLumoTcpClient : public TObject {
public:
    TLumoTcpClient() = default;
    // Shuts the connection down first so that a receive thread blocked in recv wakes; then the
    // send thread, the receive thread, the parser, the connection and the lock, in that order.
    ~TLumoTcpClient() override;

    std::unique_ptr<TQelTcpClient> tcpClient;
    std::unique_ptr<TTcpReceiveThread> receiveThread;
    std::unique_ptr<TTcpSendThread> sendThread;
    AnsiString name;
    std::unique_ptr<TNVPacketParser> parser;
    std::unique_ptr<TCriticalSection> lock;
};

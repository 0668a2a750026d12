/*
 * Guards one TCP socket with a lock, and takes a client down in an order that lets its threads
 * finish while the descriptor is still open.
 */
#include "lib/periphery/TcpClient.h"

template class TtsTypedList<TLumoTcpClient>;

TQelTcpClient::TQelTcpClient(SOCKET socket) : socket(socket), lock(std::make_unique<TCriticalSection>()) {}

TQelTcpClient::~TQelTcpClient()
{
    // This class's own Disconnect: a derived class's override has already gone by now.
    if (socket != INVALID_SOCKET)
        TQelTcpClient::Disconnect();
    lock.reset();
}

void TQelTcpClient::Disconnect()
{
    std::lock_guard<TCriticalSection> guard(*lock);
    // Counts calls, including those that find no socket to close.
    ++disconnects;
    if (socket == INVALID_SOCKET)
        return;
    ::shutdown(socket, SD_BOTH);
    closesocket(socket);
    // Once forgotten, the number is not shut down or closed again, even if the system has since
    // given it to another socket.
    socket = INVALID_SOCKET;
}

void TQelTcpClient::Shutdown()
{
    std::lock_guard<TCriticalSection> guard(*lock);
    if (socket != INVALID_SOCKET)
        ::shutdown(socket, SD_BOTH);
}

TLumoTcpClient::~TLumoTcpClient()
{
    if (tcpClient)
        tcpClient->Shutdown();
    sendThread.reset();
    receiveThread.reset();
    parser.reset();
    tcpClient.reset();
    lock.reset();
    name.clear();
}

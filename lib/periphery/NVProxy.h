#pragma once
// The proxy's sockets: a bounded set of the sockets the proxy opened, shut down and closed
// one by one or all together.
#include <cstdint>
#include <functional>
#include <memory>

#include "lib/periphery/SocketSet.h"
#include "platform/vcl/AnsiString.h"

class TNVProxy {
public:
    TNVProxy() = default;
    // Releases the buffer and the text; the sockets are the owner's to close first.
    ~TNVProxy();
    TNVProxy(const TNVProxy&) = delete;
    TNVProxy& operator=(const TNVProxy&) = delete;

    // Takes a socket the proxy opened into the set; false when the set is full.
    bool AddSocket(SOCKET s) { return sockets.Add(s); }
    // Shuts a socket of the set down both ways, closes it, takes it out of the set and logs
    // "TNVProxy::ShutdownSocket Close socket %d". A socket that is not in the set is not the
    // proxy's: it is left alone (false), so a descriptor reused elsewhere is never closed.
    bool ShutdownSocket(SOCKET s);
    // Every socket of the set, in set order, then OnSocketsClosed once.
    void CloseAllSockets();
    // Shuts every socket of the set down without closing it: a thread blocked on one of
    // them wakes, and the descriptors stay valid until CloseAllSockets.
    void ShutdownAllSockets();

    const TSocketSet& Sockets() const { return sockets; }
    static AnsiString ShutdownLogLine(SOCKET s);

    std::function<void(TNVProxy*)> OnSocketsClosed;
    AnsiString text;
    std::unique_ptr<uint8_t[]> buffer;

private:
    TSocketSet sockets;
};

#pragma once
// The proxy client: a thread that owns a proxy. Ending it wakes the thread by shutting the
// proxy's sockets down, waits for the thread, and only then closes the sockets and deletes the
// proxy, so the thread never uses a closed (or reused) descriptor.
#include <memory>

#include "lib/periphery/NVProxy.h"
#include "platform/vcl/Thread.h"

class TProxyClient : public TThread {
public:
    explicit TProxyClient(bool createSuspended, std::unique_ptr<TNVProxy> proxy = nullptr);
    ~TProxyClient() override;

    // Shut the sockets down, terminate and wait, then close the sockets. A class derived from
    // this one whose Execute uses its own members calls it in its own destructor.
    void Stop();

    TNVProxy* Proxy() { return proxy.get(); }
    AnsiString name;
    AnsiString address;

protected:
    // The client's work loop is not part of this library: by default it ends at once.
    void Execute() override {}

private:
    std::unique_ptr<TNVProxy> proxy;
    bool stopped = false;
};

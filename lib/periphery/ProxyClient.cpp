#include "lib/periphery/ProxyClient.h"

#include "lib/containers/TypedList.h"

template class TtsTypedList<TProxyClient>;

TProxyClient::TProxyClient(bool createSuspended, std::unique_ptr<TNVProxy> proxy)
    : TThread(createSuspended), proxy(std::move(proxy))
{
}

TProxyClient::~TProxyClient()
{
    Stop();
    proxy.reset();
}

void TProxyClient::Stop()
{
    if (stopped)
        return;
    stopped = true;
    if (proxy)
        proxy->ShutdownAllSockets();
    Terminate();
    // A thread that was never started has nothing to wait for here; TThread ends it.
    if (!Suspended())
        WaitFor();
    if (proxy)
        proxy->CloseAllSockets();
}

/*
 * Shuts down, closes and logs the sockets held in the proxy's set, with membership deciding which
 * sockets may be touched.
 */
#include "lib/periphery/NVProxy.h"

#include "lib/recording/LogSinks.h"

TNVProxy::~TNVProxy()
{
    buffer.reset();
    text.clear();
}

AnsiString TNVProxy::ShutdownLogLine(SOCKET s)
{
    return AnsiString("TNVProxy::ShutdownSocket") + AnsiString::Format(" Close socket %d", s);
}

bool TNVProxy::ShutdownSocket(SOCKET s)
{
    if (!sockets.Contains(s))
        return false;
    ::shutdown(s, SD_BOTH);
    closesocket(s);
    sockets.Remove(s);
    WriteLog(ShutdownLogLine(s));
    return true;
}

void TNVProxy::CloseAllSockets()
{
    // ShutdownSocket removes the element it closes, so index 0 names another socket on each pass
    // and the loop ends.
    while (sockets.Count() > 0)
        ShutdownSocket(sockets[0]);
    if (OnSocketsClosed)
        OnSocketsClosed(this);
}

void TNVProxy::ShutdownAllSockets()
{
    for (int i = 0; i < sockets.Count(); ++i)
        ::shutdown(sockets[i], SD_BOTH);
}

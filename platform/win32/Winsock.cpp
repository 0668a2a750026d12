#include "platform/win32/Winsock.h"

#include <cerrno>
#include <unistd.h>

int closesocket(SOCKET s)
{
    // Linux releases the descriptor even when close reports EINTR; retrying could close a
    // descriptor another thread has just been given.
    return ::close(s) == 0 || errno == EINTR ? 0 : -1;
}

#pragma once
// The two Winsock calls the library's socket shutdown uses, over POSIX sockets: a socket is a
// file descriptor; shutdown(s, SD_BOTH) is POSIX shutdown(s, SHUT_RDWR).
#include <sys/socket.h>

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SD_RECEIVE = SHUT_RD;
constexpr int SD_SEND = SHUT_WR;
constexpr int SD_BOTH = SHUT_RDWR;

// Closes the descriptor; 0 on success, -1 on failure (EINTR counts as closed).
int closesocket(SOCKET s);

#pragma once
// A bounded set of socket handles in insertion order (room for 64, as the proxy's set had).
#include <array>

#include "platform/win32/Winsock.h"

class TSocketSet {
public:
    static constexpr int Capacity = 64;

    // False when the set is full, the socket is invalid or already in the set.
    bool Add(SOCKET s);
    // Takes the first entry equal to s out; the later ones move down. False when absent.
    bool Remove(SOCKET s);
    bool Contains(SOCKET s) const;
    int Count() const { return count_; }
    SOCKET operator[](int i) const { return sockets_[static_cast<size_t>(i)]; }

private:
    int count_ = 0;
    std::array<SOCKET, Capacity> sockets_ {};
};

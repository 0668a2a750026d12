/*
 * Keeps the held handles packed in the first count_ slots of a fixed array; searches look at that
 * prefix only.
 */
#include "lib/periphery/SocketSet.h"

#include <algorithm>

bool TSocketSet::Add(SOCKET s)
{
    if (s < 0 || count_ >= Capacity || Contains(s))
        return false;
    sockets_[static_cast<size_t>(count_++)] = s;
    return true;
}

bool TSocketSet::Remove(SOCKET s)
{
    const auto end = sockets_.begin() + count_;
    const auto it = std::find(sockets_.begin(), end, s);
    if (it == end)
        return false;
    // With 5, 7, 9 held, removing 7 moves 9 to slot 1; the old copy in slot 2 falls outside the
    // count.
    std::move(it + 1, end, it);
    --count_;
    return true;
}

bool TSocketSet::Contains(SOCKET s) const
{
    return std::find(sockets_.begin(), sockets_.begin() + count_, s) != sockets_.begin() + count_;
}

/*
 * Builds a worker thread with its item list and lock, and frees both only after the thread has
 * ended, so a running Work cannot meet a freed member.
 */
#include "lib/periphery/ProcessThread.h"

template class TtsTypedList<TProcessItem>;

TProcessItem::~TProcessItem()
{
    for (auto& object : first)
        object.reset();
    picture.reset();
    for (auto& object : last)
        object.reset();
}

TProcessThread::TProcessThread(bool createSuspended)
    : TDVThread(createSuspended), items(std::make_unique<TtsProcessItemList>(true)), lock(std::make_unique<TCriticalSection>())
{
}

TProcessThread::~TProcessThread()
{
    EndOwnThread();
    items.reset();
    lock.reset();
    name.clear();
}

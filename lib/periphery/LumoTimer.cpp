/*
 * Switches a thread's activation together with a wake-up event, which is freed only after the
 * thread has ended.
 */
#include "lib/periphery/LumoTimer.h"

TLumoTimer::TLumoTimer(bool createSuspended) : TDVThread(createSuspended), wakeUp(std::make_unique<TEvent>(true, false)) {}

TLumoTimer::~TLumoTimer()
{
    SetEnabled(false);
    EndOwnThread();
    wakeUp.reset();
}

void TLumoTimer::SetEnabled(bool value)
{
    enabled = value;
    wakeUp->SetEvent();
    SetActive(value);
}

#include "lib/periphery/LumoTimer.h"

#include "lib/periphery/ThreadEnd.h"

TLumoTimer::TLumoTimer(bool createSuspended) : TDVThread(createSuspended), wakeUp(std::make_unique<TEvent>(true, false)) {}

TLumoTimer::~TLumoTimer()
{
    SetEnabled(false);
    EndOwnThread(*this);
    wakeUp.reset();
}

void TLumoTimer::SetEnabled(bool value)
{
    enabled = value;
    wakeUp->SetEvent();
    SetActive(value);
}

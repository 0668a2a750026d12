#pragma once
// A timer thread with its own wake-up event and an on/off switch.
#include <atomic>
#include <memory>

#include "lib/periphery/DVThread.h"
#include "platform/vcl/SyncObjs.h"

class TLumoTimer : public TDVThread {
public:
    explicit TLumoTimer(bool createSuspended);
    // Switched off, stopped, then its event goes.
    ~TLumoTimer() override;

    // The flag first, then the event, so a waiting timer sees the new value when it wakes;
    // then the thread's activation follows the switch.
    void SetEnabled(bool value);
    bool Enabled() const { return enabled; }
    TEvent* WakeUp() { return wakeUp.get(); }

protected:
    // The timer's tick is not part of this library.
    void Work() override {}

private:
    std::unique_ptr<TEvent> wakeUp;
    std::atomic<bool> enabled{false};
};

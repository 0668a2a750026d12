/*
 * Destroys the signal, action, macro and match records by resetting their owned objects in the
 * destructor bodies, before the strings go in the implicit member destruction.
 */
#include "lib/periphery/SignalRecords.h"

template class TtsTypedList<TLumoSignal>;
template class TtsTypedList<TLumoAction>;
template class TtsTypedList<TLumoMacro>;
template class TtsTypedList<TLumoMatch>;
template class TtsTypedList<TLumoServerInfo>;

TLumoSignal::~TLumoSignal()
{
    names.reset();
    values.reset();
    param.reset();
}

TLumoAction::~TLumoAction() { arguments.reset(); }

TLumoMacro::~TLumoMacro()
{
    // Implicit destruction would free the three single actions before the two lists; here the
    // lists go first.
    devices.reset();
    actions.reset();
    signals.reset();
    onStop.reset();
    onError.reset();
    onStart.reset();
}

TLumoMatch::~TLumoMatch() { data.reset(); }

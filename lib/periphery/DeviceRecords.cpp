/*
 * Instantiates the locked lists for the device records and gives the owning records destructors
 * that release their parts in a written-out order, instead of leaving it to the order of
 * declaration.
 */
#include "lib/periphery/DeviceRecords.h"

template class TtsTypedList<TRoutingItem>;
template class TtsTypedList<TDevice>;
template class TtsTypedList<TDeviceDescription>;
template class TtsTypedList<TDeviceNameLookup>;
template class TtsTypedList<TAdamIOSettings>;
template class TtsTypedList<TDeviceDataExport>;
template class TtsTypedList<TDisplayContextItem>;
template class TtsTypedList<TQelBitmapObject>;

TDomeOptions::~TDomeOptions()
{
    for (auto& option : options)
        option.reset();
}

TDomeBase::~TDomeBase()
{
    // The timer goes first, so it never outlives the options.
    timer.reset();
    options.reset();
}

TDevice::~TDevice()
{
    routing.reset();
    settings.reset();
    processSettings.reset();
    dome.reset();
}

TDeviceDescription::~TDeviceDescription() { children.reset(); }

TAdamIOSettings::~TAdamIOSettings() { lock.reset(); }

TDisplayContextItem::~TDisplayContextItem()
{
    objects.reset();
    sync.reset();
}

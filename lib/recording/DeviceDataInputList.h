#pragma once
// A locked list of recording readers.
#include "lib/containers/TypedList.h"
#include "lib/recording/DeviceDataInput.h"

class TDeviceDataInputList : public TtsTypedList<TDeviceDataInput> {
public:
    explicit TDeviceDataInputList(bool ownsItems = true) : TtsTypedList<TDeviceDataInput>(ownsItems) {}
};
